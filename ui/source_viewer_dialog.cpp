/*
 * Lets the user choose between two ways of opening a source file and edit the command for the
 * second. The constructor builds the controls and connects them, then OnInitDialog fills them from
 * g_settings, so it has to come last. Browsing goes through a replaceable function, by default a
 * file dialog whose proxy model filters by execute permission, and its answer only changes the
 * edit field. Nothing reaches g_settings until accept() copies the controls there.
 */
#include "ui/source_viewer_dialog.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSortFilterProxyModel>
#include <QStyle>

#include "platform/viewer_command.h"
#include "results/settings.h"
#include "ui/open_file_dialog.h"
#include "ui/search_page.h"

// Blocks in a modal loop until the user answers. Cancelling and an empty selection both give an
// empty string, which OnBrowse takes as "leave the field alone".
static QString ChooseProgramWithFileDialog(QWidget* parent) {
    std::unique_ptr<QFileDialog> dialog = CSourceViewerDlg::NewProgramDialog(parent);
    if (dialog->exec() != QDialog::Accepted) {
        return QString();
    }
    const QStringList chosen = dialog->selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

// The order matters: NewProgramDialog compares the selected filter with the first entry to decide
// whether the permission check is on.
QStringList CSourceViewerDlg::FileFilters() {
    return {QStringLiteral("Programs (*)"), QStringLiteral("All Files (*.*)")};
}

namespace {

// Hides the files the user may not run while "only programs" is on; folders always show.
class CExecutableFilesProxy : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void SetOnlyPrograms(bool only) {
        // Refiltering makes the proxy test its rows again, so it is skipped when the mode stays
        // the same.
        if (only != m_onlyPrograms) {
            m_onlyPrograms = only;
            invalidateFilter();
        }
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        if (!m_onlyPrograms) {
            return true;
        }
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        // Permissions can only be asked of a file system model; with another source model, or
        // none, every row is let through rather than hidden.
        if (files == nullptr) {
            return true;
        }
        const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
        return info.isDir() || info.isExecutable();
    }

private:
    bool m_onlyPrograms = true;
};

}  // namespace

// Programs here carry no extension to match, so the first filter lists every file the user may
// run (and every folder, to get there) by its permission bits instead.
std::unique_ptr<QFileDialog> CSourceViewerDlg::NewProgramDialog(QWidget* parent) {
    std::unique_ptr<QFileDialog> dialog = NewOpenFileDialog(parent, FileFilters());
    // The dialog is the proxy's parent and deletes it, so the raw pointer captured below stays
    // valid as long as the dialog can emit the signal.
    auto* proxy = new CExecutableFilesProxy(dialog.get());
    dialog->setProxyModel(proxy);
    QObject::connect(dialog.get(), &QFileDialog::filterSelected, proxy,
                     [proxy](const QString& filter) {
                         proxy->SetOnlyPrograms(filter.startsWith(FileFilters().first()));
                     });
    // filterSelected reports only later choices by the user, so the filter selected at the start
    // has to be applied by hand.
    proxy->SetOnlyPrograms(dialog->selectedNameFilter().startsWith(FileFilters().first()));
    return dialog;
}

CSourceViewerDlg::CSourceViewerDlg(QWidget* parent)
    : QDialog(parent), m_chooseProgram(ChooseProgramWithFileDialog) {
    setWindowTitle(QStringLiteral("Configure Source Viewer"));

    m_associatedRadio =
        new QRadioButton(QStringLiteral("&View source with the associated program"));
    m_customRadio = new QRadioButton(QStringLiteral("View source with the following program:"));
    m_radioGroup = new QButtonGroup(this);
    m_radioGroup->addButton(m_associatedRadio, kAssociatedProgram);
    m_radioGroup->addButton(m_customRadio, kCustomProgram);

    m_commandEdit = new QLineEdit;
    m_browseButton = new QPushButton(QStringLiteral("..."));
    // Inside a QDialog a push button is auto-default and would take over Enter while it has the
    // focus. Switching that off here and on Cancel leaves OK as the one default button.
    m_browseButton->setAutoDefault(false);
    const int browseWidth = m_browseButton->fontMetrics().horizontalAdvance(QStringLiteral("...")) +
                            2 * style()->pixelMetric(QStyle::PM_ButtonMargin);
    m_browseButton->setFixedWidth(browseWidth);

    m_okButton = new QPushButton(QStringLiteral("OK"));
    m_okButton->setDefault(true);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"));
    m_cancelButton->setAutoDefault(false);

    // The edit is indented under the radio button it belongs to.
    const int indent = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                       style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
    auto* commandRow = new QHBoxLayout;
    commandRow->setContentsMargins(indent, 0, 0, 0);
    commandRow->setSpacing(2);
    commandRow->addWidget(m_commandEdit, 1);
    commandRow->addWidget(m_browseButton);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_okButton);
    buttonRow->addWidget(m_cancelButton);

    auto* layout = new QGridLayout(this);
    layout->addWidget(m_associatedRadio, 0, 0);
    layout->addWidget(m_customRadio, 1, 0);
    layout->addLayout(commandRow, 2, 0);
    layout->addLayout(buttonRow, 3, 0);
    m_commandEdit->setMinimumWidth(fontMetrics().averageCharWidth() * 56);

    // clicked is emitted for user actions, not for setChecked(), which is why OnInitDialog sets
    // the enabled state itself.
    connect(m_associatedRadio, &QRadioButton::clicked, this,
            [this] { EnableCommandControls(false); });
    connect(m_customRadio, &QRadioButton::clicked, this, [this] { EnableCommandControls(true); });
    connect(m_browseButton, &QPushButton::clicked, this, &CSourceViewerDlg::OnBrowse);
    connect(m_okButton, &QPushButton::clicked, this, &CSourceViewerDlg::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &CSourceViewerDlg::reject);

    OnInitDialog();
}

CSourceViewerDlg::~CSourceViewerDlg() = default;

void CSourceViewerDlg::OnInitDialog() {
    m_command = FromLocal8(g_settings.customViewerCmd);
    // Only 1 selects the associated program; 0, 5 or another value selects the custom one. The two
    // constants are also the button ids given to the group, so the index finds its radio button
    // below.
    m_radioIndex = g_settings.viewWithAssocViewer == 1 ? kAssociatedProgram : kCustomProgram;
    EnableCommandControls(m_radioIndex == kCustomProgram);
    m_radioGroup->button(m_radioIndex)->setChecked(true);
    m_commandEdit->setText(m_command);
}

void CSourceViewerDlg::EnableCommandControls(bool enable) {
    m_commandEdit->setEnabled(enable);
    m_browseButton->setEnabled(enable);
}

// The chosen path is quoted where it needs to be, so that arguments can follow it.
void CSourceViewerDlg::OnBrowse() {
    const QString program = m_chooseProgram(this);
    if (program.isEmpty()) {
        return;
    }
    // setText replaces the whole field, including arguments typed earlier. A path with a blank,
    // such as /opt/my viewer/bin/view, arrives in single quotes.
    m_commandEdit->setText(FromLocal8(platform::QuoteCommandWord(ToLocal8(program))));
}

void CSourceViewerDlg::accept() {
    m_command = m_commandEdit->text();
    // The group is exclusive and OnInitDialog checked one button, so this is one of the two ids
    // and not the -1 that means none.
    m_radioIndex = m_radioGroup->checkedId();
    // The path is kept even when the associated program is chosen, for the next switch back.
    g_settings.customViewerCmd = ToLocal8(m_command);
    // Only 0 or 1 is written back, so a stored 5 that was shown as the custom program becomes 0
    // after OK.
    g_settings.viewWithAssocViewer = m_radioIndex == kAssociatedProgram ? 1 : 0;
    QDialog::accept();
}
