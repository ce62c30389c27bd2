// The real oru-server executable: readiness, the key before the first answer, exits, and state across
// restarts.

#include "standin/launch_contract.h"
#include "standin/standin_crypto.h"
#include "standin_client.h"
#include "support/test_env.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

namespace oru::test {
namespace {

constexpr int kBootMs = 30000;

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
        for (const auto& [key, value] : extra)
            env.insert(key, value);
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(env);
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(QStringLiteral(ORU_STANDIN_EXE), {});
        ASSERT_TRUE(m_process->waitForStarted(10000));
        client = std::make_unique<StandinClient>(m_port);
    }

    bool waitReady()
    {
        return QTest::qWaitFor([&] { return client->get("/v1/onboarding/status").status == 200; }, kBootMs);
    }

    bool waitExit()
    {
        return QTest::qWaitFor([&] { return m_process->state() == QProcess::NotRunning; }, kBootMs);
    }

    std::string keyText() const
    {
        QFile file(m_home.path() + "/Library/Application Support/Oru/support/launch-key");
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toStdString() : std::string();
    }

    void TearDown() override
    {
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
    EXPECT_EQ(status["server_build"], ORU_BUILD_NUMBER);
}

TEST_F(ServerProcessTest, SigtermSavesAndExitsZero)
{
    launch({{"ORU_STANDIN_PROFILE", "household"}});
    ASSERT_TRUE(waitReady());
    const std::string token = client->login("u-ada", "oru-household");
    ASSERT_FALSE(token.empty());
    ASSERT_EQ(client->post("/v1/vpn/offline-mode", Json{{"enabled", true}}, token).status, 200);
    const std::string firstKey = keyText();
    ::kill(pid_t(m_process->processId()), SIGTERM);
    ASSERT_TRUE(waitExit());
    EXPECT_EQ(m_process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_process->exitCode(), 0);

    // A relaunch on the same HOME keeps the household and writes a new key.
    launch({{"ORU_STANDIN_PROFILE", "fresh"}});
    ASSERT_TRUE(waitReady());
    EXPECT_NE(keyText(), firstKey);
    EXPECT_EQ(client->get("/v1/onboarding/status").json["admin_exists"], true);
    const std::string again = client->login("u-ada", "oru-household");
    EXPECT_EQ(client->get("/v1/vpn/status", again).json["offline_mode"], true);
}

TEST_F(ServerProcessTest, AcceptedShutdownAnswersThenExits)
{
    launch({{"ORU_STANDIN_PROFILE", "household"}});
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(client->post("/v1/admin/shutdown").status, 401);
    const std::string token = client->login("u-ada", "oru-household");
    EXPECT_EQ(client->post("/v1/admin/shutdown", Json::object(), token).status, 200);
    ASSERT_TRUE(waitExit());
    EXPECT_EQ(m_process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_process->exitCode(), 0);
    EXPECT_EQ(client->get("/v1/onboarding/status").status, 0);
}

TEST_F(ServerProcessTest, CrashOnDemandWithACodeOrASignal)
{
    launch();
    ASSERT_TRUE(waitReady());
    client->post("/_standin/exit", Json{{"code", 3}});
    ASSERT_TRUE(waitExit());
    EXPECT_EQ(m_process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_process->exitCode(), 3);

    launch();
    ASSERT_TRUE(waitReady());
    client->post("/_standin/exit", Json{{"signal", SIGKILL}});
    ASSERT_TRUE(waitExit());
    EXPECT_EQ(m_process->exitStatus(), QProcess::CrashExit);
}

TEST_F(ServerProcessTest, AnswersBusyDuringTheStartDelay)
{
    launch({{"ORU_STANDIN_START_DELAY_MS", "3000"}});
    int first = 0;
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
    EXPECT_EQ(env["FRPC_BIN"], true);
    EXPECT_EQ(env["OLLAMA_BIN"], false);
}

TEST_F(ServerProcessTest, StaleBuildIsReported)
{
    launch({{"ORU_STANDIN_BUILD", "99999"}});
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(client->get("/v1/onboarding/status").json["server_build"], 99999);
}

} // namespace
} // namespace oru::test
