#include "picture_memo.h"

#include "engine/lifetime.h"

#include <QDebug>
#include <stdexcept>

namespace oru {

namespace {

const char* const kMemoName = "oruPictureMemo";

// A decoder that went answers every asker with nothing: that says nothing about the picture.
struct DecoderWent : std::runtime_error {
    DecoderWent() : std::runtime_error("the picture decoder went") {}
};

} // namespace

PictureMemo::PictureMemo(QObject& host, qint64 budgetBytes, QObject* parent)
    : QObject(parent ? parent : &host), m_host(&host), m_pictures(budgetBytes)
{}

PictureMemo& PictureMemo::of(QObject& host)
{
    auto* found = host.findChild<PictureMemo*>(QLatin1String(kMemoName), Qt::FindDirectChildrenOnly);
    if (found)
        return *found;
    auto* made = new PictureMemo(host);
    made->setObjectName(QLatin1String(kMemoName));
    return *made;
}

void PictureMemo::want(QObject* viewer, const QString& key, PictureAsk ask, Source source, Shown shown)
{
    if (m_pictures.contains(key)) {
        shown(m_pictures.find(key));
        return;
    }
    const auto [flight, fresh] = m_flights.try_emplace(key);
    if (fresh)
        flight->second.ask = ask;
    // A viewer that goes is forgotten at once, so the last one going drops the picture.
    const QMetaObject::Connection gone =
        connect(viewer, &QObject::destroyed, this, [this, key](QObject* went) { forget(key, went); });
    flight->second.waiters.push_back(Waiter{viewer, viewer, std::move(shown), gone});
    if (fresh)
        detachFor(this, fly(key, std::move(source)), "pictures");
}

void PictureMemo::forget(const QString& key, QObject* viewer)
{
    const auto flight = m_flights.find(key);
    if (flight == m_flights.end())
        return;
    std::erase_if(flight->second.waiters, [viewer](const Waiter& w) {
        if (w.viewer != viewer)
            return false;
        disconnect(w.gone);
        return true;
    });
}

std::vector<PictureMemo::Waiter> PictureMemo::land(const QString& key)
{
    const auto flight = m_flights.find(key);
    if (flight == m_flights.end())
        return {};
    std::vector<Waiter> waiters = std::move(flight->second.waiters);
    m_flights.erase(flight);
    for (const Waiter& w : waiters)
        disconnect(w.gone);
    return waiters;
}

QCoro::Task<> PictureMemo::fly(QString key, Source source)
{
    const QPointer<PictureMemo> self(this);
    std::optional<QByteArray> bytes;
    try {
        auto fetching = awaitFor(this, source());
        auto fetched = co_await std::move(fetching);
        if (!fetched)
            co_return; // the memo went with its host
        bytes = std::move(*fetched);
    } catch (const WaitCancelled&) {
        if (self)
            land(key); // views that come later ask anew
        throw;
    } catch (const std::exception& e) {
        land(key);
        qInfo().noquote() << QStringLiteral("picture unreadable: %1").arg(QString::fromUtf8(e.what()));
        co_return;
    }
    if (!bytes || bytes->isEmpty()) {
        land(key); // nothing to decode: nothing is kept
        co_return;
    }
    // Queued even when nobody waits any more: a view may come back before its turn drops it.
    m_flights.at(key).bytes = std::move(*bytes);
    m_queue.push_back(key);
    sendNext();
}

void PictureMemo::sendNext()
{
    while (m_sent < kSentAtOnce && !m_queue.empty()) {
        const QString key = m_queue.front();
        m_queue.pop_front();
        const auto flight = m_flights.find(key);
        if (flight == m_flights.end())
            continue;
        if (flight->second.waiters.empty()) {
            land(key); // nobody waits any more: dropped before it is decoded
            continue;
        }
        ++m_sent;
        detachFor(this, send(key, std::exchange(flight->second.bytes, {}), flight->second.ask), "pictures");
    }
}

QCoro::Task<> PictureMemo::send(QString key, QByteArray bytes, PictureAsk ask)
{
    const QPointer<PictureMemo> self(this);
    std::optional<QImage> answer;
    QString failure;
    try {
        auto decoding =
            awaitFor(this, m_decode ? m_decode(std::move(bytes), ask) : decodeOnHost(std::move(bytes), ask));
        auto decoded = co_await std::move(decoding);
        if (!decoded)
            co_return; // the memo went with its host
        answer = std::move(*decoded);
    } catch (const WaitCancelled&) {
        if (self) {
            --m_sent;
            land(key);
            sendNext();
        }
        throw;
    } catch (const PictureWorkerUnavailable&) {
        failure = QStringLiteral("no worker"); // the worker's client said so once in the log
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    --m_sent;
    const std::vector<Waiter> waiters = land(key);
    sendNext(); // the decoder stays busy while the views take this one
    if (!failure.isEmpty()) {
        // Not an answer about the picture: nothing is kept, and the next view asks anew.
        if (failure != QLatin1String("no worker"))
            qInfo().noquote() << QStringLiteral("picture not decoded: %1").arg(failure);
        co_return;
    }
    if (waiters.empty())
        co_return; // nobody waits any more: not kept
    // No picture is kept as such: it is not tried again in this run.
    m_pictures.insert(key, std::move(answer).value_or(QImage()));
    const QImage* found = m_pictures.find(key);
    const std::optional<QImage> picture = found ? std::optional<QImage>(*found) : std::nullopt;
    emit arrived(key);
    for (const Waiter& w : waiters) {
        if (w.live)
            w.shown(picture ? &*picture : nullptr);
    }
}

QCoro::Task<std::optional<QImage>> PictureMemo::decodeOnHost(QByteArray bytes, PictureAsk ask)
{
    if (!m_host)
        throw DecoderWent();
    const QPointer<PictureDecoder> decoder(&PictureDecoder::of(*m_host));
    auto decoding = decoder->decode(std::move(bytes), ask.coverSide, ask.maxSide, ask.maxPixels);
    std::optional<QImage> answer = co_await std::move(decoding);
    if (!decoder)
        throw DecoderWent();
    co_return answer;
}

} // namespace oru
