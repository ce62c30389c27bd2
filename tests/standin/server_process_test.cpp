// The real oru-server executable: readiness, the key before the first answer, exits, and state across
// restarts.

#include "raw_connection.h"
#include "standin/launch_contract.h"
#include "standin/standin_crypto.h"
#include "standin_client.h"
#include "support/test_env.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>

namespace oru::test {
namespace {

// An upper limit in milliseconds, not a fixed delay: the waits end as soon as their condition
// holds.
constexpr int kBootMs = 30000;

// Runs the real executable as a child process and talks to it over HTTP. m_home lasts for the
// whole test while each launch() takes a new port, process and client, so a second launch finds
// what the first one saved under the same HOME.
class ServerProcessTest : public ::testing::Test {
protected:
    void launch(const std::map<QString, QString>& extra = {})
    {
        m_port = freePort();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_home.path());
        env.insert("ORU_STANDIN_PORT", QString::number(m_port));
        env.insert("ORU_STANDIN_CONTROL", "1");
        env.insert("ORU_STANDIN_JOIN_MS", "0");
        // Goes in last, so a test's own values replace the defaults above.
        for (const auto& [key, value] : extra)
            env.insert(key, value);
        // Destroying a QProcess kills a child that still runs, so a test that launches twice waits
        // for the first exit before it gets here.
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(env);
        // The child's error output appears in the test's own, which helps when a start fails.
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(QStringLiteral(ORU_STANDIN_EXE), {});
        ASSERT_TRUE(m_process->waitForStarted(10000));
        client = std::make_unique<StandinClient>(m_port);
    }

    bool waitReady()
    {
        // No connection gives status 0 and a start delay gives 503; both mean not ready, and the
        // wait goes on.
        return QTest::qWaitFor([&] { return client->get("/v1/onboarding/status").status == 200; }, kBootMs);
    }

    bool waitExit()
    {
        // state() changes only when Qt handles the child's exit. qWaitFor() runs the event loop
        // between checks, which a plain sleep would not do.
        return QTest::qWaitFor([&] { return m_process->state() == QProcess::NotRunning; }, kBootMs);
    }

    std::string keyText() const
    {
        // The path is spelled out because the server is a separate process here, with no object to
        // ask for it.
        QFile file(m_home.path() + "/Library/Application Support/Oru/support/launch-key");
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toStdString() : std::string();
    }

    void TearDown() override
    {
        // Also runs after a failed ASSERT, so no child outlives its test. m_home is declared
        // before m_process and is therefore removed after it.
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }

    TempHome m_home;
    int m_port = 0;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<StandinClient> client;
};

TEST_F(ServerProcessTest, ReadyOnAFreshStartWithTheKeyAlreadyWritten)
{
    launch({{"ORU_STANDIN_PROFILE", "fresh"}});
    ASSERT_TRUE(waitReady());
    // The first proof after readiness must already use this start's key.
    const auto key = standin::fromHex(keyText());
    ASSERT_TRUE(key);
    ASSERT_EQ(key->size(), 32u);
    const std::string challenge(launch::vector::kChallenge);
    const auto proof = client->post("/v1/launch/prove", Json{{"challenge", challenge}});
    EXPECT_EQ(proof.json["proof"],
              standin::toHex(standin::hmacSha256(*key, std::string(launch::kProofLabel) + challenge)));
    const auto status = client->get("/v1/onboarding/status").json;
    EXPECT_EQ(status["admin_exists"], false);
    EXPECT_EQ(status["server_build"], ORU_EXPECTED_SERVER_BUILD);
}

TEST_F(ServerProcessTest, SigtermSavesAndExitsZero)
{
    launch({{"ORU_STANDIN_PROFILE", "household"}});
    ASSERT_TRUE(waitReady());
    const std::string token = client->login("u-ada", "oru-household");
    ASSERT_FALSE(token.empty());
    // Changes a setting at run time, so the check after the relaunch has something to find that
    // didn't come from a profile.
    ASSERT_EQ(client->post("/v1/vpn/offline-mode", Json{{"enabled", true}}, token).status, 200);
    const std::string firstKey = keyText();
    ::kill(pid_t(m_process->processId()), SIGTERM);
    ASSERT_TRUE(waitExit());
    // A process that dies from an unhandled SIGTERM would report CrashExit, so this shows that the
    // signal was handled.
    EXPECT_EQ(m_process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_process->exitCode(), 0);

    // A relaunch on the same HOME keeps the household and writes a new key.
    launch({{"ORU_STANDIN_PROFILE", "fresh"}});
    ASSERT_TRUE(waitReady());
    EXPECT_NE(keyText(), firstKey);
    // The first test shows that "fresh" on an empty HOME reports false. True here means that the
    // saved state took precedence over the requested profile.
    EXPECT_EQ(client->get("/v1/onboarding/status").json["admin_exists"], true);
    const std::string again = client->login("u-ada", "oru-household");
    EXPECT_EQ(client->get("/v1/vpn/status", again).json["offline_mode"], true);
}

TEST_F(ServerProcessTest, AcceptedShutdownAnswersThenExits)
{
    launch({{"ORU_STANDIN_PROFILE", "household"}});
    ASSERT_TRUE(waitReady());
    // A refused shutdown must leave the server running, which the login on the next line depends
    // on.
    EXPECT_EQ(client->post("/v1/admin/shutdown").status, 401);
    const std::string token = client->login("u-ada", "oru-household");
    // The 200 has to reach the client before the process ends, or the status would be 0.
    EXPECT_EQ(client->post("/v1/admin/shutdown", Json::object(), token).status, 200);
    ASSERT_TRUE(waitExit());
    EXPECT_EQ(m_process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_process->exitCode(), 0);
    // Status 0 is how the client reports that it got no HTTP answer at all.
    EXPECT_EQ(client->get("/v1/onboarding/status").status, 0);
}

TEST_F(ServerProcessTest, CrashOnDemandWithACodeOrASignal)
{
    launch();
    ASSERT_TRUE(waitReady());
    // The result is not checked, because a process told to exit may end before it answers.
    client->post("/_standin/exit", Json{{"code", 3}});
    ASSERT_TRUE(waitExit());
    EXPECT_EQ(m_process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_process->exitCode(), 3);

    launch();
    ASSERT_TRUE(waitReady());
    client->post("/_standin/exit", Json{{"signal", SIGKILL}});
    ASSERT_TRUE(waitExit());
    // SIGKILL can't be caught, so Qt reports a crash. The exit code is left alone, as it has a
    // meaning only after a normal exit.
    EXPECT_EQ(m_process->exitStatus(), QProcess::CrashExit);
}

TEST_F(ServerProcessTest, AnswersBusyDuringTheStartDelay)
{
    launch({{"ORU_STANDIN_START_DELAY_MS", "3000"}});
    int first = 0;
    // Stops at the first real HTTP answer and keeps its status. waitReady() would wait past the
    // 503 that this test is after.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (first = client->get("/v1/onboarding/status").status) != 0; }, kBootMs));
    EXPECT_EQ(first, 503);
    EXPECT_TRUE(waitReady());
}

TEST_F(ServerProcessTest, RecordsTheEnvironmentItWasStartedWith)
{
    launch({{"ORU_HEADLESS", "1"}, {"ORU_MANAGE_OLLAMA", "yes"}, {"FRPC_BIN", "/bin/true"}});
    ASSERT_TRUE(waitReady());
    const auto env = client->get("/_standin/state").json["launch_env"];
    EXPECT_EQ(env["ORU_HEADLESS"], "1");
    EXPECT_EQ(env["ORU_MANAGE_OLLAMA"], "yes");
    // The two _BIN entries come back as set or not set, without the path: "/bin/true" is reported
    // as the JSON value true.
    EXPECT_EQ(env["FRPC_BIN"], true);
    EXPECT_EQ(env["OLLAMA_BIN"], false);
}

TEST_F(ServerProcessTest, StaleBuildIsReported)
{
    launch({{"ORU_STANDIN_BUILD", "99999"}});
    ASSERT_TRUE(waitReady());
    // The variable is text, but the build must come back as a JSON number.
    EXPECT_EQ(client->get("/v1/onboarding/status").json["server_build"], 99999);
}

// Kilobytes of a /proc/<pid>/status field, or -1.
long statusKb(qint64 pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The colon keeps a field from matching a longer name that starts the same. In "VmRSS:   1234
    // kB", atol() skips the blanks and stops at the unit, giving 1234.
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

// A crowd of 200: slow heads, bodies that stop half-way, deep nesting, huge heads and huge declared bodies.
// The probe is still answered promptly, and the server's peak memory grows by less than the bound.
TEST_F(ServerProcessTest, KeepsAnsweringTheProbeUnderACrowd)
{
    // In kB, like the values from statusKb(): 65536 kB is 64 MiB.
    constexpr long kGrowthBoundKb = 64 * 1024;
    launch({{"ORU_STANDIN_PROFILE", "household"}});
    ASSERT_TRUE(waitReady());
    const qint64 pid = m_process->processId();
    // VmRSS is the memory resident now, and VmHWM, read at the end, is the highest it has been. A
    // spike that is over by then still counts, and so does any peak from before this baseline.
    const long baseKb = statusKb(pid, "VmRSS");
    ASSERT_GT(baseKb, 0);

    // 20000 opening and 20000 closing brackets make 40000 bytes of valid JSON, so the strain is
    // the depth and not the syntax or the size.
    std::string nested;
    for (int i = 0; i < 20000; ++i)
        nested += "[";
    nested += std::string(20000, ']');
    // Each filler line takes 30 to 33 bytes, so the 3000 of them make a head of about 98,000
    // bytes.
    std::string bigHead = "GET /v1/onboarding/status HTTP/1.1\r\n";
    for (int i = 0; i < 3000; ++i)
        bigHead += "X-Filler-" + std::to_string(i) + ": xxxxxxxxxxxxxxxx\r\n";
    bigHead += "\r\n";

    // Holds the connections open until the test ends. Letting each one go out of scope in the loop
    // would close it before the probe is sent.
    std::vector<std::unique_ptr<RawConnection>> crowd;
    for (int i = 0; i < 200; ++i) {
        auto conn = std::make_unique<RawConnection>(m_port);
        ASSERT_TRUE(conn->connected());
        // 200 connections over five cases give 40 of each kind. The results of send() are ignored,
        // since the server may hang up before it has taken everything.
        switch (i % 5) {
        case 0: // a head that never ends
            conn->send("GET /v1/onboarding/status HTTP/1.1\r\nX-Slow: a");
            break;
        case 1: // a large body that stops after its first bytes
            // Declares 50,000,000 bytes but sends 11, so the server is left waiting for the rest.
            conn->send("POST /v1/auth/login HTTP/1.1\r\nContent-Type: application/json\r\n"
                       "Content-Length: 50000000\r\n\r\n{\"user_id\":");
            break;
        case 2: // deep nesting, signed out
            conn->send("POST /v1/auth/login HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
                       std::to_string(nested.size()) + "\r\n\r\n" + nested);
            break;
        case 3:
            conn->send(bigHead);
            break;
        case 4: // refused from its length alone
            conn->send("POST /v1/auth/login HTTP/1.1\r\nContent-Length: 900000000\r\n\r\n");
            break;
        }
        crowd.push_back(std::move(conn));
    }

    // A separate client, so the short timeouts don't touch the fixture's own. The crowd is still
    // connected while it asks.
    StandinClient probe(m_port);
    // A second when the machine is quiet; the wait is looser so a busy test machine (sanitizers, parallel
    // suites) can't fail it. The figure itself belongs to a benchmark.
    probe.setTimeouts(3, 3);
    const auto answer = probe.get("/v1/onboarding/status");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.json["admin_exists"], true);

    const long peakKb = statusKb(pid, "VmHWM");
    EXPECT_LT(peakKb - baseKb, kGrowthBoundKb) << "base " << baseKb << " kB, peak " << peakKb << " kB";
}

} // namespace
} // namespace oru::test
