// The dock that shows the graph panes below the results tree, hidden until View > Include
// Graph shows it, and keeps them in step with the tree:
// a finished search or an opened file gives the panes the new result, the tree's current row
// picks the file they answer for, and activating a file in a pane makes its first row in the
// tree current. Its Export command writes the result as XML, JSON, Graphviz dot, make
// dependency lines or an indented tree, by the filter chosen.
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

    // Returns the chosen path and sets filter to the filter chosen, or empty when the user
    // cancels; tests replace it.
    using ExportChooser = std::function<QString(QWidget* parent, QString& filter)>;
    void SetExportChooser(ExportChooser chooser) { m_chooseExport = std::move(chooser); }
    static QStringList ExportFilters();

    // Writes the shown result to path in the format of filter (one of ExportFilters; others
    // give XML). False when the file cannot be written.
    bool Export(const QString& path, const QString& filter) const;
    void OnExport();
    // Makes the first row showing path current in the tree; false when none does.
    bool SelectPath(const QString& path);

private:
    void onResultChanged();
    void onCurrentRowChanged();

    CTallowmereView* m_view;
    CGraphPanes* m_panes;
    QAction* m_exportAction;
    ExportChooser m_chooseExport;
    bool m_stale = false;  // a result came while hidden and is not shown yet
};
