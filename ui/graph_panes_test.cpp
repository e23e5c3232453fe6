/*
 * Loads a small fixed result into the panes and compares what each pane shows as text, then drives
 * the rows and the picture with real key presses and clicks. The fixture gives the panes the whole
 * result once; ShowPath then picks the file that the per-file panes answer for, while the
 * problems, cycles and heaviest headers need no file. Expected figures follow from the line counts
 * in kResult. The picture test skips itself when Graphviz is not built in.
 */
#include "ui/graph_panes.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTest>
#include <QTreeWidget>

#include "scan/result_text_testutil.h"
#include "ui/graph_picture.h"
#include "ui/gui_testutil.h"

namespace {

// main.cpp and other.cpp share b.h, which includes a.h and the cycle x.h <-> y.h; y.h names a
// header that was not found, which a file in the result could be.
const char kResult[] =
    "main.cpp:40 > a.h@1 b.h@2 gone.h?@3\n"
    "other.cpp:10 > b.h@1\n"
    "b.h:5 > a.h@1 x.h@2\n"
    "a.h:7\n"
    "x.h:1 > y.h@1\n"
    "y.h:2 > x.h@1 sys/z.h?@2\n"
    "lib/sys/z.h:3\n"
    "roots main.cpp other.cpp root:lib/sys/z.h\n";

// The result is declared before the panes, so its nodes exist when the constructor hands them over
// and are still there while the panes are destroyed.
class GraphPanesTest : public ::testing::Test {
protected:
    GraphPanesTest() : result(kResult) {
        panes.resize(600, 400);
        panes.show();
        panes.SetResult(result.Roots());
    }
    CResultText result;
    CGraphPanes panes;
};

TEST_F(GraphPanesTest, IncludedByExpandsUpwardToTheTopLevelFiles) {
    panes.ShowPath("a.h");
    QTreeWidget* tree = panes.IncludedByTree();
    // Rows lists children whether expanded or not, so b.h without rows below it means its own
    // includers have not been filled in yet.
    EXPECT_EQ(Rows(tree), "a.h\n  b.h\n  main.cpp\n");
    // Opening b.h with the keyboard adds its own includers.
    tree->setFocus();
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    QTest::keyClick(tree, Qt::Key_Right);
    EXPECT_EQ(Rows(tree), "a.h\n  b.h\n    main.cpp\n    other.cpp\n  main.cpp\n");
    // Nothing includes main.cpp, so its row must not offer an arrow that would open to nothing.
    EXPECT_EQ(tree->topLevelItem(0)->child(1)->childIndicatorPolicy(),
              QTreeWidgetItem::DontShowIndicator);
}

TEST_F(GraphPanesTest, WhyIncludedAndCostFollowTheShownFile) {
    panes.ShowPath("y.h");
    EXPECT_EQ(Rows(panes.WhyTree()),
              "main.cpp -> b.h -> x.h -> y.h\n  main.cpp\n  b.h\n  x.h\n  y.h\n"
              "other.cpp -> b.h -> x.h -> y.h\n  other.cpp\n  b.h\n  x.h\n  y.h\n");
    // y.h has 2 lines and x.h has 1, giving 3: the cycle back to y.h does not count it a second
    // time.
    EXPECT_EQ(panes.CostLabel()->text().toStdString(),
              "y.h\nTotal lines: 3    Top-level files reaching it: 2    Included by: 1 files");
    panes.ShowPath("nowhere.h");
    EXPECT_EQ(Rows(panes.WhyTree()), "");
    EXPECT_EQ(panes.CostLabel()->text(), QString());
}

TEST_F(GraphPanesTest, HeaviestHeadersRankTotalLinesTimesTopLevelFiles) {
    // main.cpp 55 x 1, b.h 15 x 2, other.cpp 25 x 1, a.h 7 x 2.
    QTreeWidget* tree = panes.HeaviestTree();
    // b.h totals 5 + 7 + 1 + 2 = 15 lines through a.h, x.h and y.h. main.cpp adds its own 40 to
    // that and gets 55, because the a.h it also includes directly is counted once.
    ASSERT_GE(tree->topLevelItemCount(), 4);
    std::string top;
    for (int i = 0; i < 4; ++i) {
        const QTreeWidgetItem* item = tree->topLevelItem(i);
        top += item->text(0).toStdString() + " " + item->text(1).toStdString() + " " +
               item->text(2).toStdString() + " " + item->text(3).toStdString() + "\n";
    }
    EXPECT_EQ(top, "main.cpp 55 1 55\nb.h 15 2 30\nother.cpp 25 1 25\na.h 7 2 14\n");
}

TEST_F(GraphPanesTest, ProblemsAndCyclesListTheWholeResult) {
    // SetResult got no extra candidates, so the hint for sys/z.h comes from lib/sys/z.h being in
    // the result itself.
    EXPECT_EQ(Rows(panes.ProblemsTree()),
              "sys/z.h\n  y.h, line 2\n"
              "  Found as lib/sys/z.h: the include directory lib would resolve it\n"
              "gone.h\n  main.cpp, line 3\n");
    // The heading returns to x.h to close the cycle, while the rows below name each file once.
    EXPECT_EQ(Rows(panes.CyclesTree()), "x.h -> y.h -> x.h\n  x.h\n  y.h\n");
}

TEST_F(GraphPanesTest, ActivatingARowReportsItsFile) {
    QSignalSpy activated(&panes, &CGraphPanes::fileActivated);
    panes.setCurrentWidget(panes.ProblemsTree());
    QTreeWidget* tree = panes.ProblemsTree();
    tree->setFocus();
    tree->expandAll();
    // The hint row must report the file that was found, not the missing name in the row above it.
    tree->setCurrentItem(tree->topLevelItem(0)->child(1));  // the hint
    QTest::keyClick(tree, Qt::Key_Return);
    tree->setCurrentItem(tree->topLevelItem(1)->child(0));  // where gone.h is named
    QTest::keyClick(tree, Qt::Key_Return);
    ASSERT_EQ(activated.count(), 2);
    EXPECT_EQ(activated[0][0].toString(), "lib/sys/z.h");
    EXPECT_EQ(activated[1][0].toString(), "main.cpp");

    // Without top-level nodes the panes are empty, and a path that was known before now finds
    // nothing.
    panes.SetResult({});
    EXPECT_EQ(Rows(panes.ProblemsTree()), "");
    panes.ShowPath("a.h");
    EXPECT_EQ(Rows(panes.IncludedByTree()), "");
}

TEST_F(GraphPanesTest, ThePictureDrawsTheNeighbourhoodAndItsBoxesCanBeClicked) {
    if (!CGraphPicture::CanDraw()) {
        GTEST_SKIP() << "built without Graphviz";
    }
    panes.ShowPath("b.h");
    CGraphPicture* picture = panes.Picture();
    EXPECT_TRUE(picture->Svg().isEmpty());  // drawn only once its tab is shown
    panes.setCurrentWidget(panes.PictureArea());
    ASSERT_FALSE(picture->Svg().isEmpty());
    const std::string svg = picture->Svg().toStdString();
    for (const char* path : {"main.cpp", "other.cpp", "a.h", "x.h", "y.h"}) {
        EXPECT_NE(svg.find(std::string(">") + path + "<"), std::string::npos) << path;
    }
    // The steps are b.h to x.h, x.h to y.h and y.h to z.h, one more than the picture goes.
    EXPECT_EQ(svg.find(">z.h<"), std::string::npos);  // three steps away

    // A click in the middle of a box reports its file; one beside every box reports nothing.
    QSvgRenderer* renderer = picture->renderer();
    const QRectF box = renderer->viewBoxF();
    QSignalSpy activated(&panes, &CGraphPanes::fileActivated);
    for (const char* path : {"other.cpp", "x.h"}) {
        SCOPED_TRACE(path);
        const int file = panes.Graph()->FindPath(path);
        const QString id = QStringLiteral("f%1").arg(file);
        ASSERT_TRUE(renderer->elementExists(id));
        // The bounds of an element are in its own coordinates, so its transform has to be applied
        // before they can be compared with the view box.
        const QPointF centre =
            renderer->transformForElement(id).mapRect(renderer->boundsOnElement(id)).center();
        // This is the reverse of the scaling in FileAt, from the view box to widget pixels.
        const QPoint at(
            static_cast<int>((centre.x() - box.x()) * picture->width() / box.width()),
            static_cast<int>((centre.y() - box.y()) * picture->height() / box.height()));
        EXPECT_EQ(picture->FileAt(at), file);
        QTest::mouseClick(picture, Qt::LeftButton, Qt::NoModifier, at);
    }
    QTest::mouseClick(picture, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    ASSERT_EQ(activated.count(), 2);
    EXPECT_EQ(activated[0][0].toString(), "other.cpp");
    EXPECT_EQ(activated[1][0].toString(), "x.h");

    // Another file is drawn at once while the tab is shown; none clears the picture.
    panes.ShowPath("y.h");
    // From y.h the missing z.h is a single step away, so it is drawn now.
    EXPECT_NE(picture->Svg().toStdString().find(">z.h<"), std::string::npos);
    panes.ShowPath("nowhere.h");
    EXPECT_TRUE(picture->Svg().isEmpty());
}

}  // namespace
