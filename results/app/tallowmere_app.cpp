/*
 * Builds the settings, recent files, document and frame in the order they depend on each other,
 * and takes them down again. The settings are loaded before the frame is built and saved after it
 * is destroyed, because closing it still changes them. The destructor calls ExitInstance as well,
 * and m_exited turns the second call into a no-op.
 */
#include "results/app/tallowmere_app.h"

#include <QGuiApplication>
#include <QScreen>
#include <csignal>

#include "results/app/main_frame.h"
#include "results/app/tallowmere_doc.h"
#include "results/settings.h"
#include "ui/tallowmere_view.h"

CTallowmereApp::CTallowmereApp(std::unique_ptr<CQtSettingsStore> store)
    : m_store(store ? std::move(store) : std::make_unique<CQtSettingsStore>()) {}

CTallowmereApp::~CTallowmereApp() {
    ExitInstance();
}

bool CTallowmereApp::InitInstance(const QString& fileToOpen) {
    // A save past the file-size limit is then a failed save to report, not the end of the
    // program.
    signal(SIGXFSZ, SIG_IGN);
    // Stands in when there is no primary screen to measure.
    QSize screen(1024, 768);
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        screen = primary->geometry().size();
    }
    g_settings.Load(*m_store, screen.width(), screen.height());
    m_recent.Load(m_store->Settings());
    m_doc = std::make_unique<CTallowmereDoc>();
    m_frame = std::make_unique<CMainFrame>(m_doc.get(), &m_recent);
    if (fileToOpen.isEmpty()) {
        m_doc->OnNewDocument();
        m_frame->View()->OnInitialUpdate();
    } else if (!m_frame->OpenDocumentFile(fileToOpen)) {
        // m_exited stays false, so ExitInstance still saves the settings and recent files later,
        // just without a frame to close.
        m_frame.reset();
        return false;
    }
    if (!g_settings.HasWindowRect()) {
        m_frame->resize(m_frame->sizeHint());
    }
    if (g_settings.windowMaximized != 0) {
        m_frame->showMaximized();
    } else {
        m_frame->show();
    }
    return true;
}

int CTallowmereApp::ExitInstance() {
    if (m_exited) {
        return 0;
    }
    m_exited = true;
    if (m_frame) {
        m_frame->close();
        m_frame.reset();
    }
    g_settings.Save(*m_store);
    m_recent.Save(m_store->Settings());
    m_store->Settings().sync();
    m_doc.reset();
    return 0;
}
