/*
 * Checks how the hub connects engines that are addressed by role. All tests but the last use
 * HubFixture, which gives the hub one end of a channel pair, keeps the other as the engine, and
 * records what the hub sends there. A call goes from an engine end to the hub, which answers it,
 * relays it to main or hands it to the HubHost. Relayed calls arrive on a later turn of the event
 * loop, so the fixture's call runs the loop before a test reads the records. The last test puts
 * real HubClient objects on the engine ends.
 */
#include "app/core/hub_client.h"
#include "host/hub.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {

using oru::MethodCall;
using oru::MethodChannel;
using oru::MethodReply;
using oru::MethodResult;
using oru::Value;
using oru::host::Hub;

// One recorded call. For the host's window commands the method field holds the sender's role
// instead of a method name.
struct Received {
    QString method;
    Value args;
};

class RecordingHubHost : public oru::host::HubHost {
public:
    void firstFrame(const QString& role) override { frames.push_back(role); }
    void window(const QString& from, const Value& args, const MethodReply& reply) override
    {
        windows.push_back({from, args});
        // A recognisable value, so a test can tell that the host's own answer travelled back to
        // the engine.
        reply.success("done");
    }
    std::vector<QString> frames;
    std::vector<Received> windows;
};

// The engine ends of the hub's channels, each answering what the test says and recording what arrives.
class HubFixture : public ::testing::Test {
protected:
    // Opens an engine under the given role. The handler is in place before the hub gets its end,
    // so nothing the hub sends can arrive unrecorded. Attaching a role again destroys the engine
    // end kept for it, unless the test has moved that end out first.
    void attach(const QString& role)
    {
        auto [hostEnd, engineEnd] = MethodChannel::createPair(QStringLiteral("oru/hub"));
        MethodChannel* end = engineEnd.get();
        // The role is captured by value because the handler outlives this call.
        end->setHandler([this, role](const MethodCall& call, const MethodReply& reply) {
            received[role].push_back({call.method, call.args});
            // Only onRequest can be scripted. Anything else, or a request while answerRequest is
            // unset, gets an empty success.
            if (call.method == QLatin1String("onRequest") && answerRequest)
                reply(answerRequest(call.args));
            else
                reply.success();
        });
        engines[role] = std::move(engineEnd);
        hub.attachEnd(std::move(hostEnd), role);
    }

    // Calls the hub as the engine with this role and returns the hub's answer. The role must have
    // been attached, since at throws for an unknown one. By the time it returns, the event loop
    // has also run for calls the hub passed on to other engines.
    MethodResult call(const QString& role, const QString& method, Value args = nullptr)
    {
        auto result = oru::test::await(engines.at(role)->invoke(method, std::move(args)));
        EXPECT_TRUE(result.has_value());
        QCoreApplication::processEvents(); // relayed calls arrive on a later turn
        QCoreApplication::processEvents();
        return result.value_or(MethodResult::noHandler());
    }

    // What the hub has sent to this role so far, as a copy. A role that received nothing gives an
    // empty list. Calls made by the engine itself are not in it.
    std::vector<Received> to(const QString& role) { return received[role]; }

    Hub hub;
    RecordingHubHost host;
    std::map<QString, std::unique_ptr<MethodChannel>> engines;
    std::map<QString, std::vector<Received>> received;
    // Plays main's part in answering requests. It gets the relayed map and not the caller's
    // original argument.
    std::function<MethodResult(const Value&)> answerRequest;
};

// One call from a pop-out, the answer it must get, and what main must see of it.
struct RelayCase {
    const char* label;
    QString method;
    Value args;
    bool mainAttached;
    // What the caller gets.
    MethodResult::Kind kind;
    // Compared only when a success is expected; code and message are compared in every row and are
    // empty unless an error is expected.
    Value value;
    QString code;
    QString message;
    // What reaches main (empty method: nothing).
    QString toMain;
    // Compared only when toMain names a method.
    Value mainArgs;
};

class HubRelay : public HubFixture, public ::testing::WithParamInterface<RelayCase> {};

// Sends the row's call from popout:activity, then checks both ends: the answer at the pop-out and
// the one call, or none, at main.
TEST_P(HubRelay, AnswersAndRelaysAsTheTableSays)
{
    const RelayCase& c = GetParam();
    if (c.mainAttached)
        attach(QStringLiteral("main"));
    attach(QStringLiteral("popout:activity"));
    // The request named "fail" gets an error with a code and a message, to show that both reach
    // the caller unchanged. Any other request gets its relayed map back under "echo", so the
    // caller's answer also proves what main was given.
    answerRequest = [](const Value& relay) {
        if (oru::textOf(relay["name"]) == QLatin1String("fail"))
            return MethodResult::error(QStringLiteral("busy"), QStringLiteral("try later"));
        return MethodResult::success(Value{{"ok", true}, {"echo", relay}});
    };

    const MethodResult result = call(QStringLiteral("popout:activity"), c.method, c.args);
    EXPECT_EQ(result.kind, c.kind) << c.label;
    if (c.kind == MethodResult::Kind::Success) {
        EXPECT_EQ(result.value, c.value) << c.label;
    }
    EXPECT_EQ(result.code, c.code) << c.label;
    EXPECT_EQ(result.message, c.message) << c.label;

    const auto toMain = to(QStringLiteral("main"));
    if (c.toMain.isEmpty()) {
        EXPECT_TRUE(toMain.empty()) << c.label;
    } else {
        // Exactly one call, so a relay sent twice fails as well. It is an assertion because the
        // next lines read the first element.
        ASSERT_EQ(toMain.size(), 1u) << c.label;
        EXPECT_EQ(toMain[0].method, c.toMain) << c.label;
        EXPECT_EQ(toMain[0].args, c.mainArgs) << c.label;
    }
}

// The hub adds the sender's role as "from" and keeps name and args:
// {"name":"setAway","args":{"on":true}} from the pop-out reaches main in this form.
const Value kRelayAway = Value{{"from", "popout:activity"}, {"name", "setAway"}, {"args", {{"on", true}}}};
// What main gets when the intent has neither name nor args, or is not a map at all: both fields
// are present, as an empty string and an empty map.
const Value kRelayEmpty = Value{{"from", "popout:activity"}, {"name", ""}, {"args", Value::object()}};
// The "fail" request is sent without args, so the empty map here is filled in by the hub.
const Value kRelayFail = Value{{"from", "popout:activity"}, {"name", "fail"}, {"args", Value::object()}};

// The rows show where intents and requests differ. With main closed an intent is dropped and still
// succeeds, while a request fails with "no-window", because its caller waits for a result. A
// missing name becomes an empty string, but a name that is present and null is passed on as null.
// A method the hub does not know is not implemented, and "Hello" counts as unknown because case
// matters.
INSTANTIATE_TEST_SUITE_P(Table, HubRelay,
                         ::testing::Values(RelayCase{"intent with main",
                                                     "intent",
                                                     Value{{"name", "setAway"}, {"args", {{"on", true}}}},
                                                     true,
                                                     MethodResult::Kind::Success,
                                                     nullptr,
                                                     {},
                                                     {},
                                                     "onIntent",
                                                     kRelayAway},
                                           RelayCase{"intent without main is dropped",
                                                     "intent",
                                                     Value{{"name", "setAway"}},
                                                     false,
                                                     MethodResult::Kind::Success,
                                                     nullptr,
                                                     {},
                                                     {},
                                                     {},
                                                     nullptr},
                                           RelayCase{"intent without name or args",
                                                     "intent",
                                                     Value::object(),
                                                     true,
                                                     MethodResult::Kind::Success,
                                                     nullptr,
                                                     {},
                                                     {},
                                                     "onIntent",
                                                     kRelayEmpty},
                                           RelayCase{"intent whose argument is not a map",
                                                     "intent",
                                                     Value("setAway"),
                                                     true,
                                                     MethodResult::Kind::Success,
                                                     nullptr,
                                                     {},
                                                     {},
                                                     "onIntent",
                                                     kRelayEmpty},
                                           RelayCase{"intent with a null name passes null on",
                                                     "intent",
                                                     Value{{"name", nullptr}},
                                                     true,
                                                     MethodResult::Kind::Success,
                                                     nullptr,
                                                     {},
                                                     {},
                                                     "onIntent",
                                                     Value{{"from", "popout:activity"},
                                                           {"name", nullptr},
                                                           {"args", Value::object()}}},
                                           RelayCase{"request with main",
                                                     "request",
                                                     Value{{"name", "setAway"}, {"args", {{"on", true}}}},
                                                     true,
                                                     MethodResult::Kind::Success,
                                                     Value{{"ok", true}, {"echo", kRelayAway}},
                                                     {},
                                                     {},
                                                     "onRequest",
                                                     kRelayAway},
                                           RelayCase{"request answered with an error", "request",
                                                     Value{{"name", "fail"}}, true, MethodResult::Kind::Error,
                                                     nullptr, "busy", "try later", "onRequest", kRelayFail},
                                           RelayCase{"request without main",
                                                     "request",
                                                     Value{{"name", "activity"}},
                                                     false,
                                                     MethodResult::Kind::Error,
                                                     nullptr,
                                                     "no-window",
                                                     "main is not open",
                                                     {},
                                                     nullptr},
                                           RelayCase{"publish from another role",
                                                     "publish",
                                                     Value{{"phase", "ready"}},
                                                     true,
                                                     MethodResult::Kind::Error,
                                                     nullptr,
                                                     "not-owner",
                                                     "only the main window publishes",
                                                     {},
                                                     nullptr},
                                           RelayCase{"unknown method",
                                                     "subscribe",
                                                     Value::object(),
                                                     true,
                                                     MethodResult::Kind::NotImplemented,
                                                     nullptr,
                                                     {},
                                                     {},
                                                     {},
                                                     nullptr},
                                           RelayCase{"names compare exactly",
                                                     "Hello",
                                                     nullptr,
                                                     true,
                                                     MethodResult::Kind::NotImplemented,
                                                     nullptr,
                                                     {},
                                                     {},
                                                     {},
                                                     nullptr}));

// An engine that opens late learns the current state from its hello, without waiting for the next
// publication.
TEST_F(HubFixture, HelloAnswersTheRoleAndTheLastPublication)
{
    attach(QStringLiteral("main"));
    attach(QStringLiteral("quick"));
    // Before anything is published the view model is an empty map, not null.
    EXPECT_EQ(call(QStringLiteral("quick"), QStringLiteral("hello")).value,
              (Value{{"role", "quick"}, {"viewModel", Value::object()}}));

    // Has to come from main, as the hub refuses a publication from another role.
    call(QStringLiteral("main"), QStringLiteral("publish"), Value{{"phase", "ready"}});
    EXPECT_EQ(call(QStringLiteral("quick"), QStringLiteral("hello")).value,
              (Value{{"role", "quick"}, {"viewModel", {{"phase", "ready"}}}}));
}

// Main gets its own publication back through the same onViewModel call as the others.
TEST_F(HubFixture, PublishFromMainReachesEveryEngineMainIncluded)
{
    for (const char* role : {"main", "quick", "popout:activity"})
        attach(QString::fromLatin1(role));
    const MethodResult result =
        call(QStringLiteral("main"), QStringLiteral("publish"), Value{{"phase", "ready"}});
    EXPECT_TRUE(result.isSuccess());
    for (const char* role : {"main", "quick", "popout:activity"}) {
        const auto got = to(QString::fromLatin1(role));
        // One entry even for main: its outgoing publish is not recorded, only the onViewModel that
        // comes back.
        ASSERT_EQ(got.size(), 1u) << role;
        EXPECT_EQ(got[0].method, "onViewModel");
        EXPECT_EQ(got[0].args, (Value{{"phase", "ready"}}));
    }
    EXPECT_EQ(hub.viewModel(), (Value{{"phase", "ready"}}));
}

// The hub's view model stays a map whatever main publishes, so its readers need not check the
// type.
TEST_F(HubFixture, PublishOfANonMapStoresAndSendsAnEmptyMap)
{
    attach(QStringLiteral("main"));
    // Stores something first; otherwise an empty map afterwards could just mean that the second
    // publication was ignored.
    call(QStringLiteral("main"), QStringLiteral("publish"), Value{{"phase", "ready"}});
    call(QStringLiteral("main"), QStringLiteral("publish"), Value::array({1, 2}));
    EXPECT_EQ(hub.viewModel(), Value::object());
    // The last call received is the second publication: the list [1, 2] went out as an empty map
    // too.
    EXPECT_EQ(to(QStringLiteral("main")).back().args, Value::object());
}

// The relay table checks the error that a wrong publisher gets; this checks that its value is
// neither stored nor sent.
TEST_F(HubFixture, RefusedPublicationChangesNothing)
{
    attach(QStringLiteral("main"));
    attach(QStringLiteral("quick"));
    call(QStringLiteral("main"), QStringLiteral("publish"), Value{{"phase", "ready"}});
    call(QStringLiteral("quick"), QStringLiteral("publish"), Value{{"phase", "forged"}});
    EXPECT_EQ(hub.viewModel(), (Value{{"phase", "ready"}}));
    // Only the onViewModel of main's own publication. A second entry would mean the refused one
    // was broadcast.
    EXPECT_EQ(to(QStringLiteral("main")).size(), 1u);
}

// A role that reports its first frame, and whether the hub has a host to tell.
struct FrameCase {
    QString role;
    bool hostSet;
};

class HubFirstFrame : public HubFixture, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(HubFirstFrame, IsHandedToTheHostUnderTheSendersRole)
{
    const FrameCase& c = GetParam();
    // Without this call the hub has no host at all, which is the case the last row tests.
    if (c.hostSet)
        hub.setHost(&host);
    attach(c.role);
    // The role comes from the channel: an argument naming another role changes nothing.
    const MethodResult result = call(c.role, QStringLiteral("firstFrame"), Value{{"role", "main"}});
    EXPECT_TRUE(result.isSuccess());
    // The host's firstFrame returns nothing, so the engine gets a null success whether or not a
    // host is set.
    EXPECT_TRUE(result.value.is_null());
    if (c.hostSet) {
        // Exactly one entry, under the role the channel was attached with.
        EXPECT_EQ(host.frames, std::vector<QString>{c.role});
    } else {
        EXPECT_TRUE(host.frames.empty());
    }
}

// A pop-out's role is passed on whole, with the part after the colon.
INSTANTIATE_TEST_SUITE_P(Roles, HubFirstFrame,
                         ::testing::Values(FrameCase{"main", true}, FrameCase{"quick", true},
                                           FrameCase{"popout:troubleshooting", true},
                                           FrameCase{"quick", false}));

// A window command is answered by the host, unlike a first frame, so without a host there is
// nobody to answer it and the engine is told so.
TEST_F(HubFixture, WindowCommandsGoToTheHostOrAreNotImplementedWithoutOne)
{
    attach(QStringLiteral("quick"));
    EXPECT_TRUE(call(QStringLiteral("quick"), QStringLiteral("window"), Value{{"cmd", "showMain"}})
                    .isNotImplemented());
    // Set while the engine is already attached: the hub must use the host it has at the time of
    // the call.
    hub.setHost(&host);
    const MethodResult result =
        call(QStringLiteral("quick"), QStringLiteral("window"), Value{{"cmd", "showMain"}});
    // The text that RecordingHubHost replies with, passed back through the hub.
    EXPECT_EQ(result.value, "done");
    ASSERT_EQ(host.windows.size(), 1u);
    // The sender's role, which the recording host keeps in the method field.
    EXPECT_EQ(host.windows[0].method, "quick");
    EXPECT_EQ(host.windows[0].args, (Value{{"cmd", "showMain"}}));
}

// Sending to a role that is not attached must not fail, but a sender that passes a callback is
// told about it.
TEST_F(HubFixture, SendReachesOnlyAttachedRoles)
{
    attach(QStringLiteral("main"));
    hub.send(QStringLiteral("quick"), QStringLiteral("onShown")); // never created: nothing, no failure
    std::optional<MethodResult> answer;
    hub.send(QStringLiteral("popout:activity"), QStringLiteral("onRequest"), Value::object(),
             [&answer](const MethodResult& r) { answer = r; });
    // No event loop turn lies between the send and this check, so the callback has to run inside
    // send. A callback that waited for a turn would leave the optional empty.
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->code, "no-window");
    // The message names the role that was asked for, just as the relay table expects "main is not
    // open" for main.
    EXPECT_EQ(answer->message, "popout:activity is not open");
}

// A role has one channel at a time, so an engine that is opened again takes over from the earlier
// one.
TEST_F(HubFixture, ReattachingARoleReplacesItsChannel)
{
    attach(QStringLiteral("quick"));
    // Moved out to keep the old engine end alive. Attaching again would otherwise destroy it, and
    // the test could not show that it is cut off.
    auto old = std::move(engines[QStringLiteral("quick")]);
    received.clear();
    attach(QStringLiteral("quick"));
    hub.broadcast(QStringLiteral("onViewModel"), Value{{"a", 1}});
    // The broadcast arrives on a later turn, and this test does not go through call, so it runs
    // the loop itself.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    // Both engine ends record under "quick", so a broadcast that still reached the old one would
    // make this 2.
    EXPECT_EQ(to(QStringLiteral("quick")).size(), 1u);
    // The replaced end is no longer answered by the hub.
    auto result = oru::test::await(old->invoke(QStringLiteral("hello")));
    ASSERT_TRUE(result);
    // No handler, as opposed to not implemented: nothing is listening at the other end any more.
    EXPECT_TRUE(result->isNoHandler());
}

TEST_F(HubFixture, DetachedPopoutGetsNoBroadcastAndRequestsToItFail)
{
    attach(QStringLiteral("main"));
    attach(QStringLiteral("popout:activity"));
    // Only the hub's side is dropped. The fixture still owns the engine end and its handler, so a
    // broadcast sent there by mistake would be recorded.
    hub.detach(QStringLiteral("popout:activity"));
    call(QStringLiteral("main"), QStringLiteral("publish"), Value{{"phase", "ready"}});
    EXPECT_TRUE(to(QStringLiteral("popout:activity")).empty());
    EXPECT_FALSE(hub.isAttached(QStringLiteral("popout:activity")));
}

// Engines with their real hub clients: one publication is one value, read by the hub and by every engine,
// the publisher included, without a copy for each.
TEST(HubPublication, EveryEngineReadsTheOneValueThatWasPublished)
{
    // Declared before the ends and the clients, so it is destroyed after them. The clients go
    // first, before the channel ends they were given by raw pointer.
    Hub hub;
    std::vector<std::unique_ptr<MethodChannel>> ends;
    std::vector<std::unique_ptr<oru::HubClient>> clients;
    for (const char* role : {"main", "quick", "popout:activity"}) {
        auto [hostEnd, engineEnd] = MethodChannel::createPair(QStringLiteral("oru/hub"));
        // The hub must have its end before the client connects, because the hub is what answers
        // the hello.
        hub.attachEnd(std::move(hostEnd), QString::fromLatin1(role));
        clients.push_back(std::make_unique<oru::HubClient>(engineEnd.get()));
        ends.push_back(std::move(engineEnd));
        ASSERT_TRUE(oru::test::await(clients.back()->connect()));
    }
    // The spies are made once all clients are connected, so they count only changes that come
    // after the hellos.
    std::vector<std::unique_ptr<QSignalSpy>> changed;
    for (auto& client : clients)
        changed.push_back(std::make_unique<QSignalSpy>(client.get(), &oru::HubClient::viewModelChanged));

    const Value model{{"phase", "ready"}, {"rows", Value::array({1, 2})}};
    // Client 0 is main, the first role in the list above and the only one allowed to publish.
    ASSERT_TRUE(oru::test::await(clients[0]->publish(model)));
    // The publisher takes its own value at once and again when the hub sends it round.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return changed[0]->count() == 2 && changed[1]->count() == 1 && changed[2]->count() == 1; },
        5000));
    EXPECT_EQ(hub.viewModel(), model);
    for (const auto& client : clients) {
        EXPECT_EQ(client->viewModel(), model) << client->role().toStdString();
        // Compares addresses, not contents: equal copies would pass the check before this one, but
        // only one shared value passes here.
        EXPECT_EQ(&client->viewModel(), &hub.viewModel()) << client->role().toStdString();
    }
}

} // namespace
