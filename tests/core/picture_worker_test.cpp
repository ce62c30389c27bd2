// The picture worker: every picture from outside is decoded in a program of ours that a picture past its
// budget can't outlast, that reaches nothing once it is shut in, and whose answers are checked before they
// are trusted. The planted worker (planted_picture_worker.cpp) carries the faults.

#include "app/core/picture.h"
#include "app/core/picture_workers.h"
#include "services_fakes.h"
#include "support/hostile_pictures.h"
#include "support/test_env.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>

namespace oru::test {
namespace {

using namespace std::chrono_literals;

// Longer than any limit of the worker's own (5 s for a picture on the clock, 10 s for a start), on a loaded
// machine.
constexpr auto kWait = 90s;

QByteArray plant(const QByteArray& what)
{
    return QByteArray("GIF89aplant:") + what;
}

QByteArray ordinaryPng()
{
    return encodedPicture(filledPicture(QSize(300, 200)), "PNG");
}

class PictureWorker : public ::testing::Test {
protected:
    void SetUp() override { m_saved = workers().settings(); }
    void TearDown() override { workers().setSettings(m_saved); }

    static PictureWorkers& workers() { return PictureWorkers::instance(); }

    // The planted worker, with a wall-clock limit for each picture of `wall`.
    void usePlanted(std::chrono::milliseconds wall)
    {
        PictureWorkerSettings settings = m_saved;
        settings.program = QStringLiteral(ORU_PLANTED_PICTURE_WORKER);
        settings.wallLimit = wall;
        workers().setSettings(settings);
    }
    void useProgram(const QString& program)
    {
        PictureWorkerSettings settings = m_saved;
        settings.program = program;
        workers().setSettings(settings);
    }

    // The picture, nothing for "no picture"; fails the test when no answer comes.
    std::optional<QImage> decoded(const QByteArray& bytes, int coverSide = 0)
    {
        std::optional<std::optional<QImage>> answer = await(m_decoder.decode(bytes, coverSide), kWait);
        EXPECT_TRUE(answer.has_value()) << "no answer";
        return answer ? std::move(*answer) : std::nullopt;
    }

    PictureDecoder m_decoder;
    PictureWorkerSettings m_saved;
};

// A plant's one pixel: the errno of the call it made, or all ones when the call went through.
int callResult(const std::optional<QImage>& reported)
{
    if (!reported || reported->size() != QSize(1, 1))
        return -1;
    return int(reported->pixel(0, 0) & 0xffffff);
}

TEST_F(PictureWorker, ADecoderPastItsBudgetIsEndedAndTheNextPictureDecodes)
{
    // The clock's limit twice the product's, so only a budget ends them in time.
    usePlanted(m_saved.wallLimit * 2);
    for (const char* what : {"spin", "allocate"}) {
        SCOPED_TRACE(what);
        QSignalSpy ended(&workers(), &PictureWorkers::workerEnded);
        EXPECT_FALSE(decoded(plant(what)).has_value());
        ASSERT_GE(ended.count(), 1);
        EXPECT_NE(ended.first().first().toString(), QStringLiteral("over its time"));
        const std::optional<QImage> next = decoded(ordinaryPng(), 84);
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(next->size(), QSize(126, 84));
    }
}

TEST_F(PictureWorker, AStalledDecoderIsEndedAtTheClocksLimit)
{
    usePlanted(m_saved.wallLimit);
    QSignalSpy ended(&workers(), &PictureWorkers::workerEnded);
    EXPECT_FALSE(decoded(plant("stall")).has_value());
    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(ended.first().first().toString(), QStringLiteral("over its time"));
    EXPECT_TRUE(decoded(ordinaryPng()).has_value());
}

TEST_F(PictureWorker, AShutInWorkerCantOpenASocketStartAProgramOrWriteAFile)
{
    usePlanted(m_saved.wallLimit);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("written"));
    for (const QByteArray& what : {QByteArray("socket"), QByteArray("exec"), QByteArray("fork"),
                                   QByteArray("write:") + QFile::encodeName(file)}) {
        SCOPED_TRACE(what.toStdString());
        EXPECT_EQ(callResult(decoded(plant(what))), EPERM);
    }
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(PictureWorker, AWorkerThatCantStartLogsOnceAndTheNextPictureTriesAgain)
{
    QTemporaryDir dir;
    const QString notAProgram = dir.filePath(QStringLiteral("oru-picture-worker"));
    {
        QFile file(notAProgram);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a program");
    }
    for (const QString& program : {dir.filePath(QStringLiteral("missing")), notAProgram}) {
        SCOPED_TRACE(program.toStdString());
        useProgram(program);
        LogCapture log;
        int heard = 0;
        const auto ask = [&]() -> QCoro::Task<> {
            try {
                const std::optional<QImage> image = co_await m_decoder.decode(ordinaryPng(), 84);
                heard += image ? 100 : 1000; // a picture, or none as if the picture were at fault
            } catch (const PictureWorkerUnavailable&) {
                heard += 1; // nothing said of the picture: it is asked for again when wanted
            }
        };
        std::vector<QCoro::Task<>> asks;
        for (int i = 0; i < 3; ++i)
            asks.push_back(ask());
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return heard == 3; }, int(std::chrono::milliseconds(kWait).count())))
            << heard;
        EXPECT_EQ(m_decoder.pending(), 0);
        EXPECT_EQ(log.lines.filter(QStringLiteral("picture worker")).size(), 1);
        EXPECT_EQ(workers().workerPid(), 0);

        useProgram(QString()); // the shipped one, beside this program
        EXPECT_TRUE(decoded(ordinaryPng()).has_value());
    }
}

TEST_F(PictureWorker, AWorkerThatAnswersWhatItWasNotAskedIsEnded)
{
    usePlanted(m_saved.wallLimit);
    const struct {
        const char* what;
        const char* why;
    } cases[] = {
        {"garbage", "answered out of bounds"},
        {"oversize", "answered out of bounds"},
        {"die-mid-answer", "ended mid-answer"},
        {"trailing", "said what it was not asked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QSignalSpy ended(&workers(), &PictureWorkers::workerEnded);
        const std::optional<QImage> answer = decoded(plant(c.what));
        // One pixel too many comes after a whole answer: that answer stands, the worker goes.
        if (QByteArray(c.what) != "trailing")
            EXPECT_FALSE(answer.has_value());
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() > 0; },
                                    int(std::chrono::milliseconds(kWait).count())));
        EXPECT_EQ(ended.first().first().toString(), QString::fromLatin1(c.why));
        EXPECT_TRUE(decoded(ordinaryPng()).has_value());
    }
}

TEST_F(PictureWorker, PicturesAreAnsweredInTheOrderAskedByEveryDecoder)
{
    PictureDecoder other;
    constexpr int kPictures = 40;
    std::vector<int> answered;
    const auto ask = [&](PictureDecoder& decoder, int i) -> QCoro::Task<> {
        const std::optional<QImage> image = co_await decoder.decode(
            encodedPicture(filledPicture(QSize(10 + i, 5)), i % 2 ? "PNG" : "BMP"), 0);
        answered.push_back(image && image->size() == QSize(10 + i, 5) ? i : -1);
    };
    std::vector<QCoro::Task<>> asks;
    for (int i = 0; i < kPictures; ++i)
        asks.push_back(ask(i % 3 ? m_decoder : other, i));
    ASSERT_TRUE(QTest::qWaitFor([&] { return int(answered.size()) == kPictures; },
                                int(std::chrono::milliseconds(kWait).count())));
    for (int i = 0; i < kPictures; ++i)
        EXPECT_EQ(answered[size_t(i)], i);
}

TEST_F(PictureWorker, AnIdleWorkerIsEnded)
{
    PictureWorkerSettings settings = m_saved;
    settings.idleEnd = 100ms;
    workers().setSettings(settings);
    QSignalSpy ended(&workers(), &PictureWorkers::workerEnded);
    ASSERT_TRUE(decoded(ordinaryPng()).has_value());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return ended.count() > 0; }, int(std::chrono::milliseconds(kWait).count())));
    EXPECT_EQ(ended.first().first().toString(), QStringLiteral("idle"));
    EXPECT_EQ(workers().workerPid(), 0);
}

// The application's end kills the worker whatever it is doing and waits for nothing: the picture in hand and
// those queued answer none.
TEST_F(PictureWorker, TheApplicationsEndKillsTheWorkerAndAnswersEveryAsker)
{
    usePlanted(m_saved.wallLimit);
    QSignalSpy started(&workers(), &PictureWorkers::workerStarted);
    int heard = 0;
    const auto ask = [&](QByteArray bytes) -> QCoro::Task<> {
        const std::optional<QImage> image = co_await m_decoder.decode(std::move(bytes), 0);
        heard += image ? 100 : 1;
    };
    std::vector<QCoro::Task<>> asks;
    asks.push_back(ask(plant("stall")));
    asks.push_back(ask(ordinaryPng()));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return started.count() == 1; }, int(std::chrono::milliseconds(kWait).count())));
    const auto pid = pid_t(started.first().first().toLongLong());
    delete &workers();
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard == 2; }, int(std::chrono::milliseconds(kWait).count())))
        << heard;
    // Killed, and reaped by the child watch: the process is gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; },
                                int(std::chrono::milliseconds(kWait).count())));
}

} // namespace
} // namespace oru::test
