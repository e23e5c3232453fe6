// The main window: menu, toolbar and status bar around the view, and the file commands.
//
// Every action is built here, once, with its text, mnemonic, shortcut and status-bar prompt;
// menus, toolbar and keys share them. Ctrl+S runs Save As although the Save item shows it, and
// Save itself has no key. The frame restores its saved rectangle and maximized state, stores
// them when it closes, then has the view stop a running search. Opening and saving go through
// the document; a save that fails is reported in a message box naming the file, and the title
// and recent files then stay as they were. File dialogs can be replaced for tests; they start in
// the folder of the file opened or saved last. Results that no file holds show "*" in the title,
// and closing or opening another file asks whether to save them first.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <thread>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QToolBar;
class CRecentFileList;
class CTallowmereDoc;
class CTallowmereView;
class CGraphDock;

// The File menu text of the recent file at index (0 = most recent).
QString RecentFileMenuText(int index, const QString& path);

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    // Neither doc nor recent is owned; both outlive the frame.
    CMainFrame(CTallowmereDoc* doc, CRecentFileList* recent, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Returns the chosen path, or empty when the user cancels.
    using FileChooser =
        std::function<QString(QWidget* parent, bool forSaving, const QString& proposed)>;
    void SetFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
    // The filters of the results file dialogs, the first one selected.
    static QStringList FileFilters();
    // Runs the About box; tests replace it.
    void SetAboutRunner(std::function<void()> run) { m_runAbout = std::move(run); }

    // Opens a results file as the Open command does; false when it was not opened. The file is
    // read off the user-interface thread behind a progress dialog that can cancel it.
    bool OpenDocumentFile(const QString& path);
    // How long a reading runs before its progress dialog shows.
    void SetLoadProgressDelay(int ms) { m_loadProgressDelayMs = ms; }
    void OnFileOpen();
    void OnFileSave();
    void OnFileSaveAs();
    bool DoSave(const QString& path);
    // True when the caller may go on: nothing unsaved, saved now, or discarded by the user.
    bool SaveModifiedResults();
    // The folder the file dialogs start in.
    const QString& LastFolder() const { return m_lastFolder; }
    void ShowAboutBox();

    // Sets the message pane of the status bar.
    void SetMessageText(const QString& text);
    QString MessageText() const;
    // Enables and checks the commands that depend on the view's state.
    void UpdateCommandUI();
    void UpdateTitle();
    void UpdateRecentFileMenu();

    CTallowmereView* View() const { return m_view; }
    CGraphDock* GraphDock() const { return m_graphDock; }
    QAction* Action(const char* name) const;
    const std::vector<QLabel*>& Indicators() const { return m_indicators; }
    QLabel* SummaryPane() const { return m_summaryPane; }
    // "N entries could not be read" as a link that lists them; hidden while there are none.
    QLabel* UnreadablePane() const { return m_unreadablePane; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void PreCreateWindow();
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    QAction* MakeAction(const char* name, const QString& text, const QString& prompt);
    void OpenRecentFile(int index);
    void RememberFolder(const QString& path);
    bool ReadWithProgress(const std::function<void()>& read, const QString& path);
    void ShowUnreadableCount(int count);

    CTallowmereDoc* m_doc;
    CRecentFileList* m_recent;
    CTallowmereView* m_view = nullptr;  // owned as the central widget
    CGraphDock* m_graphDock = nullptr;  // owned as a dock widget
    QToolBar* m_toolBar = nullptr;
    QLabel* m_messagePane = nullptr;
    QLabel* m_summaryPane = nullptr;
    QLabel* m_unreadablePane = nullptr;
    QString m_lastFolder;
    std::vector<QLabel*> m_indicators;
    QAction* m_recentPlaceholder = nullptr;
    std::vector<QAction*> m_recentActions;
    FileChooser m_chooseFile;
    std::function<void()> m_runAbout;
    bool m_closed = false;
    int m_loadProgressDelayMs = 300;
    // Readings of files; a cancelled one runs to its end alone and is joined at the latest here.
    std::vector<std::thread> m_readers;
};
