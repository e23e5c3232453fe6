/* comment */ #include "no.h"
// line comment
#include "sub\x.h"
#include TOKEN
// The quoted #include is string text, not a directive, because # does not begin the line.
const char* s = "#include \"s.h\"";
char c = '#';
  #  include "spaced.h"
#include "top.c"
