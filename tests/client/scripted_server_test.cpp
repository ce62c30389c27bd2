// The scripted server's own account of its answers, which the fixtures' "every answer has landed" rests on:
// a held answer counts as held only while its asker still listens, and a released one is on its way at every
// step until it has been written.
#include "support/scripted_http_server.h"

#include <QTcpSocket>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>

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

// Stops the server's thread at each step of an answer until the test lets it go on, so the server's account
// is read at every step without racing the thread.
class StepGate {
public:
    explicit StepGate(ScriptedHttpServer& http) : m_state(std::make_shared<State>())
    {
        http.onStep([state = m_state](AnswerStep step) {
            std::unique_lock lock(state->mutex);
            state->at = step;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->goOn || state->open; });
            state->goOn = false;
            state->at.reset();
        });
    }
    // Lets the thread run freely from here on, so the server can stop.
    ~StepGate()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->open = true;
        m_state->changed.notify_all();
    }
    StepGate(const StepGate&) = delete;
    StepGate& operator=(const StepGate&) = delete;

    // Whether the server's thread stands at `step` (waiting for it as long as a client call would).
    bool reached(AnswerStep step)
    {
        std::unique_lock lock(m_state->mutex);
        return m_state->changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_state->at == step; });
    }
    void goOn()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->goOn = true;
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<AnswerStep> at;
        bool goOn = false;
        bool open = false;
    };
    std::shared_ptr<State> m_state;
};

// From release() to the response written, the answer is at every step either held for its asker or on its
// way: never neither, or a fixture would take it as landed and judge the product before it came.
TEST(ScriptedServer, AReleasedAnswerIsOnItsWayUntilWritten)
{
    ScriptedHttpServer http;
    StepGate gate(http);
    http.on("GET", "/held", heldAnswer());
    auto socket = ask(http, "/held");
    ASSERT_TRUE(gate.reached(AnswerStep::held));
    EXPECT_EQ(http.holding(), 1u);
    EXPECT_EQ(http.answering(), 0u) << "held on purpose: not on its way";
    gate.goOn();

    // Released while the thread still sleeps, and then woken but not yet about it: the same account.
    http.release();
    EXPECT_EQ(http.holding(), 0u) << "released, yet still held";
    EXPECT_EQ(http.answering(), 1u) << "released, yet not on its way";
    ASSERT_TRUE(gate.reached(AnswerStep::woken));
    EXPECT_EQ(http.holding(), 0u) << "released, yet still held until its thread woke";
    EXPECT_EQ(http.answering(), 1u) << "released, yet not on its way until its thread woke";
    gate.goOn();

    ASSERT_TRUE(gate.reached(AnswerStep::writing));
    EXPECT_EQ(http.holding(), 0u);
    EXPECT_EQ(http.answering(), 1u) << "made but not written: still on its way";
    EXPECT_EQ(http.writtenFor("GET", "/held"), 0u);
    gate.goOn();

    ASSERT_TRUE(gate.reached(AnswerStep::written));
    EXPECT_EQ(http.holding(), 0u);
    EXPECT_EQ(http.answering(), 0u) << "written, yet still on its way";
    EXPECT_EQ(http.writtenFor("GET", "/held"), 1u);
    gate.goOn();
    ASSERT_TRUE(socket->bytesAvailable() > 0 || socket->waitForReadyRead(10'000));
    EXPECT_TRUE(socket->readAll().startsWith("HTTP/1.1 200"));
}

} // namespace
} // namespace oru::test
