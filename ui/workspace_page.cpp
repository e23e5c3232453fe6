#include "ui/workspace_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <string>
#include <vector>

#include "platform/text_utils.h"
#include "results/app/message_box.h"
#include "results/settings.h"
#include "ui/open_file_dialog.h"
#include "ui/wait_cursor.h"
#include "workspace/compile_database.h"
#include "workspace/workspace_loading.h"
#include "workspace/workspace_model.h"
#include "workspace/workspace_search_source.h"

const char* const CWorkspaceSearchPage::kReadErrorMessage = kWorkspaceReadErrorMessage;
const char* const CWorkspaceSearchPage::kUnsupportedTypeMessage = kWorkspaceUnsupportedMessage;
const char* const CWorkspaceSearchPage::kCannotStartMessage = kWorkspaceCannotStartMessage;
const char* const CWorkspaceSearchPage::kUnreadableProjectsMessage =
    "These projects could not be read and were left out:";
const char* const CWorkspaceSearchPage::kLoadWarningsMessage =
    "The workspace was loaded with these warnings:";

// The trusted compiler patterns as typed, as the loader takes them.
static std::vector<std::string> QueryDrivers(const QString& text) {
    std::vector<std::string> patterns;
    SplitList(ToLocal8(text), ",;", patterns);
    return patterns;
}

// title, a blank line, then one line per entry.
static QString ListMessage(const char* title, const std::vector<std::string>& lines) {
    QString text = QString::fromLatin1(title) + QLatin1Char('\n');
    for (const std::string& line : lines) {
        text += QLatin1Char('\n') + FromLocal8(line);
    }
    return text;
}

QStringList CWorkspaceSearchPage::FileFilters() {
    return {QStringLiteral(
                "DevStudio Files (*.dsw;*.dsp;*.sln;*.vcproj;*.vcxproj;compile_commands.json)"),
            QStringLiteral("All Files (*.*)")};
}

static QString ChooseWorkspaceWithFileDialog(QWidget* parent) {
    return GetOpenFileName(parent, CWorkspaceSearchPage::FileFilters());
}

// Drop-down combos behave like the plain ones users know: no completion while typing and no
// item added on Enter (Enter starts the search; histories grow only when a search starts).
static QComboBox* NewHistoryCombo() {
    auto* combo = new QComboBox;
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(20);
    return combo;
}

CWorkspaceSearchPage::CWorkspaceSearchPage(QWidget* parent)
    : CSearchPropertyPage(parent),
      m_searchSource(std::make_unique<CWorkspaceSearchSource>()),
      m_chooseFile(ChooseWorkspaceWithFileDialog) {
    m_workspaceLabel = new QLabel(QStringLiteral("&Workspace:"));
    m_workspaceCombo = NewHistoryCombo();
    m_browseButton = new QPushButton(QStringLiteral("..."));
    m_loadButton = new QPushButton(QStringLiteral("&Load"));
    auto* maskLabel = new QLabel(QStringLiteral("File &mask:"));
    m_maskCombo = NewHistoryCombo();
    auto* configurationLabel = new QLabel(QStringLiteral("&Configuration:"));
    m_configurationCombo = new QComboBox;
    m_configurationCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_configurationCombo->setMinimumContentsLength(20);
    m_compilerMacrosCheck =
        new QCheckBox(QStringLiteral("&Define the compiler's own macros (_WIN32, _MSC_VER, ...)"));
    m_ignoreCaseCheck = new QCheckBox(QStringLiteral("Ignore letter cas&e, as on Windows"));
    auto* queryDriverLabel = new QLabel(QStringLiteral("&Trusted compilers:"));
    m_queryDriverEdit = new QLineEdit;
    m_queryDriverEdit->setPlaceholderText(QStringLiteral("/opt/*/bin/*gcc*"));
    m_queryDriverEdit->setToolTip(QStringLiteral(
        "Compilers outside /usr/bin and /usr/local/bin that a compilation database may run to\n"
        "learn their built-in directories and macros: patterns of full paths, separated by ','"));
    queryDriverLabel->setBuddy(m_queryDriverEdit);

    m_workspaceLabel->setBuddy(m_workspaceCombo);
    maskLabel->setBuddy(m_maskCombo);
    configurationLabel->setBuddy(m_configurationCombo);
    for (QPushButton* button : {m_browseButton, m_loadButton}) {
        button->setAutoDefault(false);
    }
    // "..." is as tall as the field beside it, so the field's top is the page's top margin.
    m_browseButton->setFixedHeight(m_workspaceCombo->sizeHint().height());
    m_browseButton->setFixedWidth(
        m_browseButton->fontMetrics().horizontalAdvance(QStringLiteral("...")) +
        2 * style()->pixelMetric(QStyle::PM_ButtonMargin));

    // No spacing between the columns: the three fields end exactly where "..." begins, and the
    // labels carry the gap to the fields themselves. The right margin is twice the top one.
    const int margin = style()->pixelMetric(QStyle::PM_LayoutTopMargin);
    const int gap = style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(margin, margin, 2 * margin, margin);
    layout->setHorizontalSpacing(0);
    for (QLabel* label : {m_workspaceLabel, maskLabel, configurationLabel, queryDriverLabel}) {
        label->setContentsMargins(0, 0, gap > 0 ? gap : margin, 0);
    }
    layout->addWidget(m_workspaceLabel, 0, 0);
    layout->addWidget(m_workspaceCombo, 0, 1);
    layout->addWidget(m_browseButton, 0, 2);
    layout->addWidget(m_loadButton, 1, 0, Qt::AlignLeft);
    layout->addWidget(maskLabel, 2, 0);
    layout->addWidget(m_maskCombo, 2, 1);
    layout->addWidget(configurationLabel, 3, 0);
    layout->addWidget(m_configurationCombo, 3, 1);
    layout->addWidget(m_compilerMacrosCheck, 4, 1);
    layout->addWidget(m_ignoreCaseCheck, 5, 1);
    layout->addWidget(queryDriverLabel, 6, 0);
    layout->addWidget(m_queryDriverEdit, 6, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(7, 1);

    connect(m_browseButton, &QPushButton::clicked, this, &CWorkspaceSearchPage::OnBrowse);
    connect(m_loadButton, &QPushButton::clicked, this, &CWorkspaceSearchPage::OnLoad);
    // activated is raised only when the user picks an entry, never by typing or by setText.
    connect(m_workspaceCombo, &QComboBox::activated, this,
            &CWorkspaceSearchPage::OnWorkspaceSelected);
    connect(m_workspaceCombo, &QComboBox::editTextChanged, this,
            &CWorkspaceSearchPage::OnWorkspaceTextChanged);
    connect(m_ignoreCaseCheck, &QCheckBox::toggled, this,
            &CWorkspaceSearchPage::OnIgnoreCaseToggled);
}

CWorkspaceSearchPage::~CWorkspaceSearchPage() {
    m_searchSource.reset();
    m_loadedWorkspace.reset();
}

void CWorkspaceSearchPage::OnInitDialog() {
    CSearchPropertyPage::OnInitDialog();
    LoadComboHistory(m_workspaceCombo, g_settings.workspaceHistory);
    LoadComboHistory(m_maskCombo, g_settings.workspaceMaskHistory);
    if (m_maskCombo->count() == 0) {
        m_maskCombo->addItem(QString::fromLatin1(kDefaultWorkspaceMasks));
        m_maskCombo->setCurrentIndex(0);
    }
    m_compilerMacrosCheck->setChecked(g_settings.workspaceCompilerMacros != 0);
    m_ignoreCaseCheck->setChecked(g_settings.workspaceIgnoreCase != 0);
    m_queryDriverEdit->setText(FromLocal8(g_settings.queryDriver));
}

void CWorkspaceSearchPage::OnDestroy() {
    g_settings.workspaceHistory = ComboHistory(m_workspaceCombo);
    g_settings.workspaceMaskHistory = ComboHistory(m_maskCombo);
    g_settings.workspaceCompilerMacros = m_compilerMacrosCheck->isChecked() ? 1 : 0;
    g_settings.workspaceIgnoreCase = m_ignoreCaseCheck->isChecked() ? 1 : 0;
    g_settings.queryDriver = ToLocal8(m_queryDriverEdit->text());
    CSearchPropertyPage::OnDestroy();
}

CSearchSource* CWorkspaceSearchPage::GetSearchSource() {
    if (!m_loadedWorkspace) {
        OnLoad();
    }
    if (!m_loadedWorkspace) {
        TmMessageBox(QString::fromLatin1(kCannotStartMessage), QMessageBox::Warning);
        return nullptr;
    }
    // The next step disables the workspace field; a disabled widget must not keep the focus.
    QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr &&
        (focus == m_workspaceCombo || focus->parentWidget() == m_workspaceCombo)) {
        m_maskCombo->setFocus(Qt::OtherFocusReason);
    }
    EnableWorkspaceControls(false);
    const QString masks = AddToComboHistory(m_maskCombo);
    const QString configuration = m_configurationCombo->currentText();
    m_searchSource->Init(m_loadedWorkspace.get(), ToLocal8(masks), ToLocal8(configuration));
    m_searchSource->SetCompilerMacros(m_compilerMacrosCheck->isChecked());
    m_searchSource->SetIgnoreCase(m_ignoreCaseCheck->isChecked());
    return m_searchSource.get();
}

bool CWorkspaceSearchPage::PrefersExactMode() const {
    return dynamic_cast<const CCompileDatabase*>(m_loadedWorkspace.get()) != nullptr;
}

void CWorkspaceSearchPage::OnSearchComplete() {
    EnableWorkspaceControls(true);
}

void CWorkspaceSearchPage::EnableWorkspaceControls(bool enable) {
    m_loadButton->setEnabled(enable);
    m_workspaceCombo->setEnabled(enable);
    m_browseButton->setEnabled(enable);
    m_workspaceLabel->setEnabled(enable);
    m_ignoreCaseCheck->setEnabled(enable);
}

void CWorkspaceSearchPage::OnBrowse() {
    const QString path = m_chooseFile(this);
    if (path.isEmpty()) {
        return;
    }
    m_workspaceCombo->setEditText(path);
}

void CWorkspaceSearchPage::OnLoad() {
    const QString path = m_workspaceCombo->currentText();
    const std::string file = ToLocal8(path);
    const EWorkspaceFileKind kind = WorkspaceFileKindOf(file);
    if (kind == EWorkspaceFileKind::kNoExtension) {
        return;
    }
    const char* message = nullptr;
    QMessageBox::Icon icon = QMessageBox::Warning;
    std::vector<std::string> notes;
    {
        CWaitCursor waitCursor;
        UnloadWorkspace();
        if (kind == EWorkspaceFileKind::kUnsupported) {
            message = kUnsupportedTypeMessage;
        } else {
            // Committed before reading, so that a path that fails to load can be picked again.
            AddToComboHistory(m_workspaceCombo);
            m_loadedWorkspace =
                ReadWorkspaceFile(file, kind, QueryDrivers(m_queryDriverEdit->text()),
                                  m_ignoreCaseCheck->isChecked(), &notes);
            if (!m_loadedWorkspace) {
                message = kReadErrorMessage;
                icon = QMessageBox::Critical;
            } else {
                m_loadedPath = m_workspaceCombo->currentText();
                FillConfigurationList();
            }
        }
    }
    // Shown after the wait cursor is gone, so the box gets the ordinary pointer.
    if (message != nullptr) {
        TmMessageBox(notes.empty() ? QString::fromLatin1(message) : ListMessage(message, notes),
                     icon);
        return;
    }
    if (m_loadedWorkspace && !m_loadedWorkspace->unreadableProjects.empty()) {
        TmMessageBox(ListMessage(kUnreadableProjectsMessage, m_loadedWorkspace->unreadableProjects),
                     QMessageBox::Warning);
    }
    if (m_loadedWorkspace && !m_loadedWorkspace->warnings.empty()) {
        TmMessageBox(ListMessage(kLoadWarningsMessage, m_loadedWorkspace->warnings),
                     QMessageBox::Warning);
    }
}

void CWorkspaceSearchPage::OnWorkspaceSelected() {
    if (!m_loadedWorkspace) {
        return;
    }
    UnloadWorkspace();
}

void CWorkspaceSearchPage::OnWorkspaceTextChanged(const QString& text) {
    // The field is disabled while a search reads the workspace, so this never pulls it away
    // from the worker; the check keeps it that way should a caller set the text meanwhile.
    if (!m_loadedWorkspace || !m_workspaceCombo->isEnabled() || text == m_loadedPath) {
        return;
    }
    UnloadWorkspace();
}

void CWorkspaceSearchPage::OnIgnoreCaseToggled() {
    if (m_loadedWorkspace && m_workspaceCombo->isEnabled()) {
        UnloadWorkspace();
    }
}

void CWorkspaceSearchPage::UnloadWorkspace() {
    m_configurationCombo->clear();
    m_loadedWorkspace.reset();
    m_loadedPath.clear();
}

void CWorkspaceSearchPage::FillConfigurationList() {
    for (const std::string& name : OfferedConfigurations(*m_loadedWorkspace)) {
        m_configurationCombo->addItem(FromLocal8(name));
    }
    m_configurationCombo->setCurrentIndex(m_configurationCombo->count() > 0 ? 0 : -1);
}
