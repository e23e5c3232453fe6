// Drives the whole program (application, frame, view, sheet, Directory page) through its real
// widgets under the offscreen platform, with settings in a temporary file and every message box
// and launch recorded instead of shown.
#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>

#include <sys/resource.h>

#include <fstream>

#include "platform/text_testutil.h"
#include "results/app/main_frame.h"
#include "results/app/tallowmere_app.h"
#include "results/app/tallowmere_doc.h"
#include "results/results_file.h"
#include "results/settings.h"
#include "scan/include_node.h"
#include "scan/node_store.h"
#include "ui/busy_animation.h"
#include "ui/directory_search_page.h"
#include "ui/find_dialog.h"
#include "ui/gui_testutil.h"
#include "ui/results_tree_model.h"
#include "ui/search_type_property_sheet.h"
#include "ui/tallowmere_view.h"
#include "ui/unreadable_dialog.h"

namespace {

// Each test gets its own source tree and settings file and starts the program as a local object,
// so the program is gone before the folder is removed. The usual order is StartApp, then a search
// typed into the page, then a wait for its end, then a comparison of the model as text. Launches
// land in m_launches and nothing is started.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings are global and the tests share one process, so values left by an earlier
        // test would otherwise leak into this one. Tests that start the program twice reset them
        // again between the runs, so that what they see can only come from the file.
        g_settings = CSettings();
        // Only the path is set here. The file does not exist until a test or the program writes
        // it, which makes the first start a first run.
        m_ini = m_tree.Path("settings.ini");
        // a.c: b.h, c.h (which includes b.h again), <missing.h>; z.c: b.h.
        m_tree.Write("src/a.c", "#include \"b.h\"\n#include \"c.h\"\n#include <missing.h>\n");
        m_tree.Write("src/z.c", "#include \"b.h\"\nint z;\n");
        // Names a header like the others but does not match the mask *.c, so it must not show up
        // in any result.
        m_tree.Write("src/notes.txt", "#include \"b.h\"\n");
        m_tree.Write("inc/b.h", "int b;\n");
        m_tree.Write("inc/c.h", "#include \"b.h\"\n");
    }

    // Starts the program with the settings in m_ini and, if given, a results file. When the
    // start-up file cannot be opened there is no main frame, so the launcher and the activation
    // are skipped and the caller gets the bare application.
    std::unique_ptr<CTallowmereApp> StartApp(const QString& file = QString(),
                                             bool expectOk = true) {
        auto app = std::make_unique<CTallowmereApp>(std::make_unique<CQtSettingsStore>(m_ini));
        EXPECT_EQ(app->InitInstance(file), expectOk);
        if (!app->MainFrame()) {
            return app;
        }
        // Set before a test can open a row, so that no real viewer is started.
        Frame(*app)->View()->SetLauncher(RecordingLauncher(m_launches));
        Frame(*app)->activateWindow();
        // Keys and shortcuts depend on the active window and its focus, so the tests must not
        // begin before the window has become active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(Frame(*app)));
        return app;
    }

    static CMainFrame* Frame(const CTallowmereApp& app) { return app.MainFrame(); }
    static CTallowmereView* View(const CTallowmereApp& app) { return app.MainFrame()->View(); }
    static CDirectorySearchPage* Page(const CTallowmereApp& app) {
        return View(app)->Sheet()->GetDirectoryPage();
    }

    // Types the Directory page's fields as a user would and presses Enter in the look-in field.
    void TypeSearch(const CTallowmereApp& app, const QString& dir, const QString& masks,
                    const QString& includes) {
        // The fields may hold text from their histories or an earlier search, so each is cleared
        // before typing. The function returns without waiting: a caller that needs the result must
        // watch for searchEnded or use WaitIdle.
        CDirectorySearchPage* page = Page(app);
        page->LookInCombo()->lineEdit()->clear();
        QTest::keyClicks(page->LookInCombo()->lineEdit(), dir);
        page->MaskCombo()->lineEdit()->clear();
        QTest::keyClicks(page->MaskCombo()->lineEdit(), masks);
        page->IncludesEdit()->clear();
        QTest::keyClicks(page->IncludesEdit(), includes);
        QTest::keyClick(page->LookInCombo()->lineEdit(), Qt::Key_Return);
    }

    // Two conditions are needed because the end of the search and the status text "Ready" need not
    // come at the same moment. Tests that compare the tree or the status bar after a stop wait for
    // both.
    static bool WaitIdle(const CTallowmereApp& app) {
        return WaitFor(
            [&] { return !View(app)->IsSearching() && Frame(app)->MessageText() == "Ready"; });
    }

    // Runs the fixture search and waits for its end.
    void RunFixtureSearch(const CTallowmereApp& app) {
        // The spy is made before the search starts, since a small search could end before a later
        // spy was listening.
        QSignalSpy ended(View(app), &CTallowmereView::searchEnded);
        // Expects two top-level files, a.c and z.c, with the headers found through inc and
        // missing.h left unresolved.
        TypeSearch(app, m_tree.Path("src"), "*.c", m_tree.Path("inc"));
        ASSERT_TRUE(WaitFor([&] { return ended.count() == 1; }));
        ASSERT_TRUE(WaitIdle(app));
    }

    // Writes enough files that a search is still running right after it starts.
    QString WriteManyFiles(int count) {
        // The numbers are padded to five digits, as in f00007.c, so the names sort in the order
        // they were written. The folder lies beside src and does not disturb the fixture search.
        for (int i = 0; i < count; ++i) {
            m_tree.Write(QStringLiteral("many/f%1.c").arg(i, 5, 10, QLatin1Char('0')),
                         "#include \"b.h\"\n#include \"c.h\"\n");
        }
        return m_tree.Path("many");
    }

    // Writes one line per row: two blanks per level, the label, a blank and the icon number, as in
    // "  missing.h 2". It walks the model rather than the view, so collapsed rows are included and
    // rows filtered out of the model are not.
    static std::string DumpTree(const CResultsTreeModel& model, const QModelIndex& parent = {},
                                int depth = 0) {
        std::string out;
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex index = model.index(row, 0, parent);
            out += std::string(2 * depth, ' ') + model.data(index).toString().toStdString() + " " +
                   std::to_string(model.IconAt(index)) + "\n";
            out += DumpTree(model, index, depth + 1);
        }
        return out;
    }

    // Declared first and therefore destroyed last, after the list that the recording launcher
    // writes to.
    CTempTree m_tree;
    QString m_ini;
    std::vector<CLaunch> m_launches;
};

TEST_F(MainWindowTest, FirstRunShowsTheIdleForm) {
    // There is no settings file yet, so the values below are the built-in defaults and the
    // histories are empty.
    auto app = StartApp();
    CMainFrame* frame = Frame(*app);
    CTallowmereView* view = View(*app);
    EXPECT_EQ(frame->windowTitle(), "Untitled - Tallowmere");
    EXPECT_EQ(view->StartStopButton()->text(), "&Start");
    EXPECT_EQ(view->CountLabel()->text(), "0");
    EXPECT_EQ(view->TimeLabel()->text(), "00:00:00");
    EXPECT_TRUE(view->MacrosCheck()->isChecked());
    // isHidden asks whether the widget itself was hidden, so the answer does not depend on its
    // parents being on screen.
    EXPECT_FALSE(view->Animation()->isHidden());
    EXPECT_EQ(view->Sheet()->tabText(0), "Directory");
    EXPECT_EQ(view->Sheet()->tabText(1), "Workspace");
    EXPECT_EQ(view->Sheet()->GetActiveIndex(), 0);
    CDirectorySearchPage* page = Page(*app);
    EXPECT_EQ(page->LookInCombo()->count(), 0);
    EXPECT_EQ(page->LookInCombo()->currentText(), "");
    EXPECT_EQ(page->MaskCombo()->count(), 0);
    EXPECT_EQ(page->IncludesEdit()->text(), "");
    EXPECT_FALSE(page->RecurseCheck()->isChecked());

    // Builds one line per menu, with the entries joined by bars and separators shown as dashes.
    // Hidden entries are left out, so an action that exists but is not offered does not appear in
    // the comparison.
    QStringList menus;
    for (QAction* menu : frame->menuBar()->actions()) {
        QStringList items;
        for (QAction* item : menu->menu()->actions()) {
            if (item->isVisible()) {
                items << (item->isSeparator() ? QStringLiteral("-") : item->text());
            }
        }
        menus << menu->text() + ": " + items.join(" | ");
    }
    // With no recent files the File menu still shows its "Recent File" placeholder. The tab in an
    // entry separates the label from the key shown at its right edge, which is part of the
    // action's text here.
    EXPECT_EQ(menus.join("\n").toStdString(),
              "&File: &Open...\tCtrl+O | &Save\tCtrl+S | Save &As... | &Export... | Compare "
              "With... | - | Recent File | - | E&xit\n"
              "&View: &Toolbar | &Status Bar | - | &Unfound Files | &File Names Only | - | "
              "&Expand All | Co&llapse All | - | &Include Graph | Entries &Not Read...\n"
              "&Edit: &Copy Path | - | &Find\tCtrl+F | Find &Next\tF3 | "
              "Find &Previous\tShift+F3 | - | &Configure Source Viewer...\n"
              "Sea&rch: &Start Search\tF5 | S&top Search\tEsc | - | Search &Threads...\n"
              "&Help: &About Tallowmere...");
    EXPECT_EQ(frame->Action("open")->statusTip(), "Open an existing search results file");
    EXPECT_EQ(frame->Action("unfoundFiles")->statusTip(), "View only files that were not found");
    EXPECT_EQ(frame->Action("findNext")->statusTip(),
              "Find the next occurence of the specified text");

    QToolBar* toolBar = frame->findChild<QToolBar*>("toolBar");
    ASSERT_NE(toolBar, nullptr);
    QStringList tips;
    for (QAction* action : toolBar->actions()) {
        tips << (action->isSeparator() ? QStringLiteral("-") : action->toolTip());
    }
    EXPECT_EQ(tips.join(",").toStdString(), "Open,Save Results,-,About");
    QStringList panes;
    for (QLabel* pane : frame->Indicators()) {
        panes << pane->text();
    }
    EXPECT_EQ(panes.join(",").toStdString(), "CAP,NUM,SCRL");
}

TEST_F(MainWindowTest, EnterInThePageRunsASearchAndFillsTheTree) {
    auto app = StartApp();
    CTallowmereView* view = View(*app);
    // The tester checks the model's signals and indexes during the whole search and aborts at the
    // first broken rule, so rows that arrive while the search runs are covered too.
    QAbstractItemModelTester tester(view->Model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy started(view, &CTallowmereView::fileStarted);
    QSignalSpy roots(view, &CTallowmereView::rootFinished);
    QStringList status;
    QObject::connect(view, &CTallowmereView::statusMessage,
                     [&](const QString& text) { status << text; });
    RunFixtureSearch(*app);

    const std::string src = m_tree.Path("src").toStdString();
    const std::string inc = m_tree.Path("inc").toStdString();
    // b.h appears three times because each include gets its own row, also where the same header
    // was met before. notes.txt is absent since it does not match the mask.
    EXPECT_EQ(DumpTree(*view->Model()), src + "/a.c 1\n  " + inc + "/b.h 0\n  " + inc +
                                            "/c.h 0\n    " + inc + "/b.h 1\n  missing.h 2\n" + src +
                                            "/z.c 0\n  " + inc + "/b.h 0\n");
    // One signal for each top-level file, a.c and z.c.
    EXPECT_EQ(roots.count(), 2);
    // Five files started (b.h again under z.c), however few wake-ups carried them.
    EXPECT_EQ(view->CountLabel()->text(), "5");
    // Several started files can share one signal, so the number of signals is bounded but not
    // fixed, unlike the count label above.
    EXPECT_GT(started.count(), 0);
    EXPECT_LE(started.count(), 5);
    EXPECT_EQ(view->StartStopButton()->text(), "&Start");
    EXPECT_FALSE(view->Animation()->IsPlaying());
    EXPECT_EQ(app->Document()->m_topLevelNodes.size(), 2u);
    // The status bar: preparing, the file being scanned whenever progress is shown (at most
    // once per file), then idle again.
    ASSERT_GE(status.size(), 3);
    // Up to five files in progress, plus the first message and the last one.
    ASSERT_LE(status.size(), 5 + 2);
    EXPECT_EQ(status.first(), "Preparing to process...");
    // An empty relative path gives the root of the tree without a slash, a prefix that fits files
    // in both src and inc.
    const QString processing = "Processing " + m_tree.Path("");
    // The bounds leave out the first and last message, which are checked by themselves.
    for (int i = 1; i + 1 < status.size(); ++i) {
        EXPECT_TRUE(status[i].startsWith(processing)) << status[i].toStdString();
    }
    EXPECT_EQ(status.last(), "Ready");
    // The typed texts went to the top of their histories.
    EXPECT_EQ(Page(*app)->LookInCombo()->itemText(0), m_tree.Path("src"));
    EXPECT_EQ(Page(*app)->MaskCombo()->itemText(0), "*.c");
}

// The Directory page's letter-case box, off by default, makes an include written in other
// letter case than the disk's resolve, with the path as it is on disk.
TEST_F(MainWindowTest, TheLetterCaseBoxResolvesIncludesInOtherCase) {
    // On disk the header is inc/b.h, so both the folder and the file name differ in case. The path
    // is relative to the including file, which is why the searches below need no include
    // directories.
    m_tree.Write("case/m.c", "#include \"../Inc/B.H\"\n");
    auto app = StartApp();
    CDirectorySearchPage* page = Page(*app);
    EXPECT_FALSE(page->IgnoreCaseCheck()->isChecked());
    const std::string inc = m_tree.Path("inc").toStdString();
    const std::string src = m_tree.Path("case").toStdString();
    // Both settings run in the same program, off first, so the second search also shows that a
    // change of the box takes effect without a restart.
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        page->IgnoreCaseCheck()->setChecked(on);
        QSignalSpy ended(View(*app), &CTallowmereView::searchEnded);
        TypeSearch(*app, m_tree.Path("case"), "*.c", "");
        ASSERT_TRUE(WaitFor([&] { return ended.count() == 1; }));
        ASSERT_TRUE(WaitIdle(*app));
        // While off, the unresolved include keeps the text from the source; once on, the row has
        // the spelling found on disk.
        EXPECT_EQ(DumpTree(*View(*app)->Model()),
                  on ? src + "/m.c 0\n  " + inc + "/b.h 0\n" : src + "/m.c 0\n  ../Inc/B.H 2\n");
    }
}

TEST_F(MainWindowTest, EnterDuringASearchStopsIt) {
    auto app = StartApp();
    CTallowmereView* view = View(*app);
    // With this many files the search is still busy when the stop arrives; a handful could be
    // finished before the key is sent.
    const QString many = WriteManyFiles(3000);
    TypeSearch(*app, many, "*.c", m_tree.Path("inc"));
    ASSERT_TRUE(WaitFor([&] { return view->IsSearching(); }));
    EXPECT_EQ(view->StartStopButton()->text(), "&Stop");
    EXPECT_TRUE(view->Animation()->IsPlaying());
    // The two view toggles rebuild the tree, and they stay disabled while the search is adding to
    // it.
    EXPECT_FALSE(Frame(*app)->Action("unfoundFiles")->isEnabled());
    EXPECT_FALSE(Frame(*app)->Action("fileNamesOnly")->isEnabled());

    // The keypad's Enter is a different key code from Return, and it is sent to another field than
    // the one that started the search.
    QTest::keyClick(Page(*app)->MaskCombo()->lineEdit(), Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(WaitFor([&] { return !view->IsSearching(); }));
    EXPECT_EQ(view->StartStopButton()->text(), "&Start");
    ASSERT_TRUE(WaitIdle(*app));
    EXPECT_FALSE(view->Animation()->IsPlaying());
    // Fewer rows than files shows that the search was cut short and did not simply run to its end.
    EXPECT_LT(view->Model()->rowCount(), 3000);
    EXPECT_TRUE(Frame(*app)->Action("unfoundFiles")->isEnabled());
    // Nothing of the stopped search arrives later.
    QTest::qWait(50);
    // After the extra wait the model and the document still agree, so no late result was added to
    // one of them.
    EXPECT_EQ(static_cast<size_t>(view->Model()->rowCount()),
              app->Document()->m_topLevelNodes.size());
}

TEST_F(MainWindowTest, TogglesRebuildTheTreeWithCheckMarks) {
    auto app = StartApp();
    RunFixtureSearch(*app);
    CMainFrame* frame = Frame(*app);
    CTallowmereView* view = View(*app);
    const std::string src = m_tree.Path("src").toStdString();

    frame->Action("unfoundFiles")->trigger();
    EXPECT_TRUE(frame->Action("unfoundFiles")->isChecked());
    // The rows for b.h and c.h go, as they were found and lead to nothing missing. z.c stays
    // without children: the filter does not remove top-level files.
    EXPECT_EQ(DumpTree(*view->Model()), src + "/a.c 0\n  missing.h 2\n" + src + "/z.c 0\n");

    frame->Action("fileNamesOnly")->trigger();
    EXPECT_TRUE(frame->Action("fileNamesOnly")->isChecked());
    // The first filter is still on, so the two toggles combine instead of replacing each other.
    EXPECT_EQ(DumpTree(*view->Model()), "a.c 0\n  missing.h 2\nz.c 0\n");

    frame->Action("unfoundFiles")->trigger();
    EXPECT_FALSE(frame->Action("unfoundFiles")->isChecked());
    // Turning the first filter off brings the found headers back while the labels stay short.
    EXPECT_EQ(DumpTree(*view->Model()),
              "a.c 1\n  b.h 0\n  c.h 0\n    b.h 1\n  missing.h 2\nz.c 0\n  b.h 0\n");
}

TEST_F(MainWindowTest, FindFromAPageFieldGoesBothWaysAndWrapsAround) {
    auto app = StartApp();
    RunFixtureSearch(*app);
    CMainFrame* frame = Frame(*app);
    CTallowmereView* view = View(*app);
    // There is no text to repeat yet, so Find Next is disabled until the first search from the
    // dialog.
    EXPECT_FALSE(frame->Action("findNext")->isEnabled());

    // The application's keys work while the caret is in a page's field.
    QLineEdit* mask = Page(*app)->MaskCombo()->lineEdit();
    mask->setFocus();
    QTest::keyClick(mask, Qt::Key_F, Qt::ControlModifier);
    CFindDialog* dialog = view->FindDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(mask, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(view->FindDialog(), dialog);  // one dialog at a time

    QTest::keyClicks(dialog->TextEdit(), "b.h");
    QTest::mouseClick(dialog->FindNextButton(), Qt::LeftButton);
    // Names the current row as parent/child by file name. Three rows are called b.h, so the parent
    // is what tells them apart: a.c/b.h, c.h/b.h and z.c/b.h, in the order from top to bottom.
    auto current = [&] {
        const QModelIndex index = view->Tree()->currentIndex();
        const QString parentLabel = view->Model()->data(index.parent()).toString();
        return QFileInfo(parentLabel).fileName() + "/" +
               QFileInfo(view->Model()->data(index).toString()).fileName();
    };
    EXPECT_EQ(current(), "a.c/b.h");
    EXPECT_TRUE(frame->Action("findNext")->isEnabled());
    // The key is sent to the mask field, not to the tree, and must still reach the window's
    // command.
    QTest::keyClick(mask, Qt::Key_F3);
    EXPECT_EQ(current(), "c.h/b.h");
    // This match lies inside c.h, which was collapsed; a hit has to open its ancestors to be seen.
    EXPECT_TRUE(view->Tree()->isExpanded(view->Tree()->currentIndex().parent()));
    QTest::keyClick(view->Tree(), Qt::Key_F3);
    EXPECT_EQ(current(), "z.c/b.h");
    // No message as long as the search has not gone past an end of the tree.
    EXPECT_EQ(frame->MessageText(), "");
    QTest::keyClick(view->Tree(), Qt::Key_F3);
    EXPECT_EQ(current(), "a.c/b.h");
    EXPECT_EQ(frame->MessageText(), "Passed the last row; continued from the first.");
    // One step back from the first match wraps to the last one, the mirror image of the step
    // before.
    QTest::keyClick(view->Tree(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(current(), "z.c/b.h");
    EXPECT_EQ(frame->MessageText(), "Passed the first row; continued from the last.");
    QTest::mouseClick(dialog->FindPreviousButton(), Qt::LeftButton);
    EXPECT_EQ(current(), "c.h/b.h");

    // Letter case counts only when asked; a failed search says so and keeps the selection.
    dialog->TextEdit()->setText("B.H");
    QTest::mouseClick(dialog->FindNextButton(), Qt::LeftButton);
    // From c.h/b.h the next match is z.c/b.h although the case differs, because the case box is
    // off.
    EXPECT_EQ(current(), "z.c/b.h");
    dialog->MatchCaseCheck()->setChecked(true);
    QTest::mouseClick(dialog->FindNextButton(), Qt::LeftButton);
    EXPECT_EQ(current(), "z.c/b.h");
    EXPECT_EQ(frame->MessageText(), "Cannot find \"B.H\".");

    dialog->close();
    // Closing may delete the dialog later from the event loop, so the test waits for the pointer
    // to be cleared. The view keeps the text and the case choice without the dialog.
    EXPECT_TRUE(WaitFor([&] { return view->FindDialog() == nullptr; }));
    EXPECT_EQ(view->FindText(), "B.H");
    EXPECT_TRUE(view->FindMatchCase());
}

TEST_F(MainWindowTest, SaveAsWithCtrlSThenOpenGivesTheSameTree) {
    const QString saved = m_tree.Path("results.xml");
    std::string before;
    {
        // The block ends the first program before the second one opens the file it saved.
        auto app = StartApp();
        RunFixtureSearch(*app);
        before = DumpTree(*View(*app)->Model());
        QStringList proposals;
        Frame(*app)->SetFileChooser([&](QWidget*, bool forSaving, const QString& proposed) {
            proposals << (forSaving ? "save:" : "open:") + proposed;
            return saved;
        });
        QTest::keyClick(Page(*app)->LookInCombo()->lineEdit(), Qt::Key_S, Qt::ControlModifier);
        // The proposal has no folder, as no results file has been opened or saved before.
        EXPECT_EQ(proposals.join(",").toStdString(), "save:Untitled.xml");
        EXPECT_EQ(Frame(*app)->windowTitle(), "results.xml - Tallowmere");
        // Ctrl+S is Save As even when the document has a name.
        QTest::keyClick(View(*app)->Tree(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(proposals.size(), 2);
    }
    // Installed before the program starts, so a complaint made while the start-up file is loaded
    // would be caught as well.
    CMessageRecorder messages;
    auto app = StartApp(saved);
    EXPECT_TRUE(messages.texts.isEmpty());
    EXPECT_EQ(Frame(*app)->windowTitle(), "results.xml - Tallowmere");
    // The dump includes the icons, so the states of the rows have to survive the file as well as
    // their names.
    EXPECT_EQ(DumpTree(*View(*app)->Model()), before);
    // The search after a start-up open still reports to the view.
    RunFixtureSearch(*app);
    EXPECT_EQ(DumpTree(*View(*app)->Model()), before);
}

TEST_F(MainWindowTest, AFailedSaveIsReportedAndChangesNothing) {
    auto app = StartApp();
    RunFixtureSearch(*app);
    CMessageRecorder messages;
    // None of these folders exists, so the file cannot be created.
    const QString bad = m_tree.Path("no/such/folder/out.xml");
    Frame(*app)->SetFileChooser([&](QWidget*, bool, const QString&) { return bad; });
    Frame(*app)->Action("saveAs")->trigger();
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_TRUE(messages.texts[0].contains(bad)) << messages.texts[0].toStdString();
    // The document keeps its lack of a name and its mark for unsaved results: a failed save must
    // not look like a finished one.
    EXPECT_EQ(Frame(*app)->windowTitle(), "Untitled* - Tallowmere");
    // Stores the settings, so the file can be read afterwards to show that the failed path did not
    // enter the recent files.
    app->ExitInstance();
    QSettings ini(m_ini, QSettings::IniFormat);
    EXPECT_FALSE(ini.contains("Recent File List/File1"));
}

// Past the file-size limit the save fails like one on a full disk: reported, the old file kept,
// and the program still running (SIGXFSZ would end it otherwise).
TEST_F(MainWindowTest, ASavePastTheFileSizeLimitIsReportedAndKeepsTheOldFile) {
    auto app = StartApp();
    RunFixtureSearch(*app);
    const QString target = m_tree.Write("limited/r.xml", "old contents");
    CMessageRecorder messages;
    Frame(*app)->SetFileChooser([&](QWidget*, bool, const QString&) { return target; });
    // The old limit is kept to be restored after the save, because it holds for the whole process
    // and would also hit later writes by other tests.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights. The results need more than 64 bytes, so the write fails
    // partway.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Frame(*app)->Action("saveAs")->trigger();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_TRUE(messages.texts[0].contains(target)) << messages.texts[0].toStdString();
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "old contents");
    // Hidden files are listed too, so a temporary file left behind by the failed save would be
    // noticed.
    EXPECT_EQ(QDir(m_tree.Path("limited")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"r.xml"});
}

// A results file cut short opens with what it holds, and a message says it is incomplete.
TEST_F(MainWindowTest, AFileCutShortOpensWithAMessage) {
    auto app = StartApp();
    RunFixtureSearch(*app);
    const QString whole = m_tree.Path("whole.xml");
    ASSERT_TRUE(Frame(*app)->DoSave(whole));
    QFile file(whole);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Cuts the text at the first mention of z.c, inside the second top-level file. The part for
    // a.c before it is complete.
    const QString cut = m_tree.Write("cut.xml", text.left(text.indexOf("z.c")).toStdString());

    CMessageRecorder messages;
    // Opening still counts as a success, since there is something to show; the incompleteness is
    // told by the message alone.
    EXPECT_TRUE(Frame(*app)->OpenDocumentFile(cut));
    EXPECT_EQ(messages.texts, QStringList{QString::fromLatin1(kIncompleteResultsFileMessage)});
    EXPECT_EQ(Frame(*app)->windowTitle(), "cut.xml - Tallowmere");
    const std::string src = m_tree.Path("src").toStdString();
    const std::string shown = DumpTree(*View(*app)->Model());
    // rfind with position 0 tests whether the dump starts with this text.
    EXPECT_EQ(shown.rfind(src + "/a.c ", 0), 0u) << shown;  // the first file is all there

    messages.texts.clear();
    // The uncut file opens without a message, so the warning above was due to the cut.
    EXPECT_TRUE(Frame(*app)->OpenDocumentFile(whole));
    EXPECT_TRUE(messages.texts.isEmpty());
}

TEST_F(MainWindowTest, OpenIsRefusedDuringASearchAndAnInvalidFileEmptiesTheResults) {
    auto app = StartApp();
    CTallowmereView* view = View(*app);
    const QString valid = m_tree.Path("valid.xml");
    // Well-formed XML that is nevertheless not a results file, so the refusal comes from the
    // contents and not from the XML parser.
    const QString invalid =
        m_tree.Write("invalid.xml", "<?xml version=\"1.0\"?>\n<ParseResults/>\n");
    RunFixtureSearch(*app);
    ASSERT_TRUE(Frame(*app)->DoSave(valid));
    const std::string full = DumpTree(*view->Model());

    CMessageRecorder messages;
    TypeSearch(*app, WriteManyFiles(3000), "*.c", m_tree.Path("inc"));
    ASSERT_TRUE(WaitFor([&] { return view->IsSearching(); }));
    // The refusal is reported by the message, not by the return value, which is true here.
    EXPECT_TRUE(Frame(*app)->OpenDocumentFile(valid));
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_EQ(messages.texts[0], "You cannot load a file while a search is in progress.");
    // The refused open must leave the search alone. It may have moved on by now, so any of three
    // signs will do: still searching, not yet idle, or rows already there.
    EXPECT_TRUE(view->IsSearching() || Frame(*app)->MessageText() != "Ready" ||
                view->Model()->rowCount() > 0);
    view->OnStartStop();
    ASSERT_TRUE(WaitIdle(*app));
    // The stopped search may have finished a file or not before it stopped.
    const bool unsaved = !app->Document()->m_topLevelNodes.empty();
    EXPECT_EQ(app->Document()->IsModified(), unsaved);
    EXPECT_EQ(Frame(*app)->windowTitle(),
              unsaved ? "valid.xml* - Tallowmere" : "valid.xml - Tallowmere");

    EXPECT_FALSE(Frame(*app)->OpenDocumentFile(invalid));
    ASSERT_EQ(messages.texts.size(), 2);
    EXPECT_EQ(messages.texts[1], "The selected file is not a valid search results file.");
    // The tree, the document and its name are emptied together, so none of them still refers to
    // the results shown before.
    EXPECT_EQ(view->Model()->rowCount(), 0);
    EXPECT_TRUE(app->Document()->m_topLevelNodes.empty());
    EXPECT_EQ(Frame(*app)->windowTitle(), "Untitled - Tallowmere");

    EXPECT_TRUE(Frame(*app)->OpenDocumentFile(valid));
    EXPECT_EQ(DumpTree(*view->Model()), full);

    // A file that cannot be read at all leaves everything as it was.
    EXPECT_FALSE(Frame(*app)->OpenDocumentFile(m_tree.Path("absent.xml")));
    ASSERT_EQ(messages.texts.size(), 3);
    EXPECT_EQ(DumpTree(*view->Model()), full);
    EXPECT_EQ(Frame(*app)->windowTitle(), "valid.xml - Tallowmere");
}

// The emptied document must not keep the old name, or Save would write the empty results over
// the file that was open before.
TEST_F(MainWindowTest, AFailedOpenLeavesAnUntitledDocumentThatSaveDoesNotWriteOver) {
    auto app = StartApp();
    RunFixtureSearch(*app);
    const QString valid = m_tree.Path("valid.xml");
    ASSERT_TRUE(Frame(*app)->DoSave(valid));
    QFile file(valid);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bytes are kept to show at the end that the file was not touched.
    const QByteArray before = file.readAll();
    file.close();
    CMessageRecorder messages;
    EXPECT_FALSE(Frame(*app)->OpenDocumentFile(
        m_tree.Write("invalid.xml", "<?xml version=\"1.0\"?>\n<other/>\n")));
    EXPECT_EQ(Frame(*app)->windowTitle(), "Untitled - Tallowmere");
    EXPECT_TRUE(app->Document()->GetPathName().isEmpty());

    QStringList proposals;
    // Returning an empty name stands for a user who cancels the dialog.
    Frame(*app)->SetFileChooser([&](QWidget*, bool forSaving, const QString& proposed) {
        proposals << (forSaving ? "save:" : "open:") + proposed;
        return QString();
    });
    // A document without a name has no file to write to, so Save has to ask for one.
    Frame(*app)->Action("save")->trigger();
    // Save As starts in the folder used last.
    EXPECT_EQ(proposals.join(",").toStdString(),
              "save:" + m_tree.Path("Untitled.xml").toStdString());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

// The view never showed the settings, so closing it must not store its unloaded widgets.
TEST_F(MainWindowTest, AStartUpFileThatCannotBeOpenedKeepsTheSettings) {
    {
        // The block makes QSettings write its values to disk before the program reads the same
        // file. Both values differ from a freshly stored default form only if they are really
        // kept, so they are read again at the end.
        QSettings ini(m_ini, QSettings::IniFormat);
        ini.setValue("Settings/Preprocess", 1);
        ini.setValue("Settings/ActiveSearchTab", 1);
    }
    // Covers both ways to fail: a file that does not exist and one that exists but holds something
    // else.
    for (const QString& file :
         {m_tree.Path("absent.xml"), m_tree.Write("other.xml", "<other/>\n")}) {
        SCOPED_TRACE(file.toStdString());
        g_settings = CSettings();
        CMessageRecorder messages;
        auto app = StartApp(file, false);
        // Without a frame there is no view whose widgets could be stored, and exactly one message
        // tells the user why.
        EXPECT_EQ(app->MainFrame(), nullptr);
        EXPECT_EQ(messages.texts.size(), 1);
        app->ExitInstance();
        QSettings ini(m_ini, QSettings::IniFormat);
        EXPECT_EQ(ini.value("Settings/Preprocess").toInt(), 1);
        EXPECT_EQ(ini.value("Settings/ActiveSearchTab").toInt(), 1);
    }
}

// A real box, so that its owner and place are what the user sees.
TEST_F(MainWindowTest, MessageBoxesOpenOverTheMainWindow) {
    auto app = StartApp();
    CMainFrame* frame = Frame(*app);
    // Covers x from 100 to 1000 and y from 80 to 780. The other window starts at x = 1200, so a
    // box centred on that one would lie outside the frame.
    frame->setGeometry(100, 80, 900, 700);
    // Another window has the focus, as when the user switched away during a long save.
    QWidget other;
    other.setGeometry(1200, 700, 200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QWidget* parent = nullptr;
    QRect boxRect;
    QString text;
    // Saving blocks until the box is closed, so the box has to be inspected from a timer that
    // fires in its own event loop. Everything is copied out before accept, because the box does
    // not outlive the call that opened it.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(WaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        parent = box->parentWidget();
        boxRect = box->frameGeometry();
        text = box->text();
        box->accept();
    });
    frame->SetFileChooser(
        [&](QWidget*, bool, const QString&) { return m_tree.Path("no/such/dir/out.xml"); });
    frame->Action("saveAs")->trigger();
    EXPECT_TRUE(text.startsWith("The results could not be saved")) << text.toStdString();
    // The parent is the main window even though another one was active at the time.
    EXPECT_EQ(parent, frame);
    EXPECT_TRUE(frame->frameGeometry().contains(boxRect.center()))
        << boxRect.x() << "," << boxRect.y();
}

TEST_F(MainWindowTest, SettingsAreWrittenAtExitAndReadBack) {
    {
        auto app = StartApp();
        Page(*app)->RecurseCheck()->setChecked(true);
        RunFixtureSearch(*app);
        QSignalSpy ended(View(*app), &CTallowmereView::searchEnded);
        // The latest search goes to the top of the histories: inc is stored as Directory0 and src
        // moves to second place.
        TypeSearch(*app, m_tree.Path("inc"), "*.h", m_tree.Path("inc"));
        ASSERT_TRUE(WaitFor([&] { return ended.count() == 1; }));
        // Typed but never searched: not kept.
        QTest::keyClicks(Page(*app)->MaskCombo()->lineEdit(), "*.txt");
        View(*app)->MacrosCheck()->setChecked(false);
        // The program is closed with the Workspace tab in front, so the second run starts on a tab
        // other than the Directory page.
        View(*app)->Sheet()->SetActivePage(1);
        Frame(*app)->setGeometry(40, 50, 700, 600);
        app->ExitInstance();
    }
    QSettings ini(m_ini, QSettings::IniFormat);
    EXPECT_EQ(ini.value("Settings/DirectoryCount").toInt(), 2);
    EXPECT_EQ(ini.value("Settings/Directory0").toString(), m_tree.Path("inc"));
    EXPECT_EQ(ini.value("Settings/Preprocess").toInt(), 0);
    EXPECT_EQ(ini.value("Settings/ActiveSearchTab").toInt(), 1);
    EXPECT_EQ(ini.value("Settings/WindowWidth").toInt(), 700);

    // Clears what the first run left in memory; from here on the values can only come from the
    // settings file.
    g_settings = CSettings();
    auto app = StartApp();
    CDirectorySearchPage* page = Page(*app);
    // The second run begins on the other tab, so the Directory page is brought to the front and
    // the test waits until it has been initialised. Before that its fields hold nothing to
    // compare.
    View(*app)->Sheet()->SetActivePage(0);
    ASSERT_TRUE(WaitFor([&] { return page->IsInitialized(); }));
    EXPECT_EQ(page->LookInCombo()->count(), 2);
    EXPECT_EQ(page->LookInCombo()->currentText(), m_tree.Path("inc"));
    EXPECT_EQ(page->LookInCombo()->itemText(1), m_tree.Path("src"));
    EXPECT_EQ(page->MaskCombo()->count(), 2);
    // "*.txt" was typed after the last search and is not there; the newest mask that was searched
    // is.
    EXPECT_EQ(page->MaskCombo()->currentText(), "*.h");
    EXPECT_EQ(page->IncludesEdit()->text(), m_tree.Path("inc"));
    EXPECT_TRUE(page->RecurseCheck()->isChecked());
    EXPECT_FALSE(View(*app)->MacrosCheck()->isChecked());
    EXPECT_EQ(Frame(*app)->geometry().size(), QSize(700, 600));
}

// "Preprocess exactly as the compiler" refines macro mode: usable only while macros are on,
// kept across runs, and it follows an include whose name a macro gives.
TEST_F(MainWindowTest, TheExactBoxFollowsTheMacrosBoxIsKeptAndFollowsComputedIncludes) {
    // The include names the macro H, so the header is known only to a mode that expands macros in
    // the directive itself.
    m_tree.Write("computed/m.c", "#define H \"x.h\"\n#include H\n");
    m_tree.Write("computed/x.h", "int x;\n");
    const std::string dir = m_tree.Path("computed").toStdString();
    {
        auto app = StartApp();
        CTallowmereView* view = View(*app);
        EXPECT_TRUE(view->MacrosCheck()->isChecked());
        EXPECT_TRUE(view->ExactCheck()->isEnabled());
        EXPECT_FALSE(view->ExactCheck()->isChecked());
        // The first click turns the macros off and disables the exact box, the second turns them
        // on and enables it again.
        QTest::mouseClick(view->MacrosCheck(), Qt::LeftButton);
        EXPECT_FALSE(view->ExactCheck()->isEnabled());
        QTest::mouseClick(view->MacrosCheck(), Qt::LeftButton);
        ASSERT_TRUE(view->ExactCheck()->isEnabled());

        std::string macroTree;
        // Plain macro mode runs first and its tree is kept for the check after the loop. Exact
        // mode runs last and therefore leaves the box checked, which is the state the second start
        // has to find.
        for (bool exact : {false, true}) {
            SCOPED_TRACE(exact ? "exact" : "macros");
            view->ExactCheck()->setChecked(exact);
            QSignalSpy ended(view, &CTallowmereView::searchEnded);
            TypeSearch(*app, m_tree.Path("computed"), "*.c", "");
            ASSERT_TRUE(WaitFor([&] { return ended.count() == 1; }));
            ASSERT_TRUE(WaitIdle(*app));
            const std::string tree = DumpTree(*view->Model());
            if (exact) {
                EXPECT_EQ(tree, dir + "/m.c 0\n  " + dir + "/x.h 0\n");
            } else {
                macroTree = tree;
            }
        }
        // Without exact mode x.h must not appear, which shows that the box makes the difference
        // and not the macros box.
        EXPECT_EQ(macroTree.find("x.h"), std::string::npos) << macroTree;
        app->ExitInstance();
    }
    QSettings ini(m_ini, QSettings::IniFormat);
    EXPECT_EQ(ini.value("Settings/PreprocessExact").toInt(), 1);

    g_settings = CSettings();
    auto app = StartApp();
    // Both are checked because the exact box depends on the macros box, which was on when the
    // program ended.
    EXPECT_TRUE(View(*app)->ExactCheck()->isChecked());
    EXPECT_TRUE(View(*app)->ExactCheck()->isEnabled());
}

TEST_F(MainWindowTest, ActiveSearchTabIsClamped) {
    struct Case {
        int stored;
        int expected;
    };
    // There are two tabs, so the valid indexes are 0 and 1: -3 becomes 0, 7 becomes 1, and 1 is
    // kept.
    for (const Case& c : {Case{-3, 0}, Case{7, 1}, Case{1, 1}}) {
        SCOPED_TRACE(c.stored);
        {
            QSettings ini(m_ini, QSettings::IniFormat);
            ini.setValue("Settings/ActiveSearchTab", c.stored);
        }
        g_settings = CSettings();
        auto app = StartApp();
        EXPECT_EQ(View(*app)->Sheet()->GetActiveIndex(), c.expected);
        // The corrected value also replaces the one in the settings, so the number out of range
        // does not live on there.
        EXPECT_EQ(g_settings.activeSearchTab, c.expected);
    }
}

TEST_F(MainWindowTest, ClosingDuringASearchStopsItThenSavesTheSettings) {
    auto app = StartApp();
    CTallowmereView* view = View(*app);
    TypeSearch(*app, WriteManyFiles(3000), "*.c", m_tree.Path("inc"));
    ASSERT_TRUE(WaitFor([&] { return view->IsSearching(); }));
    // Changed while the search runs, to show that closing in this state still stores what the form
    // holds.
    view->MacrosCheck()->setChecked(false);
    Frame(*app)->close();
    // The search has ended by the time close returns. Results it had found so far are dropped, as
    // the test program answers the question about unsaved results with Discard.
    EXPECT_FALSE(app->Document()->IsRunning());
    app->ExitInstance();
    QSettings ini(m_ini, QSettings::IniFormat);
    EXPECT_EQ(ini.value("Settings/Preprocess").toInt(), 0);
    // A search counts for the history once it has been started, even if it was stopped.
    EXPECT_EQ(ini.value("Settings/DirectoryCount").toInt(), 1);
}

TEST_F(MainWindowTest, FilesOpenWithTheChosenViewerAsOneArgument) {
    auto app = StartApp();
    RunFixtureSearch(*app);
    CTallowmereView* view = View(*app);
    const QString a = m_tree.Path("src/a.c");
    // The nodes belong to this store and not to the document: opening a file needs just the node,
    // not a row in the tree.
    CNodeStore store;
    CIncludeNode& quoted = *store.Add("/dir/we\"ird.h");
    CIncludeNode& plain = *store.Add(a.toStdString());
    struct Case {
        const char* name;
        int assoc;
        const char* command;
        const CIncludeNode* node;
        const char* expected;  // "program|path", or "" for no launch
    };
    const std::string expectedA = a.toStdString();
    const Case cases[] = {
        {"associated program", 1, "", &plain, "|"},
        {"custom viewer", 0, "'/usr/bin/my viewer'", &plain, "/usr/bin/my viewer|"},
        {"custom viewer without a command", 0, "", &plain, ""},
        {"a path with a quote", 1, "", &quoted, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_launches.clear();
        g_settings.viewWithAssocViewer = c.assoc;
        g_settings.customViewerCmd = c.command;
        view->OpenNodeFile(c.node);
        // Collects "program|" for each launch. The associated program has no name, so one launch
        // of it gives "|", and no launch gives an empty text.
        std::string got;
        for (const CLaunch& launch : m_launches) {
            got += launch.program.toStdString() + "|";
            EXPECT_EQ(launch.path.toStdString(), expectedA);
        }
        EXPECT_EQ(got, c.expected);
    }

    // A double click or Enter opens any row, one with includes too, and leaves it as it was.
    g_settings.viewWithAssocViewer = 1;
    m_launches.clear();
    QTreeView* tree = view->Tree();
    tree->expandAll();
    const QModelIndex top = view->Model()->index(0, 0);
    const QModelIndex leaf = view->Model()->index(0, 0, top);
    // A double click reaches a widget after a first click on the same place. The view accepts it
    // only on the row that was pressed before, so the single click cannot be left out.
    auto doubleClick = [&](const QModelIndex& index) {
        const QPoint at = tree->visualRect(index).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    };
    doubleClick(top);
    ASSERT_EQ(m_launches.size(), 1u);
    EXPECT_EQ(m_launches[0].path, a);
    // The usual reaction to a double click on a row with children is to open or close it; here the
    // row has to stay expanded.
    EXPECT_TRUE(tree->isExpanded(top));
    doubleClick(leaf);
    ASSERT_EQ(m_launches.size(), 2u);
    EXPECT_EQ(m_launches[1].path, view->Model()->data(leaf).toString());
    tree->setFocus();
    // The row clicked last is still the current one, so Enter opens the same file again.
    QTest::keyClick(tree, Qt::Key_Return);
    ASSERT_EQ(m_launches.size(), 3u);
    EXPECT_EQ(m_launches[2].path, view->Model()->data(leaf).toString());
    EXPECT_FALSE(view->IsSearching());

    // "&Open..." follows the selection.
    m_launches.clear();
    EXPECT_TRUE(view->OpenAction()->isEnabled());
    view->Tree()->setCurrentIndex(top);
    view->OpenAction()->trigger();
    ASSERT_EQ(m_launches.size(), 1u);
    EXPECT_EQ(m_launches[0].path, a);
}

// An include that was not found has no file: its name as written ("+!cmd" with vim, "-c")
// would reach the viewer as an option, so nothing is launched and a message says why. So it is
// with a name that is not a full path, as a shared results file may mark found.
TEST_F(MainWindowTest, OnlyAFoundFileWithAFullPathIsLaunched) {
    auto app = StartApp();
    RunFixtureSearch(*app);
    CTallowmereView* view = View(*app);
    struct Case {
        const char* name;
        const char* path;
        bool notFound;
        const char* message;
    };
    const Case cases[] = {
        {"an option for vim", "+!touch ~/owned", true,
         "+!touch ~/owned was not found, so there is no file to open."},
        {"an option for most programs", "-c", true,
         "-c was not found, so there is no file to open."},
        {"a plain name", "missing.h", true,
         "missing.h was not found, so there is no file to open."},
        {"a relative name marked found", "+!touch ~/owned", false,
         "+!touch ~/owned is not a full path, so it is not opened."},
        {"an empty name marked found", "", false, " is not a full path, so it is not opened."},
    };
    // Each name is tried with the associated program and with the custom viewer, so the refusal
    // does not depend on the way of opening.
    for (int assoc : {1, 0}) {
        g_settings.viewWithAssocViewer = assoc;
        g_settings.customViewerCmd = "vim";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (assoc ? ", associated program" : ", custom viewer"));
            CMessageRecorder messages;
            m_launches.clear();
            CNodeStore store;
            CIncludeNode& node = *store.Add(c.path);
            // Separates the two reasons for refusing: true means there is no file, false means the
            // name claims to be a file but is not a full path.
            node.notFound = c.notFound;
            view->OpenNodeFile(&node);
            EXPECT_TRUE(m_launches.empty());
            // Exactly one message per attempt, and nothing launched: a refusal is neither silent
            // nor reported twice.
            ASSERT_EQ(messages.texts.size(), 1);
            EXPECT_EQ(messages.texts[0].toStdString(), c.message);
        }
    }

    // The unfound row of the real tree, opened with a double click.
    CMessageRecorder messages;
    m_launches.clear();
    QTreeView* tree = view->Tree();
    tree->expandAll();
    const QModelIndex top = view->Model()->index(0, 0);
    // Looks the row up by its label instead of a fixed position, and the check after the loop
    // stops the test if it is not there.
    QModelIndex unfound;
    for (int row = 0; row < view->Model()->rowCount(top); ++row) {
        if (view->Model()->data(view->Model()->index(row, 0, top)).toString() == "missing.h") {
            unfound = view->Model()->index(row, 0, top);
        }
    }
    ASSERT_TRUE(unfound.isValid());
    const QPoint at = tree->visualRect(unfound).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(m_launches.empty());
    EXPECT_EQ(messages.texts, QStringList{"missing.h was not found, so there is no file to open."});
}

// A file name that is not UTF-8 reaches the viewer with its bytes: as the argument itself, and
// percent-encoded byte for byte in the URL for the associated program. The custom command's
// words are split, %f and %l placed (the line is 1: the results keep no include lines).
TEST_F(MainWindowTest, PathsReachTheViewerByteForByte) {
    auto app = StartApp();
    CTallowmereView* view = View(*app);
    const std::string dir = QFile::encodeName(m_tree.Path(QString())).toStdString();
    // The byte 0xff cannot occur in UTF-8, so a trip through a text type that assumes UTF-8 would
    // change it. The blank ends the hexadecimal escape and also has to be encoded in the URL.
    const std::string path = dir + "/bad\xff name.h";
    { std::ofstream(path) << "int x;\n"; }
    CNodeStore store;
    CIncludeNode& node = *store.Add(path);
    // Encodes the folder the way the URL is expected to, with the slashes left as they are.
    const std::string encodedDir =
        QByteArray::fromStdString(dir).toPercentEncoding("/").toStdString();

    g_settings.viewWithAssocViewer = 1;
    view->OpenNodeFile(&node);
    ASSERT_EQ(m_launches.size(), 1u);
    // 0xff becomes %FF and the blank becomes %20, one escape for each original byte.
    EXPECT_EQ(m_launches[0].url.toStdString(), "file://" + encodedDir + "/bad%FF%20name.h");

    struct Case {
        const char* command;
        std::vector<std::string> argv;
    };
    // A command without %f gets the path as an extra last argument, as with less. With %f the path
    // takes its place, also in the middle of a word as in --file=%f, and nothing is added at the
    // end.
    const Case cases[] = {
        {"less", {"less", path}},
        {"emacsclient -n +%l %f", {"emacsclient", "-n", "+1", path}},
        {"'/opt/my viewer' --file=%f -R", {"/opt/my viewer", "--file=" + path, "-R"}},
    };
    g_settings.viewWithAssocViewer = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        m_launches.clear();
        g_settings.customViewerCmd = c.command;
        view->OpenNodeFile(&node);
        ASSERT_EQ(m_launches.size(), 1u);
        EXPECT_EQ(m_launches[0].argv, c.argv);
    }
    m_launches.clear();
    // A quote that is never closed leaves the words of the command undefined, so nothing is
    // launched.
    g_settings.customViewerCmd = "v 'unclosed";
    view->OpenNodeFile(&node);
    EXPECT_TRUE(m_launches.empty());
}

// %l is the line of the #include that named the row's file in its parent; a top-level file and
// a file from a loaded results file, whose lines are not kept, open at line 1.
TEST_F(MainWindowTest, TheViewerCommandGetsTheLineOfTheInclude) {
    // a.c names b.h on line 1, c.h on line 2 and b.h again on line 4 (through c.h on its line 1).
    m_tree.Write("src/a.c", "#include \"b.h\"\n#include \"c.h\"\nint a;\n#include \"b.h\"\n");
    auto app = StartApp();
    RunFixtureSearch(*app);
    CTallowmereView* view = View(*app);
    CResultsTreeModel* model = view->Model();
    g_settings.viewWithAssocViewer = 0;
    g_settings.customViewerCmd = "view +%l %f";
    const std::string inc = m_tree.Path("inc").toStdString();
    const QModelIndex a = model->index(0, 0);
    ASSERT_EQ(model->data(a).toString(), m_tree.Path("src/a.c"));
    struct Case {
        const char* name;
        QModelIndex row;
        std::string line;
        std::string path;
    };
    // The same header b.h is expected with +1, +4 and +1 again, depending on the row it is opened
    // from: the line belongs to the include, not to the file.
    const Case cases[] = {
        {"a top-level file", a, "+1", m_tree.Path("src/a.c").toStdString()},
        {"the first include", model->index(0, 0, a), "+1", inc + "/b.h"},
        {"the second include", model->index(1, 0, a), "+2", inc + "/c.h"},
        {"a file named twice, at its second place", model->index(2, 0, a), "+4", inc + "/b.h"},
        {"one level down", model->index(0, 0, model->index(1, 0, a)), "+1", inc + "/b.h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.row.isValid());
        m_launches.clear();
        // Goes through the selected row and the menu action, because the row is what tells the
        // places of b.h apart.
        view->Tree()->setCurrentIndex(c.row);
        view->OpenAction()->trigger();
        ASSERT_EQ(m_launches.size(), 1u);
        EXPECT_EQ(m_launches[0].argv, (std::vector<std::string>{"view", c.line, c.path}));
    }

    const QString saved = m_tree.Path("saved.xml");
    ASSERT_TRUE(Frame(*app)->DoSave(saved));
    ASSERT_TRUE(Frame(*app)->OpenDocumentFile(saved));
    m_launches.clear();
    // The index is taken again after loading, since the old ones belonged to the tree that was
    // replaced. c.h was at +2 before and is at +1 now.
    view->Tree()->setCurrentIndex(model->index(1, 0, model->index(0, 0)));
    view->OpenAction()->trigger();
    ASSERT_EQ(m_launches.size(), 1u);
    EXPECT_EQ(m_launches[0].argv, (std::vector<std::string>{"view", "+1", inc + "/c.h"}));
}

TEST_F(MainWindowTest, RecentFilesKeepTheTenLatestMostRecentFirst) {
    auto app = StartApp();
    RunFixtureSearch(*app);
    QStringList saved;
    // Each new name goes to the front, so the list runs from r11 down to r0 and is in the order
    // the menu should have. Twelve saves are two more than the menu keeps.
    for (int i = 0; i < 12; ++i) {
        saved.prepend(m_tree.Path(QStringLiteral("r%1.xml").arg(i)));
        ASSERT_TRUE(Frame(*app)->DoSave(saved.first()));
    }
    // Index 3 is r8. After the move the order is r8, r11, r10, r9, r7 and so on, which makes r2
    // the tenth entry.
    ASSERT_TRUE(Frame(*app)->DoSave(saved[3]));  // saving again moves it to the front
    saved.move(3, 0);
    QStringList entries;
    // The entries have no fixed names, so they are recognised by their prompt; unused places are
    // hidden.
    for (QAction* item : Frame(*app)->menuBar()->actions()[0]->menu()->actions()) {
        if (item->isVisible() && item->statusTip() == "Open this document") {
            entries << item->text();
        }
    }
    ASSERT_EQ(entries.size(), 10);
    EXPECT_EQ(entries[0], "&1 " + saved[0]);
    // The tenth entry is shown as 10 with the 0 as its access key, because the 1 is already taken
    // by the first.
    EXPECT_EQ(entries[9], "1&0 " + saved[9]);
    app->ExitInstance();
    QSettings ini(m_ini, QSettings::IniFormat);
    EXPECT_EQ(ini.value("Recent File List/File1").toString(), saved[0]);
    EXPECT_EQ(ini.value("Recent File List/File10").toString(), saved[9]);
    // The stored list is limited to ten as well, not just the menu.
    EXPECT_FALSE(ini.contains("Recent File List/File11"));
}

TEST_F(MainWindowTest, AMaximizedWindowOpensMaximizedAndAboutRuns) {
    {
        // Written before the start so that the program finds it, as if the last run had ended
        // maximized.
        QSettings ini(m_ini, QSettings::IniFormat);
        ini.setValue("Settings/WindowMaximized", 1);
    }
    auto app = StartApp();
    EXPECT_TRUE(Frame(*app)->isMaximized());
    int abouts = 0;
    // The replacement counts the calls; the real box would be modal and block the test.
    Frame(*app)->SetAboutRunner([&] { ++abouts; });
    Frame(*app)->Action("about")->trigger();
    EXPECT_EQ(abouts, 1);
    app->ExitInstance();
    QSettings ini(m_ini, QSettings::IniFormat);
    EXPECT_EQ(ini.value("Settings/WindowMaximized").toInt(), 1);
}

TEST_F(MainWindowTest, EveryCommandHasItsTextKeyAndPrompts) {
    auto app = StartApp();
    CMainFrame* frame = Frame(*app);
    struct Case {
        QAction* action;
        const char* text;
        const char* key;
        const char* prompt;
        const char* tip;  // null: not a toolbar command
    };
    // The key shown in a text and the real shortcut are separate. "save" displays Ctrl+S but has
    // no shortcut of its own, because that key belongs to "saveAsKey": the same key on two enabled
    // actions would be ambiguous and trigger neither.
    const Case cases[] = {
        {frame->Action("open"), "&Open...\tCtrl+O", "Ctrl+O",
         "Open an existing search results file", "Open"},
        {frame->Action("save"), "&Save\tCtrl+S", "", "Save the results of the search as XML",
         "Save Results"},
        {frame->Action("saveAs"), "Save &As...", "", "Save the results of the search as XML",
         "Save Results As"},
        {frame->Action("saveAsKey"), "Save &As...", "Ctrl+S", "", nullptr},
        {frame->Action("exit"), "E&xit", "Ctrl+Q",
         "Quit the application; prompts to save documents", "Exit"},
        {frame->Action("toolbar"), "&Toolbar", "", "Show or hide the toolbar", "Toggle ToolBar"},
        {frame->Action("statusBar"), "&Status Bar", "", "Show or hide the status bar",
         "Toggle StatusBar"},
        {frame->Action("unfoundFiles"), "&Unfound Files", "", "View only files that were not found",
         nullptr},
        {frame->Action("fileNamesOnly"), "&File Names Only", "", "", nullptr},
        {frame->Action("find"), "&Find\tCtrl+F", "Ctrl+F", "Find the specified text", nullptr},
        {frame->Action("findNext"), "Find &Next\tF3", "F3",
         "Find the next occurence of the specified text", nullptr},
        {frame->Action("configureSourceViewer"), "&Configure Source Viewer...", "",
         "Configure which program will be launched to view source", nullptr},
        {frame->Action("searchThreads"), "Search &Threads...", "",
         "Choose how many threads a search uses", nullptr},
        {frame->Action("about"), "&About Tallowmere...", "F1",
         "Display program information, version number and copyright", "About"},
        {View(*app)->OpenAction(), "&Open...", "", "Open this file with the associated editor",
         nullptr},
        {frame->Action("findPrevious"), "Find &Previous\tShift+F3", "Shift+F3",
         "Find the previous occurrence of the specified text", nullptr},
        {frame->Action("startSearch"), "&Start Search\tF5", "F5", "Search with the settings above",
         nullptr},
        {frame->Action("stopSearch"), "S&top Search\tEsc", "Esc", "Stop the running search",
         nullptr},
        {View(*app)->CopyPathAction(), "&Copy Path", "Ctrl+C",
         "Copy the full path of the selected files", nullptr},
        {View(*app)->OpenFolderAction(), "Open Containing &Folder", "",
         "Show the folder of this file in the file manager", nullptr},
        {View(*app)->ExpandAllAction(), "&Expand All", "",
         "Expand the selected row and everything below it", nullptr},
        {View(*app)->CollapseAllAction(), "Co&llapse All", "",
         "Collapse the selected row and everything below it", nullptr},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.action, nullptr) << c.text;
        SCOPED_TRACE(c.action->objectName().toStdString() + " " + c.text);
        EXPECT_EQ(c.action->text(), c.text);
        EXPECT_EQ(c.action->shortcut().toString(), c.key);
        EXPECT_EQ(c.action->statusTip(), c.prompt);
        // Commands without a toolbar text are not compared, as Qt derives a tooltip from the
        // action's text for them.
        if (c.tip != nullptr) {
            EXPECT_EQ(c.action->toolTip(), c.tip);
        }
    }
}

TEST(MainFrameTest, RecentFileEntriesAreNumberedAndShowAmpersands) {
    struct Case {
        int index;
        const char* path;
        const char* text;
    };
    // An ampersand in a path is doubled, since a single one would mark an access key and vanish
    // from the display. The index counts from 0 and the number shown from 1.
    const Case cases[] = {
        {0, "/r/a.xml", "&1 /r/a.xml"},
        {8, "/r/a.xml", "&9 /r/a.xml"},
        {9, "/r/a.xml", "1&0 /r/a.xml"},
        {1, "/r/Tom & Jerry.xml", "&2 /r/Tom && Jerry.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RecentFileMenuText(c.index, c.path), c.text);
    }
}

TEST_F(MainWindowTest, TheToolbarCheckFollowsTheToolbar) {
    auto app = StartApp();
    CMainFrame* frame = Frame(*app);
    QToolBar* toolBar = frame->findChild<QToolBar*>("toolBar");
    ASSERT_NE(toolBar, nullptr);
    // The menu's own action and the toolbar's view action both change the toolbar, so the check
    // mark has to follow whichever of them was used.
    QAction* check = frame->Action("toolbar");
    check->trigger();
    EXPECT_TRUE(toolBar->isHidden());
    EXPECT_FALSE(check->isChecked());
    // The window's own toolbar menu uses the toolbar's view action.
    toolBar->toggleViewAction()->trigger();
    EXPECT_FALSE(toolBar->isHidden());
    EXPECT_TRUE(check->isChecked());
    toolBar->toggleViewAction()->trigger();
    EXPECT_FALSE(check->isChecked());
}

TEST_F(MainWindowTest, EnterElsewhereOnTheFormStartsAndStops) {
    auto app = StartApp();
    CTallowmereView* view = View(*app);
    CDirectorySearchPage* page = Page(*app);
    // The fields are filled directly, without Enter, so no search starts until a key is pressed
    // elsewhere on the form.
    page->LookInCombo()->setEditText(WriteManyFiles(3000));
    page->MaskCombo()->setEditText("*.c");
    page->IncludesEdit()->setText(m_tree.Path("inc"));
    QSignalSpy ended(view, &CTallowmereView::searchEnded);

    view->MacrosCheck()->setFocus();
    QTest::keyClick(view->MacrosCheck(), Qt::Key_Return);
    // Enter on the check box starts the search and must not toggle the box as a side effect.
    EXPECT_TRUE(view->MacrosCheck()->isChecked());
    ASSERT_TRUE(WaitFor([&] { return view->IsSearching(); }));
    // Return on the focused button must stop the search once; a key handled by both the button and
    // the form would stop it and start it again.
    QTest::keyClick(view->StartStopButton(), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return ended.count() == 1; }));
    EXPECT_EQ(view->StartStopButton()->text(), "&Start");

    // Enter in the tree or the filter box is not a start.
    QTest::keyClick(view->Tree(), Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(view->FilterEdit(), Qt::Key_Return);
    QTest::qWait(50);
    // The short wait gives a search started by mistake the time to show up.
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(view->IsSearching());
    QTest::keyClick(view->MacrosCheck(), Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(WaitFor([&] { return ended.count() == 2; }));
    // This search is left alone and reaches every file, so the earlier stop has not left anything
    // behind that cuts the next one short.
    EXPECT_EQ(view->Model()->rowCount(), 3000);
}

TEST_F(MainWindowTest, ARightClickSelectsTheRowAndTheMenuActsOnIt) {
    auto app = StartApp();
    RunFixtureSearch(*app);
    CTallowmereView* view = View(*app);
    QTreeView* tree = view->Tree();
    const QModelIndex first = view->Model()->index(0, 0);
    const QModelIndex second = view->Model()->index(1, 0);
    // Start on the other row, so that the right click has to move the selection.
    tree->setCurrentIndex(first);
    QList<QAction*> shown;
    QList<bool> separators;  // the menu's own separators are gone once it closes
    // Through the window, as a real click comes, so that the context menu opens.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
        QWidget* popup = QApplication::activePopupWidget();
        shown = popup->actions();
        for (QAction* action : shown) {
            separators << action->isSeparator();
        }
        popup->close();
    });
    // The click goes to the window, so the row's position in the viewport is converted to window
    // coordinates.
    const QPoint at = tree->viewport()->mapTo(Frame(*app), tree->visualRect(second).center());
    QTest::mouseClick(Frame(*app)->windowHandle(), Qt::RightButton, {}, at);
    ASSERT_EQ(shown.size(), 6);
    EXPECT_EQ(shown[0], view->OpenAction());
    EXPECT_EQ(shown[1], view->CopyPathAction());
    EXPECT_EQ(shown[2], view->OpenFolderAction());
    // The fourth entry is the separator between the commands for one file and those for a branch.
    EXPECT_EQ(separators, QList<bool>({false, false, false, true, false, false}));
    EXPECT_EQ(shown[4], view->ExpandAllAction());
    EXPECT_EQ(shown[5], view->CollapseAllAction());
    EXPECT_EQ(tree->currentIndex(), second);
    // The selection moved to the clicked row; the row selected before is not part of it any more.
    EXPECT_EQ(tree->selectionModel()->selectedRows().size(), 1);
    m_launches.clear();
    view->OpenAction()->trigger();
    ASSERT_EQ(m_launches.size(), 1u);
    EXPECT_EQ(m_launches[0].path, view->Model()->data(second).toString());

    // From the keyboard: near the tree's corner while it has the focus, else nothing.
    QPoint menuAt;
    auto keyboardMenu = [&] {
        // A value that no menu position takes here, so it means that no menu opened.
        menuAt = QPoint(-1, -1);
        QTimer::singleShot(0, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                menuAt = popup->pos();
                popup->close();
            }
        });
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        QApplication::sendEvent(tree, &key);
        // When no menu opens, the timer has not run yet; it has to run now, or it would fire
        // during a later step.
        QCoreApplication::processEvents();
    };
    // The popup had taken over the input, so the window is made active again before the focus is
    // set.
    Frame(*app)->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame(*app)));
    tree->setFocus();
    keyboardMenu();
    EXPECT_EQ(menuAt, tree->mapToGlobal(QPoint(5, 5)));
    Page(*app)->MaskCombo()->lineEdit()->setFocus();
    keyboardMenu();
    EXPECT_EQ(menuAt, QPoint(-1, -1));
}

// The header's own fitting stops after about a thousand rows; labels further down must still
// show whole, the tree scrolls sideways, and a click on the end of a long label selects it.
TEST(ViewTest, LongLabelsFarDownTheTreeAreNotCut) {
    CTallowmereDoc doc;
    CTallowmereView view(&doc);
    // Two long labels with wide letters, one at the top level and one for a child. The child's
    // name ends in a letter that takes two bytes in UTF-8, so its width must be measured as text
    // and not as bytes.
    const std::string longTop = "/far/down/" + std::string(240, 'w') + ".c";
    const std::string longChild = "/deeper/" + std::string(200, 'm') + "\xc3\xa9.h";
    auto add = [&](const std::string& path) { return doc.Job().allNodes.Add(path); };
    for (int i = 0; i < 3000; ++i) {
        // Row 2500 gets the long name, far below the rows that the header would measure by itself;
        // the others stay short and would give a narrow column.
        doc.m_topLevelNodes.push_back(add(i == 2500 ? longTop : Concat("r", i, ".c")));
    }
    doc.Job().allNodes.AddChild(doc.m_topLevelNodes[2700], add(longChild));
    // The document is filled before this call, so the view shows all of it from the start.
    view.OnInitialUpdate();
    view.resize(500, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    QTreeView* tree = view.Tree();
    CResultsTreeModel* model = view.Model();
    tree->expand(model->index(2700, 0));
    const QModelIndex top = model->index(2500, 0);
    const QModelIndex child = model->index(0, 0, model->index(2700, 0));
    for (const QModelIndex& index : {top, child}) {
        SCOPED_TRACE(index.parent().isValid() ? "child" : "top");
        // A row starts one indentation in at the top level and two for a child, and the column has
        // to hold that space as well as the label.
        const int depth = index.parent().isValid() ? 2 : 1;
        EXPECT_GE(tree->header()->sectionSize(0),
                  tree->sizeHintForIndex(index).width() + depth * tree->indentation());
    }
    // The column is wider than the 500 pixels of the view, so there must be something to scroll.
    EXPECT_GT(tree->horizontalScrollBar()->maximum(), 0);

    tree->scrollTo(top);
    tree->horizontalScrollBar()->setValue(tree->horizontalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const QRect rect = tree->visualRect(top);
    // A point 10 pixels before the right edge of the column. With the bar at its end this point is
    // inside the viewport, which the next check makes sure of.
    const QPoint nearTheEnd(
        tree->header()->sectionViewportPosition(0) + tree->header()->sectionSize(0) - 10,
        rect.center().y());
    ASSERT_GT(nearTheEnd.x(), 0);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, nearTheEnd);
    EXPECT_EQ(tree->currentIndex(), top);
}

TEST_F(MainWindowTest, UnreadableEntriesAreCountedAndListedOnRequest) {
    // The include names a folder: the entry exists but cannot be read as a file. The text file
    // written below serves to create that folder.
    m_tree.Write("odd/a.c", "#include \"sub\"\n#include \"b.h\"\n");
    m_tree.Write("odd/sub/x.txt", "");
    auto app = StartApp();
    CMainFrame* frame = Frame(*app);
    CTallowmereView* view = View(*app);
    EXPECT_TRUE(frame->UnreadablePane()->isHidden());
    EXPECT_FALSE(frame->Action("unreadableEntries")->isEnabled());
    QSignalSpy ended(view, &CTallowmereView::searchEnded);
    TypeSearch(*app, m_tree.Path("odd"), "*.c", m_tree.Path("inc"));
    ASSERT_TRUE(WaitFor([&] { return ended.count() == 1; }));

    EXPECT_FALSE(frame->UnreadablePane()->isHidden());
    // The angle brackets belong to the link around the text, and a single entry is named in the
    // singular.
    EXPECT_TRUE(frame->UnreadablePane()->text().contains(">1 entry could not be read<"))
        << frame->UnreadablePane()->text().toStdString();
    EXPECT_TRUE(frame->Action("unreadableEntries")->isEnabled());
    std::vector<std::string> listed;
    // Replaces the dialog, which would be modal, and keeps what it would have listed.
    view->SetUnreadableRunner([&](const std::vector<CUnreadableEntry>& entries) {
        for (const CUnreadableEntry& entry : entries) {
            listed.push_back(entry.path + ": " + entry.reason);
        }
    });
    // Clicking the status text lists them, as the menu item does.
    emit frame->UnreadablePane()->linkActivated("unreadable");
    frame->Action("unreadableEntries")->trigger();
    const std::string entry = m_tree.Path("odd/sub").toStdString() + ": Is a directory";
    // The entry is there twice: once from the link and once from the menu.
    EXPECT_EQ(listed, std::vector<std::string>({entry, entry}));
    // The dialog itself shows path and reason.
    CUnreadableDialog dialog(view->Unreadable());
    ASSERT_EQ(dialog.List()->topLevelItemCount(), 1);
    EXPECT_EQ(dialog.List()->topLevelItem(0)->text(0), m_tree.Path("odd/sub"));
    EXPECT_EQ(dialog.List()->topLevelItem(0)->text(1), "Is a directory");

    // An opened file says nothing about what a search could not read.
    const QString saved = m_tree.Path("odd.xml");
    ASSERT_TRUE(frame->DoSave(saved));
    ASSERT_TRUE(frame->OpenDocumentFile(saved));
    // The pane and the list are both cleared on opening, so they do not go on describing a search
    // whose results are gone.
    EXPECT_TRUE(frame->UnreadablePane()->isHidden());
    EXPECT_TRUE(view->Unreadable().empty());
}

TEST_F(MainWindowTest, CopyPathCopiesTheFullPathsOfTheSelectedRowsInEitherLabelMode) {
    auto app = StartApp();
    RunFixtureSearch(*app);
    CMainFrame* frame = Frame(*app);
    CTallowmereView* view = View(*app);
    QTreeView* tree = view->Tree();
    // With short labels the copied text cannot simply be the label, so the full path has to come
    // from the file itself.
    frame->Action("fileNamesOnly")->trigger();
    tree->expandAll();
    const QModelIndex a = view->Model()->index(0, 0);
    const QModelIndex missing = view->Model()->index(2, 0, a);
    ASSERT_EQ(view->Model()->data(missing).toString(), "missing.h");
    // Select without Clear adds to the selection, which leaves both rows selected.
    tree->selectionModel()->select(a, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    tree->selectionModel()->select(missing,
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    tree->setFocus();
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(tree, Qt::Key_C, Qt::ControlModifier);
    // One path per line from top to bottom. The include that was not found has no path and gives
    // its name as written.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), m_tree.Path("src/a.c") + "\nmissing.h");
    // The search form's fields keep their own Ctrl+C.
    QLineEdit* mask = Page(*app)->MaskCombo()->lineEdit();
    mask->setFocus();
    mask->selectAll();
    QTest::keyClick(mask, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "*.c");
    // The tooltip names the full path and the figures whatever the label shows.
    const QModelIndex b = view->Model()->index(0, 0, a);
    // b.h holds one line and its line end and is counted as 2 lines. It is included by a.c, c.h
    // and z.c, which makes 3.
    EXPECT_EQ(view->Model()->data(b, Qt::ToolTipRole).toString().toStdString(),
              m_tree.Path("inc/b.h").toStdString() +
                  "\nLines: 2, includes: 0\nTotal lines: 2, included by: 3");
}

TEST_F(MainWindowTest, OpenContainingFolderOpensTheFolderOfAFoundFileOnly) {
    auto app = StartApp();
    RunFixtureSearch(*app);
    CTallowmereView* view = View(*app);
    const QModelIndex a = view->Model()->index(0, 0);
    m_launches.clear();
    // The first child of a.c is b.h, which was found in inc.
    view->Tree()->setCurrentIndex(view->Model()->index(0, 0, a));
    view->OpenFolderAction()->trigger();
    ASSERT_EQ(m_launches.size(), 1u);
    // An empty program stands for the file manager or whatever is associated with folders.
    // Equality looks at program and path, so the recorded URL plays no part.
    EXPECT_EQ(m_launches[0], (CLaunch{QString(), m_tree.Path("inc")}));
    view->Tree()->setCurrentIndex(view->Model()->index(2, 0, a));
    view->OpenFolderAction()->trigger();
    // The count is unchanged for the missing header, and the reason appears in the status bar
    // instead of a box.
    EXPECT_EQ(m_launches.size(), 1u);
    EXPECT_EQ(Frame(*app)->MessageText(), "missing.h was not found, so it has no folder.");
}

TEST_F(MainWindowTest, TogglingAFilterKeepsTheExpandedAndSelectedRowsThatStayShown) {
    auto app = StartApp();
    RunFixtureSearch(*app);
    CMainFrame* frame = Frame(*app);
    CTallowmereView* view = View(*app);
    QTreeView* tree = view->Tree();
    CResultsTreeModel* model = view->Model();
    tree->expand(model->index(0, 0));
    tree->expand(model->index(1, 0, model->index(0, 0)));  // a.c > c.h
    // The current row is the b.h inside c.h, two levels down, so its ancestors have to be expanded
    // again for it to stay in view.
    tree->setCurrentIndex(model->index(0, 0, model->index(1, 0, model->index(0, 0))));

    frame->Action("fileNamesOnly")->trigger();
    // The toggle rebuilt the rows, so the indexes are fetched again instead of reusing the old
    // ones.
    const QModelIndex a = model->index(0, 0);
    const QModelIndex c = model->index(1, 0, a);
    EXPECT_TRUE(tree->isExpanded(a));
    EXPECT_TRUE(tree->isExpanded(c));
    // z.c was closed before and must not be opened by the restoring.
    EXPECT_FALSE(tree->isExpanded(model->index(1, 0)));
    EXPECT_EQ(tree->currentIndex(), model->index(0, 0, c));
    EXPECT_TRUE(tree->selectionModel()->isRowSelected(0, c));

    // c.h's b.h is not shown with unfound files only; a.c stays expanded.
    tree->setCurrentIndex(model->index(2, 0, a));
    // missing.h is now the current row, as it is one that the filter keeps.
    frame->Action("unfoundFiles")->trigger();
    EXPECT_TRUE(tree->isExpanded(model->index(0, 0)));
    EXPECT_EQ(model->data(tree->currentIndex()).toString(), "missing.h");
    frame->Action("unfoundFiles")->trigger();
    EXPECT_TRUE(tree->isExpanded(model->index(0, 0)));
}

TEST_F(MainWindowTest, TheFilterBoxShowsMatchingRowsWithTheirAncestorsAsTheUserTypes) {
    auto app = StartApp();
    RunFixtureSearch(*app);
    CTallowmereView* view = View(*app);
    QAbstractItemModelTester tester(view->Model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    const std::string src = m_tree.Path("src").toStdString();
    const std::string inc = m_tree.Path("inc").toStdString();
    // The typed text is in capitals and still has to match c.h, so the filter ignores letter case.
    QTest::keyClicks(view->FilterEdit(), "C.H");
    // The filter is applied a moment after the last key, so the test waits for the shorter tree.
    ASSERT_TRUE(WaitFor([&] { return view->Model()->rowCount() == 1; }));
    // a.c stays as the ancestor of the match. The b.h below c.h does not match and is left out,
    // and so is z.c with its header.
    EXPECT_EQ(DumpTree(*view->Model()), src + "/a.c 1\n  " + inc + "/c.h 0\n");
    EXPECT_TRUE(view->Tree()->isExpanded(view->Model()->index(0, 0)));
    // Enter applies at once and starts nothing.
    view->FilterEdit()->clear();
    QTest::keyClicks(view->FilterEdit(), "missing");
    QTest::keyClick(view->FilterEdit(), Qt::Key_Return);
    // Compared without waiting, since Enter is meant to apply the filter immediately.
    EXPECT_EQ(DumpTree(*view->Model()), src + "/a.c 1\n  missing.h 2\n");
    EXPECT_FALSE(view->IsSearching());
    view->FilterEdit()->clear();
    ASSERT_TRUE(WaitFor([&] { return view->Model()->rowCount() == 2; }));
    // The full tree has a.c with four rows below it and z.c with one: 5 + 2 = 7.
    EXPECT_EQ(view->Model()->TotalRows(), 7u);
}

TEST_F(MainWindowTest, HeaderClicksSortTheTopLevelByAnyColumn) {
    m_tree.Write("src/big.c", "#include \"c.h\"\n#include \"d.h\"\n");
    // Makes d.h by far the longest header, which puts big.c first by total lines although it comes
    // second by name.
    m_tree.Write("inc/d.h", "1\n2\n3\n4\n5\n6\n7\n8\n9\n");
    auto app = StartApp();
    RunFixtureSearch(*app);
    CTallowmereView* view = View(*app);
    QHeaderView* header = view->Tree()->header();
    EXPECT_FALSE(header->isHidden());
    EXPECT_EQ(view->Model()->headerData(3, Qt::Horizontal).toString(), "Total lines");
    auto tops = [&] {
        QStringList names;
        for (int row = 0; row < view->Model()->rowCount(); ++row) {
            names << QFileInfo(view->Model()->data(view->Model()->index(row, 0)).toString())
                         .fileName();
        }
        return names.join(" ").toStdString();
    };
    EXPECT_EQ(tops(), "a.c big.c z.c");
    // Clicks the middle of a column's title. The check makes sure that this point is visible, as a
    // click outside the header would sort nothing.
    auto clickHeader = [&](int section) {
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
        ASSERT_LT(at.x(), header->viewport()->width()) << section;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    };
    // The first click on a column of numbers sorts from the largest down and the second turns it
    // round, while names begin in rising order.
    clickHeader(CResultsTreeModel::kColumnTotalLines);
    EXPECT_EQ(header->sortIndicatorSection(), CResultsTreeModel::kColumnTotalLines);
    EXPECT_EQ(tops(), "big.c a.c z.c");  // 12 + its own, 2 + 1, 1 + 1
    clickHeader(CResultsTreeModel::kColumnTotalLines);
    EXPECT_EQ(tops(), "z.c a.c big.c");
    clickHeader(CResultsTreeModel::kColumnName);
    EXPECT_EQ(tops(), "a.c big.c z.c");
    EXPECT_EQ(header->sortIndicatorSection(), CResultsTreeModel::kColumnName);
    // A toggle keeps the order.
    clickHeader(CResultsTreeModel::kColumnName);
    Frame(*app)->Action("fileNamesOnly")->trigger();
    // Names were put in falling order by the second click on their column, and the rebuilt tree
    // still has that order.
    EXPECT_EQ(tops(), "z.c big.c a.c");
}

TEST_F(MainWindowTest, ExpandAllAndCollapseAllActOnTheSelectedBranch) {
    auto app = StartApp();
    RunFixtureSearch(*app);
    CTallowmereView* view = View(*app);
    QTreeView* tree = view->Tree();
    const QModelIndex a = view->Model()->index(0, 0);
    const QModelIndex c = view->Model()->index(1, 0, a);
    tree->setCurrentIndex(a);
    // Acts on the selected row and everything below it; z.c beside it must stay as it is.
    view->ExpandAllAction()->trigger();
    EXPECT_TRUE(tree->isExpanded(a));
    EXPECT_TRUE(tree->isExpanded(c));
    EXPECT_FALSE(tree->isExpanded(view->Model()->index(1, 0)));
    view->CollapseAllAction()->trigger();
    EXPECT_FALSE(tree->isExpanded(a));
    // Opening a.c by hand shows the state of its children: had only a.c itself been closed, c.h
    // would still be open.
    tree->expand(a);
    EXPECT_FALSE(tree->isExpanded(c));  // collapsed below too
}

TEST_F(MainWindowTest, ASplitterSharesTheHeightBetweenTheFormAndTheTree) {
    auto app = StartApp();
    CTallowmereView* view = View(*app);
    QSplitter* splitter = view->Splitter();
    // The upper part holds the search form and the lower part the filter box with the tree.
    ASSERT_EQ(splitter->count(), 2);
    EXPECT_TRUE(splitter->widget(0)->isAncestorOf(view->Sheet()));
    EXPECT_TRUE(splitter->widget(1)->isAncestorOf(view->Tree()));
    EXPECT_TRUE(splitter->widget(1)->isAncestorOf(view->FilterEdit()));
    const int treeHeight = view->Tree()->height();
    QList<int> sizes = splitter->sizes();
    // Moves 60 pixels from the lower part to the upper one; the sum stays the same, so the tree
    // has to give them up.
    splitter->setSizes({sizes[0] + 60, sizes[1] - 60});
    EXPECT_LT(view->Tree()->height(), treeHeight);
}

TEST_F(MainWindowTest, TheStatusBarSumsUpASearchAndAnOpenAndTheCountersShowTheFile) {
    auto app = StartApp();
    CMainFrame* frame = Frame(*app);
    CTallowmereView* view = View(*app);
    EXPECT_EQ(frame->SummaryPane()->text(), "");
    RunFixtureSearch(*app);
    // a.c, z.c, b.h, c.h found; missing.h not.
    EXPECT_EQ(frame->SummaryPane()->text(),
              "4 files, 1 include not found, " + view->TimeLabel()->text());
    // The summary counted b.h once although the tree has three rows for it.
    const QString saved = m_tree.Path("sum.xml");
    ASSERT_TRUE(frame->DoSave(saved));
    // The results and the counters are cleared first, so the figures after opening cannot be left
    // over from the search.
    view->ClearResults();
    view->ShowProgress(0, std::chrono::seconds(0));
    ASSERT_TRUE(frame->OpenDocumentFile(saved));
    // A file takes no search time, so the summary shows zero.
    EXPECT_EQ(frame->SummaryPane()->text(), "4 files, 1 include not found, 00:00:00");
    EXPECT_EQ(view->CountLabel()->text(), "4");
    // 1 takes the singular and 0 the plural; 61 seconds become one minute and one second.
    EXPECT_EQ(CTallowmereView::SummaryText(1, 0, std::chrono::seconds(61)),
              "1 file, 0 includes not found, 00:01:01");
}

TEST_F(MainWindowTest, UnsavedResultsAreMarkedAndClosingOrOpeningAsksToSaveThem) {
    auto app = StartApp();
    CMainFrame* frame = Frame(*app);
    RunFixtureSearch(*app);
    EXPECT_EQ(frame->windowTitle(), "Untitled* - Tallowmere");
    const QString saved = m_tree.Path("kept.xml");
    QStringList questions;
    // The handler reads this variable when it is asked, so the test changes the answer between
    // steps without installing another handler.
    CSaveChoice answer = CSaveChoice::kCancel;
    // The handler refers to locals of this test, so the previous one is put back at the end,
    // before they go.
    SaveQuestionHandler previous = SetSaveQuestionHandler([&](const QString& text) {
        questions << text;
        return answer;
    });
    QStringList chosen;
    frame->SetFileChooser([&](QWidget*, bool forSaving, const QString&) {
        chosen << (forSaving ? "save" : "open");
        return forSaving ? saved : QString();
    });

    // Cancel keeps everything, the window too.
    frame->Action("open")->trigger();
    // The question comes before the file dialog: after Cancel the chooser has not been called.
    EXPECT_EQ(questions.size(), 1);
    EXPECT_TRUE(chosen.isEmpty());
    frame->close();
    // Refusing to close leaves the window on screen, with the results still in it.
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(questions[0], "The results have not been saved. Save them first?");

    // Save saves, then the open goes on.
    answer = CSaveChoice::kSave;
    frame->Action("open")->trigger();
    // One command asks for two names, first where to save and then what to open. The second is
    // answered with nothing, which cancels the opening.
    EXPECT_EQ(chosen.join(",").toStdString(), "save,open");
    EXPECT_TRUE(QFileInfo::exists(saved));
    EXPECT_EQ(frame->windowTitle(), "kept.xml - Tallowmere");
    // Nothing unsaved: no question.
    frame->Action("open")->trigger();
    // The number stays at 3, as the results are saved now.
    EXPECT_EQ(questions.size(), 3);

    RunFixtureSearch(*app);
    // A new search makes the document unsaved again while it keeps the name of its file.
    EXPECT_EQ(frame->windowTitle(), "kept.xml* - Tallowmere");
    answer = CSaveChoice::kDiscard;
    frame->close();
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(questions.size(), 4);
    SetSaveQuestionHandler(previous);
}

TEST_F(MainWindowTest, FileDialogsStartInTheFolderUsedLast) {
    const QString first = m_tree.Path("one/first.xml");
    // Written just to create the folders, since saving does not make them.
    m_tree.Write("one/.keep", "");
    m_tree.Write("two/.keep", "");
    {
        auto app = StartApp();
        RunFixtureSearch(*app);
        // The first run ends with a file in the folder "one", which the second run has to
        // remember.
        ASSERT_TRUE(Frame(*app)->DoSave(first));
        app->ExitInstance();
    }
    auto app = StartApp();
    CMainFrame* frame = Frame(*app);
    QStringList proposals;
    // Empty at first, so the first two dialogs are cancelled.
    QString answer;
    frame->SetFileChooser([&](QWidget*, bool forSaving, const QString& proposed) {
        proposals << (forSaving ? "save:" : "open:") + proposed;
        return answer;
    });
    // The recent file list remembers where the last session ended.
    frame->Action("open")->trigger();
    RunFixtureSearch(*app);
    frame->Action("saveAs")->trigger();
    answer = m_tree.Path("two/second.xml");
    frame->Action("saveAs")->trigger();
    answer.clear();
    frame->Action("open")->trigger();
    // The second Save As still proposes "one", because the cancelled dialog before it changed
    // nothing. Its answer in "two" moves the folder, and the last dialog starts there.
    EXPECT_EQ(proposals.join("\n"),
              "open:" + m_tree.Path("one") + "\nsave:" + m_tree.Path("one/Untitled.xml") +
                  "\nsave:" + m_tree.Path("one/Untitled.xml") + "\nopen:" + m_tree.Path("two"));
}

TEST_F(MainWindowTest, KeysStartAndStopASearchQuitAndShowTheAboutBox) {
    auto app = StartApp();
    CMainFrame* frame = Frame(*app);
    CTallowmereView* view = View(*app);
    CDirectorySearchPage* page = Page(*app);
    page->LookInCombo()->setEditText(WriteManyFiles(3000));
    page->MaskCombo()->setEditText("*.c");
    page->IncludesEdit()->setText(m_tree.Path("inc"));
    QSignalSpy ended(view, &CTallowmereView::searchEnded);
    view->Tree()->setFocus();
    QTest::keyClick(view->Tree(), Qt::Key_F5);
    ASSERT_TRUE(WaitFor([&] { return view->IsSearching(); }));
    QTest::keyClick(view->Tree(), Qt::Key_F5);  // a second F5 does not stop it
    // The search may have ended by itself in the meantime; what must not happen is that F5 stopped
    // it and another one began.
    EXPECT_TRUE(view->IsSearching() || ended.count() == 1);
    QTest::keyClick(page->MaskCombo()->lineEdit(), Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return ended.count() == 1; }));
    // Escape reached the search although the caret was in a field of the page.
    EXPECT_LT(view->Model()->rowCount(), 3000);
    QTest::keyClick(view->Tree(), Qt::Key_Escape);  // idle: nothing happens
    EXPECT_FALSE(view->IsSearching());

    int abouts = 0;
    frame->SetAboutRunner([&] { ++abouts; });
    QTest::keyClick(view->Tree(), Qt::Key_F1);
    EXPECT_EQ(abouts, 1);
    // The stopped search leaves unsaved results, and the test program answers the question about
    // them with Discard, so the window closes at once.
    QTest::keyClick(view->Tree(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(frame->isVisible());
}

// Writes a results file big enough that reading it takes a noticeable moment.
static void WriteLargeResultsFile(const QString& path, int roots, int perRoot) {
    CNodeStore nodes;
    std::vector<CIncludeNode*> tops;
    for (int r = 0; r < roots; ++r) {
        CIncludeNode* root = nodes.Add("/large/src/file" + std::to_string(r) + ".c");
        for (int k = 0; k < perRoot; ++k) {
            nodes.AddChild(root, nodes.Add("/large/include/r" + std::to_string(r) + "/header" +
                                           std::to_string(k) + ".h"));
        }
        tops.push_back(root);
    }
    ASSERT_TRUE(SaveResultsFile(path.toStdString(), tops));
}

TEST_F(MainWindowTest, ALargeFileOpensBehindAProgressDialogThatCanCancelIt) {
    const QString large = m_tree.Path("large.xml");
    // 400 files with 1000 headers each make 400,400 rows, enough for the progress dialog to
    // appear.
    WriteLargeResultsFile(large, 400, 1000);
    auto app = StartApp();
    CMainFrame* frame = Frame(*app);
    CTallowmereView* view = View(*app);
    RunFixtureSearch(*app);
    const std::string before = DumpTree(*view->Model());
    ASSERT_EQ(view->Model()->rowCount(), 2);
    // Without a delay the dialog shows at once, so the test does not depend on how long the
    // reading takes.
    frame->SetLoadProgressDelay(0);

    // The window keeps handling events while the file is read: this timer fires meanwhile
    // and presses Cancel as soon as the dialog shows.
    bool sawProgress = false;
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* progress = frame->findChild<QProgressDialog*>("loadProgress");
        // The flag limits the click to one, as the timer goes on firing until it is stopped.
        if (progress == nullptr || !progress->isVisible() || sawProgress) {
            return;
        }
        sawProgress = true;
        // The dialog's one button is its Cancel button.
        QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
    });
    watcher.start();
    EXPECT_FALSE(frame->OpenDocumentFile(large));
    watcher.stop();
    EXPECT_TRUE(sawProgress);
    // The row count is checked first and ends the test if it is wrong; otherwise a failure would
    // dump and compare the whole large tree.
    ASSERT_EQ(view->Model()->rowCount(), 2);
    EXPECT_EQ(DumpTree(*view->Model()), before);
    // The star shows that the earlier results still count as unsaved: a cancelled opening leaves
    // the document untouched.
    EXPECT_EQ(frame->windowTitle(), "Untitled* - Tallowmere");

    CMessageRecorder messages;
    // The same file is now read to its end, so the cancelled attempt does not stand in the way of
    // a second one.
    ASSERT_TRUE(frame->OpenDocumentFile(large));
    EXPECT_TRUE(messages.texts.isEmpty());
    EXPECT_EQ(view->Model()->rowCount(), 400);
    EXPECT_EQ(frame->windowTitle(), "large.xml - Tallowmere");
    EXPECT_EQ(frame->findChild<QProgressDialog*>("loadProgress"), nullptr);
}

TEST(ViewTest, SpansShowHoursWithinTheDay) {
    struct Case {
        long long seconds;
        const char* expected;
    };
    // 25 hours are 90,000 seconds; less a day of 86,400 that leaves 3,600, shown as 01:00:00. The
    // last second of the day, 86,399, is still shown in full, and a negative span counts as zero.
    for (const Case& c : {Case{0, "00:00:00"}, Case{61, "00:01:01"}, Case{3600 * 25, "01:00:00"},
                          Case{86399, "23:59:59"}, Case{-5, "00:00:00"}}) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(CTallowmereView::FormatSpan(std::chrono::seconds(c.seconds)), c.expected);
    }
}

}  // namespace
