#include "answer_order.h"

#include "engine/work_aside.h"

#include <QFuture>
#include <QPromise>
#include <system_error>
#include <utility>

namespace oru {

namespace {

// Reads a JSON body on a thread of its own: even ordinary JSON costs about a tenth of a second per megabyte,
// and the window must keep answering meanwhile. The thread holds only the body and the promise it shares with
// the future, so nobody waits for it: quitting abandons it and a late finish touches nothing freed.
QFuture<std::optional<Value>> parseAside(ServerTransport::JsonReader reader, QByteArray body)
{
    auto promise = std::make_shared<QPromise<std::optional<Value>>>();
    QFuture<std::optional<Value>> future = promise->future();
    promise->start();
    const auto parse = [promise, reader = std::move(reader), body = std::move(body)] {
        try {
            promise->addResult(reader(body));
        } catch (const std::exception&) {
            promise->addResult(std::nullopt); // out of memory: read as no JSON
        }
        promise->finish();
    };
    try {
        runAside(parse);
    } catch (const std::system_error&) {
        parse(); // no thread to be had: read here rather than never
    }
    return future;
}

} // namespace

ServerTransport::Answers::Answers(ServerTransport& owner) : QObject(&owner), m_owner(owner) {}

void ServerTransport::Answers::readJson(HttpAnswer& answer, std::optional<Value> decoded)
{
    answer.jsonRead = true;
    if (decoded)
        answer.data = std::move(*decoded);
}

void ServerTransport::Answers::finish(QObject* call, std::shared_ptr<Slot> slot, HttpResult result,
                                      Decode decode, std::int64_t answerBytes)
{
    // Deleted on the next turn: this may run inside one of its socket's signals.
    m_finished.append(call);
    if (decode == Decode::aside) {
        // Its place among the answers is kept: answers that come after it wait for it.
        auto* reading = new JsonReading(this);
        connect(reading, &QFutureWatcherBase::finished, this, [this, reading] { jsonArrived(reading); });
        reading->setFuture(parseAside(m_owner.m_readJson, result.answer->body));
        m_waiting.append({std::move(slot), std::move(result), reading, answerBytes});
        return;
    }
    if (!slot->shot.waiting() && m_waiting.isEmpty())
        slot->shot.answer(std::move(result)); // the caller has not suspended yet and will find it
    else
        m_waiting.append({std::move(slot), std::move(result), nullptr, 0});
    postDrain();
}

void ServerTransport::Answers::cancelAll()
{
    while (!m_waiting.isEmpty()) {
        Answered a = m_waiting.takeFirst();
        delete a.reading;
        a.slot->shot.cancel();
    }
}

QList<std::int64_t> ServerTransport::Answers::reading() const
{
    QList<std::int64_t> out;
    for (const Answered& a : m_waiting) {
        if (a.reading)
            out.append(a.answerBytes);
    }
    return out;
}

void ServerTransport::Answers::jsonArrived(JsonReading* reading)
{
    reading->deleteLater();
    for (Answered& a : m_waiting) {
        if (a.reading != reading)
            continue;
        a.reading = nullptr;
        readJson(*a.result.answer, reading->future().takeResult());
        postDrain();
        return;
    }
}

void ServerTransport::Answers::postDrain()
{
    // Callers resume on a clean stack, never inside a socket's signals. One posted call serves every answer
    // of the same turn: nine reads at once wake the loop once, not nine times.
    if (m_drainPosted)
        return;
    m_drainPosted = true;
    QMetaObject::invokeMethod(
        this, [this] { drain(); }, Qt::QueuedConnection);
}

void ServerTransport::Answers::drain()
{
    m_drainPosted = false;
    qDeleteAll(std::exchange(m_finished, {}));
    // Answers go to their callers in the order they came; one whose JSON is still being read holds back
    // those after it. A resumed caller may send again, and its answer waits for a later turn.
    QList<Answered> answered;
    while (!m_waiting.isEmpty() && !m_waiting.first().reading)
        answered.append(m_waiting.takeFirst());
    for (Answered& a : answered)
        a.slot->shot.answer(std::move(a.result));
}

} // namespace oru
