// What a person sees when the server goes wrong: it dies, something else answers on its address, an old
// build is still running, or it stops answering altogether.
#include "app/core/desktop_state.h"
#include "host/main_window.h"
#include "host/shell_host.h"
#include "journey_fixture.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <csignal>

namespace oru::test {
namespace {

const QString kNotRunning = QStringLiteral("Oru Server isn\u2019t running");
// What the app says instead of sending a password to something that did not prove itself.
const QString kRefusal = QStringLiteral("Something else on this Mac is using Oru\u2019s address");

TEST_F(JourneyTest, AServerKilledMidSessionShowsNotRunningAndTryAgainStartsItAgain)
{
    journey = QStringLiteral("killed");
    startApp(QStringLiteral("household"));
    signIn();
    const qint64 first = serverPid();
    ASSERT_GT(first, 0);

    // Its answer may be cut off by the death itself.
    control("POST", "/_standin/exit", Value{{"signal", SIGKILL}});
    ASSERT_TRUE(waitShows(kNotRunning, shell().mainWindow()))
        << shownTexts().join(QStringLiteral(" | ")).toStdString();
    // The reason stays, whatever read fails after the death.
    EXPECT_TRUE(
        waitShows(QStringLiteral("The Oru server stopped unexpectedly (code -9)."), shell().mainWindow()));
    shoot(QStringLiteral("not-running"));

    ASSERT_TRUE(click(QStringLiteral("Try again")));
    ASSERT_TRUE(waitFor([this] { return desktop().phase() == DeskPhase::needsLogin; }, 60000))
        << shownTexts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_NE(serverPid(), first);
    EXPECT_GT(serverPid(), 0) << "a new server of our own";
    shoot(QStringLiteral("started-again"));
    signIn();

    expectNothingSecretLeaked();
}

// Something that failed its proof was only probed and asked for the proof: no other call, no session,
// no window pass, and none of the journey's secrets in anything it logged.
void expectNothingSentTo(const std::vector<Value>& log, const QSet<QString>& secrets)
{
    int asked = 0;
    for (const Value& entry : log) {
        const QString path = textOf(member(entry, "path"));
        if (path.startsWith(QLatin1String("/_standin")))
            continue;
        ++asked;
        EXPECT_TRUE(path == QLatin1String("/v1/onboarding/status") ||
                    path == QLatin1String("/v1/launch/prove"))
            << "it was asked " << path.toStdString();
        EXPECT_EQ(member(entry, "auth"), Value(false)) << path.toStdString();
        EXPECT_EQ(member(entry, "window"), Value(false)) << path.toStdString();
        const QByteArray text = QByteArray::fromStdString(entry.dump());
        for (const QString& secret : secrets)
            EXPECT_FALSE(text.contains(secret.toUtf8())) << path.toStdString();
    }
    EXPECT_GE(asked, 2) << "probed and asked for the proof";
}

std::vector<Value> logFile(const QString& home)
{
    std::vector<Value> out;
    QFile file(home + QStringLiteral("/Library/Application Support/Oru/standin/requests.jsonl"));
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n'))
            if (const auto entry = parseJson(line))
                out.push_back(*entry);
    return out;
}

TEST_F(JourneyTest, AStrangerOnThePortIsStoppedAndNeverSentASecret)
{
    journey = QStringLiteral("stranger");
    // Its own home, so its request log is its alone.
    QTemporaryDir strangerHome;
    QProcessEnvironment stranger = serverEnvironment(
        QStringLiteral("household"), {{QStringLiteral("ORU_STANDIN_IMPOSTOR"), QStringLiteral("1")}});
    stranger.insert(QStringLiteral("HOME"), strangerHome.path());
    ASSERT_TRUE(startOwnServer(stranger));
    const qint64 strangerPid = *serverPids.begin();

    startApp(QStringLiteral("household"));
    signIn();
    EXPECT_FALSE(processRunning(strangerPid)) << "stopped by its port";
    EXPECT_NE(serverPid(), strangerPid);
    shoot(QStringLiteral("own-server"));

    noteSecrets();
    expectNothingSentTo(logFile(strangerHome.path()), secrets);
    expectNothingSecretLeaked();
}

TEST_F(JourneyTest, AServerThatFailsItsProofIsNeverSentASecret)
{
    journey = QStringLiteral("impostor");
    startApp(QStringLiteral("household"), {{QStringLiteral("ORU_STANDIN_IMPOSTOR"), QStringLiteral("1")}});
    ASSERT_TRUE(waitShows(kRefusal, shell().mainWindow(), 60000))
        << shownTexts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(desktop().phase(), DeskPhase::serverDown);
    EXPECT_EQ(find(QStringLiteral("Password")), nullptr) << "nowhere to type a password";
    shoot(QStringLiteral("warning"));

    // Asking again stops it, starts a server again, proves again, and still sends nothing.
    const qint64 first = serverPid();
    ASSERT_TRUE(click(QStringLiteral("Try again")));
    ASSERT_TRUE(waitFor(
        [&] {
            const qint64 now = serverPid();
            return now > 0 && now != first && desktop().phase() == DeskPhase::serverDown &&
                   find(QStringLiteral("Try again"));
        },
        60000))
        << shownTexts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(waitShows(kRefusal, shell().mainWindow()));

    noteSecrets();
    expectNothingSentTo(logFile(home.path()), secrets);
    expectNothingSecretLeaked();
}

TEST_F(JourneyTest, AStaleBuildLeftRunningIsReplaced)
{
    journey = QStringLiteral("stale");
    ASSERT_TRUE(startOwnServer(serverEnvironment(
        QStringLiteral("household"), {{QStringLiteral("ORU_STANDIN_BUILD"), QStringLiteral("5")}})));
    const QList<qint64> stale(serverPids.begin(), serverPids.end());
    ASSERT_EQ(stale.size(), 1);

    startApp(QStringLiteral("household"));
    ASSERT_TRUE(waitFor([this] { return desktop().phase() == DeskPhase::needsLogin; }, 60000))
        << shownTexts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_GT(serverPid(), 0) << "our own build runs now";
    EXPECT_NE(serverPid(), stale.first());
    EXPECT_TRUE(waitFor([&] { return !processRunning(stale.first()); })) << "the old build was stopped";
    signIn();
    shoot(QStringLiteral("replaced"));

    expectNothingSecretLeaked();
}

TEST_F(JourneyTest, AHungServerGivesABoundedWaitAndAClearText)
{
    journey = QStringLiteral("hung");
    startApp(QStringLiteral("household"));
    signIn();
    const qint64 pid = serverPid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(click(QStringLiteral("Lock now")));
    ASSERT_TRUE(waitFor([this] { return find(QStringLiteral("Unlock")) != nullptr; }));

    // The server stops answering, though its address still takes connections.
    ASSERT_TRUE(control("DELETE", "/_standin/requests"));
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    ASSERT_TRUE(type(QStringLiteral("Password"), kJourneyPassword));
    ASSERT_TRUE(click(QStringLiteral("Unlock")));
    // Nothing comes back: time runs on until the app's own limits end the wait. A proof never answered is a
    // proof failed, worded like a stranger's.
    std::chrono::milliseconds waited{0};
    ASSERT_TRUE(waitFor([&] {
        if (shows(kRefusal, shell().mainWindow()))
            return true;
        if (waited < std::chrono::minutes(5)) {
            clock.skip(std::chrono::seconds(1));
            waited += std::chrono::seconds(1);
        }
        return false;
    })) << shownTexts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_LE(waited, timings->connectTimeout + 2 * timings->receiveTimeout)
        << "waited " << waited.count() << " ms";
    EXPECT_TRUE(desktop().locked());
    QWidget* unlock = find(QStringLiteral("Unlock"));
    ASSERT_TRUE(unlock);
    EXPECT_TRUE(unlock->isEnabled()) << "never stuck busy";
    shoot(QStringLiteral("hung"));

    // Woken again, it was never asked to unlock; the person tries again and is in.
    ASSERT_EQ(::kill(pid_t(pid), SIGCONT), 0);
    auto asked = [this](const char* path) {
        for (const Value& r : requestLog())
            if (textOf(member(r, "path")).startsWith(QLatin1String(path)))
                return true;
        return false;
    };
    // What was waiting in its queue is read now: the proof it never answered, and nothing after it.
    EXPECT_TRUE(waitFor([&] { return asked("/v1/launch/prove"); }, 10000));
    EXPECT_FALSE(asked("/v1/auth/login")) << "the password went to a server that never proved itself";
    auto* field = qobject_cast<QLineEdit*>(find(QStringLiteral("Password")));
    if (field && field->text().isEmpty()) {
        ASSERT_TRUE(type(QStringLiteral("Password"), kJourneyPassword));
    }
    ASSERT_TRUE(click(QStringLiteral("Unlock")));
    ASSERT_TRUE(waitFor([this] { return !desktop().locked(); }))
        << shownTexts().join(QStringLiteral(" | ")).toStdString();

    expectNothingSecretLeaked();
}

} // namespace
} // namespace oru::test
