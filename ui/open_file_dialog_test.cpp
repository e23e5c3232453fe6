/*
 * Checks filter parsing as a plain function, then the finished dialog against real files. The
 * second test fills a temporary directory, builds a dialog with the filters that the workspace
 * page and the main frame supply, and compares labels and listed names with fixed expectations.
 * The filter is switched by keyboard, so the path from the combo box to the listing is covered as
 * well.
 */
#include "ui/open_file_dialog.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "results/app/main_frame.h"
#include "ui/gui_testutil.h"
#include "ui/workspace_page.h"

namespace {

// Opening for writing is enough to create an empty file, and the destructor closes it. A failed
// ASSERT returns from this helper but not from the calling test, which goes on without the file.
void Touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

TEST(OpenFileDialogTest, FilterPatternsSplitAtSemicolons) {
    struct Case {
        const char* filter;
        QStringList patterns;
    };
    // The odd filter covers blanks and empty pieces: it splits into " *.a ", " " and "*.b.*", the
    // middle one is dropped once trimmed, and the last adds "*.b" after itself.
    const Case cases[] = {
        {"DevStudio Files (*.dsw;*.dsp;*.sln;*.vcproj)", {"*.dsw", "*.dsp", "*.sln", "*.vcproj"}},
        {"All Files (*.*)", {"*.*", "*"}},
        {"Programs (*.exe)", {"*.exe"}},
        {"Odd ( *.a ; ;*.b.*)", {"*.a", "*.b.*", "*.b"}},
        {"No patterns", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(FilterPatterns(QString::fromLatin1(c.filter)), c.patterns);
    }
}

// The labels appear exactly as written, and each filter lists what its label promises, in any
// letter case; "All Files (*.*)" includes names without a dot, such as most programs here.
TEST(OpenFileDialogTest, ShowsLabelsAsWrittenAndMatchesTheirPatterns) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name :
         {"a.dsw", "B.DSP", "c.sln", "d.Vcproj", "e.VCXPROJ", "notes.txt", "viewer", "tool.exe",
          "r.XML", "compile_commands.json", "other.json"}) {
        Touch(dir.filePath(QString::fromLatin1(name)));
    }
    struct Case {
        const char* name;
        QStringList filters;
        QSet<QString> firstListed;
        QSet<QString> secondListed;
    };
    const QSet<QString> all = {
        "a.dsw",     "B.DSP",  "c.sln",    "d.Vcproj", "e.VCXPROJ",
        "notes.txt", "viewer", "tool.exe", "r.XML",    "compile_commands.json",
        "other.json"};
    const Case cases[] = {
        {"workspace chooser",
         CWorkspaceSearchPage::FileFilters(),
         {"a.dsw", "B.DSP", "c.sln", "d.Vcproj", "e.VCXPROJ", "compile_commands.json"},
         all},
        {"results file chooser", CMainFrame::FileFilters(), {"r.XML"}, all},
    };
    // Paired with cases by position, so both arrays must keep the same order and length.
    const QStringList expectedLabels[] = {
        {"DevStudio Files (*.dsw;*.dsp;*.sln;*.vcproj;*.vcxproj;compile_commands.json)",
         "All Files (*.*)"},
        {"XML Document (*.xml)", "All Files (*.*)"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        std::unique_ptr<QFileDialog> dialog = NewOpenFileDialog(nullptr, c.filters);
        dialog->setDirectory(dir.path());
        dialog->show();
        // Qt gives the filter box of its own dialog this object name, so the lookup depends on the
        // native dialog being off.
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        QStringList labels;
        for (int row = 0; row < types->count(); ++row) {
            labels.append(types->itemText(row));
        }
        EXPECT_EQ(labels, expectedLabels[i]);
        EXPECT_EQ(types->currentIndex(), 0);
        EXPECT_EQ(WaitForListing(*dialog, c.firstListed), c.firstListed);

        // A key press makes the combo box emit activated, which setCurrentIndex would not do, and
        // the dialog applies a new filter on that signal.
        QTest::keyClick(types, Qt::Key_Down);
        ASSERT_EQ(types->currentIndex(), 1);
        EXPECT_EQ(WaitForListing(*dialog, c.secondListed), c.secondListed);
    }
}

}  // namespace
