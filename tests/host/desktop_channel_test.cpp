/*
 * Checks what the desktop channel answers and which host defaults it writes, then how a companion
 * app is found and started from its desktop entry. The table tests send a method name and
 * arguments through a real channel pair to DesktopChannel::handle, then compare the reply and the
 * stored key with the row. The companion tests write entries into a temporary home and pass in a
 * function that records the program and arguments instead of starting anything. One of them also
 * replaces the reading of the entry, so that its content can change between reads.
 */
#include "host/companion_app.h"
#include "host/desktop_channel.h"
#include "host/host_defaults.h"
#include "host/login_item.h"
#include "host/quit_protocol.h"
#include "host_fakes.h"
#include "support/fake_clock.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

using oru::MethodChannel;
using oru::MethodResult;
using oru::Value;

// Marks a key that must be gone. It is a text no row stores, so it cannot be confused with a
// stored null or false.
constexpr const char* kAbsent = "<absent>";

// One call with its expected outcome. reply is compared for a Success alone, and stored is looked
// at when key is not null.
struct DesktopCase {
    const char* label;
    QString method;
    Value args;
    MethodResult::Kind kind;
    Value reply;
    const char* key; // host default written, or nullptr
    Value stored;    // its value afterwards; the text "<absent>" for a removed key
};

class DesktopChannelTest : public ::testing::TestWithParam<DesktopCase> {
protected:
    DesktopChannelTest()
    {
        auto [hostEnd, appEnd] = MethodChannel::createPair(QStringLiteral("oru/desktop"));
        hostEnd->setHandler([this](const oru::MethodCall& call, const oru::MethodReply& reply) {
            desktop.handle(call, reply);
        });
        // The host end has to stay alive with the fixture, because a call to a destroyed end is
        // answered with no handler. It is declared after desktop and so destroyed before it, and
        // the handler cannot outlive what it uses.
        m_host = std::move(hostEnd);
        m_app = std::move(appEnd);
        // A stale value that every "remove" case must take away.
        defaults.setValue(QStringLiteral("OruInstallAndRelaunchNow"), true);
        // 41 differs from the 57 that the table writes, so a row that stores a build number shows
        // a real write.
        defaults.setValue(QStringLiteral("OruTermsGateBuild"), 41);
    }

    MethodResult call(const QString& method, Value args)
    {
        auto r = oru::test::await(m_app->invoke(method, std::move(args)));
        EXPECT_TRUE(r);
        // When no answer came, a no-handler result stands in, so the row fails on its kind instead
        // of reading an empty optional.
        return r.value_or(MethodResult::noHandler());
    }

    // The order of these members matters: home comes first because the paths below are built from
    // it, and quit and desktop are built from the members before them. Every row gets a fresh
    // fixture, so the row that registers the login item does not affect the one that reads its
    // status.
    oru::test::TempHome home;
    oru::test::FakeClock clock;
    oru::Timings timings;
    oru::host::test::RecordingExit exit;
    oru::host::QuitProtocol quit{clock, timings, exit};
    oru::host::HostDefaults defaults{home.path() + QStringLiteral("/.config/Oru/OruServer.ini")};
    oru::host::LoginItem loginItem{home.path() + QStringLiteral("/.config"), QStringLiteral("/bin/true"), {}};
    oru::host::CompanionApp companion{QStringLiteral("absent.desktop"), {home.path()}};
    oru::host::DesktopChannel desktop{
        quit, defaults, loginItem, companion, {QStringLiteral("1.4.0"), QString()}};

private:
    std::unique_ptr<MethodChannel> m_host;
    std::unique_ptr<MethodChannel> m_app;
};

TEST_P(DesktopChannelTest, AnswersAndStoresAsTheTableSays)
{
    const DesktopCase& c = GetParam();
    const MethodResult result = call(c.method, c.args);
    EXPECT_EQ(result.kind, c.kind) << c.label;
    if (c.kind == MethodResult::Kind::Success) {
        EXPECT_EQ(result.value, c.reply) << c.label;
    }
    if (c.key) {
        const auto stored = defaults.value(QString::fromLatin1(c.key));
        if (c.stored == kAbsent) {
            EXPECT_FALSE(stored.has_value()) << c.label;
        } else {
            // A key that should exist but does not is compared as "<missing>", which no row
            // expects, so the failure message names the cause.
            EXPECT_EQ(stored.value_or(Value("<missing>")), c.stored) << c.label;
        }
    }
}

using K = MethodResult::Kind;

// Arguments of the wrong type fall back to a fixed side for each method. Auto install and beta
// updates become false unless the argument is the boolean true, while automatic checks stay true
// unless it is the boolean false, so the number 0 leaves them on. The terms gate keeps a positive
// whole number and otherwise removes its key: 57.5 is not cut down to 57, and the text "57" is not
// converted. A map given to loginItem just reads the status.
INSTANTIATE_TEST_SUITE_P(
    Table, DesktopChannelTest,
    ::testing::Values(
        DesktopCase{"version, bundle without build", "appVersion", nullptr, K::Success,
                    Value{{"version", "1.4.0"}, {"build", ""}}, nullptr, nullptr},
        DesktopCase{"auto install true", "setUpdaterAutoInstall", true, K::Success, nullptr,
                    "UpdaterAutomaticallyInstall", true},
        DesktopCase{"auto install missing", "setUpdaterAutoInstall", nullptr, K::Success, nullptr,
                    "UpdaterAutomaticallyInstall", false},
        DesktopCase{"auto install text", "setUpdaterAutoInstall", "true", K::Success, nullptr,
                    "UpdaterAutomaticallyInstall", false},
        DesktopCase{"auto checks false", "setUpdaterAutomaticChecks", false, K::Success, nullptr,
                    "UpdaterAutomaticChecks", false},
        DesktopCase{"auto checks missing", "setUpdaterAutomaticChecks", nullptr, K::Success, nullptr,
                    "UpdaterAutomaticChecks", true},
        DesktopCase{"auto checks number", "setUpdaterAutomaticChecks", 0, K::Success, nullptr,
                    "UpdaterAutomaticChecks", true},
        DesktopCase{"relaunch true", "setInstallAndRelaunch", true, K::Success, nullptr,
                    "OruInstallAndRelaunchNow", true},
        DesktopCase{"relaunch false removes", "setInstallAndRelaunch", false, K::Success, nullptr,
                    "OruInstallAndRelaunchNow", kAbsent},
        DesktopCase{"relaunch missing removes", "setInstallAndRelaunch", nullptr, K::Success, nullptr,
                    "OruInstallAndRelaunchNow", kAbsent},
        DesktopCase{"terms gate build", "setTermsGate", 57, K::Success, nullptr, "OruTermsGateBuild", 57},
        DesktopCase{"terms gate zero removes", "setTermsGate", 0, K::Success, nullptr, "OruTermsGateBuild",
                    kAbsent},
        DesktopCase{"terms gate negative removes", "setTermsGate", -3, K::Success, nullptr,
                    "OruTermsGateBuild", kAbsent},
        DesktopCase{"terms gate fraction removes", "setTermsGate", 57.5, K::Success, nullptr,
                    "OruTermsGateBuild", kAbsent},
        DesktopCase{"terms gate text removes", "setTermsGate", "57", K::Success, nullptr, "OruTermsGateBuild",
                    kAbsent},
        DesktopCase{"terms gate missing removes", "setTermsGate", nullptr, K::Success, nullptr,
                    "OruTermsGateBuild", kAbsent},
        DesktopCase{"beta true", "setBetaUpdates", true, K::Success, nullptr, "OruBetaUpdates", true},
        DesktopCase{"beta missing", "setBetaUpdates", nullptr, K::Success, nullptr, "OruBetaUpdates", false},
        DesktopCase{"companion not installed", "openOruForMac", nullptr, K::Success, false, nullptr, nullptr},
        DesktopCase{"login item status", "loginItem", nullptr, K::Success, "notRegistered", nullptr, nullptr},
        DesktopCase{"login item non-text", "loginItem", Value{{"action", "register"}}, K::Success,
                    "notRegistered", nullptr, nullptr},
        DesktopCase{"login item register", "loginItem", "register", K::Success, "enabled", nullptr, nullptr},
        DesktopCase{"finish without hold", "finishTerminate", nullptr, K::Success, nullptr, nullptr, nullptr},
        DesktopCase{"unknown method", "openFinder", nullptr, K::NotImplemented, nullptr, nullptr, nullptr}));

TEST(CompanionApp, StartsTheEntrysProgramWithItsArgumentsAndNoShell)
{
    oru::test::TempHome home;
    const QString apps = home.path() + QStringLiteral("/share/applications");
    ASSERT_TRUE(QDir().mkpath(apps));
    QFile entry(apps + QStringLiteral("/oru-for-mac.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // The quotes keep the space inside the program path, and %U is a field code that is dropped.
    // ;rm would end a command in a shell, but here it has to arrive as an ordinary argument.
    entry.write("[Desktop Entry]\nType=Application\nName=Oru\nExec=\"/opt/oru app/oru\" --open %U ;rm\n");
    entry.close();

    std::vector<QStringList> started;
    bool answer = true;
    // The first folder does not exist, so the search has to go on to the second. Entries are
    // looked for in the applications folder below each one.
    oru::host::CompanionApp app(QStringLiteral("oru-for-mac.desktop"),
                                {home.path() + "/none", home.path() + "/share"},
                                [&](const QString& program, const QStringList& args) {
                                    started.push_back(QStringList{program} + args);
                                    return answer;
                                });
    EXPECT_TRUE(app.open());
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (QStringList{"/opt/oru app/oru", "--open", ";rm"}))
        << "an argument list, field codes dropped";

    // The recording function captured answer by reference, so the same app now sees its start
    // fail.
    answer = false;
    EXPECT_FALSE(app.open()) << "a start that fails answers false";

    EXPECT_FALSE(oru::host::CompanionApp(QStringLiteral("../share/applications/oru-for-mac.desktop"),
                                         {home.path() + "/share"})
                     .find())
        << "an id never leaves the applications folder";
}

TEST(CompanionApp, AHiddenEntryCountsAsNotInstalled)
{
    oru::test::TempHome home;
    ASSERT_TRUE(QDir().mkpath(home.path() + "/applications"));
    QFile entry(home.path() + QStringLiteral("/applications/oru-for-mac.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // The Exec line could be started, so Hidden is what makes open refuse. The recorder would
    // report success if it were called.
    entry.write("[Desktop Entry]\nExec=/bin/true\nHidden=true\n");
    entry.close();
    int starts = 0;
    oru::host::CompanionApp app(QStringLiteral("oru-for-mac.desktop"), {home.path()},
                                [&](const QString&, const QStringList&) { return ++starts > 0; });
    EXPECT_FALSE(app.open());
    EXPECT_EQ(starts, 0);
}

// The entry may change between two reads (an update, or someone else's hand): what is started is exactly
// what was read and checked, and an entry that lost its Exec line is never started.
TEST(CompanionApp, ReadsTheEntryOnceAndStartsWhatItChecked)
{
    oru::test::TempHome home;
    ASSERT_TRUE(QDir().mkpath(home.path() + "/applications"));
    QFile entry(home.path() + QStringLiteral("/applications/oru-for-mac.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // The file stays empty on disk. What the app reads comes from the last function passed to it
    // below.
    entry.close();
    using Group = std::map<QString, QString>;
    // In the two-read cases the second read gives something different, so an app that read again
    // would start the wrong program or nothing. An empty optional in reads means the entry is
    // gone, and one in started means open must answer false. The last case has a valid entry whose
    // program is the empty text.
    const struct {
        const char* name;
        std::vector<std::optional<Group>> reads; // what each read finds, in turn
        std::optional<QStringList> started;
    } cases[] = {
        {"the entry loses its Exec line after the first read",
         {Group{{"Exec", "/opt/oru/oru --open"}}, Group{{"Name", "Oru"}}},
         QStringList{"/opt/oru/oru", "--open"}},
        {"the entry is gone after the first read",
         {Group{{"Exec", "/opt/oru/oru"}}, std::nullopt},
         QStringList{"/opt/oru/oru"}},
        {"the entry points elsewhere after the first read",
         {Group{{"Exec", "/opt/oru/oru"}}, Group{{"Exec", "/tmp/other"}}},
         QStringList{"/opt/oru/oru"}},
        {"an empty program", {Group{{"Exec", "\"\" --open"}}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts the reads and picks the answer for each. The index stops at the last answer, so a
        // further read does not throw out of at() but shows up as a count other than 1.
        size_t reads = 0;
        std::vector<QStringList> started;
        oru::host::CompanionApp app(
            QStringLiteral("oru-for-mac.desktop"), {home.path()},
            [&](const QString& program, const QStringList& args) {
                started.push_back(QStringList{program} + args);
                return true;
            },
            [&](const QString&) { return c.reads.at(std::min(reads++, c.reads.size() - 1)); });
        EXPECT_EQ(app.open(), c.started.has_value());
        EXPECT_EQ(reads, 1u);
        if (c.started) {
            // Checked before indexing, and it also shows that the program was started once and not
            // again.
            ASSERT_EQ(started.size(), 1u);
            EXPECT_EQ(started[0], *c.started);
        } else {
            EXPECT_TRUE(started.empty());
        }
    }
}

} // namespace
