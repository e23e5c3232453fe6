#include "results/app/main_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QMenuBar>
#include <QProgressDialog>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <atomic>
#include <limits>
#include <memory>

#include "results/app/about_box.h"
#include "results/app/message_box.h"
#include "results/app/qt_settings_store.h"
#include "results/app/tallowmere_doc.h"
#include "results/settings.h"
#include "ui/graph_dock.h"
#include "ui/open_file_dialog.h"
#include "ui/tallowmere_view.h"
#include "ui/tree_icons.h"

static constexpr int kReadPollMs = 20;

// The results file filter, then every file. Opening starts in the proposed folder; saving
// proposes a file. The toolkit's own dialog shows the labels as
// written and lets "*.*" match names without a dot too.
static QString ChooseFileWithDialog(QWidget* parent, bool forSaving, const QString& proposed) {
    std::unique_ptr<QFileDialog> dialog = NewOpenFileDialog(parent, CMainFrame::FileFilters());
    if (!forSaving && !proposed.isEmpty()) {
        dialog->setDirectory(proposed);
    }
    if (forSaving) {
        dialog->setWindowTitle(QObject::tr("Save As"));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setDefaultSuffix(QStringLiteral("xml"));
        dialog->selectFile(proposed);
    }
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        return {};
    }
    return dialog->selectedFiles().first();
}

// The menu text of the recent file at index: numbered with a mnemonic up to 10, and with any
// '&' of the path doubled so that it shows as itself.
QString RecentFileMenuText(int index, const QString& path) {
    QString number = QString::number(index + 1);
    if (index < 9) {
        number.prepend(QLatin1Char('&'));
    } else if (index == 9) {
        number = QStringLiteral("1&0");
    }
    QString shown = path;
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return number + QLatin1Char(' ') + shown;
}

QStringList CMainFrame::FileFilters() {
    return {tr("XML Document (*.xml)"), tr("All Files (*.*)")};
}

CMainFrame::CMainFrame(CTallowmereDoc* doc, CRecentFileList* recent, QWidget* parent)
    : QMainWindow(parent), m_doc(doc), m_recent(recent), m_chooseFile(ChooseFileWithDialog) {
    setWindowIcon(ApplicationIcon());
    SetMessageBoxOwner(this);
    m_runAbout = [this] {
        CAboutBox box(this);
        box.exec();
    };
    m_view = new CTallowmereView(doc, this);
    setCentralWidget(m_view);
    m_graphDock = new CGraphDock(m_view, this);
    addDockWidget(Qt::BottomDockWidgetArea, m_graphDock);
    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();
    PreCreateWindow();
    if (!m_recent->Files().isEmpty()) {
        RememberFolder(m_recent->Files().first());
    }
    connect(m_view, &CTallowmereView::statusMessage, this, &CMainFrame::SetMessageText);
    connect(m_view, &CTallowmereView::summaryChanged, m_summaryPane, &QLabel::setText);
    connect(m_view, &CTallowmereView::unreadableChanged, this, &CMainFrame::ShowUnreadableCount);
    connect(m_view, &CTallowmereView::commandStateChanged, this, &CMainFrame::UpdateCommandUI);
    connect(m_doc, &CTallowmereDoc::titleChanged, this, &CMainFrame::UpdateTitle);
    UpdateTitle();
    UpdateRecentFileMenu();
    UpdateCommandUI();
    ShowUnreadableCount(0);
}

// The view is destroyed after this body, with the frame already half gone: it must not reach
// the frame's slots any more.
CMainFrame::~CMainFrame() {
    for (std::thread& reader : m_readers) {
        reader.join();
    }
    if (MessageBoxOwner() == this) {
        SetMessageBoxOwner(nullptr);
    }
    m_view->disconnect(this);
    m_doc->disconnect(this);
}

void CMainFrame::PreCreateWindow() {
    if (g_settings.HasWindowRect()) {
        setGeometry(g_settings.windowLeft, g_settings.windowTop,
                    g_settings.windowRight - g_settings.windowLeft,
                    g_settings.windowBottom - g_settings.windowTop);
    }
}

QAction* CMainFrame::MakeAction(const char* name, const QString& text, const QString& prompt) {
    auto* action = new QAction(text, this);
    action->setObjectName(QString::fromLatin1(name));
    action->setStatusTip(prompt);
    return action;
}

QAction* CMainFrame::Action(const char* name) const {
    return findChild<QAction*>(QString::fromLatin1(name));
}

void CMainFrame::CreateActions() {
    QStyle* s = style();
    QAction* open =
        MakeAction("open", tr("&Open...\tCtrl+O"), tr("Open an existing search results file"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    open->setToolTip(tr("Open"));
    open->setIcon(QIcon::fromTheme("document-open", s->standardIcon(QStyle::SP_DialogOpenButton)));
    QAction* save =
        MakeAction("save", tr("&Save\tCtrl+S"), tr("Save the results of the search as XML"));
    save->setToolTip(tr("Save Results"));
    save->setIcon(QIcon::fromTheme("document-save", s->standardIcon(QStyle::SP_DialogSaveButton)));
    QAction* saveAs =
        MakeAction("saveAs", tr("Save &As..."), tr("Save the results of the search as XML"));
    saveAs->setToolTip(tr("Save Results As"));
    // The key belongs to Save As; a separate action keeps "Ctrl+S" off the Save As item.
    QAction* saveAsKey = MakeAction("saveAsKey", tr("Save &As..."), QString());
    saveAsKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    addAction(saveAsKey);
    QAction* exit =
        MakeAction("exit", tr("E&xit"), tr("Quit the application; prompts to save documents"));
    exit->setToolTip(tr("Exit"));
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QAction* toolbar = MakeAction("toolbar", tr("&Toolbar"), tr("Show or hide the toolbar"));
    toolbar->setToolTip(tr("Toggle ToolBar"));
    toolbar->setCheckable(true);
    toolbar->setChecked(true);
    QAction* statusBarToggle =
        MakeAction("statusBar", tr("&Status Bar"), tr("Show or hide the status bar"));
    statusBarToggle->setToolTip(tr("Toggle StatusBar"));
    statusBarToggle->setCheckable(true);
    statusBarToggle->setChecked(true);
    QAction* unfound =
        MakeAction("unfoundFiles", tr("&Unfound Files"), tr("View only files that were not found"));
    unfound->setCheckable(true);
    QAction* fileNames = MakeAction("fileNamesOnly", tr("&File Names Only"), QString());
    fileNames->setCheckable(true);

    QAction* find = MakeAction("find", tr("&Find\tCtrl+F"), tr("Find the specified text"));
    find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    QAction* findNext = MakeAction("findNext", tr("Find &Next\tF3"),
                                   tr("Find the next occurence of the specified text"));
    findNext->setShortcut(QKeySequence(Qt::Key_F3));
    QAction* findPrevious = MakeAction("findPrevious", tr("Find &Previous\tShift+F3"),
                                       tr("Find the previous occurrence of the specified text"));
    findPrevious->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    QAction* start =
        MakeAction("startSearch", tr("&Start Search\tF5"), tr("Search with the settings above"));
    start->setShortcut(QKeySequence(Qt::Key_F5));
    QAction* stop =
        MakeAction("stopSearch", tr("S&top Search\tEsc"), tr("Stop the running search"));
    stop->setShortcut(QKeySequence(Qt::Key_Escape));
    QAction* viewer = MakeAction("configureSourceViewer", tr("&Configure Source Viewer..."),
                                 tr("Configure which program will be launched to view source"));
    QAction* threads = MakeAction("searchThreads", tr("Search &Threads..."),
                                  tr("Choose how many threads a search uses"));
    QAction* unreadable = MakeAction("unreadableEntries", tr("Entries &Not Read..."),
                                     tr("List the entries the last search could not read"));
    QAction* about = MakeAction("about", tr("&About Tallowmere..."),
                                tr("Display program information, version number and copyright"));
    about->setToolTip(tr("About"));
    about->setShortcut(QKeySequence(Qt::Key_F1));
    about->setIcon(
        QIcon::fromTheme("help-about", s->standardIcon(QStyle::SP_MessageBoxInformation)));

    connect(open, &QAction::triggered, this, &CMainFrame::OnFileOpen);
    connect(save, &QAction::triggered, this, &CMainFrame::OnFileSave);
    connect(saveAs, &QAction::triggered, this, &CMainFrame::OnFileSaveAs);
    connect(saveAsKey, &QAction::triggered, this, &CMainFrame::OnFileSaveAs);
    connect(exit, &QAction::triggered, this, &QWidget::close);
    connect(unfound, &QAction::triggered, m_view, &CTallowmereView::OnViewUnfoundFiles);
    connect(fileNames, &QAction::triggered, m_view, &CTallowmereView::OnViewFileNamesOnly);
    connect(find, &QAction::triggered, m_view, &CTallowmereView::OnFind);
    connect(findNext, &QAction::triggered, m_view, &CTallowmereView::OnFindNext);
    connect(findPrevious, &QAction::triggered, m_view, &CTallowmereView::OnFindPrevious);
    connect(start, &QAction::triggered, m_view, &CTallowmereView::OnStartSearch);
    connect(stop, &QAction::triggered, m_view, &CTallowmereView::OnStopSearch);
    connect(viewer, &QAction::triggered, m_doc, &CTallowmereDoc::OnConfigureSourceViewer);
    connect(threads, &QAction::triggered, this, [this] {
        bool ok = false;
        const int chosen = QInputDialog::getInt(this, tr("Search Threads"),
                                                tr("Threads a search uses (0: one per core):"),
                                                g_settings.searchThreads, 0, 1024, 1, &ok);
        if (ok) {
            g_settings.searchThreads = chosen;
        }
    });
    connect(about, &QAction::triggered, this, &CMainFrame::ShowAboutBox);
    connect(unreadable, &QAction::triggered, m_view, &CTallowmereView::OnViewUnreadable);
}

void CMainFrame::CreateMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(Action("open"));
    file->addAction(Action("save"));
    file->addAction(Action("saveAs"));
    file->addAction(m_graphDock->ExportAction());
    file->addAction(m_graphDock->CompareAction());
    file->addSeparator();
    m_recentPlaceholder = file->addAction(tr("Recent File"));
    m_recentPlaceholder->setEnabled(false);
    for (int i = 0; i < CRecentFileList::kMaxFiles; ++i) {
        QAction* entry = file->addAction(QString());
        entry->setStatusTip(tr("Open this document"));
        entry->setVisible(false);
        connect(entry, &QAction::triggered, this, [this, i] { OpenRecentFile(i); });
        m_recentActions.push_back(entry);
    }
    file->addSeparator();
    file->addAction(Action("exit"));

    QMenu* view = menuBar()->addMenu(tr("&View"));
    view->addAction(Action("toolbar"));
    view->addAction(Action("statusBar"));
    view->addSeparator();
    view->addAction(Action("unfoundFiles"));
    view->addAction(Action("fileNamesOnly"));
    view->addSeparator();
    view->addAction(m_view->ExpandAllAction());
    view->addAction(m_view->CollapseAllAction());
    view->addSeparator();
    view->addAction(m_graphDock->toggleViewAction());
    view->addAction(Action("unreadableEntries"));

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    edit->addAction(m_view->CopyPathAction());
    edit->addSeparator();
    edit->addAction(Action("find"));
    edit->addAction(Action("findNext"));
    edit->addAction(Action("findPrevious"));
    edit->addSeparator();
    edit->addAction(Action("configureSourceViewer"));

    QMenu* search = menuBar()->addMenu(tr("Sea&rch"));
    search->addAction(Action("startSearch"));
    search->addAction(Action("stopSearch"));
    search->addSeparator();
    search->addAction(Action("searchThreads"));

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->addAction(Action("about"));
}

void CMainFrame::CreateToolBar() {
    m_toolBar = addToolBar(tr("Toolbar"));
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setIconSize(QSize(16, 16));
    m_toolBar->addAction(Action("open"));
    m_toolBar->addAction(Action("save"));
    m_toolBar->addSeparator();
    m_toolBar->addAction(Action("about"));
    connect(Action("toolbar"), &QAction::toggled, m_toolBar, &QWidget::setVisible);
    // The window's own toolbar menu hides it too; the check mark follows.
    connect(m_toolBar->toggleViewAction(), &QAction::toggled, Action("toolbar"),
            &QAction::setChecked);
}

void CMainFrame::CreateStatusBar() {
    m_messagePane = new QLabel(tr("Ready"));
    statusBar()->addWidget(m_messagePane, 1);
    m_summaryPane = new QLabel;
    statusBar()->addPermanentWidget(m_summaryPane);
    m_unreadablePane = new QLabel;
    m_unreadablePane->setTextFormat(Qt::RichText);
    m_unreadablePane->setToolTip(tr("List the entries the search could not read"));
    m_unreadablePane->hide();
    statusBar()->addPermanentWidget(m_unreadablePane);
    connect(m_unreadablePane, &QLabel::linkActivated, m_view, &CTallowmereView::OnViewUnreadable);
    // The lock states cannot be read portably, so the panes show their names greyed.
    for (const char* text : {"CAP", "NUM", "SCRL"}) {
        auto* pane = new QLabel(QString::fromLatin1(text));
        pane->setFrameShape(QFrame::Panel);
        pane->setFrameShadow(QFrame::Sunken);
        pane->setEnabled(false);
        statusBar()->addPermanentWidget(pane);
        m_indicators.push_back(pane);
    }
    connect(Action("statusBar"), &QAction::toggled, statusBar(), &QWidget::setVisible);
}

void CMainFrame::SetMessageText(const QString& text) {
    m_messagePane->setText(text);
}

QString CMainFrame::MessageText() const {
    return m_messagePane->text();
}

void CMainFrame::UpdateCommandUI() {
    const bool idle = !m_view->IsSearching();
    QAction* unfound = Action("unfoundFiles");
    unfound->setEnabled(idle);
    unfound->setChecked(m_view->UnfoundOnly());
    QAction* fileNames = Action("fileNamesOnly");
    fileNames->setEnabled(idle);
    fileNames->setChecked(m_view->FileNamesOnly());
    Action("findNext")->setEnabled(!m_view->FindText().isEmpty());
    Action("findPrevious")->setEnabled(!m_view->FindText().isEmpty());
    Action("startSearch")->setEnabled(idle);
    Action("stopSearch")->setEnabled(!idle);
}

void CMainFrame::UpdateTitle() {
    const QString unsaved = m_doc->IsModified() ? QStringLiteral("*") : QString();
    setWindowTitle(m_doc->GetTitle() + unsaved + QStringLiteral(" - ") + tr("Tallowmere"));
}

void CMainFrame::UpdateRecentFileMenu() {
    const QStringList& files = m_recent->Files();
    m_recentPlaceholder->setVisible(files.isEmpty());
    for (int i = 0; i < CRecentFileList::kMaxFiles; ++i) {
        QAction* entry = m_recentActions[i];
        entry->setVisible(i < files.size());
        if (i < files.size()) {
            entry->setText(RecentFileMenuText(i, files[i]));
        }
    }
}

// The reading reports its end through an atomic flag the dialog's loop polls, so no Qt object
// is touched off the user-interface thread. A cancelled reading cannot be interrupted: it runs
// on alone, and what it reads is dropped.
bool CMainFrame::ReadWithProgress(const std::function<void()>& read, const QString& path) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_readers.emplace_back([read, done] {
        read();
        done->store(true, std::memory_order_release);
    });
    QProgressDialog progress(
        tr("Opening %1...").arg(QDir::toNativeSeparators(QFileInfo(path).fileName())), tr("Cancel"),
        0, 0, this);
    progress.setObjectName(QStringLiteral("loadProgress"));
    progress.setWindowTitle(tr("Tallowmere"));
    progress.setWindowModality(Qt::WindowModal);
    // Shown by our own timer: the dialog's own showing waits for progress values, and a busy
    // bar has none.
    progress.setMinimumDuration(std::numeric_limits<int>::max());
    QTimer::singleShot(m_loadProgressDelayMs, &progress, &QWidget::show);
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kReadPollMs);
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done->load(std::memory_order_acquire) || progress.wasCanceled()) {
            loop.quit();
        }
    });
    connect(&progress, &QProgressDialog::canceled, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    if (!done->load(std::memory_order_acquire)) {
        return false;
    }
    m_readers.back().join();
    m_readers.pop_back();
    return true;
}

bool CMainFrame::OpenDocumentFile(const QString& path) {
    const auto readInBackground = [this, &path](const std::function<void()>& read) {
        return ReadWithProgress(read, path);
    };
    if (!m_doc->OnOpenDocument(path, readInBackground)) {
        return false;
    }
    if (!m_doc->IsOpenRefused()) {
        m_doc->SetPathName(path);
        m_recent->Add(m_doc->GetPathName());
        RememberFolder(path);
        UpdateRecentFileMenu();
    }
    m_view->OnInitialUpdate();
    return true;
}

void CMainFrame::ShowUnreadableCount(int count) {
    Action("unreadableEntries")->setEnabled(count > 0);
    m_unreadablePane->setVisible(count > 0);
    const QString text = count == 1 ? tr("1 entry could not be read")
                                    : tr("%1 entries could not be read").arg(count);
    m_unreadablePane->setText(
        QStringLiteral("<a href=\"unreadable\">%1</a>").arg(text.toHtmlEscaped()));
}

void CMainFrame::RememberFolder(const QString& path) {
    m_lastFolder = QFileInfo(path).absolutePath();
}

bool CMainFrame::SaveModifiedResults() {
    if (!m_doc->IsModified()) {
        return true;
    }
    switch (TmAskToSave(tr("The results have not been saved. Save them first?"))) {
        case CSaveChoice::kDiscard:
            return true;
        case CSaveChoice::kCancel:
            return false;
        case CSaveChoice::kSave:
            break;
    }
    OnFileSave();
    return !m_doc->IsModified();
}

void CMainFrame::OpenRecentFile(int index) {
    if (index >= m_recent->Files().size() || !SaveModifiedResults()) {
        return;
    }
    if (!OpenDocumentFile(m_recent->Files()[index])) {
        m_recent->Remove(index);
        UpdateRecentFileMenu();
    }
}

void CMainFrame::OnFileOpen() {
    if (!SaveModifiedResults()) {
        return;
    }
    const QString path = m_chooseFile(this, false, m_lastFolder);
    if (!path.isEmpty()) {
        (void)OpenDocumentFile(path);
    }
}

void CMainFrame::OnFileSave() {
    if (m_doc->GetPathName().isEmpty()) {
        OnFileSaveAs();
        return;
    }
    (void)DoSave(m_doc->GetPathName());
}

void CMainFrame::OnFileSaveAs() {
    QString proposed = m_doc->GetPathName();
    if (proposed.isEmpty()) {
        proposed = m_doc->GetTitle() + QStringLiteral(".xml");
        if (!m_lastFolder.isEmpty()) {
            proposed = QDir(m_lastFolder).filePath(proposed);
        }
    }
    const QString path = m_chooseFile(this, true, proposed);
    if (!path.isEmpty()) {
        (void)DoSave(path);
    }
}

bool CMainFrame::DoSave(const QString& path) {
    if (!m_doc->OnSaveDocument(path)) {
        TmMessageBox(
            tr("The results could not be saved to %1.").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    if (!m_doc->IsOpenRefused()) {
        m_doc->SetPathName(path);
        m_recent->Add(m_doc->GetPathName());
        RememberFolder(path);
        UpdateRecentFileMenu();
    }
    return true;
}

void CMainFrame::ShowAboutBox() {
    m_runAbout();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (!m_closed) {
        if (!SaveModifiedResults()) {
            event->ignore();
            return;
        }
        m_closed = true;
        const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
        g_settings.windowLeft = normal.left();
        g_settings.windowTop = normal.top();
        g_settings.windowRight = normal.left() + normal.width();
        g_settings.windowBottom = normal.top() + normal.height();
        g_settings.windowMaximized = isMaximized() ? 1 : 0;
        m_view->OnDestroy();
    }
    event->accept();
}
