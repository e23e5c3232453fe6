// The panes that answer questions about one file of the result: who includes it (a tree
// that expands upward to the top-level files), why it is included (the shortest chain from
// each top-level file), what it costs beside the "Heaviest headers", the includes that were
// not found with where they are named and what could resolve them, the cycles, and a picture
// of its neighbourhood drawn by Graphviz whose boxes can be clicked.
//
// The panes build their own CIncludeGraph of each result they are given, so they stay valid
// when the nodes are deleted; the figures are computed once per result. Activating a row that names
// a file (double click or Enter) reports its path, so the window can move the tree's selection
// there. Not here: the tree itself, exporting, drawing the graph.
#pragma once

#include <QTabWidget>
#include <memory>
#include <string>
#include <vector>

#include "scan/include_graph.h"

struct CResultDiff;

class QLabel;
class QScrollArea;
class QTreeWidget;
class CGraphPicture;
class QTreeWidgetItem;

class CGraphPanes : public QTabWidget {
    Q_OBJECT
public:
    explicit CGraphPanes(QWidget* parent = nullptr);

    // Shows the answers for the result of these top-level nodes (none: empty panes).
    // extraCandidates: files found on disk that may be what a missing include meant.
    void SetResult(const std::vector<CIncludeNode*>& roots,
                   const std::vector<std::string>& extraCandidates = {});
    // The graph shown, null when empty.
    const CIncludeGraph* Graph() const { return m_graph.get(); }
    // The Changes pane: what differs from an earlier result, one line per include added
    // ("+ FROM -> TO"), removed ("- FROM -> TO") or name no longer found ("! NAME"), in
    // byte-wise order. Null empties it.
    void SetChanges(const CResultDiff* diff);
    // Answers for the file with this path; an unknown path clears the file's panes.
    void ShowPath(const std::string& path);

    QTreeWidget* IncludedByTree() const { return m_includedBy; }
    QTreeWidget* WhyTree() const { return m_why; }
    QLabel* CostLabel() const { return m_costLabel; }
    QTreeWidget* HeaviestTree() const { return m_heaviest; }
    QTreeWidget* ProblemsTree() const { return m_problems; }
    QTreeWidget* CyclesTree() const { return m_cycles; }
    QTreeWidget* ChangesTree() const { return m_changes; }
    CGraphPicture* Picture() const { return m_picture; }
    QScrollArea* PictureArea() const { return m_pictureArea; }

signals:
    void fileActivated(const QString& path);

private:
    void FillIncluders(QTreeWidgetItem* item);
    void onItemExpanded(QTreeWidgetItem* item);
    void onItemActivated(QTreeWidgetItem* item);
    void FillHeaviest();
    void FillProblems(const std::vector<std::string>& extraCandidates);
    void FillCycles();
    QTreeWidgetItem* FileItem(int file) const;
    QTreeWidget* NewTree(const QStringList& headers);

    std::unique_ptr<CIncludeGraph> m_graph;
    std::vector<CFileCost> m_costs;
    std::vector<char> m_isRoot;
    QTreeWidget* m_includedBy;
    QTreeWidget* m_why;
    QLabel* m_costLabel;
    QTreeWidget* m_heaviest;
    QTreeWidget* m_problems;
    QTreeWidget* m_cycles;
    QTreeWidget* m_changes;
    CGraphPicture* m_picture;
    QScrollArea* m_pictureArea;
    int m_shownFile = -1;
    bool m_pictureStale = false;  // drawn only while its tab is shown
    void UpdatePicture();
};
