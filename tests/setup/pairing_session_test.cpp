/*
 * Drives a pairing session through its whole life on a fake clock: asking for pairings, replacing
 * them at intervals, polling the minted devices, and stopping or being disposed. A scripted client
 * records the requests and answers them after chosen delays, so a test can act while an answer is
 * still out. The tests then compare the recorded calls, the change signals, the minted device ids
 * and the timers still armed. Time moves when a test advances the clock, which makes the
 * boundaries exact to the millisecond.
 */
#include "app/pairing/pairing_session.h"
#include "engine/detach.h"
#include "engine/timings.h"
#include "support/fake_clock.h"

#include <QSignalSpy>
#include <deque>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

using namespace std::chrono_literals;
using oru::OruPairing;
using oru::PairingSession;
using oru::test::FakeClock;

// A server that answers from the test's script, each kind of call after its own delay on the fake clock.
class FakePairingClient final : public oru::PairingClient {
public:
    explicit FakePairingClient(FakeClock& clock) : m_clock(clock) {}

    // Logged when the request is sent, before its delay, so the time shows when the session asked
    // and not when it was answered.
    struct Call {
        QString kind; // "pair", "status" or "revoke"
        QString id;
        qint64 at; // fake monotonic time the request was sent
    };

    std::deque<std::optional<OruPairing>> pairings; // answered in order; nothing once used up
    std::map<QString, QString> statuses;            // by id; nothing for the others
    // Devices whose revoke answers false; other ids succeed, including ones that were never
    // minted.
    std::set<QString> refusedRevokes;
    // At zero the matching call finishes without suspending, so its answer is there as soon as it
    // is asked for. A positive delay keeps the request out until the clock is advanced.
    std::chrono::milliseconds pairDelay = 0ms, statusDelay = 0ms, revokeDelay = 0ms;

    std::vector<Call> calls;
    int statusInFlight = 0;
    // The high-water mark of status requests out at once; a value above 1 would mean that checks
    // overlapped.
    int mostStatusInFlight = 0;

    std::vector<QString> ids(const QString& kind) const
    {
        std::vector<QString> out;
        for (const Call& call : calls) {
            if (call.kind == kind)
                out.push_back(call.id);
        }
        return out;
    }
    std::vector<qint64> times(const QString& kind) const
    {
        std::vector<qint64> out;
        for (const Call& call : calls) {
            if (call.kind == kind)
                out.push_back(call.at);
        }
        return out;
    }

    QCoro::Task<std::optional<OruPairing>> startPairing() override
    {
        calls.push_back({QStringLiteral("pair"), {}, m_clock.monotonicMs()});
        std::optional<OruPairing> answer;
        // The answer is taken from the script at sending time, so changing the script while a
        // request is out affects later requests and not this one.
        if (!pairings.empty()) {
            answer = pairings.front();
            pairings.pop_front();
        }
        if (pairDelay > 0ms)
            co_await oru::delay(m_clock, pairDelay);
        co_return answer;
    }

    // The id is taken by value because the coroutine uses it again after the delay, when a
    // caller's string could be gone.
    QCoro::Task<std::optional<QString>> deviceStatus(QString id) override
    {
        calls.push_back({QStringLiteral("status"), id, m_clock.monotonicMs()});
        // The count goes up before the comparison, so the request being sent is included in the
        // maximum.
        mostStatusInFlight = std::max(mostStatusInFlight, ++statusInFlight);
        if (statusDelay > 0ms)
            co_await oru::delay(m_clock, statusDelay);
        --statusInFlight;
        // Read when answering, so a test can change a device's status while the request is out.
        const auto it = statuses.find(id);
        co_return it == statuses.end() ? std::nullopt : std::optional<QString>(it->second);
    }

    QCoro::Task<bool> revokeDevice(QString id) override
    {
        calls.push_back({QStringLiteral("revoke"), id, m_clock.monotonicMs()});
        // Refusal is settled when the request is sent, unlike a status, which is looked up when it
        // is answered.
        const bool ok = !refusedRevokes.contains(id);
        if (revokeDelay > 0ms)
            co_await oru::delay(m_clock, revokeDelay);
        co_return ok;
    }

private:
    FakeClock& m_clock;
};

// A pairing without a typed code, which the session replaces after 480 s.
OruPairing plain(const QString& id, const QString& code = QStringLiteral("ABCDEF"))
{
    OruPairing pairing;
    pairing.id = id;
    pairing.pairingCode = code;
    pairing.qrPayload = QStringLiteral("{\"v\":1}");
    return pairing;
}

// Adds a typed code, its expiry and a link to a plain pairing; such a pairing stays for 3000 s
// before the next request.
OruPairing typed(const QString& id, const QString& expiresAt = QStringLiteral("2026-03-14T10:20:00Z"))
{
    OruPairing pairing = plain(id);
    pairing.pairCode = QStringLiteral("K7P2-QX9M");
    pairing.pairCodeExpiresAt = expiresAt;
    pairing.pairLink = QStringLiteral("https://join.oru.example/p/abc");
    return pairing;
}

// Holds a session that is built but not started, so a test can set up the script and delays first.
// Tests that need several sessions replace the pointer.
class PairingSessionTest : public testing::Test {
protected:
    PairingSessionTest()
        : fake(std::make_shared<FakePairingClient>(clock)),
          session(std::make_unique<PairingSession>(fake, clock, timings)),
          changes(session.get(), &PairingSession::changed)
    {}

    qint64 since(qint64 at) const { return at - t0; }
    std::vector<qint64> sinceStart(const QString& kind) const
    {
        std::vector<qint64> out;
        for (qint64 at : fake->times(kind))
            out.push_back(since(at));
        return out;
    }

    // Lets every request still out come back, so no coroutine is left waiting on the fake clock.
    void TearDown() override
    {
        // The session goes first; if it were alive during the hour below, its timers could send
        // new requests.
        session.reset();
        clock.advance(1h);
    }

    void start() { oru::detach(session->start(), "test"); }
    // Runs stop() without letting time pass and returns its result, or nullopt if it is still
    // waiting. The nullopt matches neither true nor false in the tests, so an unfinished stop
    // fails the check.
    std::optional<bool> stop()
    {
        auto result = std::make_shared<std::optional<bool>>();
        // The task and the result pointer are parameters, not captures: parameters live in the
        // coroutine's frame, while the closure is destroyed at the end of this statement. The
        // shared pointer keeps the result valid even if the stop finishes after this helper has
        // returned.
        [](QCoro::Task<bool> task, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
            *out = co_await std::move(task);
        }(session->stop(), result);
        clock.advance(0ms);
        return *result;
    }

    // The order of these members matters, since they are initialised from top to bottom: the
    // client needs the clock, the session needs client, clock and timings, and the spy needs the
    // session. Destruction runs the other way.
    FakeClock clock;
    const qint64 t0 = clock.monotonicMs();
    oru::Timings timings;
    std::shared_ptr<FakePairingClient> fake;
    std::unique_ptr<PairingSession> session;
    // Listens to the session built by the constructor. A test that puts another session in its
    // place gets no counts from it here.
    QSignalSpy changes;
};

// One first answer, with nullopt for a failed request, and the wait expected before the next
// request.
struct RemintCase {
    const char* name;
    std::optional<OruPairing> first;
    std::chrono::milliseconds next;
};

TEST_F(PairingSessionTest, AsksAgainAfterTheIntervalThatFitsTheAnswer)
{
    const RemintCase cases[] = {
        {"no typed code", plain(QStringLiteral("d1")), 480s},
        {"typed code", typed(QStringLiteral("d1")), 3000s},
        {"nothing came back", std::nullopt, 30s},
    };
    for (const RemintCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh client for each row starts the call count from zero. Its script holds one
        // answer, so the second request gets nothing, which is enough to count it.
        fake = std::make_shared<FakePairingClient>(clock);
        fake->pairings = {c.first};
        session = std::make_unique<PairingSession>(fake, clock, timings);
        start();
        EXPECT_EQ(fake->ids("pair").size(), 1u);
        clock.advance(c.next - 1ms);
        EXPECT_EQ(fake->ids("pair").size(), 1u) << "not before its time";
        clock.advance(1ms);
        EXPECT_EQ(fake->ids("pair").size(), 2u);
        session.reset();
    }
}

TEST_F(PairingSessionTest, AFailedRequestKeepsTheShownPairingAndRetriesEveryThirtySeconds)
{
    fake->pairings = {plain(QStringLiteral("d1"), QStringLiteral("AAAAAA")), std::nullopt, std::nullopt,
                      plain(QStringLiteral("d2"), QStringLiteral("BBBBBB"))};
    start();
    ASSERT_EQ(changes.count(), 1);
    // The requests at 480 s and 510 s fail and the one at 540 s brings d2. The signal count
    // therefore goes from 1 to 2 over three more requests.
    clock.advance(480s + 30s + 30s);
    EXPECT_EQ(sinceStart("pair"), (std::vector<qint64>{0, 480'000, 510'000, 540'000}));
    EXPECT_EQ(changes.count(), 2) << "failures notify nobody";
    EXPECT_EQ(session->pairing()->pairingCode, "BBBBBB");
    EXPECT_EQ(session->mintedDeviceIds(), (QStringList{"d1", "d2"}));

    // While nothing came back yet, the first pairing stayed on show.
    fake->pairings = {std::nullopt};
    // d2 arrived at 540 s, so its replacement is asked for at 1020 s and fails. The old code
    // stays, and a retry is pending.
    clock.advance(480s);
    EXPECT_EQ(session->pairing()->pairingCode, "BBBBBB");
    EXPECT_TRUE(session->isRemintPending());
}

TEST_F(PairingSessionTest, WatchesEveryMintedDeviceAndStopRevokesThemAll)
{
    fake->pairings = {plain(QStringLiteral("d1")), plain(QStringLiteral("d2")), plain(QStringLiteral("d3"))};
    start();
    // d1 is minted at 0 s, d2 at 480 s and d3 at 960 s. Replacing the shown pairing does not end
    // the watch on earlier devices, since a phone may still use an older code.
    clock.advance(480s);
    clock.advance(480s);
    ASSERT_EQ(session->mintedDeviceIds(), (QStringList{"d1", "d2", "d3"}));
    EXPECT_EQ(changes.count(), 3);

    fake->calls.clear();
    clock.advance(2s);
    EXPECT_EQ(fake->ids("status"), (std::vector<QString>{"d1", "d2", "d3"})) << "one check timer for all";

    fake->calls.clear();
    EXPECT_EQ(stop(), true);
    EXPECT_EQ(fake->ids("revoke"), (std::vector<QString>{"d1", "d2", "d3"}));
    EXPECT_TRUE(session->mintedDeviceIds().isEmpty());
    // Zero armed timers means that both the status check and the next pairing request were
    // cancelled, not just one of them.
    EXPECT_EQ(clock.armedTimers(), 0u);
    clock.advance(3600s);
    EXPECT_EQ(fake->ids("status").size() + fake->ids("pair").size(), 0u) << "nothing runs after a full stop";
    EXPECT_TRUE(session->pairing().has_value()) << "stop leaves the last pairing as it was";
}

TEST_F(PairingSessionTest, AFailedRevokeKeepsThatDeviceWatchedAndTheNextStopRetriesIt)
{
    fake->pairings = {plain(QStringLiteral("d1")), plain(QStringLiteral("d2")), plain(QStringLiteral("d3"))};
    fake->refusedRevokes = {QStringLiteral("d2")};
    start();
    clock.advance(960s);

    // One refused revoke makes the whole stop false, yet d3 after it is still revoked and just d2
    // remains. Checking goes on for d2, while no new pairing is requested.
    EXPECT_EQ(stop(), false);
    EXPECT_EQ(session->mintedDeviceIds(), QStringList{"d2"});
    EXPECT_TRUE(session->isChecking());
    EXPECT_FALSE(session->isRemintPending());

    fake->calls.clear();
    clock.advance(2s);
    EXPECT_EQ(fake->ids("status"), std::vector<QString>{"d2"}) << "withdrawn devices are not checked";

    fake->refusedRevokes.clear();
    fake->calls.clear();
    EXPECT_EQ(stop(), true);
    EXPECT_EQ(fake->ids("revoke"), std::vector<QString>{"d2"});
    EXPECT_EQ(clock.armedTimers(), 0u);
}

TEST_F(PairingSessionTest, StopBeforeAnyPairingIsTrueAtOnce)
{
    // With nothing minted there is nothing to revoke, so stop succeeds without a single request.
    EXPECT_EQ(stop(), true);
    EXPECT_TRUE(fake->calls.empty());
}

TEST_F(PairingSessionTest, StartTwiceAsksOnce)
{
    fake->pairDelay = 1s;
    fake->pairings = {plain(QStringLiteral("d1"))};
    start();
    // The second start comes while the first request is out and the third after its answer;
    // neither may send another one.
    start();
    clock.advance(1s);
    start();
    EXPECT_EQ(fake->ids("pair").size(), 1u);
    EXPECT_TRUE(session->isStarted());
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(PairingSessionTest, StartCompletesWhenTheFirstRequestIsAnswered)
{
    fake->pairDelay = 5s;
    fake->pairings = {plain(QStringLiteral("d1"))};
    bool done = false;
    // Sets the flag once the awaited start is complete. At 4 s the 5 s request is still out, so a
    // start that returned early would be caught there.
    [](QCoro::Task<> task, bool* flag) -> QCoro::Task<> {
        co_await std::move(task);
        *flag = true;
    }(session->start(), &done);
    clock.advance(4s);
    EXPECT_FALSE(done);
    clock.advance(1s);
    EXPECT_TRUE(done);
    EXPECT_TRUE(session->pairing().has_value());
}

TEST_F(PairingSessionTest, AnActiveDevicePairsTheSessionOnce)
{
    fake->pairings = {plain(QStringLiteral("d1")), plain(QStringLiteral("d2"))};
    fake->statuses = {{QStringLiteral("d1"), QStringLiteral("pending")}};
    start();
    clock.advance(480s);
    // Drops the two signals for d1 and d2, so the count below covers the change to paired alone.
    changes.clear();

    fake->statuses[QStringLiteral("d1")] = QStringLiteral("active"); // the phone used the older code
    fake->calls.clear();
    clock.advance(2s);
    EXPECT_TRUE(session->isPaired());
    EXPECT_EQ(changes.count(), 1);
    // d1 comes first in mint order, so d2 is not asked about in this round.
    EXPECT_EQ(fake->ids("status"), std::vector<QString>{"d1"}) << "checking ends at the first active device";
    EXPECT_EQ(clock.armedTimers(), 0u);

    clock.advance(3600s);
    // The one call left is the status check that found d1 active; an hour later neither checks nor
    // pairing requests have followed.
    EXPECT_EQ(fake->calls.size(), 1u);
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(PairingSessionTest, ASlowCheckIsNotJoinedByAnother)
{
    fake->statusDelay = 5s;
    fake->pairings = {plain(QStringLiteral("d1"))};
    start();
    clock.advance(10s);
    EXPECT_EQ(fake->mostStatusInFlight, 1);
    // Ticks at 2, 4, 6, 8 and 10 s: the one at 2 s runs until 7 s, so 4 and 6 are skipped.
    EXPECT_EQ(sinceStart("status"), (std::vector<qint64>{2'000, 8'000}));
}

TEST_F(PairingSessionTest, ADeviceWithdrawnDuringACheckDoesNotPairTheSession)
{
    fake->statusDelay = 1s;
    fake->pairings = {plain(QStringLiteral("d1"))};
    start();
    clock.advance(2s); // the check of d1 is out
    // The check sent at 2 s is answered at 3 s and will say active, but stop revokes d1 in
    // between. The answer must then be ignored, and the single signal is the one from the first
    // pairing.
    fake->statuses[QStringLiteral("d1")] = QStringLiteral("active");
    EXPECT_EQ(stop(), true);
    clock.advance(1s);
    EXPECT_FALSE(session->isPaired());
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(PairingSessionTest, TheTypedCodeExpiryIsReadInTheLocalZone)
{
    struct Case {
        const char* text;
        std::optional<QDateTime> expiry;
    };
    // Text with a Z is taken as UTC; without a zone it is taken in the clock's zone, so 11:20 at
    // UTC+1 is 10:20 UTC. Text that is no date gives no expiry instead of a wrong one.
    const Case cases[] = {
        {"2026-03-14T10:20:00Z", QDateTime(QDate(2026, 3, 14), QTime(10, 20), Qt::UTC)},
        {"2026-03-14T11:20:00", QDateTime(QDate(2026, 3, 14), QTime(10, 20), Qt::UTC)}, // local, UTC+1
        {"soon", std::nullopt},
    };
    clock.setTimeZone(QTimeZone(3600));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fake->pairings = {typed(QStringLiteral("d1"), QString::fromLatin1(c.text))};
        session = std::make_unique<PairingSession>(fake, clock, timings);
        start();
        EXPECT_EQ(session->codeExpiry(), c.expiry);
    }

    // A later pairing without a typed code has no expiry.
    fake->pairings = {typed(QStringLiteral("d1")), plain(QStringLiteral("d2"))};
    session = std::make_unique<PairingSession>(fake, clock, timings);
    start();
    // The first pairing has a typed code, so the plain one replaces it after 3000 s and must clear
    // the old expiry.
    clock.advance(3000s);
    EXPECT_EQ(session->codeExpiry(), std::nullopt);
}

// Late answers: the user pressed "Stop", or the screen went away, while a request was out.
class PairingLateAnswer : public PairingSessionTest {
protected:
    // Leaves each test of this fixture starting with a pairing request out, due to be answered 1 s
    // later with the device "late".
    void SetUp() override
    {
        fake->pairDelay = 1s;
        fake->pairings = {typed(QStringLiteral("late"))};
        start();
    }
};

TEST_F(PairingLateAnswer, AfterStopThePairingIsDroppedAndItsDeviceRevoked)
{
    // Stop is true at once because no device is known yet. The answer at 1 s then mints one that
    // nobody will see, so it is revoked without a further stop.
    EXPECT_EQ(stop(), true);
    clock.advance(1s);
    EXPECT_EQ(fake->ids("revoke"), std::vector<QString>{"late"});
    EXPECT_FALSE(session->pairing().has_value());
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(clock.armedTimers(), 0u);
    EXPECT_TRUE(session->mintedDeviceIds().isEmpty());
}

TEST_F(PairingLateAnswer, AfterStopARefusedRevokeIsLeftForTheNextStop)
{
    fake->refusedRevokes = {QStringLiteral("late")};
    EXPECT_EQ(stop(), true);
    clock.advance(1s);
    // The refused device is kept in the minted list, which is how the next stop finds it.
    EXPECT_EQ(session->mintedDeviceIds(), QStringList{"late"});
    EXPECT_EQ(changes.count(), 0);

    fake->refusedRevokes.clear();
    EXPECT_EQ(stop(), true);
    // The first revoke followed the late answer and the second came from the second stop.
    EXPECT_EQ(fake->ids("revoke"), (std::vector<QString>{"late", "late"}));
}

TEST_F(PairingLateAnswer, AfterStopAndRemovalTheDeviceIsStillRevoked)
{
    EXPECT_EQ(stop(), true);
    // The session no longer exists when the answer arrives, so the revoke has to work without
    // touching it.
    session.reset();
    clock.advance(1s);
    EXPECT_EQ(fake->ids("revoke"), std::vector<QString>{"late"});
}

TEST_F(PairingLateAnswer, AfterDisposeNothingChangesAndNothingIsRevoked)
{
    // Dispose without a stop before it is not a withdrawal: the late pairing is dropped, but its
    // device is not revoked.
    session->dispose();
    clock.advance(1s);
    EXPECT_FALSE(session->pairing().has_value());
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(clock.armedTimers(), 0u);
    EXPECT_TRUE(fake->ids("revoke").empty());
    EXPECT_TRUE(session->mintedDeviceIds().isEmpty());
}

TEST_F(PairingLateAnswer, AfterTheSessionIsDeletedTheAnswerIsDropped)
{
    // Deleting the session without stopping it has the same outcome as dispose: no revoke and no
    // timer armed by the late answer.
    session.reset();
    clock.advance(1s);
    EXPECT_EQ(clock.armedTimers(), 0u);
    EXPECT_TRUE(fake->ids("revoke").empty());
}

TEST_F(PairingSessionTest, AStatusAnswerAfterDisposeChangesNothing)
{
    fake->statusDelay = 1s;
    fake->pairings = {plain(QStringLiteral("d1"))};
    start();
    clock.advance(2s);
    // The check sent at 2 s will answer active at 3 s, after the dispose, and must neither pair
    // the session nor send a signal.
    fake->statuses[QStringLiteral("d1")] = QStringLiteral("active");
    bool notified = false;
    QObject::connect(session.get(), &PairingSession::changed, [&] { notified = true; });
    session->dispose();
    clock.advance(1s);
    EXPECT_FALSE(session->isPaired());
    EXPECT_FALSE(notified);
    EXPECT_EQ(clock.armedTimers(), 0u);
    // Starting again after dispose must add no request, so the count stays at the one from the
    // first start.
    oru::detach(session->start(), "test");
    EXPECT_EQ(fake->ids("pair").size(), 1u) << "a disposed session asks nothing more";
}

} // namespace
