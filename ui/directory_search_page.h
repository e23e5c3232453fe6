// The "Directory" tab: directories to look in, file masks, include directories, recursion and
// whether paths missing as written are looked up again ignoring letter case (off by default).
//
// When a search starts the page commits the look-in and mask texts to their drop-down histories
// and hands the four values, exactly as typed, to the one CDirectorySearchSource it owns; the
// source splits and expands them. It never refuses a start: empty texts are passed on. The two
// histories, the include text and the two options are loaded from and stored into g_settings.
#pragma once

#include <functional>
#include <memory>

#include "ui/search_page.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class CDirectorySearchSource;

class CDirectorySearchPage : public CSearchPropertyPage {
    Q_OBJECT
public:
    explicit CDirectorySearchPage(QWidget* parent = nullptr);
    ~CDirectorySearchPage() override;

    CSearchSource* GetSearchSource() override;

    // Returns a directory path, or an empty string when the user cancels. Tests replace it.
    using FolderChooser = std::function<QString(QWidget* parent)>;
    void SetFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }

    QComboBox* LookInCombo() const { return m_lookInCombo; }
    QComboBox* MaskCombo() const { return m_maskCombo; }
    QLineEdit* IncludesEdit() const { return m_includesEdit; }
    QCheckBox* RecurseCheck() const { return m_recurseCheck; }
    QCheckBox* IgnoreCaseCheck() const { return m_ignoreCaseCheck; }
    QPushButton* BrowseButton() const { return m_browseButton; }

protected:
    void OnInitDialog() override;
    void OnDestroy() override;

private:
    void OnBrowse();

    QCheckBox* m_recurseCheck = nullptr;
    QCheckBox* m_ignoreCaseCheck = nullptr;
    QLineEdit* m_includesEdit = nullptr;
    QPushButton* m_browseButton = nullptr;
    QComboBox* m_maskCombo = nullptr;
    QComboBox* m_lookInCombo = nullptr;
    std::unique_ptr<CDirectorySearchSource> m_searchSource;
    FolderChooser m_chooseFolder;
};
