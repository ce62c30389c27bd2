#pragma once

#include "app/core/picture.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <unordered_map>
#include <vector>

namespace oru {

// How a picture is decoded: what `PictureDecoder::decode` takes besides the bytes.
struct PictureAsk {
    int coverSide = 0;
    int maxSide = 4096;
    qint64 maxPixels = kMaxPicturePixels;
};

// Pictures from outside decoded once for one host (a window, a bridge), by key: the picture (or its being no
// picture) is kept, bounded in bytes, so a view made again for the same key shows it at once. A key is
// fetched and decoded once at a time for every view waiting for it; its bytes go to the decoder in the order
// wanted, a few at a time, and one nobody waits for any more when its turn comes is dropped unsent.
//
// A key's flight ends however it ends: an answer that is no picture is kept as such (not tried again in this
// run); nothing to decode, a failure, or a decoder that went keeps nothing, and the next view asks anew. A
// picture whose views all went before it came is not kept either.
class PictureMemo : public QObject {
    Q_OBJECT
public:
    // The encoded bytes of a picture (a server's answer, a data address): none when there is nothing to
    // decode.
    using Source = std::function<QCoro::Task<std::optional<QByteArray>>()>;
    // Called with the picture, or nullptr when it is no picture.
    using Shown = std::function<void(const QImage*)>;
    using Decode = std::function<QCoro::Task<std::optional<QImage>>(QByteArray, PictureAsk)>;

    static constexpr qint64 kBudgetBytes = 8 * 1024 * 1024;
    // Decodes sent to the decoder at once: enough to keep it busy, few enough that one nobody waits for any
    // more is still dropped before it costs anything.
    static constexpr int kSentAtOnce = 2;

    // Decodes on `host`'s picture decoder; kept as a child of `parent` (the host when none).
    explicit PictureMemo(QObject& host, qint64 budgetBytes = kBudgetBytes, QObject* parent = nullptr);

    // The memo kept on `host` (a window), made on first use.
    static PictureMemo& of(QObject& host);

    // Whether `key` was decoded (a picture or none).
    bool knows(const QString& key) const { return m_pictures.contains(key); }
    // The picture, marked as just used; nullptr while unknown or when it is no picture.
    const QImage* find(const QString& key) { return m_pictures.find(key); }
    bool inFlight(const QString& key) const { return m_flights.contains(key); }
    int flights() const { return int(m_flights.size()); }
    // Bytes waiting for their turn at the decoder, not sent yet.
    int queued() const { return int(m_queue.size()); }
    // Pictures queued or sent to the decoder, not answered yet.
    int decoding() const { return queued() + m_sent; }
    int size() const { return m_pictures.count(); }
    qint64 bytes() const { return m_pictures.bytes(); }

    // Shows `key`'s picture to `viewer` through `shown`: at once when it is known, else once `source`'s bytes
    // are decoded as `ask` says (unless a flight of the key is under way: then with it). `viewer` going, or
    // `forget`, lets it go; `shown` is never called for a viewer that went.
    void want(QObject* viewer, const QString& key, PictureAsk ask, Source source, Shown shown);
    // `viewer` waits for `key` no more (it shows something else now).
    void forget(const QString& key, QObject* viewer);

    // The decode itself; the host's decoder unless replaced (tests hold decodes with it).
    void setDecode(Decode decode) { m_decode = std::move(decode); }
    QCoro::Task<std::optional<QImage>> decodeOnHost(QByteArray bytes, PictureAsk ask);

signals:
    // A decode of `key` landed and was kept (a picture or none).
    void arrived(const QString& key);

private:
    struct Waiter {
        QObject* viewer;
        QPointer<QObject> live; // a view another one's answer made go is not called
        Shown shown;
        QMetaObject::Connection gone;
    };
    struct Flight {
        PictureAsk ask;
        std::vector<Waiter> waiters;
        QByteArray bytes; // while it waits for its turn
    };

    QCoro::Task<> fly(QString key, Source source);
    QCoro::Task<> send(QString key, QByteArray bytes, PictureAsk ask);
    void sendNext();
    std::vector<Waiter> land(const QString& key);

    QPointer<QObject> m_host;
    PictureCache m_pictures;
    std::unordered_map<QString, Flight> m_flights;
    std::deque<QString> m_queue; // keys whose bytes wait for the decoder, in the order wanted
    int m_sent = 0;
    Decode m_decode;
};

} // namespace oru
