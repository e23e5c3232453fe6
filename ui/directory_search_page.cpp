/*
 * Builds the directory tab and carries its values between the widgets, g_settings and the search
 * source. OnInitDialog fills the widgets from the settings and OnDestroy writes them back, while
 * GetSearchSource passes the current values to the source the page owns. The combo lists are
 * histories: typed or browsed text stays in the edit field until GetSearchSource commits it, so
 * text never used for a search is not stored.
 */
#include "ui/directory_search_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include "results/settings.h"
#include "scan/directory_search_source.h"

static QComboBox* MakeHistoryCombo() {
    auto* combo = new QComboBox;
    combo->setEditable(true);
    // Typed text joins the list only when a search starts.
    combo->setInsertPolicy(QComboBox::NoInsert);
    // No completion: it would add the rest of a history entry to what the user typed.
    combo->setCompleter(nullptr);
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return combo;
}

CDirectorySearchPage::CDirectorySearchPage(QWidget* parent)
    : CSearchPropertyPage(parent), m_searchSource(std::make_unique<CDirectorySearchSource>()) {
    m_lookInCombo = MakeHistoryCombo();
    m_maskCombo = MakeHistoryCombo();
    m_includesEdit = new QLineEdit;
    m_browseButton = new QPushButton(QStringLiteral("..."));
    // An auto-default button in a dialog can take the Enter key pressed in another field and would
    // open the folder chooser.
    m_browseButton->setAutoDefault(false);
    // "..." is as tall as the field beside it, so the field's top is the page's top margin.
    m_browseButton->setFixedHeight(m_lookInCombo->sizeHint().height());
    m_browseButton->setFixedWidth(
        m_browseButton->fontMetrics().horizontalAdvance(QStringLiteral("...")) +
        2 * style()->pixelMetric(QStyle::PM_ButtonMargin));
    m_recurseCheck = new QCheckBox(tr("Recurse s&ubdirectories"));
    m_ignoreCaseCheck = new QCheckBox(tr("Ignore letter cas&e, as on Windows"));

    auto* lookInLabel = new QLabel(tr("&Look in:"));
    lookInLabel->setBuddy(m_lookInCombo);
    auto* maskLabel = new QLabel(tr("File &mask:"));
    maskLabel->setBuddy(m_maskCombo);
    auto* includesLabel = new QLabel(tr("&Includes:"));
    includesLabel->setBuddy(m_includesEdit);

    // No spacing between the columns: the three fields end exactly where "..." begins, and the
    // labels carry the gap to the fields. "..." keeps the top margin on the right.
    const int margin = style()->pixelMetric(QStyle::PM_LayoutTopMargin);
    const int gap = style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(margin, margin, margin, margin);
    grid->setHorizontalSpacing(0);
    for (QLabel* label : {lookInLabel, maskLabel, includesLabel}) {
        // A style may report zero or a negative spacing; the page margin then serves as the gap.
        label->setContentsMargins(0, 0, gap > 0 ? gap : margin, 0);
    }
    grid->addWidget(lookInLabel, 0, 0);
    grid->addWidget(m_lookInCombo, 0, 1);
    grid->addWidget(m_browseButton, 0, 2);
    grid->addWidget(maskLabel, 1, 0);
    grid->addWidget(m_maskCombo, 1, 1);
    grid->addWidget(includesLabel, 2, 0);
    grid->addWidget(m_includesEdit, 2, 1);
    grid->addWidget(m_recurseCheck, 3, 0, 1, 3);
    grid->addWidget(m_ignoreCaseCheck, 4, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    // Row 5 holds no widget and takes all spare height, which keeps the rows above together at the
    // top.
    grid->setRowStretch(5, 1);

    // The chooser is a replaceable function because the default one opens a modal dialog and waits
    // for the user.
    m_chooseFolder = [](QWidget* owner) {
        return QFileDialog::getExistingDirectory(owner, tr("Directory:"));
    };
    connect(m_browseButton, &QPushButton::clicked, this, &CDirectorySearchPage::OnBrowse);
}

// Defined here, where CDirectorySearchSource is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
CDirectorySearchPage::~CDirectorySearchPage() = default;

void CDirectorySearchPage::OnInitDialog() {
    LoadComboHistory(m_lookInCombo, g_settings.directoryHistory);
    LoadComboHistory(m_maskCombo, g_settings.maskHistory);
    m_includesEdit->setText(FromLocal8(g_settings.includeDirs));
    m_recurseCheck->setChecked(g_settings.recurse != 0);
    m_ignoreCaseCheck->setChecked(g_settings.directoryIgnoreCase != 0);
}

void CDirectorySearchPage::OnDestroy() {
    // Takes the lists, not the edit texts.
    g_settings.directoryHistory = ComboHistory(m_lookInCombo);
    g_settings.maskHistory = ComboHistory(m_maskCombo);
    g_settings.includeDirs = ToLocal8(m_includesEdit->text());
    g_settings.recurse = m_recurseCheck->isChecked() ? 1 : 0;
    g_settings.directoryIgnoreCase = m_ignoreCaseCheck->isChecked() ? 1 : 0;
}

CSearchSource* CDirectorySearchPage::GetSearchSource() {
    // Committing comes first and returns the text that is then searched for, so history and search
    // agree. The returned pointer stays owned by the page and is the same on every call; a later
    // call sets up that same object again.
    const std::string lookIn = ToLocal8(AddToComboHistory(m_lookInCombo));
    const std::string masks = ToLocal8(AddToComboHistory(m_maskCombo));
    const std::string includes = ToLocal8(m_includesEdit->text());
    m_searchSource->Setup(lookIn, masks, includes, m_recurseCheck->isChecked());
    m_searchSource->SetIgnoreCase(m_ignoreCaseCheck->isChecked());
    return m_searchSource.get();
}

void CDirectorySearchPage::OnBrowse() {
    const QString folder = m_chooseFolder(this);
    // Cancelled: the text already in the field stays.
    if (folder.isEmpty()) {
        return;
    }
    m_lookInCombo->setEditText(QDir::toNativeSeparators(folder));
}
