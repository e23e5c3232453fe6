/*
 * Drives the real dialog with simulated clicks and keys and checks the controls and g_settings
 * afterwards. A test sets g_settings first, because the dialog reads it while being built, and
 * then opens the dialog through NewDialog, which replaces the modal program chooser with scripted
 * answers so that no test blocks. The last test instead builds the real chooser and inspects its
 * listing on a temporary folder.
 */
#include "ui/source_viewer_dialog.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "results/settings.h"
#include "ui/gui_testutil.h"

namespace {

// Each test starts from the settings of a first run and leaves them that way.
class SourceViewerDialogTest : public ::testing::Test {
protected:
    // g_settings is global, so without the reset a value stored by one test would be what the next
    // one starts from.
    void SetUp() override { g_settings = CSettings(); }
    void TearDown() override { g_settings = CSettings(); }

    // A dialog whose "..." returns the next of the given answers (empty: the user cancelled).
    std::unique_ptr<CSourceViewerDlg> NewDialog(QStringList answers = {}) {
        auto dialog = std::make_unique<CSourceViewerDlg>();
        // The lambda owns a copy of the answers and is mutable because takeFirst() shortens it.
        // Once the list is used up, further clicks count as cancelled. It also captures the
        // fixture, so the dialog must not outlive the test.
        dialog->SetProgramChooser([this, answers](QWidget*) mutable {
            ++m_chooserRuns;
            return answers.isEmpty() ? QString() : answers.takeFirst();
        });
        // The dialog is shown without exec(), so control returns to the test; the later
        // isVisible() checks prove a close only because it was visible before.
        dialog->show();
        return dialog;
    }

    int m_chooserRuns = 0;
};

// What the dialog shows for the stored settings, and what the controls look like.
TEST_F(SourceViewerDialogTest, ShowsTheStoredChoice) {
    struct Case {
        const char* name;
        int viewWithAssocViewer;
        const char* command;
        bool customChecked;
    };
    // The stored number and the path vary separately: the path must appear in the field in both
    // modes, while only the mode decides what is enabled.
    const Case cases[] = {
        {"first run", 1, "", false},
        {"associated program keeps a stored path greyed", 1, "/usr/bin/less", false},
        {"custom program", 0, "/usr/bin/less", true},
        {"any value but 1 means the custom program", 5, "/opt/v", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_settings.viewWithAssocViewer = c.viewWithAssocViewer;
        g_settings.customViewerCmd = c.command;
        // Built inside the loop, after the settings are assigned, since an existing dialog would
        // not notice the change.
        auto dialog = NewDialog();
        EXPECT_EQ(dialog->windowTitle(), "Configure Source Viewer");
        EXPECT_EQ(dialog->AssociatedRadio()->text(), "&View source with the associated program");
        EXPECT_EQ(dialog->CustomRadio()->text(), "View source with the following program:");
        EXPECT_EQ(dialog->AssociatedRadio()->isChecked(), !c.customChecked);
        EXPECT_EQ(dialog->CustomRadio()->isChecked(), c.customChecked);
        EXPECT_EQ(dialog->CommandEdit()->text(), c.command);
        EXPECT_EQ(dialog->CommandEdit()->isEnabled(), c.customChecked);
        EXPECT_EQ(dialog->BrowseButton()->isEnabled(), c.customChecked);
        EXPECT_TRUE(dialog->OkButton()->isDefault());
    }
}

TEST_F(SourceViewerDialogTest, ChoosingAProgramAndOkStoresBothSettings) {
    // The settings are those of a first run, so the field and "..." start disabled and the click
    // on the custom radio button has to enable them before browsing can work.
    auto dialog = NewDialog({"/opt/viewer/bin/view"});
    QTest::mouseClick(dialog->CustomRadio(), Qt::LeftButton);
    EXPECT_TRUE(dialog->CommandEdit()->isEnabled());
    EXPECT_TRUE(dialog->BrowseButton()->isEnabled());
    QTest::mouseClick(dialog->BrowseButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->CommandEdit()->text(), "/opt/viewer/bin/view");
    EXPECT_TRUE(dialog->CustomRadio()->isChecked()) << "browsing does not change the choice";
    EXPECT_EQ(g_settings.viewWithAssocViewer, 1) << "nothing is stored before OK";

    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(g_settings.viewWithAssocViewer, 0);
    EXPECT_EQ(g_settings.customViewerCmd, "/opt/viewer/bin/view");
}

TEST_F(SourceViewerDialogTest, SwitchingBackKeepsThePathGreyed) {
    g_settings.viewWithAssocViewer = 0;
    g_settings.customViewerCmd = "/usr/bin/less";
    auto dialog = NewDialog();
    dialog->CommandEdit()->clear();
    // The typing comes before the switch because a disabled field accepts no keys. The custom mode
    // set above is what makes the field editable from the start.
    QTest::keyClicks(dialog->CommandEdit(), "/usr/bin/more");
    QTest::mouseClick(dialog->AssociatedRadio(), Qt::LeftButton);
    EXPECT_FALSE(dialog->CommandEdit()->isEnabled());
    EXPECT_FALSE(dialog->BrowseButton()->isEnabled());
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(g_settings.viewWithAssocViewer, 1);
    EXPECT_EQ(g_settings.customViewerCmd, "/usr/bin/more") << "the greyed text is kept too";

    // A second dialog reads what the first one stored, which checks the round trip through
    // g_settings and not just the state of the old controls.
    auto reopened = NewDialog();
    EXPECT_TRUE(reopened->AssociatedRadio()->isChecked());
    EXPECT_EQ(reopened->CommandEdit()->text(), "/usr/bin/more");
    EXPECT_FALSE(reopened->CommandEdit()->isEnabled());
}

// An empty path is accepted as it is: the launch then simply does nothing visible.
TEST_F(SourceViewerDialogTest, TypedAndEmptyCommandsAreStoredUnchecked) {
    // The path with blanks must come back without quotes: quoting belongs to OnBrowse, and typed
    // text is stored exactly as entered.
    for (const char* typed : {"", "no such program", "/path with blanks/v"}) {
        SCOPED_TRACE(typed);
        // The previous pass stored the custom mode and its text, so each pass goes back to the
        // first-run state.
        g_settings = CSettings();
        auto dialog = NewDialog();
        QTest::mouseClick(dialog->CustomRadio(), Qt::LeftButton);
        dialog->CommandEdit()->clear();
        QTest::keyClicks(dialog->CommandEdit(), QString::fromUtf8(typed));
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
        EXPECT_EQ(g_settings.viewWithAssocViewer, 0);
        EXPECT_EQ(g_settings.customViewerCmd, typed);
    }
}

TEST_F(SourceViewerDialogTest, CancelAndEscapeChangeNothing) {
    const auto closeWithCancel = [](CSourceViewerDlg& d) {
        QTest::mouseClick(d.CancelButton(), Qt::LeftButton);
    };
    const auto closeWithEscape = [](CSourceViewerDlg& d) {
        // The key is sent to the edit field, which leaves Escape unhandled; it then travels up to
        // the dialog, which rejects.
        QTest::keyClick(d.CommandEdit(), Qt::Key_Escape);
    };
    // The two lambdas have different types, so both are wrapped in std::function to share one
    // list.
    for (const auto& close : {std::function<void(CSourceViewerDlg&)>(closeWithCancel),
                              std::function<void(CSourceViewerDlg&)>(closeWithEscape)}) {
        g_settings.viewWithAssocViewer = 1;
        g_settings.customViewerCmd = "/usr/bin/less";
        auto dialog = NewDialog({"/opt/other"});
        QTest::mouseClick(dialog->CustomRadio(), Qt::LeftButton);
        QTest::mouseClick(dialog->BrowseButton(), Qt::LeftButton);
        // Choice, path and text are all altered before closing: the field goes from /usr/bin/less
        // to /opt/other and then /opt/other-x, so a leak of either setting would show in the
        // checks below.
        QTest::keyClicks(dialog->CommandEdit(), "-x");
        close(*dialog);
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(g_settings.viewWithAssocViewer, 1);
        EXPECT_EQ(g_settings.customViewerCmd, "/usr/bin/less");
    }
}

TEST_F(SourceViewerDialogTest, CancelledChooserLeavesTheField) {
    g_settings.viewWithAssocViewer = 0;
    g_settings.customViewerCmd = "/usr/bin/less";
    auto dialog = NewDialog({});
    QTest::mouseClick(dialog->BrowseButton(), Qt::LeftButton);
    // The count proves that the click reached the chooser; otherwise an unchanged field could just
    // mean that "..." did nothing.
    EXPECT_EQ(m_chooserRuns, 1);
    EXPECT_EQ(dialog->CommandEdit()->text(), "/usr/bin/less");
}

// A chosen path goes into the field as one command word, so that arguments can follow it and
// the launch still finds the whole path.
TEST_F(SourceViewerDialogTest, AChosenPathIsQuotedWhereItNeedsIt) {
    struct Case {
        const char* chosen;
        const char* shown;
    };
    // A plain path stays bare and one with a blank is put in single quotes. In the third, the
    // quoted part ends before the apostrophe, a backslash-escaped apostrophe follows, and a new
    // quoted part begins; the doubled backslash is C++ escaping for a single one.
    const Case cases[] = {
        {"/usr/bin/less", "/usr/bin/less"},
        {"/opt/my viewer/bin/view", "'/opt/my viewer/bin/view'"},
        {"/opt/it's/v", "'/opt/it'\\''s/v'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        auto dialog = NewDialog({QString::fromUtf8(c.chosen)});
        QTest::mouseClick(dialog->CustomRadio(), Qt::LeftButton);
        QTest::mouseClick(dialog->BrowseButton(), Qt::LeftButton);
        EXPECT_EQ(dialog->CommandEdit()->text(), c.shown);
    }
}

// Programs here have no extension: the first filter lists every file that may run, whatever
// its name, and the folders to reach others; "All Files (*.*)" lists everything.
TEST_F(SourceViewerDialogTest, TheProgramChooserListsEveryExecutableFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct File {
        const char* name;
        QFileDevice::Permissions permissions;
    };
    const QFileDevice::Permissions runnable =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QFileDevice::Permissions plain = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Names and permissions are crossed on purpose: tool.exe looks like a program but may not run,
    // while viewer has no extension and may. A filter going by name would fail here.
    for (const File& file : {File{"viewer", runnable}, File{"run.sh", runnable},
                             File{"tool.exe", plain}, File{"notes.txt", plain}}) {
        QFile out(dir.filePath(QString::fromLatin1(file.name)));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.close();
        ASSERT_TRUE(out.setPermissions(file.permissions));
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("bin")));

    std::unique_ptr<QFileDialog> dialog = CSourceViewerDlg::NewProgramDialog(nullptr);
    dialog->setDirectory(dir.path());
    dialog->show();
    // This is the object name of the filter box in Qt's own file dialog. A native dialog has no
    // such child, so the check that follows stops the test before the pointer is used.
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    ASSERT_EQ(types->count(), 2);
    EXPECT_EQ(types->itemText(0), "Programs (*)");
    EXPECT_EQ(types->itemText(1), "All Files (*.*)");
    const QSet<QString> programs = {"viewer", "run.sh", "bin"};
    // Qt's file system model fills in the background, so the listing has to be waited for. The
    // folder bin belongs to the set although it is no program.
    EXPECT_EQ(WaitForListing(*dialog, programs), programs);

    // A key press counts as the user's choice and makes the dialog emit filterSelected, which
    // turns the permission check off. Calling setCurrentIndex() on the box would not do that.
    QTest::keyClick(types, Qt::Key_Down);
    ASSERT_EQ(types->currentIndex(), 1);
    const QSet<QString> all = {"viewer", "run.sh", "tool.exe", "notes.txt", "bin"};
    EXPECT_EQ(WaitForListing(*dialog, all), all);
}

}  // namespace
