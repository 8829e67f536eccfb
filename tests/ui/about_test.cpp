// Help → About, opened from the menu bar with the mouse as an operator opens it:
// the version, the records file in use (and the line's database) and the
// settings file, for each way the station can be told where to keep records.

#include "about.h"
#include "settings.h"
#include "stationrecords.h"
#include "tamriskfp.h"
#include "uitesting.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tamrisk {
namespace {

using testing::FindControl;
using testing::RunEvents;
using testing::UiRig;

// Clicks `action` of the menu bar's `menuName` menu: the title, then the item in the menu that opened.
void ClickMenuItem(QMainWindow& window, const char* menuName, const char* action) {
    auto* bar = window.menuBar();
    auto* menu = FindControl<QMenu>(window, menuName);
    auto* item = FindControl<QAction>(window, action);
    ASSERT_TRUE(bar && menu && item);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 5000)) << menuName << " did not open";
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

TEST(About, ShowsVersionRecordsAndSettingsFiles) {
    QTemporaryDir dir;
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    const struct {
        const char* name;
        QString records, localRecords;  // the environment's; empty: unset
        bool withRecords;
        QString shownRecords, shownLine;
    } cases[] = {
        {"the user's records file", {}, {}, true, home + "/Tamrisk/records.sqlite", {}},
        {"a records file", dir.filePath("line-3.sqlite"), {}, true, dir.filePath("line-3.sqlite"), {}},
        {"records off", "off", {}, true, "off", {}},
        {"no records at all", {}, {}, false, "off", {}},
        {"a line's database, its password hidden", "postgresql://line:secret@db.line:5433/tamrisk",
         dir.filePath("local.sqlite"), true, dir.filePath("local.sqlite"), "postgresql://line:***@db.line:5433/tamrisk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.records.isEmpty() ? qunsetenv("TAMRISK_RECORDS") : qputenv("TAMRISK_RECORDS", c.records.toUtf8());
        c.localRecords.isEmpty() ? qunsetenv("TAMRISK_LOCAL_RECORDS")
                                 : qputenv("TAMRISK_LOCAL_RECORDS", c.localRecords.toUtf8());
        OpenSettingsStore()->clear();
        UiRig rig;
        StationRecords records(*rig.station, nullptr);  // outlives the window that uses it
        TTestForm window(*rig.station);
        window.SetRecords(c.withRecords ? &records : nullptr);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

        ClickMenuItem(window, "HelpMenuM", "AboutM");
        TAboutDlg* about = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (about = window.findChild<TAboutDlg*>()) && about->isVisible(); }));
        // Not modal: a run goes on, and the main window takes input, while it is open.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        const auto text = [about](const char* label) { return FindControl<QLabel>(*about, label)->text(); };
        EXPECT_EQ(about->windowTitle(), "About Tamrisk");
        EXPECT_EQ(text("NameLb"), "Tamrisk");
        EXPECT_EQ(text("VersionLb"), TAMRISK_PROJECT_VERSION);
        EXPECT_EQ(text("RecordsLb"), c.shownRecords);
        EXPECT_EQ(FindControl<QLabel>(*about, "LineLb")->isVisibleTo(about), !c.shownLine.isEmpty());
        EXPECT_EQ(text("LineLb"), c.shownLine);
        EXPECT_EQ(text("SettingsLb"), qEnvironmentVariable("XDG_CONFIG_HOME") + "/ZORMIK/ZORMIK Tamrisk.conf");

        // Chosen again, the one box comes back rather than a second.
        about->close();
        ClickMenuItem(window, "HelpMenuM", "AboutM");
        RunEvents();
        EXPECT_EQ(window.findChildren<TAboutDlg*>().size(), 1);
        EXPECT_TRUE(about->isVisible());
    }
    qunsetenv("TAMRISK_RECORDS");
    qunsetenv("TAMRISK_LOCAL_RECORDS");
}

}  // namespace
}  // namespace tamrisk
