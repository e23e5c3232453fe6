// The modal "Configure Source Viewer" dialog: how a file of the results tree is opened.
//
// The user picks the associated program or a named program; the program's path is kept in
// CustomViewerCmd even while the associated program is chosen, so switching back and forth
// loses nothing. The dialog reads both settings from g_settings when it is built and writes
// them back only on OK, so the next launch uses them at once; Cancel and Esc change nothing.
// The text is a command: a program, then arguments where %f stands for the file and %l for the
// line (see platform/viewer_command.h); a program chosen with "..." is quoted where it needs it.
// The text is not checked: an empty text or a missing program is accepted. Launching is the
// tree display's business, not this dialog's.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QButtonGroup;
class QFileDialog;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CSourceViewerDlg : public QDialog {
    Q_OBJECT
public:
    // Radio indexes, as stored in m_radioIndex.
    enum { kAssociatedProgram = 0, kCustomProgram = 1 };

    explicit CSourceViewerDlg(QWidget* parent = nullptr);
    ~CSourceViewerDlg() override;

    // Returns the full path of a program, or an empty string when the user cancels. Tests
    // replace the file dialog with their own.
    using ProgramChooser = std::function<QString(QWidget* parent)>;
    void SetProgramChooser(ProgramChooser chooser) { m_chooseProgram = std::move(chooser); }

    // The filters of the program chooser behind "...", the first one selected.
    static QStringList FileFilters();
    // The program chooser, not shown yet: its first filter lists the executable files.
    static std::unique_ptr<QFileDialog> NewProgramDialog(QWidget* parent);

    QRadioButton* AssociatedRadio() const { return m_associatedRadio; }
    QRadioButton* CustomRadio() const { return m_customRadio; }
    QLineEdit* CommandEdit() const { return m_commandEdit; }
    QPushButton* BrowseButton() const { return m_browseButton; }
    QPushButton* OkButton() const { return m_okButton; }
    QPushButton* CancelButton() const { return m_cancelButton; }

    // Stores both settings, then closes with Accepted.
    void accept() override;

private:
    void OnInitDialog();
    void EnableCommandControls(bool enable);
    void OnBrowse();

    QPushButton* m_browseButton = nullptr;
    QLineEdit* m_commandEdit = nullptr;
    QRadioButton* m_associatedRadio = nullptr;
    QRadioButton* m_customRadio = nullptr;
    QButtonGroup* m_radioGroup = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    int m_radioIndex = -1;  // -1 until the dialog has read the settings
    QString m_command;
    ProgramChooser m_chooseProgram;
};
