#ifndef GUARD_H
#define GUARD_H
#include "other.h"
#include <stdio.h>
#endif
