#include "ui/tallowmere_view.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "results/app/tallowmere_doc.h"
#include "results/settings.h"
#include "scan/include_node.h"
#include "ui/busy_animation.h"
#include "ui/find_dialog.h"
#include "ui/results_tree_model.h"
#include "ui/search_page.h"
#include "ui/search_type_property_sheet.h"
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
// Covers the difference between summed character advances and the shaped text.
static constexpr int kNameColumnSlack = 4;

static CViewerLauncher DefaultLauncher() {
    return CViewerLauncher{
        [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); },
        [](const QString& program, const QString& path) {
            return QProcess::startDetached(program, {path});
        }};
}

static QFrame* MakeLine() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

CTallowmereView::CTallowmereView(CTallowmereDoc* doc, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_launcher(DefaultLauncher()) {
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
    m_countLabel = new QLabel;
    m_timeLabel = new QLabel;
    m_model = new CResultsTreeModel(this);
    m_tree = new QTreeView;
    m_tree->setModel(m_model);
    m_tree->setHeaderHidden(true);
    m_tree->setUniformRowHeights(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setDragEnabled(false);
    // The header's own fitting looks at about a thousand rows only, and cut longer labels
    // beyond them: the model measures every row as it builds it instead.
    m_tree->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_tree->header()->setStretchLastSection(false);
    m_model->SetLabelMetrics(m_tree->fontMetrics(), m_tree->indentation());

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

    auto* body = new QVBoxLayout;
    body->addLayout(band);
    body->addWidget(m_macrosCheck);
    body->addWidget(MakeLine());
    body->addLayout(counters);
    body->addWidget(m_tree, 1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(MakeLine());
    auto* inner = new QWidget;
    inner->setLayout(body);
    outer->addWidget(inner, 1);

    m_openAction = new QAction(tr("&Open..."), this);
    m_openAction->setStatusTip(tr("Open this file with the associated editor"));
    m_openAction->setEnabled(false);

    connect(m_startStopButton, &QPushButton::clicked, this, &CTallowmereView::OnStartStop);
    connect(m_sheet, &CSearchTypePropertySheet::startStopRequested, this,
            &CTallowmereView::OnStartStop);
    connect(m_openAction, &QAction::triggered, this, &CTallowmereView::OnOpenSelected);
    connect(m_tree, &QTreeView::doubleClicked, this, &CTallowmereView::OnTreeDoubleClicked);
    m_tree->installEventFilter(this);
    m_tree->viewport()->installEventFilter(this);
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        m_openAction->setEnabled(HasSelection());
        emit commandStateChanged();
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_openAction->setEnabled(HasSelection());
        FitNameColumn();
        emit commandStateChanged();
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &CTallowmereView::FitNameColumn);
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
}

void CTallowmereView::OnUpdate() {
    RebuildTree();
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

bool CTallowmereView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == m_tree->viewport() && type == QEvent::Resize) {
        FitNameColumn();
    }
    if ((watched == m_tree || watched == m_tree->viewport()) && type == QEvent::ContextMenu) {
        OnTreeContextMenu(*static_cast<QContextMenuEvent*>(event));
        return true;
    }
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                       type == QEvent::MouseButtonDblClick;
    if (watched == m_tree->viewport() && mouse &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        // The context menu event still follows; only the tree's own selection handling is
        // skipped.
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
    job.SetSource(source, m_macrosCheck->isChecked() ? 1 : 0);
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
    emit fileStarted(node, m_searchNumber);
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
    MarkReceived(this);
    if (search != m_searchNumber || !m_finishPending) {
        return;
    }
    emit statusMessage(tr("Processing %1...").arg(FromLocal8(node->path)));
    CSearchJob& job = m_doc->Job();
    ++job.filesProcessed;
    const auto span =
        std::chrono::duration_cast<std::chrono::seconds>(CSearchJob::Clock::now() - job.startTime);
    ShowProgress(job.filesProcessed, span);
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
    m_finishPending = false;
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
    emit commandStateChanged();
    emit searchEnded();
}

void CTallowmereView::RebuildTree() {
    CWaitCursor wait;
    m_model->SetUnfoundOnly(m_unfoundOnly);
    m_model->SetFileNamesOnly(m_fileNamesOnly);
    m_model->RebuildTree(m_doc->m_topLevelNodes);
}

void CTallowmereView::OnViewUnfoundFiles() {
    if (IsSearching()) {
        return;
    }
    m_unfoundOnly = !m_unfoundOnly;
    RebuildTree();
    emit commandStateChanged();
}

void CTallowmereView::OnViewFileNamesOnly() {
    if (IsSearching()) {
        return;
    }
    m_fileNamesOnly = !m_fileNamesOnly;
    RebuildTree();
    emit commandStateChanged();
}

void CTallowmereView::OnFind() {
    if (m_findDialog) {
        m_findDialog->activateWindow();
        return;
    }
    m_findDialog = new CFindDialog(m_findText, this);
    m_findDialog->setWindowFlag(Qt::Dialog);
    connect(m_findDialog, &CFindDialog::findNextRequested, this, [this](const QString& text) {
        m_findText = text;
        FindNext(m_findText);
        emit commandStateChanged();
    });
    m_findDialog->show();
}

void CTallowmereView::OnFindNext() {
    if (m_findText.isEmpty()) {
        return;
    }
    FindNext(m_findText);
}

void CTallowmereView::FindNext(const QString& text) {
    const QModelIndex found = m_model->FindNext(m_tree->currentIndex(), ToLocal8(text));
    if (!found.isValid()) {
        return;
    }
    for (QModelIndex up = found.parent(); up.isValid(); up = up.parent()) {
        m_tree->expand(up);
    }
    m_tree->setCurrentIndex(found);
    m_tree->scrollTo(found);
}

void CTallowmereView::OnOpenSelected() {
    const CIncludeNode* node = m_model->NodeAt(m_tree->currentIndex());
    if (node) {
        OpenNodeFile(node);
    }
}

// A path holding a double quote is not launched: a viewer that splits its own command line again
// would take it for more than one argument.
void CTallowmereView::OpenNodeFile(const CIncludeNode* node) {
    if (node->path.find('"') != std::string::npos) {
        return;
    }
    const QString path = FromLocal8(node->path);
    if (g_settings.viewWithAssocViewer != 0) {
        (void)m_launcher.openWithAssociatedProgram(path);
        return;
    }
    const QString program = FromLocal8(g_settings.customViewerCmd);
    if (program.isEmpty()) {
        return;
    }
    (void)m_launcher.runProgram(program, path);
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
    menu.exec(at);
}

// Only a leaf opens: on an item with children a double click keeps expanding or collapsing.
void CTallowmereView::OnTreeDoubleClicked(const QModelIndex& index) {
    if (!index.isValid() || m_model->rowCount(index) > 0) {
        return;
    }
    if (const CIncludeNode* node = m_model->NodeAt(index)) {
        OpenNodeFile(node);
    }
}
