// Notices through a real notification daemon on the journeys' own session bus: what it is asked to show,
// and what a click on it does.
#include "host/main_window.h"
#include "host/notifier.h"
#include "host/shell_host.h"
#include "journey_fixture.h"
#include "notice_daemon.h"

namespace oru::test {
namespace {

TEST_F(JourneyTest, AnUpdateNoticeReachesTheDaemonAndItsClickOpensTheWindow)
{
    journey = QStringLiteral("notice");
    NoticeDaemon& daemon = NoticeDaemon::instance();
    if (!daemon.running()) {
        GTEST_SKIP() << "no notification daemon: " << daemon.why().toStdString();
    }
    const qsizetype before = daemon.shown().size();
    realNotifier = std::make_unique<host::FreedesktopNotifier>(defaults);
    startApp(QStringLiteral("household"));
    signIn();

    ASSERT_TRUE(
        control("PATCH", "/_standin/state",
                Value{{"updates", {{"available", true}, {"latest_version", "2.0"}, {"latest_build", 412}}}}));
    // A notice goes out at its second sighting in a row: the refreshes a minute apart see it.
    const QStringList update{QStringLiteral("Oru Server"), QStringLiteral("An update is ready"),
                             QStringLiteral("Oru Server 2.0 (build 412) is ready to install. Open Oru Server "
                                            "to update.")};
    auto updates = [&] {
        const QList<QStringList> shown = daemon.shown().mid(before);
        return std::count(shown.begin(), shown.end(), update);
    };
    // A jump in time while a refresh's reads are out times them out, so the next jump waits until the
    // refresh before it has landed.
    auto landed = [&] { return output.text().count("shell: dashboard refreshed"); };
    qsizetype landedBefore = -1;
    int refreshes = 0;
    ASSERT_TRUE(waitFor([&] {
        if (updates() > 0)
            return true;
        if (refreshes < 4 && (refreshes == 0 || landed() > landedBefore)) {
            landedBefore = landed();
            clock.skip(timings->dashboardRefresh);
            ++refreshes;
        }
        return false;
    })) << "shown: "
        << daemon.shown().mid(before).size() << " notices after " << refreshes << " refreshes";
    EXPECT_EQ(updates(), 1) << "once, with its title and text";

    // The daemon offers the notice's default action; choosing it brings the main window forward.
    shell().mainWindow()->hide();
    ASSERT_TRUE(daemon.clickNewest());
    EXPECT_TRUE(waitFor([&] { return shell().mainWindow()->isVisible(); }, 10000));
    shoot(QStringLiteral("clicked"));

    expectNothingSecretLeaked();
}

} // namespace
} // namespace oru::test
