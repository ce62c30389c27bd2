/*
 * Joins two channel ends in one process and checks what the caller hears when the receiver
 * answers, fails, declines, throws, forgets or vanishes. A handler is set on the host end, a call
 * goes out from the engine end through send or invoke, and the event loop is then turned by await,
 * qWaitFor or processEvents. Delivery is queued, so a check for an arrived call or answer has to
 * come after such a turn.
 */
#include "engine/method_channel.h"
#include "support/test_env.h"

#include <QTest>
#include <gtest/gtest.h>

using oru::MethodCall;
using oru::MethodChannel;
using oru::MethodReply;
using oru::MethodResult;
using oru::Value;

namespace {

struct ChannelPair {
    std::unique_ptr<MethodChannel> host;
    std::unique_ptr<MethodChannel> engine;
    ChannelPair()
    {
        // createPair gives both ends at once, and a call made on one arrives at the handler of the
        // other. Each end has its own owner, so a test can destroy the host and go on using the
        // engine.
        auto [a, b] = MethodChannel::createPair(QStringLiteral("oru/test"));
        host = std::move(a);
        engine = std::move(b);
    }
};

TEST(MethodChannel, EachOutcomeReachesTheCaller)
{
    ChannelPair ch;
    ch.host->setHandler([](const MethodCall& call, const MethodReply& reply) {
        if (call.method == "echo")
            reply.success(call.args);
        else if (call.method == "fail")
            reply.error("bad-args", "not like that", Value{{"field", "x"}});
        else
            reply.notImplemented();
    });

    auto ok = oru::test::await(ch.engine->invoke("echo", Value{{"n", 1}}));
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->isSuccess());
    EXPECT_EQ(ok->value, (Value{{"n", 1}}));

    auto err = oru::test::await(ch.engine->invoke("fail"));
    ASSERT_TRUE(err);
    EXPECT_TRUE(err->isError());
    EXPECT_EQ(err->code, "bad-args");
    EXPECT_EQ(err->message, "not like that");
    EXPECT_EQ(err->details, (Value{{"field", "x"}}));

    auto ni = oru::test::await(ch.engine->invoke("nope"));
    ASSERT_TRUE(ni);
    EXPECT_TRUE(ni->isNotImplemented());

    // A handler says notImplemented itself. With the handler taken away nobody is there to say it,
    // and the caller has to be able to tell the two apart.
    ch.host->setHandler(nullptr);
    auto none = oru::test::await(ch.engine->invoke("echo"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isNoHandler());
    EXPECT_FALSE(none->isNotImplemented());
}

// A view model goes to every engine as one value: receivers read (and may keep) it without a copy, and a
// call kept past its delivery still reads its arguments.
TEST(MethodChannel, ASharedValueReachesEveryReceiverAsTheSameValue)
{
    ChannelPair first;
    ChannelPair second;
    std::vector<MethodCall> kept;
    for (ChannelPair* ch : {&first, &second}) {
        ch->host->setHandler([&kept](const MethodCall& call, const MethodReply& reply) {
            kept.push_back(call);
            reply.success();
        });
    }
    const oru::SharedValue model(Value{{"phase", "ready"}, {"rows", Value::array({1, 2, 3})}});
    ASSERT_TRUE(oru::test::await(first.engine->invoke("onViewModel", model)));
    ASSERT_TRUE(oru::test::await(second.engine->invoke("onViewModel", model)));
    // This plain Value is a temporary, gone before the loop turns, so the kept call must hold
    // arguments of its own.
    first.engine->send("plain", Value{{"n", 1}});
    QCoreApplication::processEvents();

    ASSERT_EQ(kept.size(), 3u);
    // Addresses are compared because equal contents would not reveal a copy. The calls in kept are
    // themselves copies of what the handler was given, yet still refer to the value in model.
    EXPECT_EQ(&kept[0].args, &*model);
    EXPECT_EQ(&kept[1].args, &*model);
    EXPECT_EQ(&*kept[1].payload, &*model);
    EXPECT_EQ(kept[2].args, (Value{{"n", 1}}));
}

TEST(MethodChannel, DeliveryIsQueuedNeverReentrantAndInOrder)
{
    ChannelPair ch;
    std::vector<int> seen;
    bool insideSend = false;
    bool reentered = false;
    ch.host->setHandler([&](const MethodCall& call, const MethodReply& reply) {
        reentered = reentered || insideSend;
        // An argument that is not a whole number would show up as -1, which the expected 0 to 19
        // do not contain.
        seen.push_back(int(oru::wholeNumber(call.args).value_or(-1)));
        reply.success();
    });

    std::vector<int> answers;
    insideSend = true;
    // i is captured by value, since the callbacks run after the loop has ended.
    for (int i = 0; i < 20; ++i)
        ch.engine->send("n", i, [&answers, i](const MethodResult&) { answers.push_back(i); });
    insideSend = false;
    EXPECT_TRUE(seen.empty()) << "delivered before the event loop turned";

    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 20; }, 5000));
    EXPECT_FALSE(reentered);
    std::vector<int> expected(20);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(answers, expected);
}

TEST(MethodChannel, ArgumentsAreCopiedNotShared)
{
    ChannelPair ch;
    Value received;
    ch.host->setHandler([&](const MethodCall& call, const MethodReply& reply) {
        received = call.args;
        reply.success();
    });
    Value args{{"list", {1, 2}}};
    ch.engine->send("m", args);
    args["list"].push_back(3); // the sender keeps changing its own copy
    // received starts null, so any other value marks the delivery. By then args holds [1,2,3], and
    // a channel that had kept a reference would deliver the 3 too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.is_null(); }, 5000));
    EXPECT_EQ(received, (Value{{"list", {1, 2}}}));
}

TEST(MethodChannel, ReceiverDestroyedBeforeDeliveryAnswersNoHandler)
{
    ChannelPair ch;
    int handled = 0;
    ch.host->setHandler([&](const MethodCall&, const MethodReply& reply) {
        ++handled;
        reply.success();
    });
    auto task = ch.engine->invoke("late");
    ch.host.reset(); // gone before the next event-loop turn
    auto result = oru::test::await(std::move(task));
    ASSERT_TRUE(result) << "the caller hung";
    EXPECT_TRUE(result->isNoHandler());
    EXPECT_EQ(handled, 0);

    auto afterwards = oru::test::await(ch.engine->invoke("later"));
    ASSERT_TRUE(afterwards);
    EXPECT_TRUE(afterwards->isNoHandler());
    EXPECT_FALSE(ch.engine->isConnected());
}

TEST(MethodChannel, HandlerMayAnswerLaterAndOnlyTheFirstAnswerCounts)
{
    ChannelPair ch;
    // Keeps a copy of the reply past the handler's return. While it is held the call stays open,
    // unlike a reply that is simply dropped, which answers no handler.
    std::optional<MethodReply> parked;
    ch.host->setHandler([&](const MethodCall&, const MethodReply& reply) { parked = reply; });
    std::vector<MethodResult> results;
    ch.engine->send("wait", nullptr, [&](const MethodResult& r) { results.push_back(r); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return parked.has_value(); }, 5000));
    EXPECT_TRUE(results.empty());

    (*parked).success("first");
    (*parked).success("second");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !results.empty(); }, 5000));
    // One more turn, so that a second answer would have its chance to arrive before the count is
    // checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].value, "first");
}

TEST(MethodChannel, ADroppedReplyAnswersNoHandler)
{
    ChannelPair ch;
    ch.host->setHandler([](const MethodCall&, const MethodReply&) { /* forgets to answer */ });
    auto result = oru::test::await(ch.engine->invoke("x"));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isNoHandler());
}

TEST(MethodChannel, CallbackIsSkippedWhenItsContextIsGone)
{
    ChannelPair ch;
    ch.host->setHandler([](const MethodCall&, const MethodReply& reply) { reply.success(1); });
    // A raw pointer lets the test pick the moment of deletion: after the send and before the loop
    // turns.
    auto* context = new QObject;
    bool called = false;
    ch.engine->send(
        "x", nullptr, [&](const MethodResult&) { called = true; }, context);
    delete context;
    // A second call on the same channel proves the first answer had its turn.
    auto later = oru::test::await(ch.engine->invoke("y"));
    ASSERT_TRUE(later);
    EXPECT_FALSE(called);
}

TEST(MethodChannel, AThrowingHandlerAnswersAnError)
{
    ChannelPair ch;
    // The text of what() becomes the message, and the exception must not escape into the event
    // loop that runs the handler.
    ch.host->setHandler([](const MethodCall&, const MethodReply&) { throw std::runtime_error("boom"); });
    auto result = oru::test::await(ch.engine->invoke("x"));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isError());
    EXPECT_EQ(result->message, "boom");
}

} // namespace
