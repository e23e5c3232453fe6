/*
 * Presents include trees as a Qt item model kept in flat arrays: m_rows has one entry per shown
 * occurrence of a node, and m_children holds the row ids of each parent's children as one
 * contiguous range. A row's id is its position in m_rows and travels in the internalId of an
 * index, which is how the model gets from an index back to its row. Trees enter through
 * AddNodeToTree or RebuildTree, which build a root's rows, filter them and then list the root as a
 * top row. Filter and unfound-only mode are read during that build, so they affect rows built
 * afterwards. Sorting reorders m_topRows and leaves the ids alone.
 */
#include "ui/results_tree_model.h"

#include <QColor>
#include <QFile>
#include <algorithm>
#include <cctype>
#include <numeric>
#include <unordered_map>

#include "scan/include_node.h"
#include "ui/tree_icons.h"

CResultsTreeModel::CResultsTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

CResultsTreeModel::~CResultsTreeModel() = default;

// Where a label starts in a stored path.
static size_t LabelStart(const std::string& path, bool fileNamesOnly) {
    if (!fileNamesOnly) {
        return 0;
    }
    // Both separators count, whatever the platform. A path that ends in one gives a start equal to
    // its size, hence an empty label.
    size_t start = path.find_last_of("/\\");
    if (start != std::string::npos) {
        return start + 1;
    }
    // A drive prefix without a separator: "C:a.h" starts at 2 and is labelled "a.h".
    if (path.size() >= 2 && path[1] == ':') {
        return 2;
    }
    return 0;
}

QString CResultsTreeModel::GetNodeLabel(const CIncludeNode* node, bool fileNamesOnly) {
    const std::string& path = node->path;
    const size_t start = LabelStart(path, fileNamesOnly);
    return QFile::decodeName(
        QByteArray(path.data() + start, static_cast<qsizetype>(path.size() - start)));
}

// Caches the width of each ASCII character so that LabelWidth can add numbers instead of laying
// out text. Rows are measured as they are created, so this has to be called before the build; rows
// that already exist are not measured again here.
void CResultsTreeModel::SetLabelMetrics(const QFontMetrics& metrics, int indentation) {
    m_metrics = metrics;
    m_indentation = indentation;
    m_widestAscii = 0;
    for (int c = 0; c < 128; ++c) {
        m_asciiWidth[c] = metrics.horizontalAdvance(QChar(c));
        m_widestAscii = std::max(m_widestAscii, m_asciiWidth[c]);
    }
}

// Adds up the cached widths byte by byte. The first byte outside ASCII ends that, because one byte
// is then no longer one character, and the whole label is decoded and measured by the font metrics
// instead.
int CResultsTreeModel::LabelWidth(const CIncludeNode* node) const {
    if (!m_metrics) {
        return 0;
    }
    const std::string& path = node->path;
    int width = 0;
    for (size_t i = LabelStart(path, m_fileNamesOnly); i < path.size(); ++i) {
        const auto byte = static_cast<unsigned char>(path[i]);
        if (byte >= 128) {
            return m_metrics->horizontalAdvance(GetNodeLabel(node, m_fileNamesOnly));
        }
        width += m_asciiWidth[byte];
    }
    return width;
}

// Most rows cannot beat the widest so far even if every character were the widest one, and are
// not measured at all.
void CResultsTreeModel::MeasureRow(const CIncludeNode* node, int depth) {
    const int indent = depth * m_indentation;
    const size_t length = node->path.size() - LabelStart(node->path, m_fileNamesOnly);
    // With an indentation of 20 and a widest character of 9, a 10-byte label at depth 3 is bounded
    // by 60 + 90 = 150 and is skipped once m_widest is 150 or more. The 64-bit product keeps a
    // very long path from overflowing.
    if (static_cast<int64_t>(indent) + static_cast<int64_t>(length) * m_widestAscii <= m_widest) {
        return;
    }
    m_widest = std::max(m_widest, indent + LabelWidth(node));
}

// Returns the new row's id. The row starts with no children, and stays a leaf unless
// ReserveChildren is called for it. The push may move m_rows, so a reference to a row must not be
// held across this call.
int32_t CResultsTreeModel::NewRow(CIncludeNode* node, int32_t parentId, int32_t indexInParent,
                                  uint8_t icon, int depth) {
    m_rows.push_back(Row{node, parentId, indexInParent, 0, 0, icon});
    if (m_metrics) {
        MeasureRow(node, depth);
    }
    return static_cast<int32_t>(m_rows.size() - 1);
}

// A row's children are known when it is created: every include, except that "unfound only"
// drops the found ones (a self-include stays, as its own leaf). Their slots are reserved
// together so that each row's children stay contiguous.
void CResultsTreeModel::ReserveChildren(int32_t rowId) {
    const CIncludeNode* node = m_rows[rowId].node;
    int32_t count = 0;
    for (const CIncludeNode* child : node->children) {
        // This condition has to agree with the rows that BuildRootRows really adds. If it counted
        // fewer, a child would be written into slots beyond this parent's range; if it counted
        // more, slots would stay at -1.
        if (child == node || child->notFound || !m_unfoundOnly) {
            ++count;
        }
    }
    m_rows[rowId].firstChild = static_cast<int32_t>(m_children.size());
    m_rows[rowId].childCount = count;
    m_children.resize(m_children.size() + count, -1);
}

// One walk per top-level file, iterative so that a chain of any depth is fine. A not-found file
// is descended like the original walk does, but only on its first occurrence, so that a results
// file whose unfound entries include each other still gives a finite tree.
int32_t CResultsTreeModel::BuildRootRows(CIncludeNode* root, int32_t topIndex) {
    // m_shown covers one root at a time, so a file already expanded under one root is expanded
    // again under the next. If A includes B and C, and C includes B, the rows are A, B, C, B: the
    // second B is a leaf with the repeat icon, and A gets that icon too.
    m_shown.clear();
    bool repeat = false;
    const int32_t rootId =
        NewRow(root, -1, topIndex, root->notFound ? kIconNotFound : kIconFile, 0);
    m_shown.insert(root);
    ReserveChildren(rootId);
    std::vector<Frame> stack{{rootId, 0, m_rows[rootId].firstChild}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        CIncludeNode* parentNode = m_rows[frame.rowId].node;
        if (frame.nextChild == parentNode->children.size()) {
            stack.pop_back();
            continue;
        }
        // nextChild counts entries of the node and nextSlot counts rows. They drift apart in
        // unfound-only mode, where a skipped file advances the first but not the second.
        CIncludeNode* child = parentNode->children[frame.nextChild++];
        const int32_t parentId = frame.rowId;
        const int32_t slot = frame.nextSlot;
        // The root's frame alone is on the stack while its children are added, so they get depth
        // 1.
        const int depth = static_cast<int>(stack.size());
        const int32_t indexInParent = slot - m_rows[parentId].firstChild;
        // Has to come before the lookup in m_shown: the parent is already in there, so a
        // self-include would otherwise be taken for an ordinary repeat.
        if (child == parentNode) {
            m_children[slot] = NewRow(child, parentId, indexInParent, kIconSelf, depth);
            ++frame.nextSlot;
            continue;
        }
        const bool seen = m_shown.count(child) != 0;
        uint8_t icon = kIconFile;
        bool descend = !seen;
        // A not-found file keeps its own icon even when it occurs again, and does not count as a
        // repeat for the root.
        if (child->notFound) {
            icon = kIconNotFound;
        } else if (seen) {
            icon = kIconRepeat;
            repeat = true;
        }
        // Skipped before a row is made and before the file enters m_shown, so nothing below a
        // found file is visited in unfound-only mode.
        if (!child->notFound && m_unfoundOnly) {
            continue;
        }
        const int32_t id = NewRow(child, parentId, indexInParent, icon, depth);
        m_shown.insert(child);
        m_children[slot] = id;
        ++frame.nextSlot;  // frame may dangle after the push below
        if (descend) {
            // The slots are reserved only now, after the row exists, and before the frame copies
            // firstChild. Handling the new frame next, ahead of the remaining siblings, is what
            // puts the ids in depth-first pre-order.
            ReserveChildren(id);
            stack.push_back(Frame{id, 0, m_rows[id].firstChild});
        }
    }
    if (repeat) {
        m_rows[rootId].icon = kIconRepeat;
    }
    m_shown.clear();
    if (!m_filter.empty()) {
        FilterRootRows(rootId);
        // The filter cut the array back to where this root began, so nothing matched and there is
        // no id to return.
        if (m_rows.size() == static_cast<size_t>(rootId)) {
            return -1;
        }
    }
    return rootId;
}

// Ignoring case folds single bytes with tolower, so letters of several bytes are not matched
// across case. The casts are needed because tolower is undefined for negative char values.
static bool ContainsText(const std::string& path, const std::string& text, bool matchCase) {
    if (matchCase) {
        return path.find(text) != std::string::npos;
    }
    const auto it =
        std::search(path.begin(), path.end(), text.begin(), text.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
        });
    // std::search finds an empty text at the beginning, which is also the end when the path is
    // empty; the second test makes that count as a match.
    return it != path.end() || text.empty();
}

// Keeps the rows of one root that match and their ancestors, in the same order. A root's rows
// and their child slots are the tail of the arrays, so they are rebuilt in place.
void CResultsTreeModel::FilterRootRows(int32_t rootId) {
    // Copies are taken because the tail is cut off and written again below. Ids in the copies are
    // still absolute, so rootId is subtracted to index old, keep and newId.
    const std::vector<Row> old(m_rows.begin() + rootId, m_rows.end());
    const auto childBase = static_cast<size_t>(old[0].firstChild);
    const std::vector<int32_t> oldChildren(m_children.begin() + static_cast<ptrdiff_t>(childBase),
                                           m_children.end());
    std::vector<char> keep(old.size(), 0);
    // Going backwards meets children before their parent, since a parent has the lower id. One
    // pass therefore carries a match all the way up to the root. Rows below a match are not kept
    // on its account; they need a match of their own or further down.
    for (size_t i = old.size(); i-- > 0;) {
        if (!keep[i] && ContainsText(old[i].node->path, m_filter, false)) {
            keep[i] = 1;
        }
        if (keep[i] && old[i].parent >= 0) {
            keep[static_cast<size_t>(old[i].parent - rootId)] = 1;
        }
    }
    m_rows.resize(static_cast<size_t>(rootId));
    m_children.resize(childBase);
    // Any kept row has marked the root by now, so an unmarked root means that no row matched.
    if (!keep[0]) {
        return;
    }
    std::vector<int32_t> newId(old.size(), -1);
    for (size_t i = 0; i < old.size(); ++i) {
        if (keep[i]) {
            newId[i] = static_cast<int32_t>(m_rows.size());
            Row row = old[i];
            // The parent comes earlier in old and was kept, so its new id is already known.
            row.parent = row.parent < 0 ? -1 : newId[static_cast<size_t>(row.parent - rootId)];
            m_rows.push_back(row);
        }
    }
    // A second pass, because children come after their parent and their new ids are not known
    // until the first one has finished.
    for (size_t i = 0; i < old.size(); ++i) {
        if (!keep[i]) {
            continue;
        }
        Row& row = m_rows[static_cast<size_t>(newId[i])];
        // A leaf that never had slots reserved has firstChild 0, which can make this difference
        // wrap around. Its childCount is 0, so the value is not used.
        const size_t first = static_cast<size_t>(old[i].firstChild) - childBase;
        row.firstChild = static_cast<int32_t>(m_children.size());
        int32_t count = 0;
        for (int32_t k = 0; k < old[i].childCount; ++k) {
            const int32_t child = oldChildren[first + static_cast<size_t>(k)];
            if (child < 0 || !keep[static_cast<size_t>(child - rootId)]) {
                continue;
            }
            const int32_t id = newId[static_cast<size_t>(child - rootId)];
            // Siblings are renumbered without gaps: if the children at 0 and 2 are kept, they
            // become 0 and 1. The index built for a row relies on this number.
            m_rows[static_cast<size_t>(id)].indexInParent = count++;
            m_children.push_back(id);
        }
        row.childCount = count;
    }
}

// Enters the root in two lists. m_topRows is the order shown, which sorting changes; m_rootIds
// stays in ascending id order, which the binary searches in RootOf and SubtreeEnd need.
void CResultsTreeModel::AppendTopRow(int32_t rootId) {
    m_rows[static_cast<size_t>(rootId)].indexInParent = static_cast<int32_t>(m_topRows.size());
    m_topRows.push_back(rootId);
    m_rootIds.push_back(rootId);
}

void CResultsTreeModel::AddNodeToTree(CIncludeNode* root) {
    const int top = static_cast<int>(m_topRows.size());
    // The rows are built before the insertion is announced, because the filter may leave none.
    // Until AppendTopRow runs they cannot be reached from the top level, so a view does not notice
    // them. Existing indexes hold ids, not pointers, and survive the growth of m_rows.
    const int32_t rootId = BuildRootRows(root, top);
    if (rootId < 0) {
        return;
    }
    beginInsertRows(QModelIndex(), top, top);
    AppendTopRow(rootId);
    endInsertRows();
}

// Replaces all rows but leaves the graph, the costs and the comparison in place. Clearing the
// arrays keeps their capacity for the new rows. A root may be filtered out, so its position comes
// from m_topRows and not from its place in roots.
void CResultsTreeModel::RebuildTree(const std::vector<CIncludeNode*>& roots) {
    beginResetModel();
    m_rows.clear();
    m_children.clear();
    m_topRows.clear();
    m_rootIds.clear();
    m_widest = 0;
    for (CIncludeNode* root : roots) {
        const int32_t rootId = BuildRootRows(root, static_cast<int32_t>(m_topRows.size()));
        if (rootId >= 0) {
            AppendTopRow(rootId);
        }
    }
    endResetModel();
}

// Beyond emptying the rows, this drops the graph with its costs and asks the arrays to give their
// memory back. The nodes are not deleted here.
void CResultsTreeModel::Clear() {
    beginResetModel();
    m_rows.clear();
    m_children.clear();
    m_topRows.clear();
    m_rootIds.clear();
    m_widest = 0;
    m_graph.reset();
    m_costs.clear();
    m_rows.shrink_to_fit();
    m_children.shrink_to_fit();
    m_topRows.shrink_to_fit();
    m_rootIds.shrink_to_fit();
    endResetModel();
}

// Counts reserved capacity, not just used entries, for the four row arrays. Nodes, graph, costs
// and comparison sets are not included.
size_t CResultsTreeModel::MemoryBytes() const {
    return m_rows.capacity() * sizeof(Row) + m_children.capacity() * sizeof(int32_t) +
           (m_topRows.capacity() + m_rootIds.capacity()) * sizeof(int32_t);
}

// Gives -1 for an invalid index and for one of another model, such as a proxy, whose internalId
// would mean something else.
int32_t CResultsTreeModel::RowIdOf(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this) {
        return -1;
    }
    return static_cast<int32_t>(index.internalId());
}

QModelIndex CResultsTreeModel::IndexOfRow(int32_t rowId) const {
    if (rowId < 0) {
        return {};
    }
    return createIndex(m_rows[rowId].indexInParent, 0, static_cast<quintptr>(rowId));
}

CIncludeNode* CResultsTreeModel::NodeAt(const QModelIndex& index) const {
    const int32_t id = RowIdOf(index);
    return id < 0 ? nullptr : m_rows[id].node;
}

// A parent's rows follow its children in order, skipping only found files in unfound-only mode,
// so the n-th row of a node below a parent is the n-th entry for that node in its children.
int CResultsTreeModel::IncludeLineAt(const QModelIndex& index) const {
    const int32_t id = RowIdOf(index);
    if (id < 0 || m_rows[id].parent < 0) {
        return 0;
    }
    const Row& row = m_rows[id];
    const Row& parent = m_rows[row.parent];
    int occurrence = 0;
    // For children x, y, x the third row finds one earlier x, so the loop below passes over entry
    // 0 and asks for the line of entry 2. Filtering does not upset this: entries for one node
    // share a path and match alike, and only the first can have been expanded, so if rows below
    // keep just one, it is the first.
    for (int32_t k = 0; k < row.indexInParent; ++k) {
        if (m_rows[m_children[parent.firstChild + k]].node == row.node) {
            ++occurrence;
        }
    }
    const CChildList& children = parent.node->children;
    for (size_t i = 0; i < children.size(); ++i) {
        if (children[i] == row.node && occurrence-- == 0) {
            return parent.node->IncludeLine(i);
        }
    }
    return 0;
}

int CResultsTreeModel::IconAt(const QModelIndex& index) const {
    const int32_t id = RowIdOf(index);
    return id < 0 ? -1 : m_rows[id].icon;
}

// Searches forwards with letter case respected, unlike the filter. A match reached by wrapping
// round counts as no match.
QModelIndex CResultsTreeModel::FindNext(const QModelIndex& start, const std::string& text) const {
    if (m_rows.empty()) {
        return {};
    }
    bool wrapped = false;
    const QModelIndex found = Find(start, text, false, true, wrapped);
    return wrapped ? QModelIndex() : found;
}

int32_t CResultsTreeModel::RootOf(int32_t rowId) const {
    // Finds the last root id that is not above rowId: with roots 0, 5 and 9, row 7 stops at 9 and
    // steps back to 5. There must be a root at or before rowId, as there is for any existing row.
    const auto it = std::upper_bound(m_rootIds.begin(), m_rootIds.end(), rowId);
    return *(it - 1);
}

// One past the last row of this root. A root's rows end where the next created root begins,
// whatever the sort order: with roots 0, 5 and 9 and 12 rows, root 5 ends at 9 and root 9 at 12.
int32_t CResultsTreeModel::SubtreeEnd(int32_t rootId) const {
    const auto it = std::upper_bound(m_rootIds.begin(), m_rootIds.end(), rootId);
    return it == m_rootIds.end() ? static_cast<int32_t>(m_rows.size()) : *it;
}

// Within one top-level row the ids are in depth-first pre-order, which is the order shown;
// the top-level rows themselves follow m_topRows.
int32_t CResultsTreeModel::NextShown(int32_t rowId, bool& wrapped) const {
    const int32_t root = RootOf(rowId);
    if (rowId + 1 < SubtreeEnd(root)) {
        return rowId + 1;
    }
    // The root's indexInParent is its position in m_topRows, so this moves to the root shown next,
    // not the one created next. wrapped is set here but not cleared; Find does that.
    size_t top = static_cast<size_t>(m_rows[static_cast<size_t>(root)].indexInParent) + 1;
    if (top == m_topRows.size()) {
        top = 0;
        wrapped = true;
    }
    return m_topRows[top];
}

int32_t CResultsTreeModel::PreviousShown(int32_t rowId, bool& wrapped) const {
    const int32_t root = RootOf(rowId);
    if (rowId > root) {
        return rowId - 1;
    }
    size_t top = static_cast<size_t>(m_rows[static_cast<size_t>(root)].indexInParent);
    if (top == 0) {
        top = m_topRows.size();
        wrapped = true;
    }
    // Going up past a root lands on the last row of the root shown above it, or of the last root
    // when there is none above.
    return SubtreeEnd(m_topRows[top - 1]) - 1;
}

QModelIndex CResultsTreeModel::Find(const QModelIndex& start, const std::string& text,
                                    bool backwards, bool matchCase, bool& wrapped) const {
    wrapped = false;
    if (m_topRows.empty()) {
        return {};
    }
    int32_t id = RowIdOf(start);
    if (id < 0) {
        // No start: the first row (or the last one, backwards) is tried first.
        bool ignored = false;
        // Starts one step before the wanted row: the last row shown when going forwards, the first
        // when going backwards.
        id = backwards ? m_topRows.front() : PreviousShown(m_topRows.front(), ignored);
    }
    const int32_t startId = id;
    // Goes round once and tries the start row last, so a sole match on the start row is found
    // again, with wrapped set.
    for (size_t step = 0; step < m_rows.size(); ++step) {
        id = backwards ? PreviousShown(id, wrapped) : NextShown(id, wrapped);
        if (ContainsText(m_rows[static_cast<size_t>(id)].node->path, text, matchCase)) {
            // Without a start, the very first step crosses the end of the list; that is no wrap to
            // the caller.
            if (RowIdOf(start) < 0) {
                wrapped = false;
            }
            return IndexOfRow(id);
        }
        if (id == startId) {
            break;
        }
    }
    return {};
}

// Lists the nodes from the top-level file down to the row, or nothing for an invalid index. Unlike
// row ids, these pointers still mean the same after RebuildTree, so IndexesOfChains can find the
// rows again while the nodes exist.
CResultsTreeModel::Chain CResultsTreeModel::ChainOf(const QModelIndex& index) const {
    Chain chain;
    for (int32_t id = RowIdOf(index); id >= 0; id = m_rows[static_cast<size_t>(id)].parent) {
        chain.push_back(m_rows[static_cast<size_t>(id)].node);
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

std::vector<QModelIndex> CResultsTreeModel::IndexesOfChains(
    const std::vector<Chain>& chains) const {
    std::unordered_map<const CIncludeNode*, int32_t> topOfNode;
    for (const int32_t id : m_topRows) {
        // emplace keeps the first entry, so a file listed twice at the top resolves to the one
        // shown higher.
        topOfNode.emplace(m_rows[static_cast<size_t>(id)].node, id);
    }
    std::vector<QModelIndex> found;
    for (const Chain& chain : chains) {
        const auto top = chain.empty() ? topOfNode.end() : topOfNode.find(chain[0]);
        if (top == topOfNode.end()) {
            continue;
        }
        int32_t id = top->second;
        // Goes down one level per node and takes the first child row that matches. A chain that
        // breaks off is left out, so the result can be shorter than chains and does not line up
        // with it by position.
        for (size_t level = 1; id >= 0 && level < chain.size(); ++level) {
            const Row& row = m_rows[static_cast<size_t>(id)];
            int32_t next = -1;
            for (int32_t k = 0; k < row.childCount && next < 0; ++k) {
                const int32_t child = m_children[static_cast<size_t>(row.firstChild + k)];
                if (m_rows[static_cast<size_t>(child)].node == chain[level]) {
                    next = child;
                }
            }
            id = next;
        }
        if (id >= 0) {
            found.push_back(IndexOfRow(id));
        }
    }
    return found;
}

QString CResultsTreeModel::FullPath(const CIncludeNode* node) {
    return QFile::decodeName(QByteArray::fromStdString(node->path));
}

// The costs are indexed by the graph's file numbers, so both are replaced together. Top rows are
// not sorted again here.
void CResultsTreeModel::SetGraph(const std::vector<CIncludeNode*>& roots) {
    m_graph = std::make_unique<CIncludeGraph>(roots);
    m_costs = ComputeCosts(*m_graph);
    if (!m_rows.empty()) {
        emit dataChanged(index(0, kColumnLines), index(rowCount() - 1, kColumnCount - 1));
    }
}

// -1 stands for "no figure": data leaves the cell blank and sort puts the row last. Without a
// graph the include count falls back to the node's own list, and the last two columns have nothing
// to show. A not-found file can still have an included-by count.
int64_t CResultsTreeModel::Figure(int32_t rowId, int column) const {
    const CIncludeNode* node = m_rows[static_cast<size_t>(rowId)].node;
    const int file = m_graph ? m_graph->FileOf(node) : -1;
    switch (column) {
        case kColumnLines:
            return node->notFound ? -1 : node->lines;
        case kColumnIncludes:
            if (node->notFound) {
                return -1;
            }
            return file >= 0 ? static_cast<int64_t>(m_graph->File(file).includes.size())
                             : static_cast<int64_t>(node->children.size());
        case kColumnTotalLines:
            return file >= 0 && !node->notFound ? m_costs[static_cast<size_t>(file)].totalLines
                                                : -1;
        case kColumnIncludedBy:
            return file >= 0 ? static_cast<int64_t>(m_graph->File(file).includedBy.size()) : -1;
        default:
            return -1;
    }
}

QModelIndex CResultsTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= kColumnCount) {
        return {};
    }
    if (!parent.isValid()) {
        if (static_cast<size_t>(row) >= m_topRows.size()) {
            return {};
        }
        return createIndex(row, column, static_cast<quintptr>(m_topRows[row]));
    }
    const int32_t parentId = RowIdOf(parent);
    // Only the name column has children, which rowCount must answer in the same way.
    if (parentId < 0 || parent.column() != 0 || row >= m_rows[parentId].childCount) {
        return {};
    }
    const int32_t id = m_children[m_rows[parentId].firstChild + row];
    return createIndex(row, column, static_cast<quintptr>(id));
}

QModelIndex CResultsTreeModel::parent(const QModelIndex& child) const {
    const int32_t id = RowIdOf(child);
    if (id < 0) {
        return {};
    }
    // A top row stores parent -1, which becomes the invalid index that Qt expects there.
    return IndexOfRow(m_rows[id].parent);
}

int CResultsTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) {
        return static_cast<int>(m_topRows.size());
    }
    if (parent.column() != 0) {
        return 0;
    }
    const int32_t id = RowIdOf(parent);
    return id < 0 ? 0 : m_rows[id].childCount;
}

int CResultsTreeModel::columnCount(const QModelIndex& /*parent*/) const {
    return kColumnCount;
}

bool CResultsTreeModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QVariant CResultsTreeModel::data(const QModelIndex& index, int role) const {
    const int32_t id = RowIdOf(index);
    if (id < 0) {
        return {};
    }
    const Row& row = m_rows[id];
    if (index.column() != kColumnName) {
        if (role == Qt::DisplayRole) {
            const int64_t figure = Figure(id, index.column());
            return figure < 0 ? QVariant() : QVariant(static_cast<qlonglong>(figure));
        }
        if (role == Qt::TextAlignmentRole) {
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        }
        // A tooltip request goes on to the switch below, so each column shows the same tip as the
        // name.
        if (role != Qt::ToolTipRole) {
            return {};
        }
    }
    switch (role) {
        case Qt::DisplayRole:
            return GetNodeLabel(row.node, m_fileNamesOnly);
        case Qt::ToolTipRole:
            return ToolTip(id) + MarkToolTip(index);
        case Qt::BackgroundRole:
            return MarkBackground(MarkAt(index));
        case Qt::DecorationRole:
            return TreeIcon(row.icon);
        case kIconRole:
            return static_cast<int>(row.icon);
        default:
            return {};
    }
}

// Copies the diff into sets and maps keyed by path, not by node, so the marks carry over to rows
// built later. Removed includes are grouped under the including file for its tooltip. A null diff
// takes all marks away.
void CResultsTreeModel::SetComparison(const CResultDiff* diff) {
    m_addedIncludes.clear();
    m_removedIncludes.clear();
    m_newlyUnfound.clear();
    if (diff) {
        m_addedIncludes.insert(diff->added.begin(), diff->added.end());
        for (const auto& [from, to] : diff->removed) {
            m_removedIncludes[from].push_back(to);
        }
        m_newlyUnfound.insert(diff->newlyUnfound.begin(), diff->newlyUnfound.end());
    }
    if (!m_rows.empty()) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::BackgroundRole});
    }
}

CResultsTreeModel::Mark CResultsTreeModel::MarkAt(const QModelIndex& at) const {
    const int32_t id = RowIdOf(at);
    if (id < 0) {
        return Mark::kNone;
    }
    const Row& row = m_rows[static_cast<size_t>(id)];
    // The order decides when several marks apply: a newly unfound file is shown as such even if
    // its include is also new. An added mark belongs to one parent and child pair, so the same
    // file may be marked under one parent and plain under another, while lost includes mark the
    // file wherever it appears.
    if (row.node->notFound && m_newlyUnfound.count(row.node->path) != 0) {
        return Mark::kNewlyUnfound;
    }
    if (row.parent >= 0 &&
        m_addedIncludes.count(
            {m_rows[static_cast<size_t>(row.parent)].node->path, row.node->path}) != 0) {
        return Mark::kAdded;
    }
    if (m_removedIncludes.count(row.node->path) != 0) {
        return Mark::kLostIncludes;
    }
    return Mark::kNone;
}

// The fourth number is the opacity, 70 out of 255, so the colours are a light tint.
QVariant CResultsTreeModel::MarkBackground(Mark mark) {
    switch (mark) {
        case Mark::kAdded:
            return QColor(60, 180, 75, 70);
        case Mark::kLostIncludes:
            return QColor(245, 130, 48, 70);
        case Mark::kNewlyUnfound:
            return QColor(230, 25, 75, 70);
        case Mark::kNone:
            break;
    }
    return {};
}

QString CResultsTreeModel::MarkToolTip(const QModelIndex& at) const {
    switch (MarkAt(at)) {
        case Mark::kAdded:
            return QLatin1Char('\n') + tr("Included since the compared results");
        case Mark::kNewlyUnfound:
            return QLatin1Char('\n') + tr("Found in the compared results, not found now");
        case Mark::kLostIncludes: {
            QStringList names;
            // at() would throw for an unknown path, but MarkAt gives this mark only when the map
            // has an entry for it.
            for (const std::string& path : m_removedIncludes.at(NodeAt(at)->path)) {
                names << QFile::decodeName(QByteArray::fromStdString(path));
            }
            return QLatin1Char('\n') + tr("No longer includes: %1").arg(names.join(", "));
        }
        case Mark::kNone:
            break;
    }
    return {};
}

QString CResultsTreeModel::ToolTip(int32_t rowId) const {
    const CIncludeNode* node = m_rows[static_cast<size_t>(rowId)].node;
    QString tip = FullPath(node);
    // Returns before the figures, which would read -1 for a file that was not found.
    if (node->notFound) {
        return tip + QLatin1Char('\n') + tr("Not found");
    }
    tip += QLatin1Char('\n') + tr("Lines: %1, includes: %2")
                                   .arg(Figure(rowId, kColumnLines))
                                   .arg(Figure(rowId, kColumnIncludes));
    if (m_graph) {
        tip += QLatin1Char('\n') + tr("Total lines: %1, included by: %2")
                                       .arg(Figure(rowId, kColumnTotalLines))
                                       .arg(Figure(rowId, kColumnIncludedBy));
    }
    return tip;
}

QVariant CResultsTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
        case kColumnName:
            return tr("Name");
        case kColumnLines:
            return tr("Lines");
        case kColumnIncludes:
            return tr("Includes");
        case kColumnTotalLines:
            return tr("Total lines");
        case kColumnIncludedBy:
            return tr("Included by");
        default:
            return {};
    }
}

// Only the top level moves; rows without a figure go last either way, and equal ones keep
// their order.
void CResultsTreeModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= kColumnCount || m_topRows.empty()) {
        return;
    }
    // Announced before the persistent indexes are read, since a view may create some in response.
    // The invalid parent in the list stands for the top level.
    emit layoutAboutToBeChanged({QPersistentModelIndex()}, VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int32_t> beforeIds;
    for (const QModelIndex& index : before) {
        beforeIds.push_back(RowIdOf(index));
    }
    const bool descending = order == Qt::DescendingOrder;
    auto less = [&](int32_t a, int32_t b) {
        if (column == kColumnName) {
            const std::string& pa = m_rows[static_cast<size_t>(a)].node->path;
            const std::string& pb = m_rows[static_cast<size_t>(b)].node->path;
            // Descending swaps the operands instead of negating the result, so equal rows still
            // compare as equal, as stable_sort needs. Names are compared by the full stored path,
            // even when labels show file names only.
            return descending ? pb < pa : pa < pb;
        }
        const int64_t fa = Figure(a, column);
        const int64_t fb = Figure(b, column);
        // Decided before the direction is looked at: 5, -1, 3 becomes 3, 5, -1 ascending and 5, 3,
        // -1 descending.
        if ((fa < 0) != (fb < 0)) {
            return fb < 0;
        }
        return descending ? fb < fa : fa < fb;
    };
    std::stable_sort(m_topRows.begin(), m_topRows.end(), less);
    for (size_t top = 0; top < m_topRows.size(); ++top) {
        // index, parent and the search steps depend on this number, so it has to follow the new
        // order before any index is made below.
        m_rows[static_cast<size_t>(m_topRows[top])].indexInParent = static_cast<int32_t>(top);
    }
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i) {
        // Same id and column, new row number. Indexes of rows below the top level come out
        // unchanged, because their indexInParent did not move.
        after.push_back(beforeIds[i] < 0
                            ? QModelIndex()
                            : createIndex(m_rows[beforeIds[i]].indexInParent, before[i].column(),
                                          static_cast<quintptr>(beforeIds[i])));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({QPersistentModelIndex()}, VerticalSortHint);
}

Qt::ItemFlags CResultsTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Tells views that a leaf, or a cell outside the name column, has nothing to expand.
    if (index.column() != kColumnName || rowCount(index) == 0) {
        f |= Qt::ItemNeverHasChildren;
    }
    return f;
}
