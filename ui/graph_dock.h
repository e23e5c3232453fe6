// The dock that shows the graph panes below the results tree, hidden until View > Include
// Graph shows it, and keeps them in step with the tree:
// a finished search or an opened file gives the panes the new result, the tree's current row
// picks the file they answer for, and activating a file in a pane makes its first row in the
// tree current. Its Export command writes the result as XML, JSON, Graphviz dot, make
// dependency lines or an indented tree, by the filter chosen. Compare With... reads an earlier
// results file and marks the tree's rows and fills the Changes pane with what differs; the
// marks go when the result does.
//
// Not here: the answers themselves (CGraphPanes), the formats (results/graph_formats.h).
#pragma once

#include <QDockWidget>
#include <QString>
#include <functional>

class QAction;
class CGraphPanes;
class CTallowmereView;

class CGraphDock : public QDockWidget {
    Q_OBJECT
public:
    // The view is not owned and outlives the dock.
    CGraphDock(CTallowmereView* view, QWidget* parent = nullptr);

    CGraphPanes* Panes() const { return m_panes; }
    QAction* ExportAction() const { return m_exportAction; }
    QAction* CompareAction() const { return m_compareAction; }

    // Returns the chosen path and sets filter to the filter chosen, or empty when the user
    // cancels; tests replace it.
    using ExportChooser = std::function<QString(QWidget* parent, QString& filter)>;
    void SetExportChooser(ExportChooser chooser) { m_chooseExport = std::move(chooser); }
    static QStringList ExportFilters();

    // Writes the shown result to path in the format of filter (one of ExportFilters; others
    // give XML). False when the file cannot be written.
    bool Export(const QString& path, const QString& filter) const;
    void OnExport();

    // Returns the results file to compare with, or empty when the user cancels.
    using CompareChooser = std::function<QString(QWidget* parent)>;
    void SetCompareChooser(CompareChooser chooser) { m_chooseCompare = std::move(chooser); }
    // Compares the shown result with the results file at path; false (with the message
    // shown) when it is not a valid results file.
    bool CompareWith(const QString& path);
    void OnCompareWith();
    // Makes the first row showing path current in the tree; false when none does.
    bool SelectPath(const QString& path);

private:
    void onResultChanged();
    void onCurrentRowChanged();

    CTallowmereView* m_view;
    CGraphPanes* m_panes;
    QAction* m_exportAction;
    QAction* m_compareAction;
    ExportChooser m_chooseExport;
    CompareChooser m_chooseCompare;
    bool m_stale = false;  // a result came while hidden and is not shown yet
};
