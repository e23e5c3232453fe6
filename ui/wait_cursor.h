// The application's wait cursor for the length of one scope, for work that blocks the event
// loop (reading a workspace, filling a large tree). Nested scopes stack, as Qt's override
// cursors do. Not here: progress reporting, which the busy animation shows for long scans.
#pragma once

#include <QApplication>

class CWaitCursor {
public:
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};
