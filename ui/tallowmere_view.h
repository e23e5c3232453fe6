// The main form: the search-type sheet, Start/Stop with its animation, "Parse preprocessor
// macros" with "Preprocess exactly as the compiler" beside it, and the two counters above a
// splitter; below it a path filter box and the results tree with its figure columns.
//
// The view owns the search life cycle on the user-interface side and is the engine's listener.
// Its three listener operations run on the worker thread and only emit signals that reach the
// view queued, in order, so all display work happens on the user-interface thread and the worker
// never waits. Each notification carries the number of the search it belongs to; one from an
// earlier search is dropped, so a node deleted since then is never touched. Stop waits for the
// worker. The tree is a CResultsTreeModel that grows by one top-level row per finished file.
//
// Files are opened from the tree with the associated program or the custom viewer, never through
// a shell: the path is handed over byte for byte as exactly one argument (or as a file URL that
// percent-encodes each byte). Only a found file with a full path is opened; an include that was
// not found has no file, and its name as written could pass for an option. Tests replace the
// launcher.
//
// The tree acts on the selected rows: Enter or a double click opens them, the context menu (a
// right click selects the row under the pointer first) opens, copies full paths, opens the
// containing folder and expands or collapses a whole branch. Rebuilding the tree (a filter
// toggled, the filter box edited) keeps the expanded and selected rows that remain shown.
#pragma once

#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "scan/search_job.h"

class QAction;
class QCheckBox;
class QContextMenuEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTimer;
class QTreeView;
class QUrl;
class CBusyAnimation;
class CFindDialog;
class CIncludeNode;
class CResultsTreeModel;
class CSearchPropertyPage;
class CSearchTypePropertySheet;
class CTallowmereDoc;

// How a file leaves the program. Both return false when the launch failed; nobody is told.
// A folder opens in the file manager as the associated program of a folder.
struct CViewerLauncher {
    std::function<bool(const QUrl& url)> openWithAssociatedProgram;
    // argv[0] is the program; the arguments are bytes as the file system takes them.
    std::function<bool(const std::vector<std::string>& argv)> runProgram;
};

// The file URL of a path, each byte outside the unreserved set percent-encoded as it is, so a
// name that is not UTF-8 keeps its bytes.
QUrl FileUrlOf(const std::string& path);

class CTallowmereView : public QWidget, public CSearchListener {
    Q_OBJECT
public:
    explicit CTallowmereView(CTallowmereDoc* doc, QWidget* parent = nullptr);
    ~CTallowmereView() override;

    // Restores the active page and the options; the first call does the one-time set-up.
    void OnInitialUpdate();
    // Rebuilds the tree from the document's top-level nodes.
    void OnUpdate();
    // Stops a running search (waiting for the worker) and stores the view's settings. Runs
    // once; the destructor runs it when nobody did.
    void OnDestroy();

    void OnStartStop();
    void OnViewUnfoundFiles();
    void OnViewFileNamesOnly();
    void OnFind();
    void OnFindNext();
    void OnFindPrevious();
    void OnOpenSelected();
    void OnCopyPath();
    void OnOpenContainingFolder();
    void OnExpandAll();
    void OnCollapseAll();
    // Start only while idle, stop only while searching (F5 and Esc).
    void OnStartSearch();
    void OnStopSearch();

    void ShowProgress(int count, std::chrono::seconds span);
    void ClearResults();
    void RebuildTree();
    void FindNext(const QString& text);
    // Moves to the next match in the order shown, around the ends, and says on the status bar
    // when it wrapped or found nothing.
    void Find(const QString& text, bool backwards);
    // line: of the include that named the file, for %l in the viewer command; 0 (a top-level
    // file, a loaded results file) opens it at line 1.
    void OpenNodeFile(const CIncludeNode* node, int line = 0);

    // "hh:mm:ss" with the hours within the day.
    static QString FormatSpan(std::chrono::seconds span);
    // "3 files, 1 include not found, 00:00:02".
    static QString SummaryText(int files, int unfound, std::chrono::seconds span);

    bool IsSearching() const;
    bool UnfoundOnly() const { return m_unfoundOnly; }
    bool FileNamesOnly() const { return m_fileNamesOnly; }
    const QString& FindText() const { return m_findText; }
    bool FindMatchCase() const { return m_findMatchCase; }
    // "N files, M includes not found, hh:mm:ss" for the results shown, or empty.
    const QString& Summary() const { return m_summary; }
    // What the last search could not read; empty after an open.
    const std::vector<CUnreadableEntry>& Unreadable() const { return m_unreadable; }
    // Lists Unreadable() in a dialog; tests replace how it runs.
    void OnViewUnreadable();
    void SetUnreadableRunner(std::function<void(const std::vector<CUnreadableEntry>&)> run) {
        m_runUnreadable = std::move(run);
    }
    bool HasSelection() const;

    void SetLauncher(CViewerLauncher launcher) { m_launcher = std::move(launcher); }

    CTallowmereDoc* Document() const { return m_doc; }
    CSearchTypePropertySheet* Sheet() const { return m_sheet; }
    QPushButton* StartStopButton() const { return m_startStopButton; }
    QCheckBox* MacrosCheck() const { return m_macrosCheck; }
    QCheckBox* ExactCheck() const { return m_exactCheck; }
    QLabel* CountLabel() const { return m_countLabel; }
    QLabel* TimeLabel() const { return m_timeLabel; }
    QTreeView* Tree() const { return m_tree; }
    CResultsTreeModel* Model() const { return m_model; }
    CBusyAnimation* Animation() const { return m_animation; }
    CFindDialog* FindDialog() const;
    QAction* OpenAction() const { return m_openAction; }
    QAction* CopyPathAction() const { return m_copyPathAction; }
    QAction* OpenFolderAction() const { return m_openFolderAction; }
    QAction* ExpandAllAction() const { return m_expandAllAction; }
    QAction* CollapseAllAction() const { return m_collapseAllAction; }
    QLineEdit* FilterEdit() const { return m_filterEdit; }
    QSplitter* Splitter() const { return m_splitter; }

    // Wide enough for the fields of a page and a few levels of the tree.
    QSize sizeHint() const override;

    // CSearchListener, called on the worker thread.
    void OnFileStarted(CIncludeNode* node) override;
    void OnRootFinished(CIncludeNode* root) override;
    void OnSearchFinished() override;

signals:
    void statusMessage(const QString& text);
    // Something that enables or checks a command changed.
    void commandStateChanged();
    // A search has returned to idle, its end fully handled (user-interface thread).
    void searchEnded();
    // The summary of the results shown changed.
    void summaryChanged(const QString& text);
    // The number of entries the last search could not read changed.
    void unreadableChanged(int count);
    // Emitted on the worker thread; received queued.
    void fileStarted(CIncludeNode* node, quint64 search);
    void rootFinished(CIncludeNode* root, quint64 search);
    void searchFinished(quint64 search);

protected:
    // Enter anywhere else on the form (the check box, the tree, Start/Stop itself) acts like a
    // click of Start/Stop, which is the form's default button.
    void keyPressEvent(QKeyEvent* event) override;
    // A right click on the tree leaves the selection alone; "&Open..." acts on the selection.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildForm();
    void StartSearch();
    void StopSearch();
    void OnFileStartedMessage(CIncludeNode* node, quint64 search);
    void OnRootDoneMessage(CIncludeNode* root, quint64 search);
    void OnSearchFinishedMessage(quint64 search);
    void FinishSearch();
    void OnTreeContextMenu(const QContextMenuEvent& event);
    void OnTreeDoubleClicked(const QModelIndex& index);
    void FitNameColumn();
    void ConfigureHeader();
    void RebuildKeepingState();
    void ApplyFilter();
    int SummarizeResults(std::chrono::seconds span);
    std::vector<QModelIndex> SelectedRows() const;
    std::vector<const CIncludeNode*> SelectedNodes() const;
    void OnHeaderClicked(int section);
    CTallowmereDoc* m_doc;  // outlives the view
    QCheckBox* m_macrosCheck = nullptr;
    QCheckBox* m_exactCheck = nullptr;
    QLabel* m_timeLabel = nullptr;
    QLabel* m_countLabel = nullptr;
    CBusyAnimation* m_animation = nullptr;
    QTreeView* m_tree = nullptr;
    QPushButton* m_startStopButton = nullptr;
    bool m_initialized = false;
    bool m_destroyed = false;
    bool m_unfoundOnly = false;
    bool m_fileNamesOnly = false;
    CSearchTypePropertySheet* m_sheet = nullptr;
    CSearchPropertyPage* m_searchPage = nullptr;  // supplied the source of the current search
    QPointer<CFindDialog> m_findDialog;
    QString m_findText;
    CResultsTreeModel* m_model = nullptr;
    QAction* m_openAction = nullptr;
    QAction* m_copyPathAction = nullptr;
    QAction* m_openFolderAction = nullptr;
    QAction* m_expandAllAction = nullptr;
    QAction* m_collapseAllAction = nullptr;
    QLineEdit* m_filterEdit = nullptr;
    QTimer* m_filterTimer = nullptr;
    QSplitter* m_splitter = nullptr;
    bool m_findMatchCase = false;
    QString m_summary;
    std::vector<CUnreadableEntry> m_unreadable;
    std::function<void(const std::vector<CUnreadableEntry>&)> m_runUnreadable;
    int m_sortColumn = -1;  // -1: the order the search met the files
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    CViewerLauncher m_launcher;
    // Written on the user-interface thread only while no worker runs; read by the worker.
    quint64 m_searchNumber = 0;
    bool m_finishPending = false;  // a search started and its end is not handled yet
    bool m_stopRequested = false;  // the user stopped the running search
    // Files started since the display last showed progress, gathered by the worker so that
    // the display is woken at most once per progress interval rather than once per file.
    std::mutex m_startedMutex;
    int m_startedSince = 0;
    CIncludeNode* m_lastStarted = nullptr;
    bool m_startedPosted = false;  // a message or timer will show them
    // Shows the files gathered since last time; again after the interval while more come.
    void ShowStarted(quint64 search);
    int TakeStarted(CIncludeNode** last);
};
