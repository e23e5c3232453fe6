/* Builds an include name by macro: H(a) becomes "a.h" through XS, which expands its argument
   before S quotes it. */
#define S(x) #x
#define XS(x) S(x)
#define H(x) XS(x.h)
#include H(a)
#if defined(FUZZ) && __has_include(<a.h>) && __has_attribute(unused)
#include_next <input.h>
#endif
