// The tabbed band at the top of the main form where the user says what to search.
//
// Holds the "Directory" page (index 0) and the "Workspace" page (index 1), both derived from
// CSearchPropertyPage, and forwards their Enter requests to the view. It restores the active
// page from the settings (clamped to the pages that exist) and stores the pages' settings when it
// goes away. The application's shortcuts stay live inside the pages because they are window
// shortcuts of the main frame; nothing here intercepts them.
#pragma once

#include <QTabWidget>

class CSearchPropertyPage;
class CDirectorySearchPage;

class CSearchTypePropertySheet : public QTabWidget {
    Q_OBJECT
public:
    explicit CSearchTypePropertySheet(QWidget* parent = nullptr);
    ~CSearchTypePropertySheet() override;

    int GetPageCount() const { return count(); }
    int GetActiveIndex() const { return currentIndex(); }
    CSearchPropertyPage* GetPage(int index) const;
    CSearchPropertyPage* GetActivePage() const { return GetPage(GetActiveIndex()); }
    void SetActivePage(int index) { setCurrentIndex(index); }
    CDirectorySearchPage* GetDirectoryPage() const { return m_directoryPage; }
    CSearchPropertyPage* GetWorkspacePage() const { return m_workspacePage; }

    // Makes the page named by the ActiveSearchTab setting active, clamping the setting to the
    // pages that exist and storing the clamped value back.
    void RestoreActivePage();

signals:
    void startStopRequested();

private:
    void AddSearchPage(CSearchPropertyPage* page, const QString& title);

    CDirectorySearchPage* m_directoryPage = nullptr;  // owned by the tab widget
    CSearchPropertyPage* m_workspacePage = nullptr;   // owned by the tab widget
};
