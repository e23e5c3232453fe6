/*
 * Exercises variadic macros and conditional arithmetic: with the GNU comma rule, N() becomes N_(0,
 * 2, 1), giving 1.
 */
#pragma once
#define N(...) N_(0, ##__VA_ARGS__, 2, 1)
#define N_(a, b, c, ...) c
#define V(...) __VA_OPT__(x ## __VA_ARGS__)
#if N() == 1 && (-1 < 0u) == 0 && 'ab' == 24930 ? 1 : 1 / 0
#include "b.h"
#elif V(1)
#else
#error stop
#endif
