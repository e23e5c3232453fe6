/*
 * Turns one result into tabs of answers about its include graph. SetResult builds the graph, the
 * costs and the top-level flags and fills the tabs that cover the whole result; ShowPath then
 * fills those about a single file, so it finds nothing until a result is set. Items carry file
 * numbers that mean something only in the current m_graph, which is why SetResult clears their
 * trees when it drops the graph. SetChanges stands apart and stores paths instead, since a change
 * can name a file the current graph lacks. Activating an item in a tree ends in fileActivated.
 */
#include "ui/graph_panes.h"

#include <algorithm>

#include "results/graph_formats.h"
#include "ui/graph_picture.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int kFileRole = Qt::UserRole;        // the graph's file number, -1 for none
constexpr int kFilledRole = Qt::UserRole + 1;  // the includers were added
constexpr int kPathRole = Qt::UserRole + 2;    // a path that need not be in the graph
constexpr size_t kHeaviestShown = 100;

// Paths are held as bytes in the file system's encoding. This is the reverse of QFile::encodeName,
// so a path sent out by fileActivated can be turned back into the same bytes and found again.
QString Text(const std::string& text) {
    return QFile::decodeName(QByteArray::fromStdString(text));
}

// Files a.c, c.h and b.h give "a.c -> c.h -> b.h"; a single file gives its path with no arrow.
QString Chain(const CIncludeGraph& graph, const std::vector<int>& files) {
    QStringList paths;
    for (int file : files) {
        paths << Text(graph.File(file).path);
    }
    return paths.join(QStringLiteral(" -> "));
}

}  // namespace

CGraphPanes::CGraphPanes(QWidget* parent) : QTabWidget(parent) {
    m_includedBy = NewTree({tr("Included by")});
    m_why = NewTree({tr("Why included")});
    m_heaviest = NewTree({tr("File"), tr("Total lines"), tr("Top-level files"), tr("Weight")});
    m_problems = NewTree({tr("Not found")});
    m_cycles = NewTree({tr("Cycle")});
    m_changes = NewTree({tr("Changes since the compared results")});
    m_costLabel = new QLabel(this);
    m_costLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* cost = new QWidget(this);
    auto* costLayout = new QVBoxLayout(cost);
    costLayout->addWidget(m_costLabel);
    costLayout->addWidget(new QLabel(tr("Heaviest headers"), cost));
    costLayout->addWidget(m_heaviest);

    addTab(m_includedBy, tr("Included By"));
    addTab(m_why, tr("Why Included"));
    addTab(cost, tr("Cost"));
    addTab(m_problems, tr("Problems"));
    addTab(m_cycles, tr("Cycles"));
    addTab(m_changes, tr("Changes"));
    m_picture = new CGraphPicture;
    m_pictureArea = new QScrollArea(this);
    m_pictureArea->setAlignment(Qt::AlignCenter);
    m_pictureArea->setWidget(m_picture);
    addTab(m_pictureArea, tr("Picture"));
    if (!CGraphPicture::CanDraw()) {
        m_pictureArea->setWidget(
            new QLabel(tr("Drawing needs Graphviz (libgvc), which this build lacks.")));
    }
    // The picture is drawn only while its tab is in front, so a change of tab has to catch up on a
    // file chosen meanwhile.
    connect(this, &QTabWidget::currentChanged, this, [this] { UpdatePicture(); });
    connect(m_picture, &CGraphPicture::fileClicked, this, [this](int file) {
        if (m_graph) {
            emit fileActivated(Text(m_graph->File(file).path));
        }
    });
    // Only this tree is filled level by level; the others get all their children when they are
    // built.
    connect(m_includedBy, &QTreeWidget::itemExpanded, this, &CGraphPanes::onItemExpanded);
}

QTreeWidget* CGraphPanes::NewTree(const QStringList& headers) {
    auto* tree = new QTreeWidget(this);
    tree->setHeaderLabels(headers);
    tree->setUniformRowHeights(true);
    // A lone column takes the whole width. With several columns the last one is not stretched, so
    // it can keep the width of its contents.
    tree->header()->setStretchLastSection(headers.size() == 1);
    connect(tree, &QTreeWidget::itemActivated, this, &CGraphPanes::onItemActivated);
    return tree;
}

// Needs a graph and a valid file number. The item belongs to nobody yet, so the caller must add it
// to a tree or to another item.
QTreeWidgetItem* CGraphPanes::FileItem(int file) const {
    auto* item = new QTreeWidgetItem({Text(m_graph->File(file).path)});
    item->setData(0, kFileRole, file);
    return item;
}

void CGraphPanes::SetResult(const std::vector<CIncludeNode*>& roots,
                            const std::vector<std::string>& extraCandidates) {
    m_shownFile = -1;
    // The picture is handed a plain pointer to the graph, so it is told to show nothing before the
    // graph is freed.
    m_picture->ShowFile(nullptr, -1);
    m_graph.reset();
    m_costs.clear();
    m_isRoot.clear();
    // The changes tree is not cleared here; the caller ends a comparison with SetChanges(nullptr).
    for (QTreeWidget* tree : {m_includedBy, m_why, m_heaviest, m_problems, m_cycles}) {
        tree->clear();
    }
    m_costLabel->clear();
    if (roots.empty()) {
        return;
    }
    m_graph = std::make_unique<CIncludeGraph>(roots);
    // The order matters from here on: the costs are computed from the graph, and the filling below
    // reads both.
    m_costs = ComputeCosts(*m_graph);
    // One flag for each file number, so that FillIncluders can tell a top-level file without
    // searching the list of roots.
    m_isRoot.assign(m_graph->FileCount(), 0);
    for (int root : m_graph->Roots()) {
        m_isRoot[static_cast<size_t>(root)] = 1;
    }
    FillHeaviest();
    FillProblems(extraCandidates);
    FillCycles();
}

void CGraphPanes::UpdatePicture() {
    // Both conditions must hold: the file has changed since the last drawing and the picture tab
    // is in front. Otherwise the flag stays as it is, and a later change of tab tries again.
    if (!m_pictureStale || currentWidget() != m_pictureArea) {
        return;
    }
    m_pictureStale = false;
    m_picture->ShowFile(m_graph.get(), m_shownFile);
}

void CGraphPanes::ShowPath(const std::string& path) {
    m_includedBy->clear();
    m_why->clear();
    m_costLabel->clear();
    // -1 covers both having no result and a path the graph does not hold, such as the empty path
    // sent when no row is current. The tabs then stay empty.
    const int file = m_graph ? m_graph->FindPath(path) : -1;
    m_shownFile = file;
    m_pictureStale = true;
    UpdatePicture();
    if (file < 0) {
        return;
    }
    QTreeWidgetItem* top = FileItem(file);
    m_includedBy->addTopLevelItem(top);
    FillIncluders(top);
    // Expanding fires itemExpanded and so calls FillIncluders a second time; the filled mark set
    // just above makes that call return without adding the rows twice.
    top->setExpanded(true);

    for (const std::vector<int>& chain : WhyIncluded(*m_graph, {file})) {
        auto* item = new QTreeWidgetItem({Chain(*m_graph, chain)});
        // The row stands for the whole chain, and activating it goes to the chain's first file,
        // the top-level one; its children lead to the single steps.
        item->setData(0, kFileRole, chain.front());
        for (int step : chain) {
            item->addChild(FileItem(step));
        }
        m_why->addTopLevelItem(item);
    }

    const CFileCost& cost = m_costs[static_cast<size_t>(file)];
    m_costLabel->setText(tr("%1\nTotal lines: %2    Top-level files reaching it: %3    "
                            "Included by: %4 files")
                             .arg(Text(m_graph->File(file).path))
                             .arg(cost.totalLines)
                             .arg(cost.roots)
                             .arg(m_graph->File(file).includedBy.size()));
}

// The includers of the item's file become its children; each shows an expander when it has
// includers of its own, so the tree grows upward as far as the user opens it.
void CGraphPanes::FillIncluders(QTreeWidgetItem* item) {
    // Filling one level at a time is what keeps cycles finite: if a.h and b.h include each other,
    // each would appear below the other without end. The mark also keeps a row that is closed and
    // opened again from getting its children twice.
    if (item->data(0, kFilledRole).toBool()) {
        return;
    }
    item->setData(0, kFilledRole, true);
    const int file = item->data(0, kFileRole).toInt();
    // A copy, because it is sorted for display while the graph keeps its own order.
    std::vector<int> includers = m_graph->File(file).includedBy;
    std::sort(includers.begin(), includers.end(),
              [&](int a, int b) { return m_graph->File(a).path < m_graph->File(b).path; });
    for (int includer : includers) {
        QTreeWidgetItem* child = FileItem(includer);
        if (m_isRoot[static_cast<size_t>(includer)]) {
            child->setToolTip(0, tr("A top-level file"));
        }
        // The children are not there yet, so Qt would show no expander by itself and the user
        // could not open the row.
        child->setChildIndicatorPolicy(m_graph->File(includer).includedBy.empty()
                                           ? QTreeWidgetItem::DontShowIndicator
                                           : QTreeWidgetItem::ShowIndicator);
        item->addChild(child);
    }
}

void CGraphPanes::onItemExpanded(QTreeWidgetItem* item) {
    FillIncluders(item);
}

// Null only empties the tab. Otherwise each difference becomes one line, with the path to activate
// kept beside it: the includer for an edge, and the name itself for a file no longer found.
void CGraphPanes::SetChanges(const CResultDiff* diff) {
    m_changes->clear();
    if (!diff) {
        return;
    }
    struct CLine {
        std::string text;
        std::string path;
    };
    std::vector<CLine> lines;
    for (const auto& [from, to] : diff->added) {
        lines.push_back({"+ " + from + " -> " + to, from});
    }
    for (const auto& [from, to] : diff->removed) {
        lines.push_back({"- " + from + " -> " + to, from});
    }
    for (const std::string& name : diff->newlyUnfound) {
        lines.push_back({"! " + name, name});
    }
    // The sign comes first in the text, so sorting also groups the lines: in ASCII "!" comes
    // before "+", and "+" before "-".
    std::sort(lines.begin(), lines.end(),
              [](const CLine& a, const CLine& b) { return a.text < b.text; });
    for (const CLine& line : lines) {
        auto* item = new QTreeWidgetItem({Text(line.text)});
        item->setData(0, kPathRole, Text(line.path));
        m_changes->addTopLevelItem(item);
    }
}

void CGraphPanes::onItemActivated(QTreeWidgetItem* item) {
    // The path is tried first because lines in the changes tab have no file number and must work
    // without a graph.
    const QVariant path = item->data(0, kPathRole);
    if (path.isValid()) {
        emit fileActivated(path.toString());
        return;
    }
    const QVariant file = item->data(0, kFileRole);
    // A hint can carry -1 when its file is not in the graph; activating it then does nothing.
    if (m_graph && file.isValid() && file.toInt() >= 0) {
        emit fileActivated(Text(m_graph->File(file.toInt()).path));
    }
}

void CGraphPanes::FillHeaviest() {
    for (int file : HeaviestHeaders(*m_graph, m_costs, kHeaviestShown)) {
        const CFileCost& cost = m_costs[static_cast<size_t>(file)];
        QTreeWidgetItem* item = FileItem(file);
        item->setText(1, QString::number(cost.totalLines));
        item->setText(2, QString::number(cost.roots));
        // Weight is total lines times the top-level files reaching the header: 2000 lines and 30
        // files give 60000. The product is taken as a double so that large counts cannot overflow
        // an integer, and 15 digits keep it from being shown with an exponent until it is longer
        // than that.
        item->setText(3,
                      QString::number(static_cast<double>(cost.totalLines) * cost.roots, 'g', 15));
        for (int column = 1; column < 4; ++column) {
            item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
        }
        m_heaviest->addTopLevelItem(item);
    }
    // Done last, because the widths are measured from the rows already present.
    m_heaviest->header()->resizeSections(QHeaderView::ResizeToContents);
}

// Each name not found becomes a row, with the places that name it first and then the files that
// might be meant. extraCandidates lets the caller offer files from outside the result.
void CGraphPanes::FillProblems(const std::vector<std::string>& extraCandidates) {
    for (const CIncludeProblem& problem : FindProblems(*m_graph, extraCandidates)) {
        const std::string& name = m_graph->File(problem.file).path;
        QTreeWidgetItem* item = FileItem(problem.file);
        for (const CIncludeGraph::CMention& mention : problem.namedAt) {
            QTreeWidgetItem* at = FileItem(mention.from);
            // Without a positive line number the place is shown by its path alone.
            if (mention.line > 0) {
                at->setText(0, tr("%1, line %2").arg(at->text(0)).arg(mention.line));
            }
            item->addChild(at);
        }
        for (const std::string& candidate : problem.candidates) {
            auto* hint = new QTreeWidgetItem(
                {tr("Found as %1: the include directory %2 would resolve it")
                     .arg(Text(candidate), Text(ResolvingDirectory(candidate, name)))});
            // A candidate from outside the graph gets -1 here, so its hint can be read but leads
            // nowhere.
            hint->setData(0, kFileRole, m_graph->FindPath(candidate));
            item->addChild(hint);
        }
        m_problems->addTopLevelItem(item);
    }
}

void CGraphPanes::FillCycles() {
    for (const std::vector<int>& cycle : FindCycles(*m_graph)) {
        auto* item = new QTreeWidgetItem({Chain(*m_graph, cycle)});
        item->setData(0, kFileRole, cycle.front());
        // The last entry gets no child, though it is part of the row's text: a cycle given as a.h,
        // b.h, a.h reads "a.h -> b.h -> a.h" and has the two children a.h and b.h.
        for (size_t step = 0; step + 1 < cycle.size(); ++step) {
            item->addChild(FileItem(cycle[step]));
        }
        m_cycles->addTopLevelItem(item);
    }
}
