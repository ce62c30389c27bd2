#include "picture_decoder.h"

#include "app/core/picture_workers.h"
#include "app/core/raster_format.h"

#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <deque>
#include <exception>
#include <mutex>
#include <qcoro/qcorofuture.h>

namespace oru {

namespace {

const char* const kDecoderName = "oruPictureDecoder";

// An asker hears back when its answer is let go, given or dropped unstarted: a promise that just goes would
// only say it was cancelled, never that it finished.
struct AskerAnswer {
    QPromise<void> promise;
    ~AskerAnswer() { promise.finish(); }
};

} // namespace

// The work asked of a decoder, shared with its thread, which outlives the decoder when it is abandoned.
struct PictureDecoder::Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> jobs;
    bool working = false; // a thread is taking jobs
};

PictureDecoder::PictureDecoder(QObject* parent) : QObject(parent), m_queue(std::make_shared<Queue>()) {}

PictureDecoder::~PictureDecoder()
{
    if (PictureWorkers* workers = PictureWorkers::existing())
        workers->drop(this);
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard lock(m_queue->mutex);
        dropped.swap(m_queue->jobs);
    }
    // Unstarted work answers "nothing" as it goes, here; the running one is left to its thread.
}

PictureDecoder& PictureDecoder::of(QObject& host)
{
    auto* found = host.findChild<PictureDecoder*>(QLatin1String(kDecoderName), Qt::FindDirectChildrenOnly);
    if (found)
        return *found;
    auto* made = new PictureDecoder(&host);
    made->setObjectName(QLatin1String(kDecoderName));
    return *made;
}

QCoro::Task<std::optional<QImage>> PictureDecoder::decode(QByteArray bytes, int coverSide, int maxSide,
                                                          qint64 maxPixels)
{
    // What is no picture by its first bytes, or larger than any picture is sent, costs no worker.
    if (!hasRasterSignature(bytes) || bytes.size() > qsizetype(picture_wire::kMaxRequestBytes))
        co_return std::nullopt;
    picture_wire::Request request;
    request.coverSide = std::max(0, coverSide);
    request.maxSide = maxSide;
    request.maxPixels = std::min(maxPixels, kMaxPicturePixels);
    auto answer = std::make_shared<AskerAnswer>();
    answer->promise.start();
    QFuture<void> done = answer->promise.future();
    // The asker holds the picture's slot, never the promise: a dropped job lets it go and so answers.
    auto image = std::make_shared<std::optional<QImage>>();
    ++m_pending;
    PictureWorkers::instance().ask(this, std::move(bytes), request,
                                   [answer = std::move(answer), image](std::optional<QImage> decoded) {
                                       *image = std::move(decoded);
                                       answer->promise.finish();
                                   });
    const QPointer<PictureDecoder> self(this);
    co_await done;
    if (self)
        --self->m_pending;
    co_return std::move(*image);
}

QCoro::Task<> PictureDecoder::start(std::function<void()> work)
{
    auto answer = std::make_shared<AskerAnswer>();
    answer->promise.start();
    QFuture<void> done = answer->promise.future();
    bool startThread = false;
    {
        const std::lock_guard lock(m_queue->mutex);
        m_queue->jobs.push_back([answer = std::move(answer), work = std::move(work)] {
            try {
                work();
            } catch (const std::exception&) {
                // Out of memory for this one piece of work: nothing is kept.
            }
        });
        startThread = !std::exchange(m_queue->working, true);
    }
    if (startThread) {
        // A thread while there is work, detached: the decoder's end never waits for it. It holds the queue,
        // and each job holds its own answer, so what it touches lives until it is done.
        try {
            runAside([queue = m_queue] {
                for (;;) {
                    std::function<void()> job;
                    {
                        const std::lock_guard lock(queue->mutex);
                        if (queue->jobs.empty()) {
                            queue->working = false;
                            return;
                        }
                        // Counted before it leaves the queue, uncounted once destroyed: an end of the
                        // process in between sees it.
                        work_aside::raise();
                        job = std::move(queue->jobs.front());
                        queue->jobs.pop_front();
                    }
                    job(); // its asker hears back as it goes, before the next one starts
                    job = nullptr;
                    work_aside::lower();
                }
            });
        } catch (const std::exception&) {
            // No thread to be had: the work is dropped, its asker hears back with nothing, and the next
            // work asked for tries again.
            std::deque<std::function<void()>> dropped;
            const std::lock_guard lock(m_queue->mutex);
            m_queue->working = false;
            dropped.swap(m_queue->jobs);
        }
    }
    ++m_pending;
    const QPointer<PictureDecoder> self(this);
    co_await done;
    if (self)
        --self->m_pending;
}

} // namespace oru
