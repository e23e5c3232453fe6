/*
 * Tests the combo history on its own and then the directory tab as a shown widget. The fixture
 * puts known values into g_settings before showing the page, and the tests work through its
 * accessors, with simulated keys and clicks where event handling matters. A replaced folder
 * chooser keeps the browse tests from opening a real dialog. Start requests are counted with a
 * signal spy, which needs the event loop to run because they arrive queued.
 */
#include "ui/directory_search_page.h"

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "results/settings.h"
#include "scan/directory_search_source.h"
#include "ui/gui_testutil.h"

namespace {

// Copies the drop-down list in order, without the text in the edit field.
QStringList Items(const QComboBox& combo) {
    QStringList items;
    for (int i = 0; i < combo.count(); ++i) {
        items << combo.itemText(i);
    }
    return items;
}

TEST(ComboHistoryTest, CommitsTypedTextToTheTop) {
    struct Case {
        const char* name;
        QStringList before;
        QString typed;
        QStringList after;
    };
    // The last two rows show that empty text is not stored, whether or not the list has entries.
    // The letter case row expects one entry, not two: c:\src replaces C:\Src.
    const Case cases[] = {
        {"new text goes first", {"/a", "/b"}, "/c", {"/c", "/a", "/b"}},
        {"a known text moves up", {"/a", "/b"}, "/b", {"/b", "/a"}},
        {"letter case is ignored, the new spelling wins",
         {"C:\\Src", "/x"},
         "c:\\src",
         {"c:\\src", "/x"}},
        {"empty text changes nothing", {"/a"}, "", {"/a"}},
        {"empty text into an empty list", {}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QComboBox combo;
        combo.setEditable(true);
        combo.addItems(c.before);
        combo.setEditText(c.typed);
        EXPECT_EQ(AddToComboHistory(&combo), c.typed);
        EXPECT_EQ(Items(combo), c.after);
        // When nothing was committed there is no new top entry to be current, so the index is
        // checked only for text that was.
        if (!c.after.isEmpty() && !c.typed.isEmpty()) {
            EXPECT_EQ(combo.currentIndex(), 0);
        }
    }
}

class DirectoryPageTest : public ::testing::Test {
protected:
    // Resetting g_settings first matters because it is global: a test that destroys its page
    // writes to it, and those values would reach the next test. It is filled before show() so that
    // the page finds the values when it loads them.
    void SetUp() override {
        g_settings = CSettings();
        g_settings.directoryHistory = {"/one", "/two"};
        g_settings.maskHistory = {"*.c"};
        g_settings.includeDirs = "%INCLUDE";
        g_settings.recurse = 1;
        m_page.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_page));
    }
    CDirectorySearchPage m_page;
};

TEST_F(DirectoryPageTest, LoadsAndStoresItsSettings) {
    EXPECT_EQ(Items(*m_page.LookInCombo()), (QStringList{"/one", "/two"}));
    EXPECT_EQ(m_page.LookInCombo()->currentText(), "/one");
    EXPECT_EQ(m_page.MaskCombo()->currentText(), "*.c");
    EXPECT_EQ(m_page.IncludesEdit()->text(), "%INCLUDE");
    EXPECT_TRUE(m_page.RecurseCheck()->isChecked());
    // A directory search keeps exact letter case unless told otherwise.
    EXPECT_FALSE(m_page.IgnoreCaseCheck()->isChecked());
    // This call also commits the two texts, but both already head their lists, so the history
    // checked below is unchanged.
    EXPECT_FALSE(m_page.GetSearchSource()->GetIgnoreCase());

    m_page.LookInCombo()->setEditText("/typed-only");
    m_page.IncludesEdit()->setText("/inc");
    m_page.RecurseCheck()->setChecked(false);
    m_page.IgnoreCaseCheck()->setChecked(true);
    m_page.Destroy();
    // Typed text that no search committed is not kept; includes and the options are.
    EXPECT_EQ(g_settings.directoryHistory, (std::vector<std::string>{"/one", "/two"}));
    EXPECT_EQ(g_settings.includeDirs, "/inc");
    EXPECT_EQ(g_settings.recurse, 0);
    EXPECT_EQ(g_settings.directoryIgnoreCase, 1);
}

TEST_F(DirectoryPageTest, StartCommitsTheTextsAndNeverRefuses) {
    // The empty text must neither stop the search nor enter the history. The mask text is stored
    // as one entry, semicolon included.
    m_page.LookInCombo()->setEditText("");
    m_page.MaskCombo()->setEditText("*.h;*.c");
    CSearchSource* source = m_page.GetSearchSource();
    ASSERT_NE(source, nullptr);
    // The repeated call commits the same mask again, which must not list it twice.
    EXPECT_EQ(m_page.GetSearchSource(), source);  // one source, reused
    EXPECT_EQ(Items(*m_page.LookInCombo()), (QStringList{"/one", "/two"}));
    EXPECT_EQ(Items(*m_page.MaskCombo()), (QStringList{"*.h;*.c", "*.c"}));
}

TEST_F(DirectoryPageTest, BrowseReplacesTheTextWithoutAddingIt) {
    m_page.SetFolderChooser([](QWidget*) { return QStringLiteral("/chosen"); });
    QTest::mouseClick(m_page.BrowseButton(), Qt::LeftButton);
    EXPECT_EQ(m_page.LookInCombo()->currentText(), "/chosen");
    // Still the two entries loaded from the settings: browsing changes only the edit text.
    EXPECT_EQ(m_page.LookInCombo()->count(), 2);

    m_page.SetFolderChooser([](QWidget*) { return QString(); });
    QTest::mouseClick(m_page.BrowseButton(), Qt::LeftButton);
    EXPECT_EQ(m_page.LookInCombo()->currentText(), "/chosen");
}

TEST_F(DirectoryPageTest, EnterInAnyFieldAsksForStartStopAfterTheKey) {
    QSignalSpy requests(&m_page, &CSearchPropertyPage::startStopRequested);
    // The combos are given by their line edits, since those receive the typed keys.
    QWidget* fields[] = {m_page.LookInCombo()->lineEdit(), m_page.MaskCombo()->lineEdit(),
                         m_page.IncludesEdit(), m_page.RecurseCheck()};
    int expected = 0;
    for (QWidget* field : fields) {
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(requests.count(), expected);  // queued, not sent
        // Delivers the queued request; the count rises by exactly one for each field.
        QCoreApplication::processEvents();
        EXPECT_EQ(requests.count(), ++expected);
    }
    EXPECT_EQ(requests.count(), 4);
    // Nothing was committed by the key itself.
    EXPECT_EQ(m_page.LookInCombo()->count(), 2);
}

TEST_F(DirectoryPageTest, EnterOnBrowseOrInAnOpenListIsNotAStart) {
    QSignalSpy requests(&m_page, &CSearchPropertyPage::startStopRequested);
    int browsed = 0;
    m_page.SetFolderChooser([&](QWidget*) {
        ++browsed;
        return QString();
    });
    // Enter on the focused button must browse. No request is checked here, but one queued by this
    // key would be delivered by processEvents below and counted at the end.
    QTest::keyClick(m_page.BrowseButton(), Qt::Key_Return);
    EXPECT_EQ(browsed, 1);

    QComboBox* lookIn = m_page.LookInCombo();
    lookIn->showPopup();
    QWidget* list = lookIn->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    list->setFocus();
    // Row 1 is "/two". Enter must choose it from the open list and go no further.
    lookIn->view()->setCurrentIndex(lookIn->model()->index(1, 0));
    QTest::keyClick(list, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(lookIn->currentText(), "/two");
    EXPECT_EQ(requests.count(), 0);
}

// "..." keeps a right margin equal to the field's top offset, and the three fields end where
// it begins, at any width.
TEST_F(DirectoryPageTest, WideningMovesBrowseAndStretchesTheFields) {
    for (int width : {520, 900, 1400}) {
        SCOPED_TRACE(width);
        m_page.resize(width, 180);
        // Lets pending events run, so the layout has settled before geometry is read.
        QTest::qWait(0);
        const QRect browse = m_page.BrowseButton()->geometry();
        const int m = m_page.LookInCombo()->geometry().top();
        EXPECT_GT(m, 0);
        // QRect::right() is the last pixel inside: left 100 and width 20 give 119. Adding 1 gives
        // the edge itself, here and for the fields below.
        EXPECT_EQ(m_page.width() - (browse.right() + 1), m);
        for (QWidget* field : std::initializer_list<QWidget*>{
                 m_page.LookInCombo(), m_page.MaskCombo(), m_page.IncludesEdit()}) {
            EXPECT_EQ(field->geometry().right() + 1, browse.left());
        }
    }
}

}  // namespace
