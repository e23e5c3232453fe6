/*
 * Carries results and selections between the main view and the graph panes, and writes or compares
 * the view's result on request. A new result reaches the panes through onResultChanged, which
 * fills them only when the dock is not hidden and otherwise sets m_stale, so that showing the dock
 * later does the work. Selection runs both ways: the tree's current row goes to the panes, and a
 * file activated there comes back through SelectPath, which moves the row and so refreshes the
 * panes again. A comparison lasts until the next onResultChanged.
 */
#include "ui/graph_dock.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSaveFile>
#include <QTreeView>
#include <QTreeWidget>

#include "results/app/message_box.h"
#include "results/app/tallowmere_doc.h"
#include "results/graph_formats.h"
#include "results/results_file.h"
#include "scan/include_graph.h"
#include "scan/include_node.h"
#include "scan/node_store.h"
#include "ui/graph_panes.h"
#include "ui/results_tree_model.h"
#include "ui/tallowmere_view.h"

namespace {

enum class CExportFormat { kXml, kJson, kDot, kMake, kTree };

// The position of the filter in ExportFilters picks the entry of formats, so both lists must keep
// the same order and length. "JSON (*.json)" is at 1 and gives kJson; a filter not in the list
// gives -1 and falls back to XML.
CExportFormat FormatOfFilter(const QString& filter) {
    const QStringList filters = CGraphDock::ExportFilters();
    const CExportFormat formats[] = {CExportFormat::kXml, CExportFormat::kJson, CExportFormat::kDot,
                                     CExportFormat::kMake, CExportFormat::kTree};
    const qsizetype at = filters.indexOf(filter);
    return at < 0 ? CExportFormat::kXml : formats[at];
}

// filter works both ways: its value on entry is preselected in the dialog, and on return it holds
// the user's choice.
QString ChooseExportWithDialog(QWidget* parent, QString& filter) {
    return QFileDialog::getSaveFileName(parent, QObject::tr("Export"), QString(),
                                        CGraphDock::ExportFilters().join(QStringLiteral(";;")),
                                        &filter);
}

QString ChooseCompareWithDialog(QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, QObject::tr("Compare With"), QString(),
                                        QObject::tr("XML Document (*.xml);;All Files (*.*)"));
}

}  // namespace

QStringList CGraphDock::ExportFilters() {
    return {tr("XML Document (*.xml)"), tr("JSON (*.json)"), tr("Graphviz Graph (*.dot)"),
            tr("Make Dependencies (*.d)"), tr("Indented Tree (*.txt)")};
}

CGraphDock::CGraphDock(CTallowmereView* view, QWidget* parent)
    : QDockWidget(tr("Include Graph"), parent),
      m_view(view),
      m_panes(new CGraphPanes(this)),
      m_chooseExport(ChooseExportWithDialog),
      m_chooseCompare(ChooseCompareWithDialog) {
    // QMainWindow::saveState identifies docks by object name, so a layout saved under another name
    // would not be restored to this dock.
    setObjectName(QStringLiteral("graphDock"));
    setWidget(m_panes);
    // Hidden until asked for, so the window keeps its layout and a result costs nothing more
    // while the panes are not looked at.
    hide();
    toggleViewAction()->setText(tr("&Include Graph"));
    toggleViewAction()->setStatusTip(
        tr("Show who includes the selected file, why, at what cost, problems and cycles"));
    // Only a result missed while hidden is loaded here. Hiding and showing the dock again without
    // a new result keeps the filled panes and any comparison.
    connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible && m_stale) {
            onResultChanged();
        }
    });
    m_exportAction = new QAction(tr("&Export..."), this);
    m_exportAction->setObjectName(QStringLiteral("export"));
    m_exportAction->setStatusTip(
        tr("Write the results as XML, JSON, a Graphviz graph, make dependencies or a tree"));
    connect(m_exportAction, &QAction::triggered, this, &CGraphDock::OnExport);
    m_compareAction = new QAction(tr("Compare With..."), this);
    m_compareAction->setObjectName(QStringLiteral("compareWith"));
    m_compareAction->setStatusTip(
        tr("Mark what was added, removed or is no longer found since an earlier results file"));
    connect(m_compareAction, &QAction::triggered, this, &CGraphDock::OnCompareWith);
    // The summary changes exactly when a result is complete or gone.
    connect(m_view, &CTallowmereView::summaryChanged, this, &CGraphDock::onResultChanged);
    // This binds to the selection model the tree has now, so the view's tree must already have its
    // model. Setting another model later would replace the selection model and leave this
    // connection behind.
    connect(m_view->Tree()->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CGraphDock::onCurrentRowChanged);
    connect(m_panes, &CGraphPanes::fileActivated, this, &CGraphDock::SelectPath);
    // The dock is hidden at this point, so this call marks it stale; the first showing then picks
    // up even a result that was there before the dock.
    onResultChanged();
}

void CGraphDock::onResultChanged() {
    m_view->Model()->SetComparison(nullptr);
    m_panes->SetChanges(nullptr);
    // isHidden tells whether the dock itself was hidden, not whether it is on screen: in a window
    // not yet shown, a dock that is not hidden is filled at once. When stale, the panes get an
    // empty list, which clears them and computes nothing.
    m_stale = isHidden();
    m_panes->SetResult(m_stale ? std::vector<CIncludeNode*>()
                               : m_view->Document()->m_topLevelNodes);
    // SetResult forgets the shown file, so the current row has to be applied again.
    onCurrentRowChanged();
}

void CGraphDock::onCurrentRowChanged() {
    const CIncludeNode* node = m_view->Model()->NodeAt(m_view->Tree()->currentIndex());
    // With no current row the path is empty, which empties the panes' answers for a single file.
    m_panes->ShowPath(node ? node->path : std::string());
}

// FindNext walks the rows that match the path and the loop takes the first whose path is exactly
// equal, passing over rows that match in some other way. The path is first encoded back to the
// bytes the nodes hold. Moving the current row fires currentChanged, so the panes already answer
// for the new file on return.
bool CGraphDock::SelectPath(const QString& path) {
    const std::string wanted = QFile::encodeName(path).toStdString();
    const CResultsTreeModel* model = m_view->Model();
    for (QModelIndex at = model->FindNext(QModelIndex(), wanted); at.isValid();
         at = model->FindNext(at, wanted)) {
        if (model->NodeAt(at)->path == wanted) {
            m_view->Tree()->setCurrentIndex(at);
            m_view->Tree()->scrollTo(at);
            return true;
        }
    }
    return false;
}

// Reads the document and not the panes, so it works while the dock is hidden or stale.
bool CGraphDock::Export(const QString& path, const QString& filter) const {
    const std::vector<CIncludeNode*>& roots = m_view->Document()->m_topLevelNodes;
    std::string text;
    switch (FormatOfFilter(filter)) {
        case CExportFormat::kXml:
            text = FormatResults(roots);
            break;
        case CExportFormat::kJson:
            text = FormatJson(CIncludeGraph(roots));
            break;
        case CExportFormat::kDot:
            text = FormatDot(CIncludeGraph(roots));
            break;
        case CExportFormat::kMake:
            text = FormatMake(roots);
            break;
        case CExportFormat::kTree:
            text = FormatTree(roots);
            break;
    }
    // Written beside and renamed over, so a failed export leaves an old file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // A short write counts as failure just as -1 does; cancelWriting then makes sure the partial
    // text cannot replace the old file.
    if (file.write(text.data(), static_cast<qint64>(text.size())) !=
        static_cast<qint64>(text.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void CGraphDock::OnExport() {
    QString filter = ExportFilters().first();
    const QString path = m_chooseExport(this, filter);
    if (path.isEmpty()) {
        return;
    }
    if (!Export(path, filter)) {
        TmMessageBox(
            tr("The results could not be exported to %1.").arg(QDir::toNativeSeparators(path)));
    }
}

bool CGraphDock::CompareWith(const QString& path) {
    std::vector<CIncludeNode*> roots;
    CNodeStore nodes;
    const bool loaded = LoadResultsFile(QFile::encodeName(path).toStdString(), roots, nodes);
    // Both graphs are built from node pointers, so the comparison has to be finished before the
    // loaded nodes are cleared below. It also runs after a failed load, but its outcome is then
    // dropped and the marks of an earlier comparison stay.
    const CResultDiff diff =
        CompareResults(CIncludeGraph(m_view->Document()->m_topLevelNodes), CIncludeGraph(roots));
    nodes.Clear();
    if (!loaded) {
        TmMessageBox(QString::fromLatin1(kInvalidResultsFileMessage));
        return false;
    }
    // Shown first: showing fills the panes with the result, which drops any comparison.
    show();
    // show() emits no visibilityChanged while the window around the dock is itself not shown, so
    // m_stale can still be set. Filling the panes now clears it; otherwise the signal would come
    // later and wipe the comparison set below.
    if (m_stale) {
        onResultChanged();
    }
    m_view->Model()->SetComparison(&diff);
    m_view->Tree()->viewport()->update();
    m_panes->SetChanges(&diff);
    m_panes->setCurrentWidget(m_panes->ChangesTree());
    return true;
}

void CGraphDock::OnCompareWith() {
    const QString path = m_chooseCompare(this);
    if (!path.isEmpty()) {
        (void)CompareWith(path);
    }
}
