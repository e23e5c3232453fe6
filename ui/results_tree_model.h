// The results tree as an item model over the node graph.
//
// One top-level row per top-level file and, below it, the files it includes, walked depth first
// in the order the scanner recorded them. Within one top-level row a found file is shown with its
// includes only the first time it is met (icon 0); later occurrences are leaves with icon 1, and
// the top-level row itself takes icon 1 when anything below it repeats. Not-found files have
// icon 2, a file that includes itself gets a leaf with icon 3. With "unfound only" a top-level row
// keeps just its direct includes that were not found; with "file names only" labels drop the
// directory part. A path filter keeps the rows whose path contains its text and their ancestors.
//
// Columns beside the name: Lines, Includes, Total lines (every distinct line the file pulls in,
// itself included) and Included by (how many files include it). The last two, and the distinct
// include count, come from the include graph handed over once a result is complete; sorting
// orders the top level only, and stays stable.
//
// Rows are plain records in flat arrays, built by one iterative walk per top-level file with the
// walk's own record of shown nodes: the nodes' visited marks are never read or written, because a
// running search may be setting them. Labels and icons are produced on request. The model never
// owns nodes: whoever deletes them calls Clear first.
#pragma once

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QIcon>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "results/graph_formats.h"
#include "scan/include_graph.h"

class CIncludeNode;

class CResultsTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Icon : uint8_t { kIconFile = 0, kIconRepeat = 1, kIconNotFound = 2, kIconSelf = 3 };
    enum Column : int {
        kColumnName = 0,
        kColumnLines,
        kColumnIncludes,
        kColumnTotalLines,
        kColumnIncludedBy,
        kColumnCount
    };
    // The nodes from a top-level node down to a row: names a row across rebuilds.
    using Chain = std::vector<const CIncludeNode*>;
    // data() with this role gives the icon index as an int.
    static constexpr int kIconRole = Qt::UserRole + 1;

    explicit CResultsTreeModel(QObject* parent = nullptr);
    ~CResultsTreeModel() override;

    // Appends one top-level row for a finished root and everything below it.
    void AddNodeToTree(CIncludeNode* root);
    // Empties the model and fills it again from roots, in order.
    void RebuildTree(const std::vector<CIncludeNode*>& roots);
    // Forgets every row; nothing refers to a node afterwards.
    void Clear();

    // Computes the graph columns for a complete result (its top-level nodes); until then, and
    // after Clear, they are empty.
    void SetGraph(const std::vector<CIncludeNode*>& roots);
    const CIncludeGraph* Graph() const { return m_graph.get(); }

    // Marks rows against an earlier result: an include that is new, a file that lost
    // includes and a name no longer found get their own background and a line in the tooltip.
    // Null removes the marks. The marks go by paths, so they outlive rebuilds of the rows.
    void SetComparison(const CResultDiff* diff);
    enum class Mark { kNone, kAdded, kLostIncludes, kNewlyUnfound };
    Mark MarkAt(const QModelIndex& index) const;

    // Changing a flag or the filter takes effect at the next RebuildTree.
    // Empty: no filter. Matches stored paths without regard to ASCII letter case.
    void SetPathFilter(const std::string& text) { m_filter = text; }
    const std::string& PathFilter() const { return m_filter; }
    void SetUnfoundOnly(bool on) { m_unfoundOnly = on; }
    bool UnfoundOnly() const { return m_unfoundOnly; }
    void SetFileNamesOnly(bool on) { m_fileNamesOnly = on; }
    bool FileNamesOnly() const { return m_fileNamesOnly; }

    CIncludeNode* NodeAt(const QModelIndex& index) const;
    // The line of the include that the row stands for in its parent's file; 0 for a top-level
    // row or when the results do not know it.
    int IncludeLineAt(const QModelIndex& index) const;
    int IconAt(const QModelIndex& index) const;
    // The next row after start, in depth-first order, whose node's stored path contains text
    // (exact bytes); start itself is skipped. An invalid start searches from the first row on,
    // that row included. No wrapping: an invalid result when nothing follows.
    QModelIndex FindNext(const QModelIndex& start, const std::string& text) const;
    // Like FindNext, in the order shown, in either direction and around the ends: wrapped says
    // whether the match lies past an end. The start row itself is the last one tried.
    QModelIndex Find(const QModelIndex& start, const std::string& text, bool backwards,
                     bool matchCase, bool& wrapped) const;

    Chain ChainOf(const QModelIndex& index) const;
    // The rows named by chains that the current tree shows, in the order given; those it does
    // not show are left out.
    std::vector<QModelIndex> IndexesOfChains(const std::vector<Chain>& chains) const;
    // The node's stored path, whatever the labels show.
    static QString FullPath(const CIncludeNode* node);

    // The item text of a node: its stored path, or with fileNamesOnly the part after the last
    // '/' or '\' (or after a drive designator).
    static QString GetNodeLabel(const CIncludeNode* node, bool fileNamesOnly);

    // Lets the model tell the widest row as rows are built: a row's width is its label's width
    // in metrics plus indentation per level below the top. Takes effect at the next build.
    void SetLabelMetrics(const QFontMetrics& metrics, int indentation);
    // The widest row of every row the model holds, expanded or not; 0 without metrics.
    int WidestRow() const { return m_widest; }
    // The label's width in the metrics given; 0 without metrics.
    int LabelWidth(const CIncludeNode* node) const;

    size_t TotalRows() const { return m_rows.size(); }
    // Bytes held for the rows, for the benchmark.
    size_t MemoryBytes() const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    struct Row {
        CIncludeNode* node;
        int32_t parent;  // row id, -1 for a top-level row
        int32_t indexInParent;
        int32_t firstChild;  // position in m_children
        int32_t childCount;
        uint8_t icon;
    };
    struct Frame {
        int32_t rowId;
        size_t nextChild;
        int32_t nextSlot;
    };

    // -1 when the filter keeps nothing of the root.
    int32_t BuildRootRows(CIncludeNode* root, int32_t topIndex);
    void FilterRootRows(int32_t rootId);
    void AppendTopRow(int32_t rootId);
    int32_t RootOf(int32_t rowId) const;
    int32_t SubtreeEnd(int32_t rootId) const;
    int32_t NextShown(int32_t rowId, bool& wrapped) const;
    int32_t PreviousShown(int32_t rowId, bool& wrapped) const;
    // The figure of a column for a row, or -1 when there is none.
    int64_t Figure(int32_t rowId, int column) const;
    QString ToolTip(int32_t rowId) const;
    QString MarkToolTip(const QModelIndex& at) const;
    static QVariant MarkBackground(Mark mark);
    int32_t NewRow(CIncludeNode* node, int32_t parentId, int32_t indexInParent, uint8_t icon,
                   int depth);
    void MeasureRow(const CIncludeNode* node, int depth);
    void ReserveChildren(int32_t rowId);
    QModelIndex IndexOfRow(int32_t rowId) const;
    int32_t RowIdOf(const QModelIndex& index) const;

    std::vector<Row> m_rows;          // every row, in depth-first order
    std::vector<int32_t> m_children;  // child row ids, each row's children contiguous
    std::vector<int32_t> m_topRows;   // ids of the top-level rows, in the order shown
    std::vector<int32_t> m_rootIds;   // the same ids ascending: each root's rows follow it
    std::unordered_set<const CIncludeNode*> m_shown;  // the current walk's shown nodes
    bool m_unfoundOnly = false;
    bool m_fileNamesOnly = false;
    std::string m_filter;
    std::unique_ptr<CIncludeGraph> m_graph;
    std::set<std::pair<std::string, std::string>> m_addedIncludes;
    std::unordered_map<std::string, std::vector<std::string>> m_removedIncludes;  // by includer
    std::unordered_set<std::string> m_newlyUnfound;
    std::vector<CFileCost> m_costs;
    // Width measuring: ASCII advances come from a table, so a million rows cost a few table
    // look-ups each; other labels are measured whole.
    std::optional<QFontMetrics> m_metrics;
    std::array<int, 128> m_asciiWidth{};
    int m_widestAscii = 0;
    int m_indentation = 0;
    int m_widest = 0;
};
