/*
 * Combines an include guard with line renumbering, _Pragma and a saved, restored GUARD.
 */
#ifndef GUARD
#define GUARD
#line 42 "x"
_Pragma("once")
#pragma push_macro("GUARD")
#undef GUARD
#pragma pop_macro("GUARD")
#include "input.h"
#endif
