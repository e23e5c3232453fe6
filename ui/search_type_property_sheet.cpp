/*
 * Builds the tabs and relays each page's start/stop request as the sheet's own signal, so a
 * listener connects once whichever page is active.
 */
#include "ui/search_type_property_sheet.h"

#include <QSizePolicy>
#include <algorithm>

#include "results/settings.h"
#include "ui/directory_search_page.h"
#include "ui/search_page.h"
#include "ui/workspace_page.h"

CSearchTypePropertySheet::CSearchTypePropertySheet(QWidget* parent) : QTabWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_directoryPage = new CDirectorySearchPage;
    AddSearchPage(m_directoryPage, tr("Directory"));
    m_workspacePage = new CWorkspaceSearchPage;
    AddSearchPage(m_workspacePage, tr("Workspace"));
}

// Runs while the base class still holds the pages, which it deletes only afterwards.
CSearchTypePropertySheet::~CSearchTypePropertySheet() {
    for (int i = 0; i < count(); ++i) {
        GetPage(i)->Destroy();
    }
}

void CSearchTypePropertySheet::AddSearchPage(CSearchPropertyPage* page, const QString& title) {
    addTab(page, title);
    connect(page, &CSearchPropertyPage::startStopRequested, this,
            &CSearchTypePropertySheet::startStopRequested);
}

CSearchPropertyPage* CSearchTypePropertySheet::GetPage(int index) const {
    return qobject_cast<CSearchPropertyPage*>(widget(index));
}

void CSearchTypePropertySheet::RestoreActivePage() {
    // std::clamp needs a lower bound no greater than the upper, so a page must exist by now: with
    // two pages 7 becomes 1 and -3 becomes 0.
    const int clamped = std::clamp(g_settings.activeSearchTab, 0, GetPageCount() - 1);
    g_settings.activeSearchTab = clamped;
    SetActivePage(clamped);
}
