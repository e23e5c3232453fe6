// The Include Graph dock in the running program: it follows the results and the tree's current
// row, moves the tree when a pane's file is activated, and exports every format.
#include "ui/graph_dock.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include "results/app/main_frame.h"
#include "results/app/qt_settings_store.h"
#include "results/app/tallowmere_app.h"
#include "results/app/tallowmere_doc.h"
#include "results/graph_formats.h"
#include "results/results_file.h"
#include "results/settings.h"
#include "scan/include_graph.h"
#include "scan/include_node.h"
#include "scan/result_text_testutil.h"
#include "ui/directory_search_page.h"
#include "ui/graph_panes.h"
#include "ui/gui_testutil.h"
#include "ui/results_tree_model.h"
#include "ui/search_type_property_sheet.h"
#include "ui/tallowmere_view.h"

namespace {

class GraphDockTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings are global, so what an earlier test left in them would otherwise reach this
        // one.
        g_settings = CSettings();
        m_tree.Write("src/a.c", "#include \"b.h\"\n#include \"c.h\"\n#include <missing.h>\n");
        m_tree.Write("src/z.c", "#include \"b.h\"\nint z;\n");
        m_tree.Write("inc/b.h", "int b;\n");
        m_tree.Write("inc/c.h", "#include \"b.h\"\n");
        // The settings file lies in the temporary folder, so each test starts with a new one.
        m_app = std::make_unique<CTallowmereApp>(
            std::make_unique<CQtSettingsStore>(m_tree.Path("settings.ini")));
        ASSERT_TRUE(m_app->InitInstance(QString()));
        frame = m_app->MainFrame();
        view = frame->View();
        dock = frame->GraphDock();
        ASSERT_NE(dock, nullptr);
    }

    void RunSearch() {
        // The spy has to exist before Return starts the search, or a quick end could be missed and
        // the wait would time out.
        QSignalSpy ended(view, &CTallowmereView::searchEnded);
        CDirectorySearchPage* page = view->Sheet()->GetDirectoryPage();
        QTest::keyClicks(page->LookInCombo()->lineEdit(), m_tree.Path("src"));
        QTest::keyClicks(page->MaskCombo()->lineEdit(), "*.c");
        QTest::keyClicks(page->IncludesEdit(), m_tree.Path("inc"));
        QTest::keyClick(page->LookInCombo()->lineEdit(), Qt::Key_Return);
        ASSERT_TRUE(WaitFor([&] { return ended.count() == 1; }));
    }

    // The text with "S/" and "I/" at the start of a word standing for the source and include
    // folders.
    std::string Paths(const std::string& text) const {
        const std::string source = m_tree.Path("src/").toStdString();
        const std::string include = m_tree.Path("inc/").toStdString();
        std::string out;
        for (size_t at = 0; at < text.size(); ++at) {
            // The character before is looked at in the input, not in the output, so only a whole
            // first path part is replaced: "S/a.c -> I/b.h" has both replaced, while an "S/" in
            // the middle of a path stays.
            const bool wordStart = at == 0 || text[at - 1] == ' ' || text[at - 1] == '\n';
            if (wordStart && text.compare(at, 2, "S/") == 0) {
                out += source;
                // Both folder names were asked for with their slash, so the slash of the short
                // form is stepped over as well.
                ++at;
            } else if (wordStart && text.compare(at, 2, "I/") == 0) {
                out += include;
                ++at;
            } else {
                out += text[at];
            }
        }
        return out;
    }

    std::string CurrentPath() const {
        const CIncludeNode* node = view->Model()->NodeAt(view->Tree()->currentIndex());
        return node ? node->path : std::string();
    }

    // Members are destroyed in reverse order, so the program ends before its temporary folder
    // goes. The plain pointers below lead into the program and are good only while m_app lives.
    CTempTree m_tree;
    std::unique_ptr<CTallowmereApp> m_app;
    CMainFrame* frame = nullptr;
    CTallowmereView* view = nullptr;
    CGraphDock* dock = nullptr;
};

// Takes the dock from hidden to shown, then drives it from both ends: first the tree's row changes
// the panes, then a pane's item changes the tree's row.
TEST_F(GraphDockTest, ShowsTheResultOnceOpenedAndFollowsTheTree) {
    RunSearch();
    CGraphPanes* panes = dock->Panes();
    EXPECT_FALSE(dock->isVisible());
    EXPECT_EQ(panes->Graph(), nullptr);  // nothing is computed for a hidden dock

    dock->toggleViewAction()->trigger();
    ASSERT_TRUE(WaitFor([&] { return dock->isVisible(); }));
    // a.c names missing.h on its third line, and no other file names it, so there is one problem
    // with one place below it.
    EXPECT_EQ(Rows(panes->ProblemsTree()), Paths("missing.h\n  S/a.c, line 3\n"));

    ASSERT_TRUE(dock->SelectPath(QString::fromStdString(Paths("I/b.h"))));
    EXPECT_EQ(CurrentPath(), Paths("I/b.h"));
    // The includers are in path order, which puts inc/ before src/. The row of c.h has an includer
    // of its own, a.c, but it is not listed because the row has not been expanded.
    EXPECT_EQ(Rows(panes->IncludedByTree()), Paths("I/b.h\n  I/c.h\n  S/a.c\n  S/z.c\n"));
    // a.c also reaches b.h through c.h, but only the direct chain is expected for it: one chain
    // for each top-level file.
    EXPECT_EQ(Rows(panes->WhyTree()),
              Paths("S/a.c -> I/b.h\n  S/a.c\n  I/b.h\nS/z.c -> I/b.h\n  S/z.c\n  I/b.h\n"));

    // Enter on where missing.h is named makes that file's row current in the tree.
    QTreeWidget* problems = panes->ProblemsTree();
    panes->setCurrentWidget(problems);
    problems->setFocus();
    problems->expandAll();
    problems->setCurrentItem(problems->topLevelItem(0)->child(0));
    QTest::keyClick(problems, Qt::Key_Return);
    EXPECT_EQ(CurrentPath(), Paths("S/a.c"));
    // A top-level file is its own reason: the chain has one step, so the file appears as the row
    // and again as its only child.
    EXPECT_EQ(Rows(panes->WhyTree()), Paths("S/a.c\n  S/a.c\n"));
    // No row has this path, so the search runs out and the current row stays where it is.
    EXPECT_FALSE(dock->SelectPath("/nowhere.h"));
}

TEST_F(GraphDockTest, ExportWritesTheChosenFormat) {
    RunSearch();
    const std::vector<CIncludeNode*>& roots = view->Document()->m_topLevelNodes;
    const QStringList filters = CGraphDock::ExportFilters();
    // The order must follow ExportFilters, since the loop below uses one index for both lists; the
    // size check keeps that index in range.
    const std::vector<std::string> expected = {
        FormatResults(roots), FormatJson(CIncludeGraph(roots)), FormatDot(CIncludeGraph(roots)),
        FormatMake(roots), FormatTree(roots)};
    ASSERT_EQ(filters.size(), static_cast<qsizetype>(expected.size()));
    for (qsizetype i = 0; i < filters.size(); ++i) {
        SCOPED_TRACE(filters[i].toStdString());
        // The name has no extension, which shows that the filter alone picks the format.
        const QString path = m_tree.Path(QStringLiteral("export%1").arg(i));
        // The chooser refers to this round's path and i, so it may only run during the trigger
        // just below; the next round replaces it.
        dock->SetExportChooser([&](QWidget*, QString& filter) {
            filter = filters[i];
            return path;
        });
        dock->ExportAction()->trigger();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().toStdString(), expected[static_cast<size_t>(i)]);
    }
    // Entry 4 is the indented tree. This checks its content too, because the loop only shows that
    // the file equals what the formatter returns.
    EXPECT_NE(expected[4].find("missing.h (not found)"), std::string::npos);

    CMessageRecorder messages;
    // The parent folders do not exist, so opening the file for writing fails and the export has to
    // report it.
    const QString unwritable = m_tree.Path("no/such/folder/out.json");
    dock->SetExportChooser([&](QWidget*, QString& filter) {
        filter = filters[1];
        return unwritable;
    });
    dock->ExportAction()->trigger();
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_EQ(messages.texts[0], "The results could not be exported to " + unwritable + ".");
}

TEST_F(GraphDockTest, CompareWithMarksTheRowsAndListsTheChanges) {
    RunSearch();
    // Before: missing.h was found in a folder below inc/, a.c also had old.h, z.c nothing.
    CResultText before(
        Paths("S/a.c > I/b.h I/c.h I/sub/missing.h I/old.h\nI/c.h > I/b.h\n"
              "roots S/a.c S/z.c\n"));
    const QString old = m_tree.Path("old.xml");
    ASSERT_TRUE(SaveResultsFile(old.toStdString(), before.Roots()));

    // The dock is still hidden and stale here, so this also checks that the comparison survives
    // the filling that comes with showing it.
    ASSERT_TRUE(dock->CompareWith(old));
    EXPECT_TRUE(dock->isVisible());
    // The edges a.c to b.h, a.c to c.h and c.h to b.h are in both results and drop out. What is
    // left is two edges gained, two lost and one name that used to be found.
    EXPECT_EQ(Rows(dock->Panes()->ChangesTree()),
              Paths("! missing.h\n+ S/a.c -> missing.h\n+ S/z.c -> I/b.h\n- S/a.c -> I/old.h\n"
                    "- S/a.c -> I/sub/missing.h\n"));
    CResultsTreeModel* model = view->Model();
    using Mark = CResultsTreeModel::Mark;
    const QModelIndex a = model->index(0, 0);
    const QModelIndex z = model->index(1, 0);
    ASSERT_EQ(model->NodeAt(a)->path, Paths("S/a.c"));
    // A removed include has no row of its own, so the loss is marked on the includer.
    EXPECT_EQ(model->MarkAt(a), Mark::kLostIncludes);
    EXPECT_EQ(model->MarkAt(model->index(0, 0, a)), Mark::kNone);  // b.h, as before
    // The edge from a.c to missing.h is both added and newly not found; the row shows the latter.
    EXPECT_EQ(model->MarkAt(model->index(2, 0, a)), Mark::kNewlyUnfound);
    // z.c gained an include but lost none, so the mark is on the new child and not on z.c.
    EXPECT_EQ(model->MarkAt(z), Mark::kNone);
    EXPECT_EQ(model->MarkAt(model->index(0, 0, z)), Mark::kAdded);
    EXPECT_TRUE(model->data(model->index(0, 0, z), Qt::BackgroundRole).isValid());
    EXPECT_FALSE(model->data(model->index(0, 0, a), Qt::BackgroundRole).isValid());
    EXPECT_NE(model->data(a, Qt::ToolTipRole)
                  .toString()
                  .toStdString()
                  .find(Paths("No longer includes: I/old.h, I/sub/missing.h")),
              std::string::npos);

    // Activating a change moves the tree to the includer.
    QTreeWidget* changes = dock->Panes()->ChangesTree();
    changes->setFocus();
    // Item 2, counted from 0, is "+ S/z.c -> I/b.h", whose target is the file before the arrow.
    changes->setCurrentItem(changes->topLevelItem(2));
    QTest::keyClick(changes, Qt::Key_Return);
    EXPECT_EQ(CurrentPath(), Paths("S/z.c"));

    // A file that is not a results file changes nothing; a new result drops the marks.
    CMessageRecorder messages;
    // The source file can be read but is no results file, so the call returns before it touches
    // the marks, as the kAdded check below confirms.
    EXPECT_FALSE(dock->CompareWith(m_tree.Path("src/a.c")));
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_EQ(messages.texts[0], "The selected file is not a valid search results file.");
    EXPECT_EQ(model->MarkAt(model->index(0, 0, z)), Mark::kAdded);
    view->OnUpdate();
    // The index of z.c is asked for anew, because a QModelIndex must not be kept across a change
    // of the model.
    EXPECT_EQ(model->MarkAt(model->index(0, 0, model->index(1, 0))), Mark::kNone);
    EXPECT_EQ(Rows(dock->Panes()->ChangesTree()), "");
}

}  // namespace
