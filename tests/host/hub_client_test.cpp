/*
 * Checks the engine's side of the hub channel: what HubClient sends, and what it does with the
 * host's calls and answers. The fixture joins the client to a scripted host end by a channel pair;
 * the client's calls land in the calls list, and fromHost sends calls the other way. A test sets
 * helloAnswer first if it needs another one, then calls connectClient, since connecting is what
 * asks for the role and the view model. The last test runs a whole pop-out engine instead, to
 * cover an answer that comes after shutdown.
 */
#include "app/core/hub_client.h"
#include "app/entry.h"
#include "engine/engine_context.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using oru::HubClient;
using oru::MethodCall;
using oru::MethodChannel;
using oru::MethodReply;
using oru::MethodResult;
using oru::Value;

// A hub client against a scripted host end.
class HubClientFixture : public ::testing::Test {
protected:
    HubClientFixture()
    {
        auto [hostEnd, engineEnd] = MethodChannel::createPair(QStringLiteral("oru/hub"));
        host = std::move(hostEnd);
        engine = std::move(engineEnd);
        // Each call is recorded before it is answered, hello included, so in a connected test
        // calls[0] is the hello and the test's own calls start at index 1.
        host->setHandler([this](const MethodCall& call, const MethodReply& reply) {
            calls.push_back({call.method, call.args});
            if (call.method == QLatin1String("hello"))
                reply(helloAnswer);
            else
                reply.success();
        });
    }

    // Calls the client as the host would and waits for its answer. If none comes, the expectation
    // fails and a no-handler result is returned, so the caller still has something to inspect.
    MethodResult fromHost(const QString& method, Value args = nullptr)
    {
        auto r = oru::test::await(host->invoke(method, std::move(args)));
        EXPECT_TRUE(r);
        return r.value_or(MethodResult::noHandler());
    }

    std::unique_ptr<MethodChannel> host;
    std::unique_ptr<MethodChannel> engine;
    // Declared after engine and so destroyed before it: the client is given only a raw pointer to
    // that channel.
    std::unique_ptr<HubClient> client;
    MethodResult helloAnswer =
        MethodResult::success(Value{{"role", "quick"}, {"viewModel", {{"phase", "ready"}}}});
    std::vector<std::pair<QString, Value>> calls;

    // Returns void because ASSERT_TRUE may only be used in a function that does.
    void connectClient()
    {
        client = std::make_unique<HubClient>(engine.get());
        ASSERT_TRUE(oru::test::await(client->connect()));
    }
};

// One hello answer and what the client must make of it. A role that is missing or not text becomes
// an empty string, and a view model that is missing or not a map becomes an empty map; neither
// makes connect fail.
struct HelloCase {
    const char* label;
    Value answer;
    QString role;
    Value viewModel;
};

class HubClientHello : public HubClientFixture, public ::testing::WithParamInterface<HelloCase> {};

TEST_P(HubClientHello, TakesRoleAndViewModelLeniently)
{
    // Has to be set before connecting, because the scripted host reads it when the hello arrives.
    helloAnswer = MethodResult::success(GetParam().answer);
    connectClient();
    EXPECT_EQ(client->role(), GetParam().role) << GetParam().label;
    EXPECT_EQ(client->viewModel(), GetParam().viewModel) << GetParam().label;
    // Ownership follows from the role alone: of the table's rows only the one with "main" gives an
    // owner.
    EXPECT_EQ(client->isOwner(), GetParam().role == "main");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HubClientHello,
    ::testing::Values(HelloCase{"full", Value{{"role", "main"}, {"viewModel", {{"a", 1}}}}, "main",
                                Value{{"a", 1}}},
                      HelloCase{"no role", Value{{"viewModel", Value::object()}}, "", Value::object()},
                      HelloCase{"role not text", Value{{"role", 7}}, "", Value::object()},
                      HelloCase{"view model a list", Value{{"role", "quick"}, {"viewModel", {1, 2}}}, "quick",
                                Value::object()},
                      HelloCase{"null answer", nullptr, "", Value::object()}));

// Unlike an odd but successful answer, an error answer to hello makes connect throw.
TEST_F(HubClientFixture, AFailedHelloEndsConnect)
{
    helloAnswer = MethodResult::error(QStringLiteral("nope"));
    client = std::make_unique<HubClient>(engine.get());
    bool threw = false;
    // The pointers are passed as parameters and not captured: a coroutine keeps its parameters in
    // its own frame, while captures live in the lambda object.
    auto guarded = [](HubClient* c, bool* flag) -> QCoro::Task<> {
        try {
            co_await c->connect();
        } catch (const std::exception&) {
            *flag = true;
        }
    };
    ASSERT_TRUE(oru::test::await(guarded(client.get(), &threw)));
    EXPECT_TRUE(threw);
}

TEST_F(HubClientFixture, WindowCommandsPutCmdFirstAndArgsMayReplaceIt)
{
    connectClient();
    oru::test::await(client->window(QStringLiteral("phase"), Value{{"phase", "panel"}}));
    oru::test::await(client->window(QStringLiteral("dock"), Value{{"cmd", "notify"}}));
    // The hello and the two window commands.
    ASSERT_EQ(calls.size(), 3u);
    // Compared as text because comparing values might not show the order of the keys.
    EXPECT_EQ(calls[1].second.dump(), R"({"cmd":"phase","phase":"panel"})");
    // The map's own "cmd" wins, so the name "dock" does not reach the host.
    EXPECT_EQ(calls[2].second, (Value{{"cmd", "notify"}}));
}

TEST_F(HubClientFixture, HandlesWhatTheHostSends)
{
    connectClient();
    // Made after connecting, so the view model taken from the hello is not counted.
    QSignalSpy changed(client.get(), &HubClient::viewModelChanged);

    EXPECT_TRUE(fromHost(QStringLiteral("onViewModel"), Value{{"phase", "probing"}}).isSuccess());
    EXPECT_EQ(client->viewModel(), (Value{{"phase", "probing"}}));
    // A view model that is not a map replaces the old one with an empty map, and still counts as a
    // change.
    fromHost(QStringLiteral("onViewModel"), Value("x"));
    EXPECT_EQ(client->viewModel(), Value::object());
    EXPECT_EQ(changed.count(), 2);

    // Before the callbacks exist: intents dropped, requests refused with "no-owner".
    EXPECT_TRUE(fromHost(QStringLiteral("onIntent"), Value{{"from", "quick"}, {"name", "lock"}}).isSuccess());
    const MethodResult early =
        fromHost(QStringLiteral("onRequest"), Value{{"from", "popout:a"}, {"name", "x"}});
    EXPECT_EQ(early.code, "no-owner");
    EXPECT_TRUE(early.message.isEmpty());

    std::vector<std::tuple<QString, QString, Value>> intents;
    client->onIntent = [&intents](const QString& f, const QString& n, const Value& a) {
        intents.emplace_back(f, n, a);
    };
    // Without a name and args the callback gets an empty string and an empty map.
    fromHost(QStringLiteral("onIntent"), Value{{"from", "quick"}});
    ASSERT_EQ(intents.size(), 1u);
    EXPECT_EQ(intents[0], std::make_tuple(QStringLiteral("quick"), QString(), Value::object()));

    // An exception thrown by the callback must come back to the host as an error answer, which the
    // "boom" request checks.
    client->onRequest = [](QString, QString name, Value) -> QCoro::Task<Value> {
        if (name == QLatin1String("boom"))
            throw std::runtime_error("broken");
        co_return Value{{"ok", true}};
    };
    EXPECT_EQ(fromHost(QStringLiteral("onRequest"), Value{{"name", "x"}}).value, (Value{{"ok", true}}));
    EXPECT_TRUE(fromHost(QStringLiteral("onRequest"), Value{{"name", "boom"}}).isError());

    int closed = 0, settings = 0, shown = 0;
    client->onMainClosed = [&closed] { ++closed; };
    client->onOpenSettings = [&settings] { ++settings; };
    client->onShown = [&shown] { ++shown; };
    // The last two names have no callback set here, yet are answered like the others: success with
    // a null value.
    for (const char* m : {"onMainClosed", "onOpenSettings", "onShown", "onHidden", "onSomethingNew"}) {
        const MethodResult r = fromHost(QString::fromLatin1(m));
        EXPECT_TRUE(r.isSuccess() && r.value.is_null()) << m;
    }
    EXPECT_EQ(std::make_tuple(closed, settings, shown), std::make_tuple(1, 1, 1));
}

TEST_F(HubClientFixture, PublishNotifiesAtOnceAndSendsTheMap)
{
    helloAnswer = MethodResult::success(Value{{"role", "main"}});
    connectClient();
    QSignalSpy changed(client.get(), &HubClient::viewModelChanged);
    auto task = client->publish(Value{{"phase", "ready"}});
    // The task has not been awaited yet, so this change comes from the client itself and not from
    // the host.
    EXPECT_EQ(changed.count(), 1) << "before the host has answered";
    EXPECT_EQ(client->viewModel(), (Value{{"phase", "ready"}}));
    ASSERT_TRUE(oru::test::await(std::move(task)));
    // The map is the whole argument, with no wrapper around it.
    EXPECT_EQ(calls.back(), std::make_pair(QStringLiteral("publish"), Value{{"phase", "ready"}}));
}

// A pop-out closed before the host answered its hello: the late answer must reach nothing of the engine.
TEST(HubClientLifetime, AHelloAnsweredAfterThePopoutClosedTouchesNothing)
{
    oru::EngineContext engine(QStringLiteral("popout:activity"));
    auto [hostEnd, engineEnd] = MethodChannel::createPair(QStringLiteral("oru/hub"));
    std::optional<MethodReply> hello;
    // Keeps the reply instead of using it, which leaves the hello pending until the test answers
    // it.
    hostEnd->setHandler([&hello](const MethodCall& call, const MethodReply& reply) {
        if (call.method == QLatin1String("hello"))
            hello = reply;
        else
            reply.success();
    });
    engine.attachChannel(std::move(engineEnd));
    oru::popoutMain(engine);
    // The hello must have reached the host before the shutdown, or there would be no late answer
    // to send.
    ASSERT_TRUE(QTest::qWaitFor([&hello] { return hello.has_value(); }, 5000));

    engine.shutdown();
    // A complete, successful answer, so a client that was still listening would have a role and a
    // view model to store.
    hello->success(Value{{"role", "popout:activity"}, {"viewModel", {{"phase", "ready"}}}});
    hello.reset();
    // The answer travels on the next turns; under the sanitizers a write to the freed client aborts here.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents();
    EXPECT_EQ(engine.rootView(), nullptr);
}

} // namespace
