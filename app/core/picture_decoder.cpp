#include "picture_decoder.h"

#include "app/core/picture_workers.h"
#include "app/core/raster_format.h"

#include <QFuture>
#include <QPointer>
#include <QPromise>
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

PictureDecoder::PictureDecoder(QObject* parent) : QObject(parent) {}

PictureDecoder::~PictureDecoder()
{
    if (PictureWorkers* workers = PictureWorkers::existing())
        workers->drop(this);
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
    auto image = std::make_shared<PictureWorkers::Result>();
    ++m_pending;
    PictureWorkers::instance().ask(this, std::move(bytes), request,
                                   [answer = std::move(answer), image](PictureWorkers::Result decoded) {
                                       *image = std::move(decoded);
                                       answer->promise.finish();
                                   });
    const QPointer<PictureDecoder> self(this);
    co_await done;
    if (!self)
        co_return std::nullopt; // the decoder went: nobody is there to be told more
    --m_pending;
    if (image->unavailable)
        throw PictureWorkerUnavailable();
    co_return std::move(image->image);
}

} // namespace oru
