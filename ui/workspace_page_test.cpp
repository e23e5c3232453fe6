/*
 * Drives the workspace search page through real widgets and compares what it shows with small
 * project files written to a temporary folder. The first fixture writes those files, resets the
 * global settings and collects the message boxes as text and icon, so that tests can compare them
 * in order. A second fixture builds on it and puts the page inside the main form, where a search
 * runs to its end and the result tree is dumped as text. A page takes its histories from the
 * global settings when it is shown and writes them back in Destroy(), so settings have to be
 * prepared before a page is made. Loading fills the configuration list, starting a search disables
 * the workspace controls, and the reported end of the search enables them again.
 */
#include "ui/workspace_page.h"

#include <gtest/gtest.h>
#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <utility>
#include <vector>

#include "results/app/message_box.h"
#include "results/app/tallowmere_doc.h"
#include "results/settings.h"
#include "ui/results_tree_model.h"
#include "ui/search_type_property_sheet.h"
#include "ui/tallowmere_view.h"
#include "workspace/workspace_loading.h"
#include "workspace/workspace_model.h"

namespace {

// Tests compare these texts for equality with what the page reports, so a change of wording or of
// the double space in the last one has to be made on both sides.
const char kReadError[] = "One or more errors occurred while reading the workspace.";
const char kUnsupported[] = "The file type you selected is not supported.";
const char kCannotStart[] = "Failed to load workspace.  Cannot start file search.";

// Small workspaces of both formats whose configurations decide what a search finds: in the
// debug configurations "inc" is an include directory and DEBUG_BUILD is defined, so main.cpp
// reaches inc/debug_only.h; in the others it does not.
const char kMainCpp[] =
    "#include \"util.h\"\n"
    "#ifdef DEBUG_BUILD\n"
    "#include <debug_only.h>\n"
    "#endif\n"
    "#include <missing.h>\n";

// Only the debug branch has /I "inc" and DEBUG_BUILD, so the two configurations give different
// trees for the same main.cpp. app.rc is listed too, but the masks used in the tests do not match
// it, so it is absent from the expected trees.
const char kAppDsp[] =
    "# Microsoft Developer Studio Project File - Name=\"app\" - Package Owner=<4>\r\n"
    "# Begin Project\r\n"
    "CPP=cl.exe\r\n"
    "\r\n"
    "!IF  \"$(CFG)\" == \"app - Win32 Debug\"\r\n"
    "\r\n"
    "# ADD CPP /nologo /I \"inc\" /D \"DEBUG_BUILD\" /c\r\n"
    "\r\n"
    "!ELSEIF  \"$(CFG)\" == \"app - Win32 Release\"\r\n"
    "\r\n"
    "# ADD CPP /nologo /D \"NDEBUG\" /c\r\n"
    "\r\n"
    "!ENDIF \r\n"
    "\r\n"
    "# Begin Target\r\n"
    "\r\n"
    "# Name \"app - Win32 Debug\"\r\n"
    "# Name \"app - Win32 Release\"\r\n"
    "# Begin Source File\r\n"
    "\r\n"
    "SOURCE=.\\main.cpp\r\n"
    "# End Source File\r\n"
    "# Begin Source File\r\n"
    "\r\n"
    "SOURCE=.\\util.h\r\n"
    "# End Source File\r\n"
    "# Begin Source File\r\n"
    "\r\n"
    "SOURCE=.\\app.rc\r\n"
    "# End Source File\r\n"
    "# End Target\r\n"
    "# End Project\r\n";

// Its configurations' short names repeat app's in other letter case, and add one.
const char kLibDsp[] =
    "# Begin Project\n"
    "!IF  \"$(CFG)\" == \"lib - WIN32 DEBUG\"\n"
    "# ADD CPP /nologo /D \"LIB\"\n"
    "!ELSEIF  \"$(CFG)\" == \"lib - Win32 Profile\"\n"
    "# ADD CPP /nologo /D \"LIB\"\n"
    "!ENDIF\n"
    "# Begin Target\n"
    "# Name \"lib - WIN32 DEBUG\"\n"
    "# Name \"lib - Win32 Profile\"\n"
    "# Begin Source File\n"
    "SOURCE=.\\lib.c\n"
    "# End Source File\n"
    "# End Target\n"
    "# End Project\n";

// app comes before lib, and that order shows in the results: app's configuration names and files
// are expected ahead of lib's.
const char kWorkspaceDsw[] =
    "Microsoft Developer Studio Workspace File, Format Version 6.00\r\n"
    "\r\n"
    "Project: \"app\"=.\\app\\app.dsp - Package Owner=<4>\r\n"
    "\r\n"
    "Project: \"lib\"=.\\lib\\lib.dsp - Package Owner=<4>\r\n";

const char kNetVcproj[] =
    "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n"
    "<VisualStudioProject ProjectType=\"Visual C++\" Version=\"7.10\" Name=\"net\">\r\n"
    "\t<Configurations>\r\n"
    "\t\t<Configuration Name=\"Release|Win32\">\r\n"
    "\t\t\t<Tool Name=\"VCCLCompilerTool\" PreprocessorDefinitions=\"NDEBUG\"/>\r\n"
    "\t\t</Configuration>\r\n"
    "\t\t<Configuration Name=\"Debug|Win32\">\r\n"
    "\t\t\t<Tool Name=\"VCCLCompilerTool\" AdditionalIncludeDirectories=\"inc\"\r\n"
    "\t\t\t\tPreprocessorDefinitions=\"WIN32;DEBUG_BUILD\"/>\r\n"
    "\t\t</Configuration>\r\n"
    "\t</Configurations>\r\n"
    "\t<Files>\r\n"
    "\t\t<File RelativePath=\".\\main.cpp\"></File>\r\n"
    "\t\t<File RelativePath=\".\\util.h\"></File>\r\n"
    "\t</Files>\r\n"
    "</VisualStudioProject>\r\n";

// The Global section is empty and the project is named relative to the solution's folder, so the
// configurations expected for the solution are those of net.vcproj.
const char kNetSln[] =
    "Microsoft Visual Studio Solution File, Format Version 8.00\r\n"
    "Project(\"{8BC9CEB8-8B4A-11D0-8D11-00A0C91BC942}\") = \"net\", \"net.vcproj\", "
    "\"{0008960E-E0DD-41A6-8265-00B31DDB4C21}\"\r\n"
    "EndProject\r\n"
    "Global\r\n"
    "EndGlobal\r\n";

// Has configurations and one source but no compiler settings; it is used for loading only, not for
// a search.
const char kNetVcxproj[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<Project DefaultTargets=\"Build\" "
    "xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\r\n"
    "  <ItemGroup Label=\"ProjectConfigurations\">\r\n"
    "    <ProjectConfiguration Include=\"Release|x64\"/>\r\n"
    "    <ProjectConfiguration Include=\"Debug|x64\"/>\r\n"
    "  </ItemGroup>\r\n"
    "  <ItemGroup><ClCompile Include=\"main.cpp\"/></ItemGroup>\r\n"
    "</Project>\r\n";

using Message = std::pair<QString, QMessageBox::Icon>;

// Each test gets its own folder and default settings, so no history or check box state passes from
// one test to the next.
class WorkspacePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because pages read their histories and check boxes from these settings;
        // values left by an earlier test would otherwise appear in the combo boxes.
        g_settings = CSettings();
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path();
        Write("ds/ws.dsw", kWorkspaceDsw);
        Write("ds/app/app.dsp", kAppDsp);
        // Same content under an upper-case extension, to show that the file type is recognised
        // without regard to letter case.
        Write("ds/app/COPY.DSP", kAppDsp);
        Write("ds/app/main.cpp", kMainCpp);
        Write("ds/app/util.h", "int util;\n");
        Write("ds/app/app.rc", "#include \"resource.h\"\n");
        Write("ds/app/inc/debug_only.h", "\n");
        Write("ds/lib/lib.dsp", kLibDsp);
        Write("ds/lib/lib.c", "#include \"lib.h\"\n");
        Write("net/net.sln", kNetSln);
        Write("net/Net.Sln", kNetSln);
        Write("net/net.vcproj", kNetVcproj);
        Write("net/msb.VCXPROJ", kNetVcxproj);
        Write("net/main.cpp", kMainCpp);
        Write("net/util.h", "int util;\n");
        Write("net/inc/debug_only.h", "\n");
        // A file of zero bytes: it exists and can be opened, but holds no project, and is expected
        // to count as a read error.
        Write("empty/empty.vcproj", "");
        // Named configurations without compiler lines are not offered.
        Write("ds/plain/plain.dsp",
              "# Begin Project\n# Begin Target\n# Name \"plain - Win32 Debug\"\n"
              "# Begin Source File\nSOURCE=.\\plain.c\n# End Source File\n# End Target\n");
        Write("ds/plain/plain.c", "#include <none.h>\n");
        // A folder whose name passes the extension check, so the failure has to come from the
        // attempt to read it.
        ASSERT_TRUE(QDir().mkpath(Path("folder.dsw")));
        // The handler stores messages instead of showing them, in the order they arrive. It
        // captures this fixture, so it must not stay installed after the fixture is gone.
        m_oldHandler = SetMessageBoxHandler([this](const QString& text, QMessageBox::Icon icon) {
            m_messages.emplace_back(text, icon);
        });
    }

    // The old handler goes back before the fixture is destroyed, because the test's handler writes
    // to m_messages.
    void TearDown() override {
        SetMessageBoxHandler(m_oldHandler);
        g_settings = CSettings();
    }

    // Takes a path with forward slashes relative to the temporary folder and gives the full one,
    // which is also the form expected in the histories and messages.
    QString Path(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }

    // Creates missing parent folders and replaces an existing file. The content ends at its first
    // null character, and line ends are written as given, so samples with \r\n keep them on any
    // platform. A failed ASSERT here leaves only this helper, not the calling test.
    void Write(const QString& relative, const char* content) {
        const QString path = Path(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // A page on its own, shown so that it has read its histories.
    std::unique_ptr<CWorkspaceSearchPage> NewPage() {
        // The page has no parent, so the caller's unique_ptr owns it. Letting it go without
        // Destroy() is how most tests end, and they expect no history to reach the settings that
        // way.
        auto page = std::make_unique<CWorkspaceSearchPage>();
        page->resize(700, 180);
        page->show();
        return page;
    }

    // Replaces the text of the workspace field the way a user types it.
    static void TypeWorkspace(CWorkspaceSearchPage& page, const QString& text) {
        // Goes through key events, so the field changes once for the deletion and once per
        // character. A loaded workspace is therefore unloaded even when the same path is typed
        // again, since the text differs on the way.
        QLineEdit* edit = page.WorkspaceCombo()->lineEdit();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    static void ClickLoad(CWorkspaceSearchPage& page) {
        QTest::mouseClick(page.LoadButton(), Qt::LeftButton);
    }

    // Lists the drop-down entries from top to bottom, duplicates included. The text in the edit
    // field is not part of it unless it was also added as an entry.
    static QStringList Items(const QComboBox* combo) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) {
            items.append(combo->itemText(i));
        }
        return items;
    }

    // The four controls that are locked during a search. Tests compare the result with
    // vector<bool>(4, x), so one control out of step with the others fails. The mask and
    // configuration boxes are left out because they stay usable.
    static std::vector<bool> WorkspaceControlsEnabled(const CWorkspaceSearchPage& page) {
        return {page.LoadButton()->isEnabled(), page.WorkspaceCombo()->isEnabled(),
                page.BrowseButton()->isEnabled(), page.WorkspaceLabel()->isEnabled()};
    }

    // Removes the folder and its content when the fixture is destroyed. m_root is set from it only
    // after SetUp has checked that the folder could be created.
    QTemporaryDir m_dir;
    QString m_root;
    std::vector<Message> m_messages;
    // Holds the handler that was active before SetUp, for TearDown to put back.
    MessageBoxHandler m_oldHandler;
};

// The whole tree, one row per line, indented two blanks per level, with its icon; the
// temporary folder is written <root>.
QString DumpTree(const QAbstractItemModel& model, const QString& root,
                 const QModelIndex& parent = QModelIndex(), int depth = 0) {
    // Works depth first: a row is written, then its children one level deeper, then the next row.
    // An empty model gives an empty string, which tests use for a search without results.
    QString dump;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        QString label = index.data().toString();
        // The temporary folder has another name on each run, so it has to be replaced before the
        // text can be compared with a fixed one.
        label.replace(root, QStringLiteral("<root>"));
        // A row at depth 1 with icon 2 and label missing.h becomes "  [2] missing.h". In the
        // expected trees icon 0 stands at files that exist and icon 2 at includes that were not
        // found.
        dump += QString(2 * depth, QLatin1Char(' ')) +
                QStringLiteral("[%1] ").arg(index.data(CResultsTreeModel::kIconRole).toInt()) +
                label + QLatin1Char('\n');
        dump += DumpTree(model, root, index, depth + 1);
    }
    return dump;
}

TEST_F(WorkspacePageTest, LoadFillsTheConfigurationListOfEachFormat) {
    struct Case {
        const char* name;
        const char* file;
        QStringList configurations;
        int projects;
    };
    // For ws.dsw, app gives Win32 Debug and Win32 Release; lib's WIN32 DEBUG is dropped as a
    // repeat and its Win32 Profile is appended, which makes three names from two projects.
    const Case cases[] = {
        // lib's "WIN32 DEBUG" differs from app's "Win32 Debug" only in case: shown once.
        {"workspace", "ds/ws.dsw", {"Win32 Debug", "Win32 Release", "Win32 Profile"}, 2},
        {"project alone", "ds/app/app.dsp", {"Win32 Debug", "Win32 Release"}, 1},
        {"capital extension", "ds/app/COPY.DSP", {"Win32 Debug", "Win32 Release"}, 1},
        {"solution", "net/net.sln", {"Debug|Win32", "Release|Win32"}, 1},
        {"solution, mixed-case extension", "net/Net.Sln", {"Debug|Win32", "Release|Win32"}, 1},
        {"vcproj alone", "net/net.vcproj", {"Debug|Win32", "Release|Win32"}, 1},
        {"vcxproj alone", "net/msb.VCXPROJ", {"Release|x64", "Debug|x64"}, 1},
        {"project without configurations", "ds/plain/plain.dsp", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.clear();
        // A new page per case, so the history holds just the path of this case when it is checked
        // below.
        auto page = NewPage();
        TypeWorkspace(*page, Path(c.file));
        ClickLoad(*page);
        EXPECT_TRUE(m_messages.empty());
        // Has to be an ASSERT, since the next line dereferences the pointer.
        ASSERT_NE(page->GetLoadedWorkspace(), nullptr);
        EXPECT_EQ(page->GetLoadedWorkspace()->projects.size(), size_t(c.projects));
        EXPECT_EQ(Items(page->ConfigurationCombo()), c.configurations);
        // An empty combo box has index -1; otherwise the first configuration is selected after
        // loading, and that is the one a search uses if the user picks nothing.
        EXPECT_EQ(page->ConfigurationCombo()->currentIndex(), c.configurations.isEmpty() ? -1 : 0);
        EXPECT_EQ(Items(page->WorkspaceCombo()), QStringList({Path(c.file)}));
    }
}

// The page offers exactly what loading on the command line offers, also where short names
// differ in the letter case of letters beyond ASCII.
TEST_F(WorkspacePageTest, OffersTheConfigurationsTheCommandLineOffers) {
    // The names contain an accented e in lower case (C3 A9) and upper case (C3 89) as UTF-8. The
    // literals are split after these bytes because a hex escape takes in as many hex digits as
    // follow, and the "b" of "bug" would be read as one.
    Write("accents/a.dsp",
          "# Begin Project\n!IF  \"$(CFG)\" == \"a - Win32 D\xC3\xA9"
          "bug\"\n# ADD CPP /nologo\n"
          "!ELSEIF  \"$(CFG)\" == \"a - Win32 D\xC3\x89"
          "BUG\"\n# ADD CPP /nologo\n"
          "!ELSEIF  \"$(CFG)\" == \"a - Win32 Debug\"\n# ADD CPP /nologo\n!ENDIF\n"
          "# Begin Target\n# Name \"a - Win32 D\xC3\xA9"
          "bug\"\n# Name \"a - Win32 D\xC3\x89"
          "BUG\"\n"
          "# Name \"a - Win32 Debug\"\n# End Target\n# End Project\n");
    // The accented project is joined by a workspace with two projects and a solution, so the
    // comparison also covers names merged across projects and the other format.
    for (const char* file : {"accents/a.dsp", "ds/ws.dsw", "net/net.sln"}) {
        SCOPED_TRACE(file);
        auto page = NewPage();
        TypeWorkspace(*page, Path(QString::fromUtf8(file)));
        ClickLoad(*page);
        ASSERT_NE(page->GetLoadedWorkspace(), nullptr);
        std::vector<std::string> messages;
        // Loads the same file a second time without the page, so the two lists come from separate
        // loads and can differ only if the page offers names in its own way.
        const std::unique_ptr<CWorkspace> cli =
            LoadWorkspaceFile(ToLocal8(Path(QString::fromUtf8(file))), messages);
        ASSERT_NE(cli, nullptr);
        QStringList offered;
        for (const std::string& name : OfferedConfigurations(*cli)) {
            offered.append(FromLocal8(name));
        }
        EXPECT_EQ(Items(page->ConfigurationCombo()), offered);
    }
    // The loop only shows that both lists agree. This fixes the result itself: three names go in,
    // the two accented ones count as equal, and the first spelling is kept.
    auto page = NewPage();
    TypeWorkspace(*page, Path("accents/a.dsp"));
    ClickLoad(*page);
    EXPECT_EQ(Items(page->ConfigurationCombo()), QStringList({QString::fromUtf8("Win32 D\xC3\xA9"
                                                                                "bug"),
                                                              "Win32 Debug"}));
}

// Each failure shows its message with its icon and leaves the state the user expects; the
// path is in the history exactly when a read was attempted.
TEST_F(WorkspacePageTest, LoadFailuresReportAndUnload) {
    struct Case {
        const char* name;
        QString typed;
        std::vector<Message> messages;
        bool inHistory;
        // False in each row, because typing the new text has already unloaded the earlier
        // workspace before Load is clicked.
        bool earlierStaysLoaded;
    };
    // The first five have a supported extension, so a read is attempted, fails and leaves the path
    // in the history. The next two are turned down by type before a read. "My.Projects/file"
    // contains a dot, though not in the file name, and still gets the message, while "workspace"
    // has none and gets no message.
    const std::vector<Case> cases = {
        {"missing workspace",
         Path("ds/none.dsw"),
         {{kReadError, QMessageBox::Critical}},
         true,
         false},
        {"missing solution",
         Path("net/none.sln"),
         {{kReadError, QMessageBox::Critical}},
         true,
         false},
        {"missing project",
         Path("ds/none.dsp"),
         {{kReadError, QMessageBox::Critical}},
         true,
         false},
        {"empty vcproj",
         Path("empty/empty.vcproj"),
         {{kReadError, QMessageBox::Critical}},
         true,
         false},
        {"folder named like a workspace",
         Path("folder.dsw"),
         {{kReadError, QMessageBox::Critical}},
         true,
         false},
        {"unsupported type",
         Path("ds/app/main.cpp"),
         {{kUnsupported, QMessageBox::Warning}},
         false,
         false},
        {"dot only in a folder name",
         Path("My.Projects/file"),
         {{kUnsupported, QMessageBox::Warning}},
         false,
         false},
        // Typing another text has unloaded already; Load then does nothing.
        {"no dot at all", QStringLiteral("workspace"), {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = NewPage();
        // Loads a good workspace first, so that there is something to lose when the second load
        // fails.
        TypeWorkspace(*page, Path("ds/ws.dsw"));
        ClickLoad(*page);
        ASSERT_NE(page->GetLoadedWorkspace(), nullptr);
        const QStringList loadedConfigurations = Items(page->ConfigurationCombo());
        // Drops what the first load may have reported, so the comparison below sees the messages
        // of the second load only.
        m_messages.clear();

        TypeWorkspace(*page, c.typed);
        ClickLoad(*page);
        EXPECT_EQ(m_messages, c.messages);
        EXPECT_EQ(page->GetLoadedWorkspace() != nullptr, c.earlierStaysLoaded);
        EXPECT_EQ(Items(page->ConfigurationCombo()),
                  c.earlierStaysLoaded ? loadedConfigurations : QStringList());
        EXPECT_EQ(Items(page->WorkspaceCombo()).contains(c.typed), c.inHistory);
        if (c.inHistory) {
            // A path that could not be read goes to the front of the history, ahead of the
            // workspace loaded before it.
            EXPECT_EQ(page->WorkspaceCombo()->itemText(0), c.typed);
        }
    }
}

// Start with nothing loaded loads first; a failure there is followed by the start message and
// no source.
TEST_F(WorkspacePageTest, StartLoadsWhenNothingIsLoaded) {
    struct Case {
        const char* name;
        QString typed;
        std::vector<Message> messages;
        bool starts;
    };
    // The order of the messages counts: the reason for the failed load comes first, then the one
    // saying the search cannot start. Text without a dot gives no reason, so only the second
    // appears.
    const std::vector<Case> cases = {
        {"loadable", Path("ds/ws.dsw"), {}, true},
        {"unreadable",
         Path("ds/none.dsw"),
         {{kReadError, QMessageBox::Critical}, {kCannotStart, QMessageBox::Warning}},
         false},
        {"unsupported",
         Path("notes.txt"),
         {{kUnsupported, QMessageBox::Warning}, {kCannotStart, QMessageBox::Warning}},
         false},
        {"no dot", QStringLiteral("nothing"), {{kCannotStart, QMessageBox::Warning}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.clear();
        auto page = NewPage();
        TypeWorkspace(*page, c.typed);
        // Asks for the source directly, as there is no view here to do it. With nothing loaded
        // this call performs the load itself, and on success it also locks the workspace controls.
        // Null means the search must not start.
        CSearchSource* source = page->GetSearchSource();
        EXPECT_EQ(m_messages, c.messages);
        EXPECT_EQ(source != nullptr, c.starts);
        EXPECT_EQ(page->GetLoadedWorkspace() != nullptr, c.starts);
        // With c.starts true the four values must be false, as the controls are locked; after a
        // failure they must stay enabled so that the user can correct the path.
        EXPECT_EQ(WorkspaceControlsEnabled(*page), std::vector<bool>(4, !c.starts));
        EXPECT_TRUE(page->MaskCombo()->isEnabled());
        EXPECT_TRUE(page->ConfigurationCombo()->isEnabled());
        if (c.starts) {
            EXPECT_EQ(page->ConfigurationCombo()->currentText(), "Win32 Debug");
            // No search runs in this test, so the end has to be reported by hand to unlock the
            // controls.
            page->OnSearchComplete();
            EXPECT_EQ(WorkspaceControlsEnabled(*page), std::vector<bool>(4, true));
        }
    }
}

// A workspace text other than the loaded one, typed, browsed to or picked from the history,
// unloads it, so that Start searches what the field says and not what was loaded before.
TEST_F(WorkspacePageTest, AnotherWorkspaceTextUnloads) {
    // Must be set before the pages are made. The first entry becomes the current text, so Load can
    // be clicked without typing, and the second is what one press of the Down key reaches.
    g_settings.workspaceHistory = {ToLocal8(Path("ds/ws.dsw")), ToLocal8(Path("net/net.sln"))};
    struct Case {
        const char* name;
        // Receives the page with ds/ws.dsw loaded and alters the workspace text in one particular
        // way; the checks afterwards are the same for each way.
        std::function<void(CWorkspaceSearchPage&)> change;
        QString text;
    };
    const std::vector<Case> cases = {
        {"typed", [this](CWorkspaceSearchPage& page) { TypeWorkspace(page, Path("net/net.sln")); },
         Path("net/net.sln")},
        {"one character added",
         [](CWorkspaceSearchPage& page) {
             // The text is extended without clearing the field first, so a single added character
             // has to be enough to unload.
             QTest::keyClicks(page.WorkspaceCombo()->lineEdit(), "x");
         },
         Path("ds/ws.dswx")},
        {"browsed to",
         [](CWorkspaceSearchPage& page) { QTest::mouseClick(page.BrowseButton(), Qt::LeftButton); },
         Path("net/net.vcproj")},
        {"picked from the history",
         [](CWorkspaceSearchPage& page) { QTest::keyClick(page.WorkspaceCombo(), Qt::Key_Down); },
         Path("net/net.sln")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = NewPage();
        // Stands in for the file dialog, which would otherwise wait for a user; the Browse button
        // then takes this path as the chosen one.
        page->SetFileChooser([this](QWidget*) { return Path("net/net.vcproj"); });
        ClickLoad(*page);
        ASSERT_NE(page->GetLoadedWorkspace(), nullptr);
        // Two projects prove that ds/ws.dsw was loaded and not net.sln, which has one.
        ASSERT_EQ(page->GetLoadedWorkspace()->projects.size(), 2u);
        c.change(*page);
        EXPECT_EQ(page->WorkspaceCombo()->currentText(), c.text);
        EXPECT_EQ(page->GetLoadedWorkspace(), nullptr);
        EXPECT_EQ(page->ConfigurationCombo()->count(), 0);
        EXPECT_EQ(page->WorkspaceCombo()->count(), 2) << "changing the text adds no history";
    }

    // Setting the very text loaded keeps it; Start after another text loads that one.
    auto page = NewPage();
    ClickLoad(*page);
    // Kept to compare addresses: the same pointer afterwards means the workspace was neither
    // unloaded nor loaded anew.
    const CWorkspace* loaded = page->GetLoadedWorkspace();
    ASSERT_NE(loaded, nullptr);
    page->WorkspaceCombo()->setEditText(Path("ds/ws.dsw"));
    EXPECT_EQ(page->GetLoadedWorkspace(), loaded);
    TypeWorkspace(*page, Path("net/net.sln"));
    // Typing has unloaded the first workspace, so this call loads net.sln. The single project
    // checked below shows that the old one was not searched.
    ASSERT_NE(page->GetSearchSource(), nullptr);
    ASSERT_NE(page->GetLoadedWorkspace(), nullptr);
    EXPECT_EQ(page->GetLoadedWorkspace()->projects.size(), 1u);
    EXPECT_EQ(Items(page->ConfigurationCombo()), QStringList({"Debug|Win32", "Release|Win32"}));
    // While the search runs the field is disabled; a text set meanwhile unloads nothing.
    const CWorkspace* searched = page->GetLoadedWorkspace();
    // Setting the text from code works even on a disabled field, so the page itself has to ignore
    // the change while a search is using the workspace.
    page->WorkspaceCombo()->setEditText(Path("ds/ws.dsw"));
    EXPECT_EQ(page->GetLoadedWorkspace(), searched);
    page->OnSearchComplete();
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(WorkspacePageTest, HistoriesComeBackAndOnlyCommittedTextIsSaved) {
    auto first = NewPage();
    EXPECT_EQ(first->WorkspaceCombo()->count(), 0);
    EXPECT_EQ(first->WorkspaceCombo()->currentText(), "");
    // With no history the mask field offers what the compiler compiles.
    EXPECT_EQ(Items(first->MaskCombo()), QStringList({"*.c;*.cpp;*.cxx;*.cc"}));
    EXPECT_EQ(first->MaskCombo()->currentText(), "*.c;*.cpp;*.cxx;*.cc");
    // Has to come before the settings are assigned below, because Destroy() writes this page's
    // histories into them and would replace the new values.
    first->Destroy();

    g_settings.workspaceHistory = {"old.dsw", "older.sln"};
    g_settings.workspaceMaskHistory = {"*.c", "*.cpp;*.h"};
    auto page = NewPage();
    EXPECT_EQ(Items(page->WorkspaceCombo()), QStringList({"old.dsw", "older.sln"}));
    EXPECT_EQ(page->WorkspaceCombo()->currentText(), "old.dsw");
    EXPECT_EQ(Items(page->MaskCombo()), QStringList({"*.c", "*.cpp;*.h"}));
    EXPECT_EQ(page->MaskCombo()->currentText(), "*.c");

    TypeWorkspace(*page, Path("net/net.sln"));
    // Differs from the stored "*.cpp;*.h" only in letter case. Once searched, it takes the front
    // place and the older spelling disappears, which leaves two masks and not three.
    page->MaskCombo()->setEditText(QStringLiteral("*.CPP;*.H"));
    // Starting the search commits both fields: the workspace path through the load, and the mask
    // text as it stands at this moment.
    ASSERT_NE(page->GetSearchSource(), nullptr);
    page->OnSearchComplete();
    // Set after the search and not followed by another, so Destroy() must leave it out of the
    // saved masks.
    page->MaskCombo()->setEditText(QStringLiteral("typed but never searched"));
    page->Destroy();
    EXPECT_EQ(g_settings.workspaceHistory,
              std::vector<std::string>({ToLocal8(Path("net/net.sln")), "old.dsw", "older.sln"}));
    EXPECT_EQ(g_settings.workspaceMaskHistory, std::vector<std::string>({"*.CPP;*.H", "*.c"}));
}

// "..." keeps a right margin of twice the field's top offset, and the three fields end where
// it begins, at any width.
TEST_F(WorkspacePageTest, WideningMovesBrowseAndStretchesTheFields) {
    auto page = NewPage();
    for (int width : {520, 900, 1400}) {
        SCOPED_TRACE(width);
        page->resize(width, 180);
        // Lets pending events run, so that the geometry read below belongs to the new width.
        QTest::qWait(0);
        const QRect browse = page->BrowseButton()->geometry();
        // The top offset of the field serves as the unit of the margin, so the test does not
        // depend on the font or style in use.
        const int m = page->WorkspaceCombo()->geometry().top();
        EXPECT_GT(m, 0);
        // QRect::right() is one less than the real edge, hence the + 1. With a top offset of 7 and
        // a width of 520, the button would have to end at 506.
        EXPECT_EQ(page->width() - (browse.right() + 1), 2 * m);
        for (QComboBox* combo :
             {page->WorkspaceCombo(), page->MaskCombo(), page->ConfigurationCombo()}) {
            EXPECT_EQ(combo->geometry().right() + 1, browse.left());
        }
    }
}

TEST_F(WorkspacePageTest, StartMovesTheFocusOutOfTheWorkspaceField) {
    auto page = NewPage();
    page->activateWindow();
    // hasFocus() is true only in the active window, so the focus checks would fail without this
    // wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    TypeWorkspace(*page, Path("ds/ws.dsw"));
    page->WorkspaceCombo()->lineEdit()->setFocus();
    ASSERT_TRUE(page->WorkspaceCombo()->lineEdit()->hasFocus());
    ASSERT_NE(page->GetSearchSource(), nullptr);
    // An editable combo box may pass the focus on to its line edit, so either of the two is
    // accepted.
    EXPECT_TRUE(page->MaskCombo()->hasFocus() || page->MaskCombo()->lineEdit()->hasFocus());
}

// The main form with the Workspace tab showing, as the user sees it.
class WorkspaceSearchTest : public WorkspacePageTest {
protected:
    void SetUp() override {
        // The base goes first: the form needs the default settings, and the message handler has to
        // be in place before anything can report.
        WorkspacePageTest::SetUp();
        OpenForm();
    }

    void TearDown() override {
        // The form is closed while the test's message handler and settings are still in place; the
        // base then restores them.
        CloseForm();
        WorkspacePageTest::TearDown();
    }

    // A fresh document and view on the Workspace tab, nothing loaded.
    void OpenForm() {
        // Lets a test call this in the middle to start over. The old view and document are gone
        // before the new ones are built.
        CloseForm();
        // Must be set before the view is created, as it decides which tab the form opens with. The
        // check at the end of this method relies on it.
        g_settings.activeSearchTab = 1;
        m_doc = std::make_unique<CTallowmereDoc>();
        m_view = std::make_unique<CTallowmereView>(m_doc.get());
        m_view->resize(800, 600);
        m_view->show();
        m_view->OnInitialUpdate();
        // Looked up after OnInitialUpdate() and not owned here. The pointer is of use only as long
        // as m_view lives, so CloseForm() clears it.
        m_page = qobject_cast<CWorkspaceSearchPage*>(m_view->Sheet()->GetWorkspacePage());
        ASSERT_NE(m_page, nullptr);
        ASSERT_EQ(m_view->Sheet()->GetActivePage(), m_page);
    }

    void CloseForm() {
        m_page = nullptr;
        // The view goes before the document, because it was given a plain pointer to it.
        m_view.reset();
        m_doc.reset();
    }

    // One button serves for both: a click starts a search, and a click while one is running stops
    // it.
    void ClickStart() { QTest::mouseClick(m_view->StartStopButton(), Qt::LeftButton); }

    // Waits until the view has handled the end of the search.
    bool WaitForSearchEnd() {
        // Both conditions are needed. After a stop, IsSearching() is false at once, but the
        // controls come back only when the end has been reported. Gives false after 20 seconds, so
        // callers have to check the result.
        return QTest::qWaitFor(
            [this] { return !m_view->IsSearching() && m_page->LoadButton()->isEnabled(); }, 20000);
    }

    // Picks a configuration the way a user does, with the arrow keys.
    void PickConfiguration(const QString& name) {
        QComboBox* combo = m_page->ConfigurationCombo();
        // Without this check a name that is not in the list would keep the loop below running for
        // good.
        ASSERT_GE(combo->findText(name), 0) << name.toStdString();
        // Moves downwards only, so the wanted name has to be at or below the current entry. That
        // holds right after a load, which selects the first one.
        while (combo->currentText() != name) {
            QTest::keyClick(combo, Qt::Key_Down);
        }
    }

    // Declared before the view, so that it is also destroyed after it if CloseForm() was not
    // called.
    std::unique_ptr<CTallowmereDoc> m_doc;
    std::unique_ptr<CTallowmereView> m_view;
    CWorkspaceSearchPage* m_page = nullptr;
};

TEST_F(WorkspaceSearchTest, TheChosenConfigurationDecidesTheTree) {
    struct Case {
        const char* name;
        const char* file;
        const char* configuration;  // null: the first one, as loaded at Start
        const char* tree;
    };
    // With DEBUG_BUILD defined and "inc" searched, main.cpp gains debug_only.h; in release that
    // row is missing and the rest stays the same. util.h appears twice, once as an include and
    // once at top level, because "*.h" is among the masks. lib has no Win32 Release configuration,
    // yet its lib.c is still expected in that tree.
    const Case cases[] = {
        {"workspace, debug", "ds/ws.dsw", "Win32 Debug",
         "[0] <root>/ds/app/main.cpp\n"
         "  [0] <root>/ds/app/util.h\n"
         "  [0] <root>/ds/app/inc/debug_only.h\n"
         "  [2] missing.h\n"
         "[0] <root>/ds/app/util.h\n"
         "[0] <root>/ds/lib/lib.c\n"
         "  [2] lib.h\n"},
        {"workspace, release", "ds/ws.dsw", "Win32 Release",
         "[0] <root>/ds/app/main.cpp\n"
         "  [0] <root>/ds/app/util.h\n"
         "  [2] missing.h\n"
         "[0] <root>/ds/app/util.h\n"
         "[0] <root>/ds/lib/lib.c\n"
         "  [2] lib.h\n"},
        {"solution, debug", "net/net.sln", "Debug|Win32",
         "[0] <root>/net/main.cpp\n"
         "  [0] <root>/net/util.h\n"
         "  [0] <root>/net/inc/debug_only.h\n"
         "  [2] missing.h\n"
         "[0] <root>/net/util.h\n"},
        {"vcproj, release", "net/net.vcproj", "Release|Win32",
         "[0] <root>/net/main.cpp\n"
         "  [0] <root>/net/util.h\n"
         "  [2] missing.h\n"
         "[0] <root>/net/util.h\n"},
        {"project, loaded at Start", "ds/app/app.dsp", nullptr,
         "[0] <root>/ds/app/main.cpp\n"
         "  [0] <root>/ds/app/util.h\n"
         "  [0] <root>/ds/app/inc/debug_only.h\n"
         "  [2] missing.h\n"
         "[0] <root>/ds/app/util.h\n"},
        // Loads without error; a project without configurations contributes no files.
        {"project without configurations", "ds/plain/plain.dsp", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new form for each case, so neither a loaded workspace nor rows of the previous tree
        // are carried over.
        OpenForm();
        TypeWorkspace(*m_page, Path(c.file));
        // Without a configuration Load is not clicked either, so Start has to load the file and
        // take the first configuration.
        if (c.configuration != nullptr) {
            ClickLoad(*m_page);
            PickConfiguration(QString::fromLatin1(c.configuration));
        }
        m_page->MaskCombo()->setEditText(QStringLiteral("*.c;*.cpp;*.h"));
        ClickStart();
        ASSERT_TRUE(WaitForSearchEnd());
        EXPECT_TRUE(m_messages.empty());
        EXPECT_EQ(DumpTree(*m_view->Model(), m_root).toStdString(), c.tree);
    }
}

// The compiler's macros, on by default and remembered, choose the Windows branch; off, the
// search is what it was without them.
TEST_F(WorkspaceSearchTest, TheCompilerMacrosBoxDecidesTheWindowsBranch) {
    // The project has no /D at all. /MDd is the option for the debug runtime, with which the
    // compiler defines _DEBUG, so debug.h can be reached only if the page derives macros from the
    // options.
    Write("win/w.dsp",
          "# Begin Project\n!IF  \"$(CFG)\" == \"w - Win32 Debug\"\n# ADD CPP /MDd\n!ENDIF\n"
          "# Begin Target\n# Name \"w - Win32 Debug\"\n"
          "# Begin Source File\nSOURCE=.\\w.c\n# End Source File\n# End Target\n");
    // Either windows.h or unistd.h must appear, depending on _WIN32. None of the three headers is
    // written to the folder, so they are expected with icon 2.
    Write("win/w.c",
          "#ifdef _WIN32\n#include <windows.h>\n#else\n#include <unistd.h>\n#endif\n"
          "#ifdef _DEBUG\n#include \"debug.h\"\n#endif\n");
    EXPECT_TRUE(m_page->CompilerMacrosCheck()->isChecked());
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        m_page->CompilerMacrosCheck()->setChecked(on);
        // Typed again in the second round as well, so the project is loaded with the box in its
        // new state.
        TypeWorkspace(*m_page, Path("win/w.dsp"));
        ClickStart();
        ASSERT_TRUE(WaitForSearchEnd());
        EXPECT_TRUE(m_messages.empty());
        EXPECT_EQ(DumpTree(*m_view->Model(), m_root).toStdString(),
                  on ? "[0] <root>/win/w.c\n  [2] windows.h\n  [2] debug.h\n"
                     : "[0] <root>/win/w.c\n  [2] unistd.h\n");
    }
    // Writes the cleared box to the settings, from which the form opened below has to take it.
    m_page->Destroy();
    EXPECT_EQ(g_settings.workspaceCompilerMacros, 0);
    g_settings.workspaceCompilerMacros = 0;
    OpenForm();
    EXPECT_FALSE(m_page->CompilerMacrosCheck()->isChecked());
}

// A compilation database is preprocessed exactly whenever macros are on, whatever the exact
// box says: its computed include is followed; with macros off it is not.
TEST_F(WorkspaceSearchTest, ACompilationDatabaseIsSearchedExactlyUnlessMacrosAreOff) {
    // The include names a macro, so x.h can be found only by a search that expands H first;
    // reading the line as text gives no file name.
    Write("db/m.c", "#define H \"x.h\"\n#include H\n");
    Write("db/x.h", "int x;\n");
    // The folder has to be written into the entry because its path is known only at run time.
    // -nostdinc keeps the compiler's standard include folders out of the lookup.
    Write("db/compile_commands.json",
          QStringLiteral("[{\"directory\": \"%1\", \"file\": \"m.c\", \"arguments\": "
                         "[\"/usr/bin/cc\", \"-nostdinc\", \"-c\", \"m.c\"]}]")
              .arg(Path("db"))
              .toUtf8()
              .constData());
    for (bool macros : {true, false}) {
        SCOPED_TRACE(macros ? "macros on" : "macros off");
        OpenForm();
        // This box belongs to the view and not to the page, and a new form is opened in each round
        // before it is set.
        m_view->MacrosCheck()->setChecked(macros);
        // The exact box is off in both rounds, so the difference in the tree can come only from
        // the macros box.
        ASSERT_FALSE(m_view->ExactCheck()->isChecked());
        TypeWorkspace(*m_page, Path("db/compile_commands.json"));
        ClickStart();
        ASSERT_TRUE(WaitForSearchEnd());
        const std::string tree = DumpTree(*m_view->Model(), m_root).toStdString();
        EXPECT_EQ(tree.find("<root>/db/x.h") != std::string::npos, macros) << tree;
    }
}

// Written on Windows: the workspace names its project, and the project its source and include
// folder, in other letter case than the disk has. The box, on by default and remembered,
// finds them all; cleared, the project is named as unreadable. Toggling it unloads.
TEST_F(WorkspaceSearchTest, TheLetterCaseBoxFindsWhatWindowsWouldFind) {
    // Each step has its own mismatch: W\W.DSP against w/W.dsp on disk, Src\Main.C against
    // src/main.c, INC against inc, and Config.h against config.h. The expected tree uses the
    // spelling on disk. The second half of the test needs a file system that tells letter case
    // apart.
    Write("win/ws.dsw", "Project: \"W\"=.\\W\\W.DSP - Package Owner=<4>\r\n");
    Write("win/w/W.dsp",
          "# Begin Project\r\n!IF  \"$(CFG)\" == \"W - Win32 Debug\"\r\n# ADD CPP /I \"INC\"\r\n"
          "!ENDIF\r\n# Begin Target\r\n# Name \"W - Win32 Debug\"\r\n"
          "# Begin Source File\r\nSOURCE=.\\Src\\Main.C\r\n# End Source File\r\n"
          "# End Target\r\n");
    Write("win/w/src/main.c", "#include <Config.h>\n");
    Write("win/w/inc/config.h", "\n");
    EXPECT_TRUE(m_page->IgnoreCaseCheck()->isChecked());
    TypeWorkspace(*m_page, Path("win/ws.dsw"));
    ClickStart();
    ASSERT_TRUE(WaitForSearchEnd());
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(DumpTree(*m_view->Model(), m_root).toStdString(),
              "[0] <root>/win/w/src/main.c\n  [0] <root>/win/w/inc/config.h\n");

    ASSERT_NE(m_page->GetLoadedWorkspace(), nullptr);
    // The box affects which files a load finds, so the workspace loaded with the old setting is
    // dropped and Start has to load it again.
    m_page->IgnoreCaseCheck()->setChecked(false);
    EXPECT_EQ(m_page->GetLoadedWorkspace(), nullptr);
    ClickStart();
    ASSERT_TRUE(WaitForSearchEnd());
    // The path appears with the letter case the workspace file uses, and with forward slashes,
    // since no file on disk was matched to it.
    const std::vector<Message> expected = {
        {"These projects could not be read and were left out:\n\n" + Path("win/W/W.DSP"),
         QMessageBox::Warning}};
    // There is just this one message and none about a search that cannot start: a workspace whose
    // only project was left out still counts as loaded, and its search ends with an empty tree.
    EXPECT_EQ(m_messages, expected);
    EXPECT_EQ(DumpTree(*m_view->Model(), m_root).toStdString(), "");
    m_page->Destroy();
    EXPECT_EQ(g_settings.workspaceIgnoreCase, 0);
}

// A search without a single top-level file says so in the status bar; one with files ends
// with "Ready".
TEST_F(WorkspaceSearchTest, NoMatchingFileIsSaidInTheStatusBar) {
    struct Case {
        const char* name;
        const char* masks;
        const char* last;
    };
    // The same workspace is used each time, so the masks alone decide. "*.cpp" matches main.cpp,
    // "*.xyz" matches nothing, and an empty text is treated like the default masks.
    const Case cases[] = {
        {"no mask matches", "*.xyz", "No file matched the masks."},
        {"files found", "*.cpp", "Ready"},
        {"no mask given takes the compiler's files", "", "Ready"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenForm();
        QStringList status;
        QObject::connect(m_view.get(), &CTallowmereView::statusMessage,
                         [&](const QString& text) { status << text; });
        TypeWorkspace(*m_page, Path("ds/ws.dsw"));
        m_page->MaskCombo()->setEditText(QString::fromLatin1(c.masks));
        ClickStart();
        ASSERT_TRUE(WaitForSearchEnd());
        ASSERT_FALSE(status.isEmpty());
        // Just the last text is compared; those sent earlier in the search are left open.
        EXPECT_EQ(status.last(), c.last);
    }
}

// Projects the workspace names but that cannot be read are named in one message after the
// load, and the others load.
TEST_F(WorkspacePageTest, UnreadableProjectsAreNamedOnceAfterLoading) {
    // The first project lies outside the workspace's own folder and is reached through "..", which
    // shows that paths are resolved from where the .dsw file is. Of the others, one lacks its
    // folder as well and one only its file.
    Write("part/part.dsw",
          "Project: \"app\"=..\\ds\\app\\app.dsp - Package Owner=<4>\r\n"
          "Project: \"gone\"=.\\gone\\gone.dsp - Package Owner=<4>\r\n"
          "Project: \"lost\"=.\\lost.dsp - Package Owner=<4>\r\n");
    auto page = NewPage();
    TypeWorkspace(*page, Path("part/part.dsw"));
    ClickLoad(*page);
    ASSERT_NE(page->GetLoadedWorkspace(), nullptr);
    EXPECT_EQ(page->GetLoadedWorkspace()->projects.size(), 1u);
    EXPECT_EQ(Items(page->ConfigurationCombo()), QStringList({"Win32 Debug", "Win32 Release"}));
    // One warning names both projects, in the order of the workspace file and with full paths, one
    // per line.
    const std::vector<Message> expected = {
        {"These projects could not be read and were left out:\n\n" + Path("part/gone/gone.dsp") +
             "\n" + Path("part/lost.dsp"),
         QMessageBox::Warning}};
    EXPECT_EQ(m_messages, expected);

    // The second load must come without a message, so the list of unreadable projects may not
    // survive from the first.
    m_messages.clear();
    TypeWorkspace(*page, Path("ds/ws.dsw"));
    ClickLoad(*page);
    EXPECT_TRUE(m_messages.empty());
}

// The workspace controls stay disabled until the view reports the end, even when another tab
// is showing by then; a failed start changes nothing on the form.
TEST_F(WorkspaceSearchTest, ControlsAreDisabledFromStartToTheEnd) {
    TypeWorkspace(*m_page, Path("net/net.sln"));
    ClickStart();
    // Checked before waiting for the end, so the controls must already be locked when the click
    // has been handled.
    EXPECT_EQ(WorkspaceControlsEnabled(*m_page), std::vector<bool>(4, false));
    EXPECT_TRUE(m_page->MaskCombo()->isEnabled());
    EXPECT_TRUE(m_page->ConfigurationCombo()->isEnabled());
    // The page with the locked controls is no longer the active one when the search ends, so the
    // end has to be passed to it and not merely to the tab on show.
    m_view->Sheet()->SetActivePage(0);
    ASSERT_TRUE(WaitForSearchEnd());
    EXPECT_EQ(WorkspaceControlsEnabled(*m_page), std::vector<bool>(4, true));
    EXPECT_EQ(m_view->StartStopButton()->text(), "&Start");

    // The second part starts from a fresh form, so the controls checked at the end were not
    // touched by the first search.
    OpenForm();
    TypeWorkspace(*m_page, Path("net/missing.sln"));
    m_messages.clear();
    ClickStart();
    EXPECT_EQ(m_messages, std::vector<Message>({{kReadError, QMessageBox::Critical},
                                                {kCannotStart, QMessageBox::Warning}}));
    EXPECT_FALSE(m_view->IsSearching());
    EXPECT_EQ(m_view->StartStopButton()->text(), "&Start");
    EXPECT_EQ(WorkspaceControlsEnabled(*m_page), std::vector<bool>(4, true));
}

// A stopped search ends like a finished one: the controls come back once the end is reported.
TEST_F(WorkspaceSearchTest, StoppingReenablesTheControls) {
    std::string project =
        "# Begin Project\n!IF \"$(CFG)\" == \"big - Win32 Debug\"\n"
        "# ADD CPP /nologo\n!ENDIF\n# Begin Target\n# Name \"big - Win32 Debug\"\n";
    // The large number of files keeps the search busy long enough for the second click to arrive
    // while it is still running.
    for (int i = 0; i < 2000; ++i) {
        std::string name = "f";
        name += std::to_string(i);
        name += ".c";
        project += "# Begin Source File\nSOURCE=.\\" + name + "\n# End Source File\n";
        Write(QStringLiteral("big/") + QString::fromStdString(name),
              "#include \"common.h\"\n#include <none.h>\n");
    }
    project += "# End Target\n# End Project\n";
    Write("big/common.h", "int common;\n");
    Write("big/big.dsp", project.c_str());

    TypeWorkspace(*m_page, Path("big/big.dsp"));
    m_page->MaskCombo()->setEditText(QStringLiteral("*.c"));
    ClickStart();
    ASSERT_TRUE(m_view->IsSearching());
    // The second click on the same button asks for a stop, and from here on the view no longer
    // counts as searching, even though the end is yet to be reported.
    ClickStart();
    EXPECT_FALSE(m_view->IsSearching());
    ASSERT_TRUE(WaitForSearchEnd());
    EXPECT_EQ(WorkspaceControlsEnabled(*m_page), std::vector<bool>(4, true));
    // A complete search would give 2000 top-level rows, one per source, so fewer rows show that it
    // ended early.
    EXPECT_LT(m_view->Model()->rowCount(), 2000);
    EXPECT_TRUE(m_messages.empty());
}

// Real projects: the zlib workspace (Developer Studio 6) and the libpng solution (Visual
// Studio .NET) load with their configurations, and a search finds their headers.
TEST_F(WorkspaceSearchTest, LoadsAndSearchesTheFixtureProjects) {
    // The macro has to expand to a string literal, as it is joined with the one after it at
    // compile time.
    const QString fixtures = QStringLiteral(TM_FIXTURES_DIR "/libpng-1.2.50_zlib-1.2.3");
    // The test is skipped, not failed, where the sample projects are not installed.
    if (!QFileInfo::exists(fixtures)) {
        GTEST_SKIP() << "no fixtures at " << fixtures.toStdString();
    }
    struct Case {
        const char* name;
        const char* file;
        const char* configuration;
        int configurations;
        const char* root;      // a top-level file of the search
        const char* included;  // a file it includes, found
    };
    // File names begin with a slash because they are appended to the fixtures folder. The number
    // is how many configurations must be offered after names shared between projects are merged.
    const Case cases[] = {
        {"zlib workspace", "/zlib/projects/visualc6/zlib.dsw", "Win32 LIB Debug", 8,
         "/zlib/example.c", "/zlib/zlib.h"},
        {"libpng solution", "/libpng/projects/visualc71/libpng.sln", "LIB Debug|Win32", 9,
         "/libpng/pngtest.c", "/libpng/png.h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.clear();
        TypeWorkspace(*m_page, fixtures + QString::fromLatin1(c.file));
        // The form is shared by both cases, but typing the second path unloads the first
        // workspace, so this click loads afresh.
        ClickLoad(*m_page);
        ASSERT_TRUE(m_messages.empty());
        EXPECT_EQ(m_page->ConfigurationCombo()->count(), c.configurations);
        PickConfiguration(QString::fromLatin1(c.configuration));
        m_page->MaskCombo()->setEditText(QStringLiteral("*.c"));
        ClickStart();
        ASSERT_TRUE(WaitForSearchEnd());

        const QAbstractItemModel& model = *m_view->Model();
        // Removes parts such as ".." from the path, since the labels in the tree are compared with
        // it as plain text.
        const QString rootPath = QDir::cleanPath(fixtures + QString::fromLatin1(c.root));
        const QString includedPath = QDir::cleanPath(fixtures + QString::fromLatin1(c.included));
        QModelIndex root;
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.index(row, 0).data().toString() == rootPath) {
                root = model.index(row, 0);
            }
        }
        // Without a valid index the loop below would look at the top-level rows instead of the
        // file's includes.
        ASSERT_TRUE(root.isValid()) << rootPath.toStdString();
        bool found = false;
        for (int row = 0; row < model.rowCount(root); ++row) {
            const QModelIndex child = model.index(row, 0, root);
            // The label alone is not enough: icon 0 is required as well, so the header must have
            // been found and not merely named. Only direct includes of the file are looked at.
            found = found || (child.data().toString() == includedPath &&
                              child.data(CResultsTreeModel::kIconRole).toInt() == 0);
        }
        EXPECT_TRUE(found) << includedPath.toStdString();
    }
}

}  // namespace

// A compilation database loads with its one configuration; a broken one says which entry is
// wrong; a compiler outside the system folders is asked only when the trusted field allows it.
TEST_F(WorkspacePageTest, ACompilationDatabaseLoadsAndSaysWhatIsWrong) {
    Write("db/a.c", "");
    // The entry names a compiler by full path and no such file is written, so the load succeeds
    // with a warning that mentions it.
    Write("db/compile_commands.json",
          QStringLiteral("[{\"directory\": \"%1\", \"file\": \"a.c\", \"command\": "
                         "\"/opt/none/bin/gcc -c a.c\"}]")
              .arg(Path("db"))
              .toUtf8()
              .constData());
    // Valid JSON whose single entry lacks "file", so the failure comes from the content and not
    // from reading the file. Entries are counted from 1 in the message.
    Write("bad/compile_commands.json", "[{\"directory\": \"/\"}]");
    auto page = NewPage();
    TypeWorkspace(*page, Path("db/compile_commands.json"));
    ClickLoad(*page);
    ASSERT_NE(page->GetLoadedWorkspace(), nullptr);
    EXPECT_EQ(Items(page->ConfigurationCombo()), QStringList({"All entries"}));
    ASSERT_EQ(m_messages.size(), 1u);
    // Only the opening words and the compiler's path are checked, which leaves the rest of the
    // warning free to change.
    EXPECT_TRUE(m_messages[0].first.startsWith("The workspace was loaded with these warnings:\n\n"))
        << m_messages[0].first.toStdString();
    EXPECT_TRUE(m_messages[0].first.contains("/opt/none/bin/gcc"));

    m_messages.clear();
    TypeWorkspace(*page, Path("bad/compile_commands.json"));
    ClickLoad(*page);
    EXPECT_EQ(page->GetLoadedWorkspace(), nullptr);
    // The general read error is followed by a blank line, the file and the reason, so this message
    // must be equal as a whole and not just begin like kReadError.
    const std::vector<Message> expected = {{QString::fromLatin1(kReadError) + "\n\n" +
                                                Path("bad/compile_commands.json") +
                                                ": entry 1 has no \"file\"",
                                            QMessageBox::Critical}};
    EXPECT_EQ(m_messages, expected);

    // Set without a load or search afterwards: unlike the histories, this field is saved by
    // Destroy() as it stands.
    page->QueryDriverEdit()->setText(QStringLiteral("/opt/*"));
    page->Destroy();
    EXPECT_EQ(g_settings.queryDriver, "/opt/*");
}
