/*
 * Tests the settings store and the recent-file list on INI files in temporary trees, including
 * what a second object reads back.
 */
#include "results/app/qt_settings_store.h"

#include <gtest/gtest.h>

#include "ui/gui_testutil.h"

namespace {

TEST(QtSettingsStoreTest, ValuesOfTheWrongKindReadAsDefaults) {
    CTempTree tree;
    const QString ini = tree.Path("s.ini");
    {
        // The inner scope destroys this QSettings, which writes its values out before the store
        // opens the same file.
        QSettings raw(ini, QSettings::IniFormat);
        raw.setValue("Settings/Recurse", "yes");
        raw.setValue("Settings/WindowX", 25);
        raw.setValue("Recurse", 1);  // outside the section: not seen
    }
    CQtSettingsStore store(ini);
    EXPECT_EQ(store.GetProfileInt("Recurse", 7), 7);
    EXPECT_EQ(store.GetProfileInt("WindowX", -1), 25);
    EXPECT_EQ(store.GetProfileInt("Missing", -1), -1);
    EXPECT_EQ(store.GetProfileString("Missing"), "");

    // Two-byte UTF-8 characters, to show that a path comes back byte for byte.
    const std::string bytes = "/home/\xc3\xa9t\xc3\xa9/src";
    store.WriteProfileString("Directory0", bytes);
    store.Settings().sync();
    CQtSettingsStore reread(ini);
    EXPECT_EQ(reread.GetProfileString("Directory0"), bytes);
}

TEST(QtSettingsStoreTest, RecentFilesHoldTenMostRecentFirst) {
    CRecentFileList list;
    // Adding r0 to r11 pushes out r0 and r1. Adding r5 again moves it to the front without a
    // second entry, so r2 stays last.
    for (int i = 0; i < 12; ++i) {
        list.Add(QStringLiteral("/r%1.xml").arg(i));
    }
    list.Add("/r5.xml");
    ASSERT_EQ(list.Files().size(), 10);
    EXPECT_EQ(list.Files()[0], "/r5.xml");
    EXPECT_EQ(list.Files()[1], "/r11.xml");
    EXPECT_EQ(list.Files()[9], "/r2.xml");
    EXPECT_EQ(list.Files().count("/r5.xml"), 1);

    CTempTree tree;
    QSettings ini(tree.Path("s.ini"), QSettings::IniFormat);
    list.Save(ini);
    CRecentFileList loaded;
    loaded.Load(ini);
    EXPECT_EQ(loaded.Files(), list.Files());
}

}  // namespace
