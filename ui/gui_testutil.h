// Helpers for the GUI tests: the QApplication main (offscreen unless a platform is named), a
// temporary tree of files, a recorder that answers message boxes at once, and a wait for a
// condition that keeps the event loop running.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "results/app/message_box.h"

// A directory under the test temp folder, removed with everything in it when the object goes.
class CTempTree {
public:
    CTempTree();
    ~CTempTree();
    CTempTree(const CTempTree&) = delete;
    CTempTree& operator=(const CTempTree&) = delete;

    // Writes text to the relative path, creating folders. Returns the full path.
    QString Write(const QString& relative, const std::string& text);
    QString Path(const QString& relative = QString()) const;

private:
    QString m_root;
};

// Records every message instead of showing a box, for as long as it lives.
class CMessageRecorder {
public:
    CMessageRecorder();
    ~CMessageRecorder();
    CMessageRecorder(const CMessageRecorder&) = delete;
    CMessageRecorder& operator=(const CMessageRecorder&) = delete;

    QStringList texts;

private:
    MessageBoxHandler m_previous;
};

// Processes events until done() holds or timeoutMs passes; returns done().
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000);
