// What a person sees when the server goes wrong: it dies, something else answers on its address, an old
// build is still running, or it stops answering altogether.
#include "app/core/desktop_state.h"
#include "host/main_window.h"
#include "host/shell_host.h"
#include "journey_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>

namespace oru::test {
namespace {

const QString kNotRunning = QStringLiteral("Oru Server isn\u2019t running");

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
    EXPECT_TRUE(shows(QStringLiteral("The Oru server stopped unexpectedly (code -9).")));
    EXPECT_FALSE(desktop().token()) << "the session went with the server";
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

TEST_F(JourneyTest, AnImpostorOnThePortIsNeverSentASecret)
{
    journey = QStringLiteral("impostor");
    // Its own home, so its request log is its alone.
    QTemporaryDir impostorHome;
    QProcessEnvironment impostor = serverEnvironment(
        QStringLiteral("household"), {{QStringLiteral("ORU_STANDIN_IMPOSTOR"), QStringLiteral("1")}});
    impostor.insert(QStringLiteral("HOME"), impostorHome.path());
    ASSERT_TRUE(startOwnServer(impostor));

    startApp(QStringLiteral("household"));
    ASSERT_TRUE(waitFor([this] { return desktop().phase() == DeskPhase::serverDown; }, 60000))
        << phaseName(desktop().phase()).toStdString();
    ASSERT_TRUE(waitShows(QStringLiteral("Something else on this Mac is using Oru\u2019s address")))
        << shownTexts().join(QStringLiteral(" | ")).toStdString();
    shoot(QStringLiteral("impostor"));
    // Asking again proves again, and still sends nothing.
    ASSERT_TRUE(click(QStringLiteral("Try again")));
    ASSERT_TRUE(waitFor([this] { return find(QStringLiteral("Try again")) != nullptr; }, 60000));
    EXPECT_EQ(desktop().phase(), DeskPhase::serverDown);

    QFile log(impostorHome.path() +
              QStringLiteral("/Library/Application Support/Oru/standin/requests.jsonl"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    int asked = 0;
    for (const QByteArray& line : lines) {
        const auto entry = parseJson(line);
        if (!entry)
            continue;
        ++asked;
        const QString path = textOf(member(*entry, "path"));
        EXPECT_TRUE(path == QLatin1String("/v1/onboarding/status") ||
                    path == QLatin1String("/v1/launch/prove") || path.startsWith(QLatin1String("/_standin")))
            << "the impostor was asked " << path.toStdString();
        EXPECT_EQ(member(*entry, "auth"), Value(false)) << path.toStdString();
        EXPECT_EQ(member(*entry, "window"), Value(false)) << path.toStdString();
    }
    EXPECT_GE(asked, 2) << "probed and asked for the proof";
    EXPECT_FALSE(log.fileName().isEmpty());
    noteSecrets();
    for (const QString& secret : std::as_const(secrets))
        for (const QByteArray& line : lines)
            EXPECT_FALSE(line.contains(secret.toUtf8()));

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
    EXPECT_TRUE(
        waitFor([&] { return ::kill(pid_t(stale.first()), 0) != 0 || serverPid() != stale.first(); }));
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
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    ASSERT_TRUE(type(QStringLiteral("Password"), kJourneyPassword));
    ASSERT_TRUE(click(QStringLiteral("Unlock")));
    const QStringList before = shownTexts(shell().mainWindow());
    // Nothing comes back; the app's own limits end the wait.
    clock.skip(timings->connectTimeout + timings->receiveTimeout + timings->receiveTimeout);
    ASSERT_TRUE(waitFor([&] {
        return shownTexts(shell().mainWindow()) != before && find(QStringLiteral("Unlock"));
    })) << shownTexts().join(QStringLiteral(" | ")).toStdString();
    shoot(QStringLiteral("hung"));
    EXPECT_TRUE(desktop().locked());
    ADD_FAILURE() << shownTexts(shell().mainWindow()).join(QStringLiteral(" | ")).toStdString();

    ::kill(pid_t(pid), SIGCONT);
    ASSERT_TRUE(click(QStringLiteral("Unlock")));
    ASSERT_TRUE(waitFor([this] { return !desktop().locked(); }));

    expectNothingSecretLeaked();
}

} // namespace
} // namespace oru::test
