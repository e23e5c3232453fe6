// Starting and ending the desktop program.
//
// InitInstance ignores SIGXFSZ (an over-limit write fails instead), names the settings location,
// loads the settings (checked against the primary screen) and the recent-file list, creates the
// document and the main frame with its view, and either starts an empty document or opens the
// results file named on the command line; then it shows the window. Shutdown destroys the frame
// (the view has stopped any search and the pages have stored their settings by then) and saves the
// settings and recent files once.
#pragma once

#include <QString>
#include <memory>

#include "results/app/qt_settings_store.h"

class CMainFrame;
class CTallowmereDoc;

class CTallowmereApp {
public:
    // store: where the settings live; null means the application's default QSettings.
    explicit CTallowmereApp(std::unique_ptr<CQtSettingsStore> store = nullptr);
    ~CTallowmereApp();
    CTallowmereApp(const CTallowmereApp&) = delete;
    CTallowmereApp& operator=(const CTallowmereApp&) = delete;

    // False when the file named (empty: none) cannot be opened as results; the frame is gone
    // then and the program should end.
    bool InitInstance(const QString& fileToOpen);
    // Destroys the frame, then saves the settings. Returns the exit code. Runs once.
    int ExitInstance();

    CMainFrame* MainFrame() const { return m_frame.get(); }
    CTallowmereDoc* Document() const { return m_doc.get(); }
    CQtSettingsStore& Store() { return *m_store; }

private:
    std::unique_ptr<CQtSettingsStore> m_store;
    CRecentFileList m_recent;
    std::unique_ptr<CTallowmereDoc> m_doc;  // declared before the frame: outlives it
    std::unique_ptr<CMainFrame> m_frame;
    bool m_exited = false;
};
