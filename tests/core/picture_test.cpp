// Pictures from outside, decoded by the picture worker: the canvas a reader really paints on counts, texts
// are never kept, and whatever is decoded whole stays small enough to cost a fraction of a second.

#include "app/core/login_thumbnails.h"
#include "app/core/picture.h"
#include "app/core/picture_workers.h"
#include "support/hostile_pictures.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>

namespace oru::test {
namespace {

using namespace std::chrono_literals;

struct PictureCase {
    const char* name;
    QByteArray bytes;
    int coverSide;
    std::optional<QSize> decoded; // none: refused
};

std::vector<PictureCase> hostilePictures()
{
    return {
        {"a GIF painted on a screen far larger than its frame", lyingGif(QSize(4096, 4096)), 168,
         std::nullopt},
        {"a GIF on the largest screen a reader allows", lyingGif(QSize(5790, 5790)), 0, std::nullopt},
        {"a GIF on a screen within the limits is made the shown size", lyingGif(QSize(300, 300)), 84,
         QSize(84, 84)},
        {"a PNG carrying ten compressed texts", pngWithTexts(QSize(64, 64), 10, 1024 * 1024), 84,
         QSize(64, 64)},
        {"a 16-bit PNG of 4096 x 4096",
         encodedPicture(filledPicture(QSize(4096, 4096), QImage::Format_Grayscale16), "PNG"), 84,
         std::nullopt},
        {"a 16-bit PNG past its own limit",
         encodedPicture(filledPicture(QSize(1100, 1100), QImage::Format_RGBA64), "PNG"), 84, std::nullopt},
        {"a 16-bit PNG within its limit",
         encodedPicture(filledPicture(QSize(512, 512), QImage::Format_RGBA64), "PNG"), 84, QSize(84, 84)},
        {"a run-length BMP of 4096 x 4096", rleBmp(QSize(4096, 4096)), 84, std::nullopt},
        {"a run-length BMP within the limits", rleBmp(QSize(1024, 1024)), 84, QSize(84, 84)},
        {"a progressive JPEG of 3000 x 3000", encodedPicture(filledPicture(QSize(3000, 3000)), "JPEG", true),
         84, std::nullopt},
        {"a progressive JPEG within the limits",
         encodedPicture(filledPicture(QSize(1200, 900)), "JPEG", true), 84, QSize(112, 84)},
        {"a PNG of 4096 x 4096 is decoded whole", encodedPicture(filledPicture(QSize(4096, 4096)), "PNG"), 84,
         std::nullopt},
        {"a PNG of 2048 x 2048", encodedPicture(filledPicture(QSize(2048, 2048)), "PNG"), 84, QSize(84, 84)},
        {"a baseline JPEG of 4000 x 3000 is decoded small",
         encodedPicture(filledPicture(QSize(4000, 3000)), "JPEG"), 84, QSize(112, 84)},
        {"a baseline JPEG shown at full size is decoded whole",
         encodedPicture(filledPicture(QSize(4000, 3000)), "JPEG"), 0, std::nullopt},
        // Each scan is a pass over every block, however few bytes it takes.
        {"a progressive JPEG of a thousand scans", manyScanJpeg(512, 1000), 84, std::nullopt},
        {"a progressive JPEG of as many scans as a real one", manyScanJpeg(512, 40), 84, QSize(84, 84)},
        {"a JPEG whose scans are hidden behind stray bytes",
         QByteArray(manyScanJpeg(64, 1000)).replace("\xff\xda", QByteArray("\x01\x02\xff\xda", 4)), 84,
         std::nullopt},
        // Its reader keeps the coefficients of the full size unless the first scan carries every component.
        {"a sequential JPEG of 4096 x 4096, a scan to each component", sequentialJpeg(4096, 4, false), 84,
         std::nullopt},
        {"a sequential JPEG of 4096 x 4096 in one scan is decoded small", sequentialJpeg(4096, 4, true), 84,
         QSize(84, 84)},
        {"a sequential JPEG of 2048 x 2048, a scan to each component", sequentialJpeg(2048, 3, false), 84,
         QSize(84, 84)},
        {"a JPEG carrying long comments", jpegWithComments(QSize(8, 8), 40, 4000), 84, QSize(8, 8)},
    };
}

TEST(Picture, HostilePicturesAreRefusedOrMadeNoLargerThanShown)
{
    PictureDecoder decoder;
    for (const PictureCase& c : hostilePictures()) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        // Longer than the worker's own limits on a loaded machine.
        std::optional<std::optional<QImage>> answer = await(decoder.decode(c.bytes, c.coverSide), 90s);
        ASSERT_TRUE(answer.has_value()) << "no answer";
        const std::optional<QImage>& image = *answer;
        ASSERT_EQ(image.has_value(), c.decoded.has_value()) << (image ? image->width() : 0);
        if (!image)
            continue;
        EXPECT_EQ(image->size(), *c.decoded);
        // Texts are never kept, keys nor values: the picture costs its pixels.
        EXPECT_EQ(image->textKeys().size(), 0) << image->textKeys().value(0).left(20).toStdString();
        EXPECT_EQ(pictureCost(*image), std::max<qint64>(256, image->sizeInBytes()));
    }
}

// A login picture is made from the same decoder: what it refuses, no thumbnail is made of.
TEST(Picture, LoginThumbnailsShareTheDecodersLimits)
{
    PictureDecoder decoder;
    for (const PictureCase& c : hostilePictures()) {
        SCOPED_TRACE(c.name);
        const auto url = await(loginThumbnailDataUrl(decoder, c.bytes), std::chrono::seconds(60));
        ASSERT_TRUE(url) << "answered";
        // Every case is shown at 96 px or less, so one decoded whole at full size is refused here too.
        EXPECT_EQ(url->has_value(), c.decoded.has_value() || QByteArray(c.name).contains("full size"));
    }
}

TEST(Picture, AKeptPictureIsCostedWithTheTextsItHolds)
{
    QImage image = filledPicture(QSize(8, 8));
    image.setText(QStringLiteral("Comment"), QString(512 * 1024, QLatin1Char('t')));
    PictureCache cache(64 * 1024 * 1024);
    cache.insert(QStringLiteral("a"), image);
    EXPECT_GE(cache.bytes(), 1024 * 1024) << "the text's UTF-16 counts";
    EXPECT_GE(pictureCost(image), image.sizeInBytes() + 1024 * 1024);
}

// Decoding runs in the worker and answers on the asking thread; a decoder that goes drops what it has not
// started and still answers every asker.
TEST(Picture, TheDecoderAnswersOnTheAskingThread)
{
    auto decoder = std::make_unique<PictureDecoder>();
    const QByteArray png = encodedPicture(filledPicture(QSize(300, 200)), "PNG");
    std::optional<QImage> answer;
    bool answered = false;
    Qt::HANDLE answeredOn = nullptr;
    const auto ask = [&]() -> QCoro::Task<> {
        auto decoding = decoder->decode(png, 84);
        answer = co_await std::move(decoding);
        answeredOn = QThread::currentThreadId();
        answered = true;
    };
    auto asking = ask();
    // Longer than the worker's own limits (a start, then a picture) on a loaded machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 90000));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->size(), QSize(126, 84));
    EXPECT_EQ(answeredOn, QThread::currentThreadId());
    ASSERT_NE(PictureWorkers::existing(), nullptr);
    EXPECT_NE(PictureWorkers::existing()->workerPid(), 0) << "decoded by a worker of its own";

    // Many asked, then the decoder goes: every asker hears back, with a picture or with nothing.
    int heard = 0;
    const auto askOne = [&]() -> QCoro::Task<> {
        auto decoding = decoder->decode(png, 84);
        co_await std::move(decoding);
        ++heard;
    };
    std::vector<QCoro::Task<>> asks;
    for (int i = 0; i < 20; ++i)
        asks.push_back(askOne());
    decoder.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return heard == 20; }, 90000)) << heard;
}

} // namespace
} // namespace oru::test
