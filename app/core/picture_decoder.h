#pragma once

#include "app/core/picture_protocol.h"
#include "engine/work_aside.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>

namespace oru {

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

    // A picture from outside, decoded by the worker within the bounds decodePicture (picture_worker/decode.h)
    // keeps; none when it is refused or passes its budget.
    QCoro::Task<std::optional<QImage>> decode(QByteArray bytes, int coverSide, int maxSide = 4096,
                                              qint64 maxPixels = kMaxPicturePixels);
    // Work on a thread of the app's own; nullopt when it was dropped. Never for a picture from outside: those
    // go to the worker through decode().
    template <typename Work> auto run(Work work) -> QCoro::Task<std::optional<std::invoke_result_t<Work>>>;
    // Pictures and work asked for whose asker has not heard back yet: queued, running, or on their way back.
    int pending() const { return m_pending; }

private:
    struct Queue;
    QCoro::Task<> start(std::function<void()> work);

    std::shared_ptr<Queue> m_queue;
    int m_pending = 0;
};

template <typename Work>
auto PictureDecoder::run(Work work) -> QCoro::Task<std::optional<std::invoke_result_t<Work>>>
{
    auto result = std::make_shared<std::optional<std::invoke_result_t<Work>>>();
    auto running = start([result, work = std::move(work)]() mutable { result->emplace(work()); });
    co_await std::move(running);
    co_return std::move(*result);
}

} // namespace oru
