/*
 * Defines util_answer; the guard in util.h empties the second include.
 */
#include "util.h"
#include "util.h"

int util_answer(void) { return 42; }
