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
#include "ui/directory_search_page.h"
#include "ui/graph_panes.h"
#include "ui/gui_testutil.h"
#include "ui/results_tree_model.h"
#include "ui/search_type_property_sheet.h"
#include "ui/tallowmere_view.h"

namespace {

std::string Rows(const QTreeWidgetItem* item, int depth) {
    std::string text =
        std::string(static_cast<size_t>(depth) * 2, ' ') + item->text(0).toStdString() + "\n";
    for (int i = 0; i < item->childCount(); ++i) {
        text += Rows(item->child(i), depth + 1);
    }
    return text;
}

std::string Rows(const QTreeWidget* tree) {
    std::string text;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        text += Rows(tree->topLevelItem(i), 0);
    }
    return text;
}

class GraphDockTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_settings = CSettings();
        m_tree.Write("src/a.c", "#include \"b.h\"\n#include \"c.h\"\n#include <missing.h>\n");
        m_tree.Write("src/z.c", "#include \"b.h\"\nint z;\n");
        m_tree.Write("inc/b.h", "int b;\n");
        m_tree.Write("inc/c.h", "#include \"b.h\"\n");
        m_app = std::make_unique<CTallowmereApp>(
            std::make_unique<CQtSettingsStore>(m_tree.Path("settings.ini")));
        ASSERT_TRUE(m_app->InitInstance(QString()));
        frame = m_app->MainFrame();
        view = frame->View();
        dock = frame->GraphDock();
        ASSERT_NE(dock, nullptr);
    }

    void RunSearch() {
        QSignalSpy ended(view, &CTallowmereView::searchEnded);
        CDirectorySearchPage* page = view->Sheet()->GetDirectoryPage();
        QTest::keyClicks(page->LookInCombo()->lineEdit(), m_tree.Path("src"));
        QTest::keyClicks(page->MaskCombo()->lineEdit(), "*.c");
        QTest::keyClicks(page->IncludesEdit(), m_tree.Path("inc"));
        QTest::keyClick(page->LookInCombo()->lineEdit(), Qt::Key_Return);
        ASSERT_TRUE(WaitFor([&] { return ended.count() == 1; }));
    }

    // The text with "S/" and "I/" standing for the source and include folders.
    std::string Paths(std::string text) const {
        for (const auto& [mark, folder] : {std::pair{"S/", "src/"}, std::pair{"I/", "inc/"}}) {
            const std::string full = m_tree.Path(folder).toStdString();
            for (size_t at = text.find(mark); at != std::string::npos;
                 at = text.find(mark, at + full.size())) {
                text.replace(at, 2, full);
            }
        }
        return text;
    }

    std::string CurrentPath() const {
        const CIncludeNode* node = view->Model()->NodeAt(view->Tree()->currentIndex());
        return node ? node->path : std::string();
    }

    CTempTree m_tree;
    std::unique_ptr<CTallowmereApp> m_app;
    CMainFrame* frame = nullptr;
    CTallowmereView* view = nullptr;
    CGraphDock* dock = nullptr;
};

TEST_F(GraphDockTest, ShowsTheResultOnceOpenedAndFollowsTheTree) {
    RunSearch();
    CGraphPanes* panes = dock->Panes();
    EXPECT_FALSE(dock->isVisible());
    EXPECT_EQ(panes->Graph(), nullptr);  // nothing is computed for a hidden dock

    dock->toggleViewAction()->trigger();
    ASSERT_TRUE(WaitFor([&] { return dock->isVisible(); }));
    EXPECT_EQ(Rows(panes->ProblemsTree()), Paths("missing.h\n  S/a.c, line 3\n"));

    ASSERT_TRUE(dock->SelectPath(QString::fromStdString(Paths("I/b.h"))));
    EXPECT_EQ(CurrentPath(), Paths("I/b.h"));
    EXPECT_EQ(Rows(panes->IncludedByTree()), Paths("I/b.h\n  I/c.h\n  S/a.c\n  S/z.c\n"));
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
    EXPECT_EQ(Rows(panes->WhyTree()), Paths("S/a.c\n  S/a.c\n"));
    EXPECT_FALSE(dock->SelectPath("/nowhere.h"));
}

TEST_F(GraphDockTest, ExportWritesTheChosenFormat) {
    RunSearch();
    const std::vector<CIncludeNode*>& roots = view->Document()->m_topLevelNodes;
    const QStringList filters = CGraphDock::ExportFilters();
    const std::vector<std::string> expected = {
        FormatResults(roots), FormatJson(CIncludeGraph(roots)), FormatDot(CIncludeGraph(roots)),
        FormatMake(roots), FormatTree(roots)};
    ASSERT_EQ(filters.size(), static_cast<qsizetype>(expected.size()));
    for (qsizetype i = 0; i < filters.size(); ++i) {
        SCOPED_TRACE(filters[i].toStdString());
        const QString path = m_tree.Path(QStringLiteral("export%1").arg(i));
        dock->SetExportChooser([&](QWidget*, QString& filter) {
            filter = filters[i];
            return path;
        });
        dock->ExportAction()->trigger();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().toStdString(), expected[static_cast<size_t>(i)]);
    }
    EXPECT_NE(expected[4].find("missing.h (not found)"), std::string::npos);

    CMessageRecorder messages;
    const QString unwritable = m_tree.Path("no/such/folder/out.json");
    dock->SetExportChooser([&](QWidget*, QString& filter) {
        filter = filters[1];
        return unwritable;
    });
    dock->ExportAction()->trigger();
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_EQ(messages.texts[0], "The results could not be exported to " + unwritable + ".");
}

}  // namespace
