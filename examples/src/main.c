/*
 * Exits with 0, because util_answer() returns 42; config.h's USE_LOGGING selects log.h.
 */
#include <config.h>
#include "util.h"
#if USE_LOGGING
#include <log.h>
#else
#include <quiet.h>
#endif
#include <missing_header.h>

int main(void) { return util_answer() - 42; }
