#include "ui/results_tree_model.h"

#include <QFile>
#include <algorithm>

#include "scan/include_node.h"
#include "ui/tree_icons.h"

CResultsTreeModel::CResultsTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

CResultsTreeModel::~CResultsTreeModel() = default;

// Where a label starts in a stored path.
static size_t LabelStart(const std::string& path, bool fileNamesOnly) {
    if (!fileNamesOnly) {
        return 0;
    }
    size_t start = path.find_last_of("/\\");
    if (start != std::string::npos) {
        return start + 1;
    }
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

void CResultsTreeModel::SetLabelMetrics(const QFontMetrics& metrics, int indentation) {
    m_metrics = metrics;
    m_indentation = indentation;
    m_widestAscii = 0;
    for (int c = 0; c < 128; ++c) {
        m_asciiWidth[c] = metrics.horizontalAdvance(QChar(c));
        m_widestAscii = std::max(m_widestAscii, m_asciiWidth[c]);
    }
}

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
    if (static_cast<int64_t>(indent) + static_cast<int64_t>(length) * m_widestAscii <= m_widest) {
        return;
    }
    m_widest = std::max(m_widest, indent + LabelWidth(node));
}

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
        CIncludeNode* child = parentNode->children[frame.nextChild++];
        const int32_t parentId = frame.rowId;
        const int32_t slot = frame.nextSlot;
        const int depth = static_cast<int>(stack.size());
        const int32_t indexInParent = slot - m_rows[parentId].firstChild;
        if (child == parentNode) {
            m_children[slot] = NewRow(child, parentId, indexInParent, kIconSelf, depth);
            ++frame.nextSlot;
            continue;
        }
        const bool seen = m_shown.count(child) != 0;
        uint8_t icon = kIconFile;
        bool descend = !seen;
        if (child->notFound) {
            icon = kIconNotFound;
        } else if (seen) {
            icon = kIconRepeat;
            repeat = true;
        }
        if (!child->notFound && m_unfoundOnly) {
            continue;
        }
        const int32_t id = NewRow(child, parentId, indexInParent, icon, depth);
        m_shown.insert(child);
        m_children[slot] = id;
        ++frame.nextSlot;  // frame may dangle after the push below
        if (descend) {
            ReserveChildren(id);
            stack.push_back(Frame{id, 0, m_rows[id].firstChild});
        }
    }
    if (repeat) {
        m_rows[rootId].icon = kIconRepeat;
    }
    m_shown.clear();
    return rootId;
}

void CResultsTreeModel::AddNodeToTree(CIncludeNode* root) {
    const int top = static_cast<int>(m_topRows.size());
    const int32_t rootId = BuildRootRows(root, top);
    beginInsertRows(QModelIndex(), top, top);
    m_topRows.push_back(rootId);
    endInsertRows();
}

void CResultsTreeModel::RebuildTree(const std::vector<CIncludeNode*>& roots) {
    beginResetModel();
    m_rows.clear();
    m_children.clear();
    m_topRows.clear();
    m_widest = 0;
    for (CIncludeNode* root : roots) {
        m_topRows.push_back(BuildRootRows(root, static_cast<int32_t>(m_topRows.size())));
    }
    endResetModel();
}

void CResultsTreeModel::Clear() {
    beginResetModel();
    m_rows.clear();
    m_children.clear();
    m_topRows.clear();
    m_widest = 0;
    m_rows.shrink_to_fit();
    m_children.shrink_to_fit();
    m_topRows.shrink_to_fit();
    endResetModel();
}

size_t CResultsTreeModel::MemoryBytes() const {
    return m_rows.capacity() * sizeof(Row) + m_children.capacity() * sizeof(int32_t) +
           m_topRows.capacity() * sizeof(int32_t);
}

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

int CResultsTreeModel::IconAt(const QModelIndex& index) const {
    const int32_t id = RowIdOf(index);
    return id < 0 ? -1 : m_rows[id].icon;
}

// Row ids are assigned in depth-first pre-order, so the rows after the start row in that order
// are simply the following ids.
QModelIndex CResultsTreeModel::FindNext(const QModelIndex& start, const std::string& text) const {
    const int32_t startId = RowIdOf(start);
    const size_t first = startId < 0 ? 0 : static_cast<size_t>(startId) + 1;
    for (size_t id = first; id < m_rows.size(); ++id) {
        if (m_rows[id].node->path.find(text) != std::string::npos) {
            return IndexOfRow(static_cast<int32_t>(id));
        }
    }
    return {};
}

QModelIndex CResultsTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column != 0) {
        return {};
    }
    if (!parent.isValid()) {
        if (static_cast<size_t>(row) >= m_topRows.size()) {
            return {};
        }
        return createIndex(row, 0, static_cast<quintptr>(m_topRows[row]));
    }
    const int32_t parentId = RowIdOf(parent);
    if (parentId < 0 || row >= m_rows[parentId].childCount) {
        return {};
    }
    const int32_t id = m_children[m_rows[parentId].firstChild + row];
    return createIndex(row, 0, static_cast<quintptr>(id));
}

QModelIndex CResultsTreeModel::parent(const QModelIndex& child) const {
    const int32_t id = RowIdOf(child);
    if (id < 0) {
        return {};
    }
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
    return 1;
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
    switch (role) {
        case Qt::DisplayRole:
            return GetNodeLabel(row.node, m_fileNamesOnly);
        case Qt::DecorationRole:
            return TreeIcon(row.icon);
        case kIconRole:
            return static_cast<int>(row.icon);
        default:
            return {};
    }
}

Qt::ItemFlags CResultsTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (rowCount(index) == 0) {
        f |= Qt::ItemNeverHasChildren;
    }
    return f;
}
