#pragma once

#include "app/core/picture_protocol.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace oru {

// No worker could take a picture (none could start, or a quit ended it): nothing is known of the picture,
// so nothing of it is kept, and the next time it is wanted it is asked for again.
class PictureWorkerUnavailable : public std::runtime_error {
public:
    PictureWorkerUnavailable() : std::runtime_error("no picture worker") {}
};

// Asks the picture worker (picture_workers.h) for pictures from outside and answers each asker on its own
// thread, through its event loop, so a window keeps answering whatever it is sent. When the decoder goes,
// pictures it asked for and the worker has not started are dropped (their askers hear back with nothing).
class PictureDecoder : public QObject {
    Q_OBJECT
public:
    explicit PictureDecoder(QObject* parent = nullptr);
    ~PictureDecoder() override;

    // The decoder kept on `host` (a bridge, a window), made on first use.
    static PictureDecoder& of(QObject& host);

    // A picture from outside, decoded by the worker within the bounds its decode keeps
    // (picture_worker/decode.h); none when it is refused or passes its budget. Throws
    // PictureWorkerUnavailable when no worker could take it.
    QCoro::Task<std::optional<QImage>> decode(QByteArray bytes, int coverSide, int maxSide = 4096,
                                              qint64 maxPixels = kMaxPicturePixels);
    // Pictures asked for whose asker has not heard back yet: queued, being decoded, or on their way back.
    int pending() const { return m_pending; }

private:
    int m_pending = 0;
};

} // namespace oru
