// Read limits for one test: every file larger than nothing is read in pieces of the given
// size, so that small fixtures are cut everywhere; the defaults come back after the test.
#pragma once

#include <cstddef>

#include "scan/char_source.h"

class CReadLimitsScope {
public:
    explicit CReadLimitsScope(size_t piece) {
        CReadLimits limits;
        limits.wholeUpTo = 0;
        limits.piece = piece;
        SetReadLimits(limits);
    }
    ~CReadLimitsScope() { SetReadLimits(CReadLimits()); }
    CReadLimitsScope(const CReadLimitsScope&) = delete;
    CReadLimitsScope& operator=(const CReadLimitsScope&) = delete;
};
