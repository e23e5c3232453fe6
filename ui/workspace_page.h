// The "Workspace" tab: a Developer Studio 6 or Visual Studio .NET workspace, solution or
// project, file masks and one build configuration.
//
// Load reads the file as the command line does (workspace/workspace_loading.h: the reader by
// the extension .dsw, .dsp, .sln, .vcproj or .vcxproj in any letter case), commits the path to the
// drop-down history before reading it, and fills the configuration list with the short names
// that loading offers. Start loads first when nothing is loaded, then hands the loaded
// workspace, the mask text and the configuration name to the one CWorkspaceSearchSource the
// page owns. From a successful start until the view reports the search's end, the controls
// that could replace the workspace (Load, the workspace field, "..." and its label) are
// disabled, because the worker thread reads the workspace meanwhile. A workspace text that
// differs from the one loaded (typed, browsed to or picked from the history) unloads it, so
// that Start searches what the field says. A load that leaves unreadable projects out names
// them in one message. With an empty history the mask field offers the compiler's source
// files. Paths missing as written are looked up again ignoring letter case unless the
// letter-case box is cleared; since that decides which projects load, toggling it unloads.
// The two histories and both check boxes are remembered between runs; the configuration
// choice is not.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "ui/search_page.h"

class QCheckBox;
class QLineEdit;
class QComboBox;
class QLabel;
class QPushButton;
class CWorkspace;
class CWorkspaceSearchSource;

class CWorkspaceSearchPage : public CSearchPropertyPage {
    Q_OBJECT
public:
    explicit CWorkspaceSearchPage(QWidget* parent = nullptr);
    // Deletes the search source, then the loaded workspace.
    ~CWorkspaceSearchPage() override;

    // Null when no workspace can be loaded; the user has been told why.
    CSearchSource* GetSearchSource() override;
    bool PrefersExactMode() const override;
    void OnSearchComplete() override;
    // Load, the workspace field, "..." and the label, in that order, and the letter-case box,
    // which decides how the workspace is read; masks and configurations stay enabled.
    void EnableWorkspaceControls(bool enable);

    // Returns a file path, or an empty string when the user cancels. Tests replace it.
    using FileChooser = std::function<QString(QWidget* parent)>;
    void SetFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

    // The workspace that the next search walks; null when nothing is loaded.
    const CWorkspace* GetLoadedWorkspace() const { return m_loadedWorkspace.get(); }

    QLabel* WorkspaceLabel() const { return m_workspaceLabel; }
    QPushButton* LoadButton() const { return m_loadButton; }
    QPushButton* BrowseButton() const { return m_browseButton; }
    QComboBox* WorkspaceCombo() const { return m_workspaceCombo; }
    QComboBox* MaskCombo() const { return m_maskCombo; }
    QComboBox* ConfigurationCombo() const { return m_configurationCombo; }
    QCheckBox* CompilerMacrosCheck() const { return m_compilerMacrosCheck; }
    QCheckBox* IgnoreCaseCheck() const { return m_ignoreCaseCheck; }
    QLineEdit* QueryDriverEdit() const { return m_queryDriverEdit; }

    // The filters of the file chooser behind "...", the first one selected.
    static QStringList FileFilters();

    // The messages, exactly as the user reads them; shown with TmMessageBox.
    static const char* const kReadErrorMessage;        // 61209, error icon
    static const char* const kUnsupportedTypeMessage;  // 61210, warning icon
    static const char* const kCannotStartMessage;      // 61211, warning icon
    // Shown once after a load that left projects out, followed by their paths, one a line.
    static const char* const kUnreadableProjectsMessage;  // warning icon
    static const char* const kLoadWarningsMessage;        // warning icon

protected:
    void OnInitDialog() override;
    void OnDestroy() override;

private:
    void OnBrowse();
    void OnLoad();
    void OnWorkspaceSelected();
    void OnWorkspaceTextChanged(const QString& text);
    void OnIgnoreCaseToggled();
    void UnloadWorkspace();
    void FillConfigurationList();

    QLabel* m_workspaceLabel = nullptr;
    QPushButton* m_loadButton = nullptr;
    QPushButton* m_browseButton = nullptr;
    QComboBox* m_workspaceCombo = nullptr;
    QComboBox* m_maskCombo = nullptr;
    QComboBox* m_configurationCombo = nullptr;
    QCheckBox* m_compilerMacrosCheck = nullptr;
    QCheckBox* m_ignoreCaseCheck = nullptr;
    QLineEdit* m_queryDriverEdit = nullptr;
    // The workspace text that the loaded workspace was read from.
    QString m_loadedPath;
    // Declared before the source so that the source goes first.
    std::unique_ptr<CWorkspace> m_loadedWorkspace;
    std::unique_ptr<CWorkspaceSearchSource> m_searchSource;
    FileChooser m_chooseFile;
};
