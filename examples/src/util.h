/*
 * Declares util_answer and passes config.h on to its includers.
 */
#ifndef UTIL_H
#define UTIL_H
#include <config.h>
int util_answer(void);
#endif
