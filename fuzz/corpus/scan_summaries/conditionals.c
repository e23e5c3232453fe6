/* Nests arithmetic conditions: with LEVEL 3 and FUZZ undefined, (3 - 1) * 2 == 4 selects b.h. */
#define LEVEL 3
#if LEVEL >= 2 && defined(FUZZ)
#include "a.h"
#elif (LEVEL - 1) * 2 == 4
#include "b.h"
#else
#include <c.h>
#endif
#ifdef UNDEFINED
#include "d.h"
#endif
#if 0x10 % 3 || 017 / 0
#include "input.h"
#endif
