// Pictures decoded once per host: what a flight keeps, however it ends, and that nothing stays in flight.

#include "app/core/picture_memo.h"
#include "support/held_decodes.h"
#include "support/hostile_pictures.h"

#include <QPromise>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace oru::test {
namespace {

// The bytes of one picture, given when the test lets them go.
struct HeldBytes {
    QPromise<void> gate;
    std::optional<QByteArray> bytes;
    bool fails = false;
    int asked = 0;

    HeldBytes() { gate.start(); }
    void give() { gate.finish(); }
};

PictureMemo::Source sourceOf(std::shared_ptr<HeldBytes> held)
{
    return [held]() -> QCoro::Task<std::optional<QByteArray>> {
        ++held->asked;
        co_await held->gate.future();
        if (held->fails)
            throw std::runtime_error("refused");
        co_return std::optional<QByteArray>(held->bytes); // a copy: the same bytes for a later ask
    };
}

QByteArray memoPng()
{
    return encodedPicture(filledPicture(QSize(40, 30)), "PNG");
}

class PictureMemoTest : public ::testing::Test {
protected:
    QObject host;
    PictureMemo& memo = PictureMemo::of(host);
};

TEST_F(PictureMemoTest, OneMemoPerHost)
{
    EXPECT_EQ(&PictureMemo::of(host), &memo);
    QObject other;
    EXPECT_NE(&PictureMemo::of(other), &memo);
}

// Every way a flight ends, each judged once it is over: what is kept, what was shown, what the decoder was
// asked, and whether a view asking later fetches again.
TEST_F(PictureMemoTest, WhatAFlightKeepsHoweverItEnds)
{
    enum class Went { Never, BeforeTheBytes, WhileItsTurnWaits, WhileItsDecodeRuns, ReplacedWhileDecoding };
    enum class Kept { Nothing, NoPicture, Picture };
    struct Case {
        const char* name;
        std::optional<QByteArray> bytes; // none: the fetch fails
        Went went;
        HeldDecodes::Verdict verdict;
        Kept kept;
        int decodes; // of this picture, asked of the decoder
    };
    using V = HeldDecodes::Verdict;
    const Case cases[] = {
        {"the fetch fails", std::nullopt, Went::Never, V::Decode, Kept::Nothing, 0},
        {"nothing to decode", QByteArray(), Went::Never, V::Decode, Kept::Nothing, 0},
        {"the view went before the bytes came", memoPng(), Went::BeforeTheBytes, V::Decode, Kept::Nothing, 0},
        {"the view went while its turn waited", memoPng(), Went::WhileItsTurnWaits, V::Decode, Kept::Nothing,
         0},
        {"the view went while its own decode ran", memoPng(), Went::WhileItsDecodeRuns, V::Decode,
         Kept::Nothing, 1},
        {"the address was replaced while its decode ran", memoPng(), Went::ReplacedWhileDecoding, V::Decode,
         Kept::Nothing, 1},
        {"the decoder went", memoPng(), Went::Never, V::Fail, Kept::Nothing, 1},
        {"no picture (past its budget, or not one)", memoPng(), Went::Never, V::NoPicture, Kept::NoPicture,
         1},
        {"a picture", memoPng(), Went::Never, V::Decode, Kept::Picture, 1},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = QStringLiteral("picture%1").arg(i++);
        HeldDecodes decodes(memo);
        // Others ahead of it, as many as are sent at once, so its turn waits behind them.
        QObject others;
        std::vector<std::shared_ptr<HeldBytes>> ahead;
        if (c.went == Went::WhileItsTurnWaits)
            for (int k = 0; k < PictureMemo::kSentAtOnce; ++k) {
                ahead.push_back(std::make_shared<HeldBytes>());
                ahead.back()->bytes = memoPng();
                ahead.back()->give();
                memo.want(&others, key + QStringLiteral(".ahead%1").arg(k), PictureAsk{.coverSide = 84},
                          sourceOf(ahead.back()), [](const QImage*) {});
            }
        ASSERT_EQ(decodes.held(), int(ahead.size()));

        auto held = std::make_shared<HeldBytes>();
        held->bytes = c.bytes;
        held->fails = !c.bytes;
        auto viewer = std::make_unique<QObject>();
        int shown = 0;
        const QImage* picture = nullptr;
        memo.want(viewer.get(), key, PictureAsk{.coverSide = 84}, sourceOf(held), [&](const QImage* p) {
            ++shown;
            picture = p;
        });
        EXPECT_TRUE(memo.inFlight(key));
        if (c.went == Went::BeforeTheBytes)
            viewer.reset();
        held->give();
        if (c.went == Went::WhileItsTurnWaits) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return memo.queued() == 1; }, 10000));
            viewer.reset();
        }
        if (c.went == Went::WhileItsDecodeRuns || c.went == Went::ReplacedWhileDecoding) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return decodes.asked() == 1; }, 10000));
            if (c.went == Went::WhileItsDecodeRuns)
                viewer.reset();
            else
                memo.forget(key, viewer.get());
        }
        const int before = int(ahead.size());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                decodes.letAllGo(c.verdict);
                return memo.flights() == 0;
            },
            10000))
            << "nothing stays in flight";
        EXPECT_EQ(memo.decoding(), 0);
        EXPECT_EQ(decodes.asked() - before, c.decodes);
        EXPECT_EQ(memo.knows(key), c.kept != Kept::Nothing);
        EXPECT_EQ(memo.find(key) != nullptr, c.kept == Kept::Picture);
        EXPECT_EQ(held->asked, 1);
        if (viewer) {
            EXPECT_EQ(shown, c.kept == Kept::Nothing ? 0 : 1);
            EXPECT_EQ(picture != nullptr, c.kept == Kept::Picture && shown == 1);
        }

        // A view asking later: at once from what is kept, else fetched anew.
        QObject later;
        int laterShown = 0;
        memo.want(&later, key, PictureAsk{.coverSide = 84}, sourceOf(held),
                  [&](const QImage*) { ++laterShown; });
        EXPECT_EQ(laterShown, c.kept == Kept::Nothing ? 0 : 1) << "shown at once";
        decodes.letAllGo();
        ASSERT_TRUE(QTest::qWaitFor([&] { return memo.flights() == 0; }, 10000));
        EXPECT_EQ(held->asked, c.kept == Kept::Nothing ? 2 : 1);
    }
}

// Bytes go to the decoder in the order they were wanted, a few at a time, and a picture every view asks for
// is fetched and decoded once for all of them.
TEST_F(PictureMemoTest, OneFlightServesEveryViewAndTurnsComeInOrder)
{
    HeldDecodes decodes(memo);
    QObject a;
    QObject b;
    std::vector<QString> shownTo;
    std::vector<std::shared_ptr<HeldBytes>> sources;
    for (int k = 0; k < 4; ++k) {
        sources.push_back(std::make_shared<HeldBytes>());
        sources.back()->bytes = encodedPicture(filledPicture(QSize(10 + k, 10)), "PNG");
        for (QObject* viewer : {&a, &b})
            memo.want(viewer, QStringLiteral("p%1").arg(k), PictureAsk{.coverSide = 84},
                      sourceOf(sources.back()), [&shownTo, k, viewer, &a](const QImage* p) {
                          ASSERT_NE(p, nullptr);
                          EXPECT_EQ(p->width(), 10 + k);
                          shownTo.push_back(QStringLiteral("p%1%2").arg(k).arg(viewer == &a ? "a" : "b"));
                      });
    }
    for (int k = 3; k >= 0; --k)
        sources[k]->give(); // the bytes come in the other order
    ASSERT_TRUE(QTest::qWaitFor([&] { return decodes.held() == PictureMemo::kSentAtOnce; }, 10000));
    EXPECT_EQ(memo.queued(), 4 - PictureMemo::kSentAtOnce);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            decodes.letGo();
            return memo.flights() == 0;
        },
        10000));
    for (const auto& source : sources)
        EXPECT_EQ(source->asked, 1);
    EXPECT_EQ(decodes.asked(), 4);
    EXPECT_EQ(shownTo.size(), 8u);
    EXPECT_EQ(memo.size(), 4);
}

// The memo goes with its host while a decode is on its way: nobody is called, nothing breaks.
TEST_F(PictureMemoTest, AMemoThatGoesCallsNobody)
{
    auto ownHost = std::make_unique<QObject>();
    PictureMemo& own = PictureMemo::of(*ownHost);
    auto decodes = std::make_unique<HeldDecodes>(own);
    auto held = std::make_shared<HeldBytes>();
    held->bytes = memoPng();
    held->give();
    QObject viewer;
    bool called = false;
    own.want(&viewer, QStringLiteral("p"), PictureAsk{.coverSide = 84}, sourceOf(held),
             [&](const QImage*) { called = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return decodes->held() == 1; }, 10000));
    ownHost.reset();
    decodes->letAllGo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return decodes->answered() == 1; }, 10000));
    EXPECT_FALSE(called);
}

} // namespace
} // namespace oru::test
