#include <stdio.h>
#include "a\\b.h"
#if 0x1FUL > 017 && 1.5e+3f
/* c */ # define X 'a'
"unterminated
