/* Defines and undefines A, so the later !defined A holds. */
#define A 1
#define B
#undef A
#define C (1 << 2) ? 3 : 4
#if !defined A && ~0 == -1
#include "e.h"
#endif
#endif
