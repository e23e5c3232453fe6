#include "ui/tallowmere_view.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <thread>

#include "platform/viewer_command.h"
#include "results/app/message_box.h"
#include "results/app/tallowmere_doc.h"
#include "results/settings.h"
#include "scan/include_graph.h"
#include "scan/include_node.h"
#include "scan/search_job.h"
#include "ui/busy_animation.h"
#include "ui/find_dialog.h"
#include "ui/results_tree_model.h"
#include "ui/search_page.h"
#include "ui/search_type_property_sheet.h"
#include "ui/unreadable_dialog.h"
#include "ui/wait_cursor.h"

Q_DECLARE_METATYPE(CIncludeNode*)

// A queued connection orders the worker's writes before the slot's reads, but Qt is not built
// with ThreadSanitizer, which therefore cannot see that order: the view states it itself.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
static void MarkHandedOver(void* token) {
    __tsan_release(token);
}
static void MarkReceived(void* token) {
    __tsan_acquire(token);
}
#else
static void MarkHandedOver(void* /*token*/) {}
static void MarkReceived(void* /*token*/) {}
#endif

static constexpr size_t kWorkerStackSize = 1048576;
// The filter box waits this long after a key, so that typing a word rebuilds the tree once.
static constexpr int kFilterDelayMs = 150;
// Up to this many rows a filtered tree is shown fully expanded.
static constexpr size_t kExpandFilteredRows = 5000;
// Covers the difference between summed character advances and the shaped text.
static constexpr int kNameColumnSlack = 4;

static CViewerLauncher DefaultLauncher() {
    return CViewerLauncher{
        [](const QUrl& url) { return QDesktopServices::openUrl(url); },
        [](const std::vector<std::string>& argv) { return platform::StartDetachedProcess(argv); }};
}

QUrl FileUrlOf(const std::string& path) {
    const QByteArray encoded = QByteArray::fromStdString(path).toPercentEncoding("/");
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + encoded, QUrl::StrictMode);
}

static QFrame* MakeLine() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

CTallowmereView::CTallowmereView(CTallowmereDoc* doc, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_launcher(DefaultLauncher()) {
    m_runUnreadable = [this](const std::vector<CUnreadableEntry>& entries) {
        CUnreadableDialog(entries, this).exec();
    };
    qRegisterMetaType<CIncludeNode*>();
    BuildForm();
    connect(this, &CTallowmereView::fileStarted, this, &CTallowmereView::OnFileStartedMessage,
            Qt::QueuedConnection);
    connect(this, &CTallowmereView::rootFinished, this, &CTallowmereView::OnRootDoneMessage,
            Qt::QueuedConnection);
    connect(this, &CTallowmereView::searchFinished, this, &CTallowmereView::OnSearchFinishedMessage,
            Qt::QueuedConnection);
    connect(m_doc, &CTallowmereDoc::resultsDeleting, m_model, &CResultsTreeModel::Clear);
    m_doc->SetViewListener(this);
}

CTallowmereView::~CTallowmereView() {
    OnDestroy();
    ClearResults();
    m_doc->SetViewListener(nullptr);
}

void CTallowmereView::BuildForm() {
    m_sheet = new CSearchTypePropertySheet;
    m_startStopButton = new QPushButton(tr("&Start"));
    m_animation = new CBusyAnimation;
    m_macrosCheck = new QCheckBox(tr("Parse preprocessor macros"));
    m_exactCheck = new QCheckBox(tr("Preprocess e&xactly as the compiler"));
    // Exact preprocessing refines macro mode, so it means nothing while macros are off.
    m_exactCheck->setEnabled(false);
    connect(m_macrosCheck, &QCheckBox::toggled, m_exactCheck, &QWidget::setEnabled);
    m_countLabel = new QLabel;
    m_timeLabel = new QLabel;
    m_model = new CResultsTreeModel(this);
    m_tree = new QTreeView;
    m_tree->setModel(m_model);
    m_tree->setUniformRowHeights(true);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setDragEnabled(false);
    // A double click opens the row; the arrow and the keys still expand it.
    m_tree->setExpandsOnDoubleClick(false);
    ConfigureHeader();
    m_model->SetLabelMetrics(m_tree->fontMetrics(), m_tree->indentation());
    m_filterEdit = new QLineEdit;
    m_filterEdit->setPlaceholderText(tr("Filter by path"));
    m_filterEdit->setClearButtonEnabled(true);
    m_filterTimer = new QTimer(this);
    m_filterTimer->setSingleShot(true);
    m_filterTimer->setInterval(kFilterDelayMs);

    // The sheet takes the width beside Start/Stop and keeps its height; the animation sits
    // centred under the button; the tree takes whatever is left.
    auto* buttonColumn = new QVBoxLayout;
    buttonColumn->addSpacing(20);
    buttonColumn->addWidget(m_startStopButton);
    buttonColumn->addWidget(m_animation, 0, Qt::AlignHCenter);
    buttonColumn->addStretch(1);
    auto* band = new QHBoxLayout;
    band->addWidget(m_sheet, 1);
    band->addLayout(buttonColumn);

    auto* counters = new QHBoxLayout;
    counters->addWidget(new QLabel(tr("Files processed:")));
    counters->addWidget(m_countLabel);
    counters->addSpacing(40);
    counters->addWidget(new QLabel(tr("Processing time:")));
    counters->addWidget(m_timeLabel);
    counters->addStretch(1);

    auto* formLayout = new QVBoxLayout;
    formLayout->addLayout(band);
    auto* modes = new QHBoxLayout;
    modes->addWidget(m_macrosCheck);
    modes->addSpacing(20);
    modes->addWidget(m_exactCheck);
    modes->addStretch(1);
    formLayout->addLayout(modes);
    formLayout->addWidget(MakeLine());
    formLayout->addLayout(counters);
    auto* form = new QWidget;
    form->setLayout(formLayout);

    auto* resultsLayout = new QVBoxLayout;
    resultsLayout->addWidget(m_filterEdit);
    resultsLayout->addWidget(m_tree, 1);
    auto* results = new QWidget;
    results->setLayout(resultsLayout);

    m_splitter = new QSplitter(Qt::Vertical);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(form);
    m_splitter->addWidget(results);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(MakeLine());
    outer->addWidget(m_splitter, 1);

    m_openAction = new QAction(tr("&Open..."), this);
    m_openAction->setStatusTip(tr("Open this file with the associated editor"));
    m_openAction->setEnabled(false);
    m_copyPathAction = new QAction(tr("&Copy Path"), this);
    m_copyPathAction->setStatusTip(tr("Copy the full path of the selected files"));
    m_copyPathAction->setShortcut(QKeySequence::Copy);
    // Only while the tree has the focus: the search form's fields keep their own Ctrl+C.
    m_copyPathAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_tree->addAction(m_copyPathAction);
    m_openFolderAction = new QAction(tr("Open Containing &Folder"), this);
    m_openFolderAction->setStatusTip(tr("Show the folder of this file in the file manager"));
    m_expandAllAction = new QAction(tr("&Expand All"), this);
    m_expandAllAction->setStatusTip(tr("Expand the selected row and everything below it"));
    m_collapseAllAction = new QAction(tr("Co&llapse All"), this);
    m_collapseAllAction->setStatusTip(tr("Collapse the selected row and everything below it"));

    connect(m_startStopButton, &QPushButton::clicked, this, &CTallowmereView::OnStartStop);
    connect(m_sheet, &CSearchTypePropertySheet::startStopRequested, this,
            &CTallowmereView::OnStartStop);
    connect(m_openAction, &QAction::triggered, this, &CTallowmereView::OnOpenSelected);
    connect(m_copyPathAction, &QAction::triggered, this, &CTallowmereView::OnCopyPath);
    connect(m_openFolderAction, &QAction::triggered, this,
            &CTallowmereView::OnOpenContainingFolder);
    connect(m_expandAllAction, &QAction::triggered, this, &CTallowmereView::OnExpandAll);
    connect(m_collapseAllAction, &QAction::triggered, this, &CTallowmereView::OnCollapseAll);
    connect(m_tree, &QTreeView::doubleClicked, this, &CTallowmereView::OnTreeDoubleClicked);
    connect(m_tree->header(), &QHeaderView::sectionClicked, this,
            &CTallowmereView::OnHeaderClicked);
    connect(m_filterEdit, &QLineEdit::textChanged, m_filterTimer,
            static_cast<void (QTimer::*)()>(&QTimer::start));
    connect(m_filterTimer, &QTimer::timeout, this, &CTallowmereView::ApplyFilter);
    m_tree->installEventFilter(this);
    m_tree->viewport()->installEventFilter(this);
    m_filterEdit->installEventFilter(this);
    auto updateCommands = [this] {
        const bool selected = HasSelection();
        for (QAction* action : {m_openAction, m_copyPathAction, m_openFolderAction,
                                m_expandAllAction, m_collapseAllAction}) {
            action->setEnabled(selected);
        }
        emit commandStateChanged();
    };
    updateCommands();
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, updateCommands);
    connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this, updateCommands);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this, updateCommands] {
        updateCommands();
        FitNameColumn();
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &CTallowmereView::FitNameColumn);
}

// The name column is sized by the view; the figures fit their numbers. Clicking a header sorts
// the top level by that column, clicking it again reverses the order.
void CTallowmereView::ConfigureHeader() {
    QHeaderView* header = m_tree->header();
    header->setStretchLastSection(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The header's own fitting looks at about a thousand rows only, and cut longer labels
    // beyond them: the model measures every row as it builds it instead.
    header->setSectionResizeMode(CResultsTreeModel::kColumnName, QHeaderView::Interactive);
}

void CTallowmereView::OnHeaderClicked(int section) {
    if (section == m_sortColumn) {
        m_sortOrder = m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    } else {
        m_sortColumn = section;
        // Names read best from A, figures from the largest.
        m_sortOrder =
            section == CResultsTreeModel::kColumnName ? Qt::AscendingOrder : Qt::DescendingOrder;
    }
    m_tree->header()->setSortIndicatorShown(true);
    m_tree->header()->setSortIndicator(m_sortColumn, m_sortOrder);
    m_model->sort(m_sortColumn, m_sortOrder);
}

// As wide as the widest row, so that no label is cut and the tree scrolls sideways instead;
// never narrower than the tree, so that a click anywhere on a row selects it.
void CTallowmereView::FitNameColumn() {
    int width = 0;
    if (m_model->rowCount() > 0) {
        const QModelIndex first = m_model->index(0, 0);
        const int decoration = m_tree->rootIsDecorated() ? m_tree->indentation() : 0;
        const int besideLabel = m_tree->sizeHintForIndex(first).width() -
                                m_model->LabelWidth(m_model->NodeAt(first)) + decoration;
        width = m_model->WidestRow() + besideLabel + kNameColumnSlack;
    }
    if (m_model->columnCount() == 1) {
        width = std::max(width, m_tree->viewport()->width());
    }
    m_tree->header()->resizeSection(0, width);
}

QSize CTallowmereView::sizeHint() const {
    return QWidget::sizeHint().expandedTo(QSize(640, 560));
}

void CTallowmereView::OnInitialUpdate() {
    OnUpdate();
    if (m_initialized) {
        return;
    }
    m_initialized = true;
    m_sheet->RestoreActivePage();
    m_startStopButton->setText(tr("&Start"));
    ShowProgress(0, std::chrono::seconds(0));
    m_macrosCheck->setChecked(g_settings.preprocess != 0);
    m_exactCheck->setChecked(g_settings.preprocessExact != 0);
}

void CTallowmereView::OnUpdate() {
    RebuildTree();
    if (IsSearching()) {
        return;
    }
    m_model->SetGraph(m_doc->m_topLevelNodes);
    m_unreadable.clear();
    emit unreadableChanged(0);
    // The counters show the opened file's figures.
    const int files = SummarizeResults(m_doc->LoadTime());
    if (files >= 0) {
        ShowProgress(files, m_doc->LoadTime());
    }
}

void CTallowmereView::OnDestroy() {
    if (m_destroyed) {
        return;
    }
    m_destroyed = true;
    if (IsSearching()) {
        CWaitCursor wait;
        (void)m_doc->Engine().Stop(CSearchEngine::kInfinite);
    }
    // A view that never showed the settings (a start-up open that failed) has nothing of the
    // user's to store; its unloaded check box would turn macros off for good.
    if (!m_initialized) {
        return;
    }
    g_settings.preprocess = m_macrosCheck->isChecked() ? 1 : 0;
    g_settings.preprocessExact = m_exactCheck->isChecked() ? 1 : 0;
    g_settings.activeSearchTab = m_sheet->GetActiveIndex();
}

CFindDialog* CTallowmereView::FindDialog() const {
    return m_findDialog.data();
}

bool CTallowmereView::IsSearching() const {
    return m_doc->IsRunning();
}

bool CTallowmereView::HasSelection() const {
    return m_tree->currentIndex().isValid();
}

QString CTallowmereView::FormatSpan(std::chrono::seconds span) {
    const long long total = span.count() < 0 ? 0 : span.count();
    const long long hours = (total / 3600) % 24;
    return QString::asprintf("%02lld:%02lld:%02lld", hours, (total / 60) % 60, total % 60);
}

void CTallowmereView::ShowProgress(int count, std::chrono::seconds span) {
    m_countLabel->setText(QString::number(count));
    m_timeLabel->setText(FormatSpan(span));
}

void CTallowmereView::ClearResults() {
    m_model->Clear();
    m_doc->DeleteResults();
    if (!m_unreadable.empty()) {
        m_unreadable.clear();
        emit unreadableChanged(0);
    }
    m_sortColumn = -1;
    m_tree->header()->setSortIndicatorShown(false);
}

void CTallowmereView::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Queued, like a click that follows the key.
    QMetaObject::invokeMethod(this, &CTallowmereView::OnStartStop, Qt::QueuedConnection);
}

static bool IsPlainEnter(const QKeyEvent& key) {
    const bool enter = key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
    return enter && (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool CTallowmereView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == m_tree->viewport() && type == QEvent::Resize) {
        FitNameColumn();
    }
    if ((watched == m_tree || watched == m_tree->viewport()) && type == QEvent::ContextMenu) {
        OnTreeContextMenu(*static_cast<QContextMenuEvent*>(event));
        return true;
    }
    // Enter in the tree opens the selected rows and in the filter box applies the filter at
    // once; only the search form starts a search.
    if (type == QEvent::KeyPress && IsPlainEnter(*static_cast<QKeyEvent*>(event))) {
        if (watched == m_tree) {
            OnOpenSelected();
            return true;
        }
        if (watched == m_filterEdit) {
            m_filterTimer->stop();
            ApplyFilter();
            return true;
        }
    }
    if (watched == m_tree->viewport() && type == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        // The menu acts on the row under the pointer: select it, unless it is already part of
        // the selection the user made.
        const QModelIndex under =
            m_tree->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (under.isValid() &&
            !m_tree->selectionModel()->isRowSelected(under.row(), under.parent())) {
            m_tree->selectionModel()->setCurrentIndex(
                under, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        } else if (under.isValid()) {
            m_tree->selectionModel()->setCurrentIndex(under, QItemSelectionModel::NoUpdate);
        }
        return true;
    }
    const bool rightRelease =
        (type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
    if (watched == m_tree->viewport() && rightRelease) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CTallowmereView::OnStartStop() {
    if (IsSearching()) {
        StopSearch();
        return;
    }
    StartSearch();
}

void CTallowmereView::StopSearch() {
    m_stopRequested = true;
    {
        CWaitCursor wait;
        (void)m_doc->Engine().Stop(CSearchEngine::kInfinite);
    }
    m_startStopButton->setText(tr("&Start"));
}

void CTallowmereView::StartSearch() {
    // The end of a stopped search may still be queued; finish it before anything is deleted.
    if (m_finishPending) {
        FinishSearch();
    }
    CWaitCursor wait;
    CSearchPropertyPage* page = m_sheet->GetActivePage();
    m_searchPage = page;
    CSearchSource* source = page ? page->GetSearchSource() : nullptr;
    if (!source) {
        return;
    }
    emit statusMessage(tr("Preparing to process..."));
    m_stopRequested = false;
    m_animation->Play();
    ClearResults();
    CSearchJob& job = m_doc->Job();
    job.SetSource(source, ChooseParseMode(m_macrosCheck->isChecked(), m_exactCheck->isChecked(),
                                          page->PrefersExactMode()));
    job.jobs = g_settings.searchThreads > 0
                   ? g_settings.searchThreads
                   : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    job.listener = this;
    ShowProgress(0, std::chrono::seconds(0));
    ++m_searchNumber;
    m_finishPending = true;
    if (m_doc->Engine().Start(kWorkerStackSize) != 0) {
        // No worker, so no end notification will come: return to idle here.
        FinishSearch();
        return;
    }
    m_startStopButton->setText(tr("&Stop"));
    emit commandStateChanged();
}

void CTallowmereView::OnFileStarted(CIncludeNode* node) {
    MarkHandedOver(this);
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(m_startedMutex);
        ++m_startedSince;
        m_lastStarted = node;
        post = !m_startedPosted;
        m_startedPosted = true;
    }
    if (post) {
        emit fileStarted(node, m_searchNumber);
    }
}

void CTallowmereView::OnRootFinished(CIncludeNode* root) {
    MarkHandedOver(this);
    emit rootFinished(root, m_searchNumber);
}

void CTallowmereView::OnSearchFinished() {
    MarkHandedOver(this);
    emit searchFinished(m_searchNumber);
}

void CTallowmereView::OnFileStartedMessage(CIncludeNode* node, quint64 search) {
    (void)node;  // the last file started is shown, whichever posted the message
    MarkReceived(this);
    ShowStarted(search);
}

int CTallowmereView::TakeStarted(CIncludeNode** last) {
    std::lock_guard<std::mutex> lock(m_startedMutex);
    const int count = m_startedSince;
    *last = m_lastStarted;
    m_startedSince = 0;
    if (count == 0) {
        m_startedPosted = false;  // the next file posts a message again
    }
    return count;
}

void CTallowmereView::ShowStarted(quint64 search) {
    constexpr int kProgressIntervalMs = 50;
    if (search != m_searchNumber || !m_finishPending) {
        return;
    }
    CIncludeNode* last = nullptr;
    const int count = TakeStarted(&last);
    if (count == 0) {
        return;
    }
    emit statusMessage(tr("Processing %1...").arg(FromLocal8(last->path)));
    CSearchJob& job = m_doc->Job();
    job.filesProcessed += count;
    const auto span =
        std::chrono::duration_cast<std::chrono::seconds>(CSearchJob::Clock::now() - job.startTime);
    ShowProgress(job.filesProcessed, span);
    QTimer::singleShot(kProgressIntervalMs, this, [this, search] { ShowStarted(search); });
}

void CTallowmereView::OnRootDoneMessage(CIncludeNode* root, quint64 search) {
    MarkReceived(this);
    if (search != m_searchNumber || !m_finishPending) {
        return;
    }
    m_doc->m_topLevelNodes.push_back(root);
    m_model->AddNodeToTree(root);
}

void CTallowmereView::OnSearchFinishedMessage(quint64 search) {
    MarkReceived(this);
    if (search != m_searchNumber || !m_finishPending) {
        return;
    }
    FinishSearch();
}

void CTallowmereView::FinishSearch() {
    CIncludeNode* last = nullptr;
    m_doc->Job().filesProcessed += TakeStarted(&last);  // the worker has ended: all are in
    {
        std::lock_guard<std::mutex> lock(m_startedMutex);
        m_startedPosted = false;
        m_lastStarted = nullptr;
    }
    m_finishPending = false;
    // The worker has reported its end and only has to return: join it, so that the engine is
    // idle when the commands are enabled again and a new search can start at once.
    (void)m_doc->Engine().Stop(CSearchEngine::kInfinite);
    m_startStopButton->setText(tr("&Start"));
    // A search that ran to its end without a single top-level file would otherwise look like
    // one that found nothing to report.
    const bool noFile = m_doc->m_topLevelNodes.empty() && !m_stopRequested;
    emit statusMessage(noFile ? tr("No file matched the masks.") : tr("Ready"));
    const CSearchJob& job = m_doc->Job();
    const auto span = std::chrono::duration_cast<std::chrono::seconds>(job.endTime - job.startTime);
    ShowProgress(job.filesProcessed, span);
    if (m_searchPage) {
        m_searchPage->OnSearchComplete();
    }
    m_animation->Stop();
    m_model->SetGraph(m_doc->m_topLevelNodes);
    SummarizeResults(span);
    m_doc->SetModified(!m_doc->m_topLevelNodes.empty());
    // Complete now that the worker has ended.
    m_unreadable = job.unreadable;
    emit unreadableChanged(static_cast<int>(m_unreadable.size()));
    emit commandStateChanged();
    emit searchEnded();
}

QString CTallowmereView::SummaryText(int files, int unfound, std::chrono::seconds span) {
    const QString filesText = files == 1 ? tr("1 file") : tr("%1 files").arg(files);
    const QString unfoundText =
        unfound == 1 ? tr("1 include not found") : tr("%1 includes not found").arg(unfound);
    return filesText + QStringLiteral(", ") + unfoundText + QStringLiteral(", ") + FormatSpan(span);
}

// Distinct files, as the results file holds them: a header met many times counts once.
// Returns the number of found files, or -1 when there are no results.
int CTallowmereView::SummarizeResults(std::chrono::seconds span) {
    const CIncludeGraph* graph = m_model->Graph();
    if (graph == nullptr || graph->FileCount() == 0) {
        m_summary.clear();
        emit summaryChanged(m_summary);
        return -1;
    }
    int files = 0;
    int unfound = 0;
    for (const CIncludeGraph::CFile& file : graph->Files()) {
        ++(file.found ? files : unfound);
    }
    m_summary = SummaryText(files, unfound, span);
    emit summaryChanged(m_summary);
    return files;
}

void CTallowmereView::RebuildTree() {
    CWaitCursor wait;
    m_model->SetUnfoundOnly(m_unfoundOnly);
    m_model->SetFileNamesOnly(m_fileNamesOnly);
    m_model->SetPathFilter(ToLocal8(m_filterEdit->text()));
    m_model->RebuildTree(m_doc->m_topLevelNodes);
    if (m_sortColumn >= 0) {
        m_model->sort(m_sortColumn, m_sortOrder);
    }
}

// Rows are named by their chains of nodes, so that a row found again after the rebuild is the
// same file reached the same way.
void CTallowmereView::RebuildKeepingState() {
    std::vector<CResultsTreeModel::Chain> expanded;
    std::vector<QModelIndex> stack;
    for (int row = m_model->rowCount() - 1; row >= 0; --row) {
        stack.push_back(m_model->index(row, 0));
    }
    while (!stack.empty()) {
        const QModelIndex index = stack.back();
        stack.pop_back();
        if (!m_model->hasChildren(index) || !m_tree->isExpanded(index)) {
            continue;
        }
        expanded.push_back(m_model->ChainOf(index));
        for (int row = m_model->rowCount(index) - 1; row >= 0; --row) {
            stack.push_back(m_model->index(row, 0, index));
        }
    }
    std::vector<CResultsTreeModel::Chain> selected;
    for (const QModelIndex& index : m_tree->selectionModel()->selectedRows()) {
        selected.push_back(m_model->ChainOf(index));
    }
    const CResultsTreeModel::Chain current = m_model->ChainOf(m_tree->currentIndex());

    RebuildTree();
    for (const QModelIndex& index : m_model->IndexesOfChains(expanded)) {
        m_tree->expand(index);
    }
    QItemSelection selection;
    for (const QModelIndex& index : m_model->IndexesOfChains(selected)) {
        selection.select(index, index.siblingAtColumn(CResultsTreeModel::kColumnCount - 1));
    }
    const std::vector<QModelIndex> currentNow = m_model->IndexesOfChains({current});
    if (!currentNow.empty()) {
        m_tree->selectionModel()->setCurrentIndex(currentNow[0], QItemSelectionModel::NoUpdate);
        m_tree->scrollTo(currentNow[0]);
    }
    m_tree->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void CTallowmereView::ApplyFilter() {
    if (ToLocal8(m_filterEdit->text()) == m_model->PathFilter()) {
        return;
    }
    RebuildKeepingState();
    // A narrowed tree is there to be read: show every match where that stays cheap.
    if (!m_filterEdit->text().isEmpty() && m_model->TotalRows() <= kExpandFilteredRows) {
        m_tree->expandAll();
    }
}

void CTallowmereView::OnViewUnfoundFiles() {
    if (IsSearching()) {
        return;
    }
    m_unfoundOnly = !m_unfoundOnly;
    RebuildKeepingState();
    emit commandStateChanged();
}

void CTallowmereView::OnViewFileNamesOnly() {
    if (IsSearching()) {
        return;
    }
    m_fileNamesOnly = !m_fileNamesOnly;
    RebuildKeepingState();
    emit commandStateChanged();
}

void CTallowmereView::OnFind() {
    if (m_findDialog) {
        m_findDialog->activateWindow();
        return;
    }
    m_findDialog = new CFindDialog(m_findText, m_findMatchCase, this);
    m_findDialog->setWindowFlag(Qt::Dialog);
    connect(m_findDialog, &CFindDialog::findRequested, this,
            [this](const QString& text, bool backwards, bool matchCase) {
                m_findText = text;
                m_findMatchCase = matchCase;
                Find(m_findText, backwards);
                emit commandStateChanged();
            });
    m_findDialog->show();
}

void CTallowmereView::OnFindNext() {
    if (m_findText.isEmpty()) {
        return;
    }
    Find(m_findText, false);
}

void CTallowmereView::OnFindPrevious() {
    if (m_findText.isEmpty()) {
        return;
    }
    Find(m_findText, true);
}

void CTallowmereView::FindNext(const QString& text) {
    Find(text, false);
}

void CTallowmereView::Find(const QString& text, bool backwards) {
    bool wrapped = false;
    const QModelIndex found =
        m_model->Find(m_tree->currentIndex(), ToLocal8(text), backwards, m_findMatchCase, wrapped);
    if (!found.isValid()) {
        emit statusMessage(tr("Cannot find \"%1\".").arg(text));
        return;
    }
    for (QModelIndex up = found.parent(); up.isValid(); up = up.parent()) {
        m_tree->expand(up);
    }
    m_tree->selectionModel()->setCurrentIndex(
        found, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_tree->scrollTo(found);
    if (wrapped) {
        emit statusMessage(backwards ? tr("Passed the first row; continued from the last.")
                                     : tr("Passed the last row; continued from the first."));
        return;
    }
    emit statusMessage(QString());
}

// The selected rows in the order shown, the first row of each node only.
std::vector<QModelIndex> CTallowmereView::SelectedRows() const {
    QModelIndexList rows = m_tree->selectionModel()->selectedRows();
    if (rows.isEmpty() && m_tree->currentIndex().isValid()) {
        rows.push_back(m_tree->currentIndex().siblingAtColumn(0));
    }
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex& a, const QModelIndex& b) {
        return m_tree->visualRect(a).top() < m_tree->visualRect(b).top();
    });
    std::vector<QModelIndex> kept;
    std::vector<const CIncludeNode*> nodes;
    for (const QModelIndex& index : rows) {
        const CIncludeNode* node = m_model->NodeAt(index);
        if (node && std::find(nodes.begin(), nodes.end(), node) == nodes.end()) {
            nodes.push_back(node);
            kept.push_back(index);
        }
    }
    return kept;
}

std::vector<const CIncludeNode*> CTallowmereView::SelectedNodes() const {
    std::vector<const CIncludeNode*> nodes;
    for (const QModelIndex& index : SelectedRows()) {
        nodes.push_back(m_model->NodeAt(index));
    }
    return nodes;
}

void CTallowmereView::OnOpenSelected() {
    for (const QModelIndex& index : SelectedRows()) {
        OpenNodeFile(m_model->NodeAt(index), m_model->IncludeLineAt(index));
    }
}

// Full paths whatever the labels show, one per line.
void CTallowmereView::OnCopyPath() {
    QStringList paths;
    for (const CIncludeNode* node : SelectedNodes()) {
        paths << CResultsTreeModel::FullPath(node);
    }
    if (!paths.isEmpty()) {
        QGuiApplication::clipboard()->setText(paths.join(QLatin1Char('\n')));
    }
}

void CTallowmereView::OnOpenContainingFolder() {
    const CIncludeNode* node = m_model->NodeAt(m_tree->currentIndex());
    if (node == nullptr) {
        return;
    }
    if (node->notFound) {
        emit statusMessage(
            tr("%1 was not found, so it has no folder.").arg(CResultsTreeModel::FullPath(node)));
        return;
    }
    // The folder of a full path keeps its bytes, as the file itself does.
    const std::string& path = node->path;
    const std::string folder =
        !path.empty() && path.front() == '/'
            ? path.substr(0, std::max<size_t>(path.rfind('/'), 1))
            : QFile::encodeName(QFileInfo(CResultsTreeModel::FullPath(node)).absolutePath())
                  .toStdString();
    (void)m_launcher.openWithAssociatedProgram(FileUrlOf(folder));
}

void CTallowmereView::OnExpandAll() {
    const QModelIndex current = m_tree->currentIndex().siblingAtColumn(0);
    if (current.isValid()) {
        m_tree->expandRecursively(current);
    }
}

void CTallowmereView::OnCollapseAll() {
    const QModelIndex current = m_tree->currentIndex().siblingAtColumn(0);
    if (!current.isValid()) {
        return;
    }
    std::vector<QModelIndex> stack{current};
    while (!stack.empty()) {
        const QModelIndex index = stack.back();
        stack.pop_back();
        if (!m_tree->isExpanded(index)) {
            continue;
        }
        m_tree->collapse(index);
        for (int row = 0; row < m_model->rowCount(index); ++row) {
            stack.push_back(m_model->index(row, 0, index));
        }
    }
}

void CTallowmereView::OnViewUnreadable() {
    if (!m_unreadable.empty()) {
        m_runUnreadable(m_unreadable);
    }
}

void CTallowmereView::OnStartSearch() {
    if (!IsSearching()) {
        StartSearch();
    }
}

void CTallowmereView::OnStopSearch() {
    if (IsSearching()) {
        StopSearch();
    }
}

// Only a found file with a full path is launched: the name of an include that was not found (or
// a relative name in a results file) is text from a source or a shared file, and a name such as
// "+!cmd" or "-c" would reach the viewer as an option. A path holding a double quote is not
// launched either: a viewer that splits its own command line again would take it for more than
// one argument.
void CTallowmereView::OpenNodeFile(const CIncludeNode* node, int line) {
    if (node->notFound) {
        TmMessageBox(
            tr("%1 was not found, so there is no file to open.").arg(FromLocal8(node->path)));
        return;
    }
    if (node->path.empty() || node->path.front() != '/') {
        TmMessageBox(tr("%1 is not a full path, so it is not opened.").arg(FromLocal8(node->path)));
        return;
    }
    if (node->path.find('"') != std::string::npos) {
        return;
    }
    if (g_settings.viewWithAssocViewer != 0) {
        (void)m_launcher.openWithAssociatedProgram(FileUrlOf(node->path));
        return;
    }
    std::vector<std::string> argv;
    if (!platform::BuildViewerArguments(g_settings.customViewerCmd, node->path, line > 0 ? line : 1,
                                        argv)) {
        return;
    }
    (void)m_launcher.runProgram(argv);
}

// From the keyboard the menu opens near the top-left corner of the focused window, and only
// while the tree has the focus; from the mouse, only over the tree.
void CTallowmereView::OnTreeContextMenu(const QContextMenuEvent& event) {
    QPoint at = event.globalPos();
    if (event.reason() == QContextMenuEvent::Keyboard) {
        QWidget* focus = QApplication::focusWidget();
        if (focus == nullptr || (focus != m_tree && focus != m_tree->viewport())) {
            return;
        }
        at = focus->mapToGlobal(QPoint(5, 5));
    } else if (!m_tree->rect().contains(m_tree->mapFromGlobal(at))) {
        return;
    }
    QMenu menu(this);
    menu.addAction(m_openAction);
    menu.addAction(m_copyPathAction);
    menu.addAction(m_openFolderAction);
    menu.addSeparator();
    menu.addAction(m_expandAllAction);
    menu.addAction(m_collapseAllAction);
    menu.exec(at);
}

void CTallowmereView::OnTreeDoubleClicked(const QModelIndex& index) {
    if (const CIncludeNode* node = m_model->NodeAt(index)) {
        OpenNodeFile(node, m_model->IncludeLineAt(index));
    }
}
