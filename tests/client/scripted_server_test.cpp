// The scripted server's own account of its answers, which the fixtures' "every answer has landed" rests on:
// a held answer counts as held only while its asker still listens, and a released one is on its way until
// it has been written.
#include "support/scripted_http_server.h"

#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

namespace oru::test {
namespace {

// A bare connection that asks for `path` and reads nothing until told.
std::unique_ptr<QTcpSocket> ask(const ScriptedHttpServer& http, const std::string& path)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QStringLiteral("127.0.0.1"), quint16(http.port()));
    EXPECT_TRUE(socket->waitForConnected(10'000));
    socket->write(QByteArray::fromStdString("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_TRUE(socket->waitForBytesWritten(10'000));
    return socket;
}

ScriptedAnswer heldAnswer()
{
    ScriptedAnswer answer = ScriptedAnswer::json(200, R"({"ok":true})");
    answer.hold = true;
    return answer;
}

TEST(ScriptedServer, AHeldAnswerStopsBelongingToACallWhoseAskerHungUp)
{
    ScriptedHttpServer http;
    http.on("GET", "/held", heldAnswer());
    auto listening = ask(http, "/held");
    auto leaving = ask(http, "/held");
    ASSERT_TRUE(QTest::qWaitFor([&] { return http.holding() == 2; }, 10'000));
    EXPECT_EQ(http.answering(), 0u) << "held on purpose: not on its way";

    leaving->abort();
    ASSERT_TRUE(QTest::qWaitFor([&] { return http.holding() == 1; }, 10'000))
        << "an answer nobody waits for hid a call on its way";
    EXPECT_EQ(http.answering(), 0u) << "written to nobody: not on its way either";
    http.release();
}

TEST(ScriptedServer, AReleasedAnswerIsOnItsWayUntilWritten)
{
    ScriptedHttpServer http;
    http.on("GET", "/held", heldAnswer());
    auto socket = ask(http, "/held");
    ASSERT_TRUE(QTest::qWaitFor([&] { return http.holding() == 1; }, 10'000));

    http.release();
    // From the moment of release it is either still being written or already there: never neither.
    EXPECT_EQ(http.holding(), 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return http.answering() == 0; }, 10'000));
    ASSERT_TRUE(socket->bytesAvailable() > 0 || socket->waitForReadyRead(10'000));
    EXPECT_TRUE(socket->readAll().startsWith("HTTP/1.1 200"));
}

} // namespace
} // namespace oru::test
