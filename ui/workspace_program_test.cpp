// The Workspace tab and the source viewer choice in the whole program: application, frame,
// view and sheet, driven through their real widgets under the offscreen platform, with the
// settings in a temporary file and every message and launch recorded instead of shown.
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "results/app/main_frame.h"
#include "results/app/tallowmere_app.h"
#include "results/settings.h"
#include "ui/gui_testutil.h"
#include "ui/results_tree_model.h"
#include "ui/search_type_property_sheet.h"
#include "ui/source_viewer_dialog.h"
#include "ui/tallowmere_view.h"
#include "ui/workspace_page.h"

namespace {

// main.cpp reaches inc/config.h only where the configuration defines USE_CONFIG.
const char kProject[] =
    "# Begin Project\n"
    "!IF  \"$(CFG)\" == \"tool - Win32 Debug\"\n"
    "# ADD CPP /nologo /D \"USE_CONFIG\" /I \"inc\"\n"
    "!ELSEIF  \"$(CFG)\" == \"tool - Win32 Release\"\n"
    "# ADD CPP /nologo\n"
    "!ENDIF\n"
    "# Begin Target\n"
    "# Name \"tool - Win32 Release\"\n"
    "# Name \"tool - Win32 Debug\"\n"
    "# Begin Source File\n"
    "SOURCE=.\\main.cpp\n"
    "# End Source File\n"
    "# End Target\n"
    "# End Project\n";

// Every test works on the same small project: main.cpp pulls in inc/config.h in the Debug
// configuration alone and local.h in both, so the result tree shows which configuration was used.
// Each StartApp call reads the same m_ini, which is how a test sees what one run hands on to the
// next. The applications are locals of the test bodies, so they are gone before these members are
// destroyed.
class WorkspaceProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_settings = CSettings();
        // Only the path is fixed here; SetUp writes no settings, so the first start finds none
        // from an earlier run.
        m_ini = m_tree.Path("settings.ini");
        m_tree.Write("tool/tool.dsw", "Project: \"tool\"=.\\tool.dsp - Package Owner=<4>\n");
        m_tree.Write("tool/tool.dsp", kProject);
        m_tree.Write("tool/main.cpp",
                     "#ifdef USE_CONFIG\n#include <config.h>\n#endif\n#include \"local.h\"\n");
        m_tree.Write("tool/local.h", "\n");
        m_tree.Write("tool/inc/config.h", "\n");
    }

    // A fresh process would start with the settings object as constructed.
    std::unique_ptr<CTallowmereApp> StartApp() {
        g_settings = CSettings();
        auto app = std::make_unique<CTallowmereApp>(std::make_unique<CQtSettingsStore>(m_ini));
        // EXPECT instead of ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_TRUE(app->InitInstance(QString()));
        app->MainFrame()->View()->SetLauncher(RecordingLauncher(m_launches));
        app->MainFrame()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(app->MainFrame()));
        return app;
    }

    static CTallowmereView* View(const CTallowmereApp& app) { return app.MainFrame()->View(); }
    static CWorkspaceSearchPage* Page(const CTallowmereApp& app) {
        return qobject_cast<CWorkspaceSearchPage*>(View(app)->Sheet()->GetWorkspacePage());
    }

    // Clicks the "Workspace" tab.
    static void ShowWorkspaceTab(const CTallowmereApp& app) {
        QTabBar* tabs = View(app)->Sheet()->tabBar();
        // The position is tied to the label here, so that index 1 can stand for this tab in the
        // later checks. A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(tabs->tabText(1), "Workspace");
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        ASSERT_EQ(View(app)->Sheet()->GetActiveIndex(), 1);
    }

    // Loads the workspace, picks the configuration and presses Enter in the mask field.
    void SearchWorkspace(const CTallowmereApp& app, const QString& configuration) {
        CWorkspaceSearchPage* page = Page(app);
        // A second search in the same run finds the previous text here, and typed keys would be
        // added to it.
        page->WorkspaceCombo()->lineEdit()->clear();
        QTest::keyClicks(page->WorkspaceCombo()->lineEdit(), m_tree.Path("tool/tool.dsw"));
        QTest::mouseClick(page->LoadButton(), Qt::LeftButton);
        QComboBox* configurations = page->ConfigurationCombo();
        // Without this check a missing configuration would keep the loop below running for ever.
        ASSERT_GE(configurations->findText(configuration), 0);
        // Down only moves towards the end of the list, so the wanted entry must be the current one
        // or lie below it.
        while (configurations->currentText() != configuration) {
            QTest::keyClick(configurations, Qt::Key_Down);
        }
        page->MaskCombo()->lineEdit()->clear();
        QTest::keyClicks(page->MaskCombo()->lineEdit(), "*.cpp");
        // The spy has to exist before Return is pressed, or a search that ends at once would go
        // unseen.
        QSignalSpy ended(View(app), &CTallowmereView::searchEnded);
        QTest::keyClick(page->MaskCombo()->lineEdit(), Qt::Key_Return);
        ASSERT_TRUE(WaitFor([&] { return ended.count() == 1; }));
        EXPECT_TRUE(page->LoadButton()->isEnabled());
    }

    // Walks the model depth first and writes one line per row, column 0 only, indented two blanks
    // per level; an invalid parent stands for the top. With main.cpp at depth 0 and local.h at
    // depth 1, the second line starts with two blanks.
    QString Dump(const CTallowmereApp& app, const QModelIndex& parent = {}, int depth = 0) const {
        const CResultsTreeModel& model = *View(app)->Model();
        QString out;
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex index = model.index(row, 0, parent);
            // replace works on the temporary string, so the model keeps its text; hiding the
            // temporary directory makes the output the same on each run.
            out += QString(2 * depth, QLatin1Char(' ')) +
                   index.data().toString().replace(m_tree.Path(), QStringLiteral("<root>")) +
                   QLatin1Char('\n');
            out += Dump(app, index, depth + 1);
        }
        return out;
    }

    // Runs "&Configure Source Viewer..." from the Edit menu; act works the modal dialog and
    // must close it.
    static void ConfigureViewer(const CTallowmereApp& app,
                                const std::function<void(CSourceViewerDlg&)>& act) {
        QAction* item = nullptr;
        for (QAction* menu : app.MainFrame()->menuBar()->actions()) {
            if (menu->text() != "&Edit") {
                continue;
            }
            for (QAction* entry : menu->menu()->actions()) {
                if (entry->text() == "&Configure Source Viewer...") {
                    item = entry;
                }
            }
        }
        ASSERT_NE(item, nullptr);
        bool shown = false;
        // Queued before trigger(), because the modal dialog keeps trigger() from returning; the
        // timer fires inside the dialog's own event loop.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CSourceViewerDlg*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                return;
            }
            shown = true;
            act(*dialog);
            // A dialog still open would keep trigger() blocked and hang the test run, so it is
            // reported and closed here.
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the dialog was left open";
                dialog->reject();
            }
        });
        item->trigger();
        EXPECT_TRUE(shown) << "no modal source viewer dialog";
    }

    CTempTree m_tree;
    CMessageRecorder m_messages;
    QString m_ini;
    std::vector<CLaunch> m_launches;
};

// A search from the Workspace tab follows the chosen configuration; the tab, the histories and
// nothing else come back at the next start.
TEST_F(WorkspaceProgramTest, SearchesTheChosenConfigurationAndRemembersTheHistories) {
    {
        auto app = StartApp();
        ShowWorkspaceTab(*app);
        SearchWorkspace(*app, "Win32 Release");
        // Release does not define USE_CONFIG, so the include of config.h inside the #ifdef is
        // passed over.
        EXPECT_EQ(Dump(*app).toStdString(),
                  "<root>/tool/main.cpp\n"
                  "  <root>/tool/local.h\n");
        // Debug defines USE_CONFIG and adds inc to the include path. The new result must replace
        // the old one: main.cpp appears once at the top.
        SearchWorkspace(*app, "Win32 Debug");
        EXPECT_EQ(Dump(*app).toStdString(),
                  "<root>/tool/main.cpp\n"
                  "  <root>/tool/inc/config.h\n"
                  "  <root>/tool/local.h\n");
        // Text that is entered but not searched for must not reach the history; the count and the
        // current text after the restart show it.
        Page(*app)->MaskCombo()->lineEdit()->setText(QStringLiteral("never searched"));
        app->ExitInstance();
    }
    EXPECT_TRUE(m_messages.texts.isEmpty());

    auto app = StartApp();
    CWorkspaceSearchPage* page = Page(*app);
    EXPECT_EQ(View(*app)->Sheet()->GetActiveIndex(), 1);
    EXPECT_EQ(page->WorkspaceCombo()->count(), 1);
    EXPECT_EQ(page->WorkspaceCombo()->currentText(), m_tree.Path("tool/tool.dsw"));
    // The entry offered to the first run stays in the list behind the one searched.
    EXPECT_EQ(page->MaskCombo()->count(), 2);
    EXPECT_EQ(page->MaskCombo()->currentText(), "*.cpp");
    EXPECT_EQ(page->MaskCombo()->itemText(1), "*.c;*.cpp;*.cxx;*.cc");
    // The path is remembered, not the loaded workspace: until Load is pressed there are no
    // configurations to choose from.
    EXPECT_EQ(page->ConfigurationCombo()->count(), 0);
    EXPECT_EQ(page->GetLoadedWorkspace(), nullptr);
}

// OK stores the choice and the very next "&Open..." uses it; Cancel changes nothing. The path
// always reaches the program as one argument, blanks and all.
TEST_F(WorkspaceProgramTest, TheViewerChoiceAppliesToTheNextOpen) {
    auto app = StartApp();
    ShowWorkspaceTab(*app);
    SearchWorkspace(*app, "Win32 Release");
    QTreeView* tree = View(*app)->Tree();
    // First child of the first row: local.h under main.cpp, since Release has no config.h in front
    // of it.
    const QModelIndex leaf = View(*app)->Model()->index(0, 0, View(*app)->Model()->index(0, 0));
    ASSERT_TRUE(leaf.isValid());
    tree->setCurrentIndex(leaf);
    const QString file = m_tree.Path("tool/local.h");
    // The blank in the directory name is the point of this path. Nothing is created there, as
    // launches are only recorded.
    const QString program = m_tree.Path("my viewer/view");

    View(*app)->OpenAction()->trigger();
    ConfigureViewer(*app, [&](CSourceViewerDlg& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Configure Source Viewer");
        EXPECT_EQ(dialog.parentWidget(), app->MainFrame());  // opens over the main window
        EXPECT_TRUE(dialog.AssociatedRadio()->isChecked());
        EXPECT_FALSE(dialog.CommandEdit()->isEnabled());
        dialog.SetProgramChooser([&](QWidget*) { return program; });
        QTest::mouseClick(dialog.CustomRadio(), Qt::LeftButton);
        QTest::mouseClick(dialog.BrowseButton(), Qt::LeftButton);
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    });
    View(*app)->OpenAction()->trigger();
    ConfigureViewer(*app, [&](CSourceViewerDlg& dialog) {
        EXPECT_TRUE(dialog.CustomRadio()->isChecked());
        EXPECT_EQ(dialog.CommandEdit()->text(), "'" + program + "'");  // quoted for its blank
        // The choice is changed and then cancelled, so the third launch must still use the custom
        // program.
        QTest::mouseClick(dialog.AssociatedRadio(), Qt::LeftButton);
        QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    });
    View(*app)->OpenAction()->trigger();
    ConfigureViewer(*app, [&](CSourceViewerDlg& dialog) {
        QTest::mouseClick(dialog.AssociatedRadio(), Qt::LeftButton);
        QTest::keyClick(dialog.OkButton(), Qt::Key_Return);
    });
    View(*app)->OpenAction()->trigger();
    // In order: the untouched default, after OK with the custom program, after Cancel, and after
    // OK with the associated program. An empty program name stands for the associated one.
    EXPECT_EQ(m_launches,
              std::vector<CLaunch>(
                  {{QString(), file}, {program, file}, {program, file}, {QString(), file}}));

    // A custom viewer with no program named opens nothing.
    ConfigureViewer(*app, [&](CSourceViewerDlg& dialog) {
        QTest::mouseClick(dialog.CustomRadio(), Qt::LeftButton);
        dialog.CommandEdit()->clear();
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    });
    View(*app)->OpenAction()->trigger();
    EXPECT_EQ(m_launches.size(), 4u);

    ConfigureViewer(*app, [&](CSourceViewerDlg& dialog) {
        QTest::mouseClick(dialog.AssociatedRadio(), Qt::LeftButton);
        // setText also works while the field is disabled, where typed keys would not arrive. It
        // bypasses the quoting seen after Browse, so the next run must show the path without
        // quotes.
        dialog.CommandEdit()->setText(program);
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    });
    app->ExitInstance();

    // The program path is kept, greyed, for the next run.
    auto next = StartApp();
    ConfigureViewer(*next, [&](CSourceViewerDlg& dialog) {
        EXPECT_TRUE(dialog.AssociatedRadio()->isChecked());
        EXPECT_EQ(dialog.CommandEdit()->text(), program);
        EXPECT_FALSE(dialog.CommandEdit()->isEnabled());
        dialog.reject();
    });
}

}  // namespace
