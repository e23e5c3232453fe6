// Helpers for the GUI tests: the QApplication main (offscreen unless a platform is named, and
// answering "Discard" whenever unsaved results would be asked about), a
// temporary tree of files, a recorder that answers message boxes at once, a source viewer
// launcher that records instead of starting programs, and a wait for a condition that keeps
// the event loop running; and what a tree widget or a file dialog shows, as text to compare.
#pragma once

#include <QByteArray>
#include <QMessageBox>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "results/app/message_box.h"
#include "ui/tallowmere_view.h"

class QFileDialog;
class QTreeWidget;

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

// One source viewer launch that a test recorded instead of starting. Equal when program and
// path are; the bytes are there for tests that look at them.
struct CLaunch {
    CLaunch(QString launchProgram, QString launchPath, std::vector<std::string> launchArgv = {},
            QByteArray launchUrl = {})
        : program(std::move(launchProgram)),
          path(std::move(launchPath)),
          argv(std::move(launchArgv)),
          url(std::move(launchUrl)) {}
    QString program;                // empty: the associated program
    QString path;                   // the file opened: the last argument, or the URL's local file
    std::vector<std::string> argv;  // the custom viewer's program and arguments as bytes
    QByteArray url;                 // the URL given to the associated program, encoded
    bool operator==(const CLaunch& other) const {
        return program == other.program && path == other.path;
    }
};

void PrintTo(const CLaunch& launch, std::ostream* out);

// A launcher that appends every launch to launches, which must outlive it, and reports each
// one as started.
CViewerLauncher RecordingLauncher(std::vector<CLaunch>& launches);

// Processes events until done() holds or timeoutMs passes; returns done().
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000);

// Each row of the tree as its text, children indented by two blanks, expanded or not.
std::string Rows(const QTreeWidget* tree);

// The names the dialog lists as choosable in its folder under the current filter.
QSet<QString> ListedNames(QFileDialog& dialog);

// The folder is read in the background: waits until the listing is the expected one, or
// gives up after a while, and returns what the dialog lists then.
QSet<QString> WaitForListing(QFileDialog& dialog, const QSet<QString>& expected);
