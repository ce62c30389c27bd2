// What the hostile pictures cost once they go through the picture worker: for each, the processor time of the
// app and of its workers together, the workers' peak resident size above the worker's rest, and whether an
// ordinary picture asked for right after it shows. Each picture runs in a process of its own, so the workers'
// figures (getrusage of reaped children) are its alone. Run it from a Release tree:
//   oru_picture_worker_bench              every picture, one process each
//   oru_picture_worker_bench one <index>  one of them ("none" for the ordinary pictures alone)

#include "app/core/picture.h"
#include "app/core/picture_workers.h"
#include "tests/support/hostile_pictures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using oru::test::encodedPicture;
using oru::test::filledPicture;
using oru::test::jpegScanHeader;
using oru::test::jpegSegment;
using oru::test::jpegStart;
using oru::test::zeroBits;

QByteArray restartInterval(int mcus)
{
    QByteArray interval(2, '\0');
    qToBigEndian<quint16>(quint16(mcus), interval.data());
    return jpegSegment(0xDD, interval);
}

// Scans hidden at a restart point: each scan the header walk sees has a restart interval of one block and,
// where the first restart belongs, a reserved marker whose "length" covers thousands of scans. The reader
// takes that marker for a damaged restart, looks for the next marker and reads every hidden scan, each an
// end-of-band run over all the picture's blocks.
QByteArray restartHiddenJpeg(int side, int visibleScans)
{
    const qint64 blocks = qint64(side / 8) * (side / 8);
    int runBits = 0;
    while ((qint64(2) << runBits) <= blocks && runBits < 14)
        ++runBits;
    const qint64 runs = blocks >> runBits;
    const QByteArray acHeader = jpegScanHeader({0}, 1, 63);
    const QByteArray acScan = acHeader + zeroBits(runs * (1 + runBits));
    QByteArray hidden = restartInterval(0);
    // Its length's first byte is never 0xFF, which the reader would take for a marker.
    while (hidden.size() + acScan.size() <= 65000)
        hidden += acScan;
    QByteArray fake(4, '\0');
    fake[0] = char(0xFF);
    fake[1] = char(0x02); // reserved: a segment to the walk, a damaged restart to the reader
    qToBigEndian<quint16>(quint16(hidden.size() + 2), fake.data() + 2);
    QByteArray jpeg = jpegStart(side, 1, 0xC2, quint8(runBits << 4));
    for (int i = 0; i < visibleScans; ++i) {
        jpeg += restartInterval(1);
        // One block's worth before the first restart point.
        jpeg += i == 0 ? jpegScanHeader({0}, 0, 0) + zeroBits(1) : acHeader + zeroBits(1 + runBits);
        jpeg += fake + hidden;
    }
    return jpeg + QByteArray::fromHex("ffd9");
}

// An 8 x 8 JPEG after `count` empty APP1 segments, each of which its reader keeps and appends to its list.
QByteArray emptyApp1Jpeg(int count)
{
    const QByteArray jpeg = encodedPicture(filledPicture(QSize(8, 8)), "JPEG");
    const QByteArray empty = QByteArray::fromHex("ffe10002");
    return jpeg.left(2) + empty.repeated(count) + jpeg.mid(2);
}

// A 64 x 64 one-frame GIF of about `bytes` whose codes stand for ever longer runs (each code the one about to
// be made), then for 4,094 pixels each once the table is full: the reader expands every one.
QByteArray lzwRunGif(qint64 bytes)
{
    QByteArray gif("GIF89a");
    gif += QByteArray::fromHex("40004000"
                               "800000") +
           QByteArray::fromHex("000000ffffff");
    gif += QByteArray::fromHex("2c"
                               "00000000"
                               "40004000"
                               "00");
    gif += char(2); // least code size
    QByteArray data;
    quint32 bitBuffer = 0;
    int bitCount = 0;
    const auto put = [&](int code, int width) {
        bitBuffer |= quint32(code) << bitCount;
        bitCount += width;
        while (bitCount >= 8) {
            data += char(bitBuffer & 0xFF);
            bitBuffer >>= 8;
            bitCount -= 8;
        }
    };
    int width = 3;
    int next = 6;
    put(4, width); // clear
    put(0, width);
    while (data.size() < bytes) {
        const int code = std::min(next, 4095);
        put(code, width);
        if (next < 4096) {
            ++next;
            if (next == (1 << width) && width < 12)
                ++width;
        }
    }
    put(5, width); // end
    if (bitCount > 0)
        data += char(bitBuffer & 0xFF);
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        gif += char(block.size());
        gif += block;
    }
    return gif + '\0' + ';';
}

std::vector<std::pair<const char*, QByteArray>> pictures()
{
    auto set = oru::test::hostilePictureSet();
    set.emplace_back("scans hidden at restart points, 512 x 512", restartHiddenJpeg(512, 63));
    set.emplace_back("an 8 x 8 JPEG after 100,000 empty APP1 segments", emptyApp1Jpeg(100'000));
    set.emplace_back("an 8 x 8 JPEG after 1,000,000 empty APP1 segments", emptyApp1Jpeg(1'000'000));
    set.emplace_back("a 64 x 64 GIF of LZW runs, 3 MB", lzwRunGif(3 * 1024 * 1024));
    set.emplace_back("a 64 x 64 GIF of LZW runs, 15 MB", lzwRunGif(15 * 1024 * 1024));
    set.emplace_back("a many-scan JPEG of 2048 x 2048", oru::test::manyScanJpeg(2048, 60));
    set.emplace_back("a PNG of 2048 x 2048 (the most read whole)",
                     encodedPicture(filledPicture(QSize(2048, 2048)), "PNG"));
    return set;
}

double seconds(const timeval& t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// Processor time of a running process, user and system.
double cpuOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() < 13
               ? 0.0
               : double(fields[11].toLongLong() + fields[12].toLongLong()) / ::sysconf(_SC_CLK_TCK);
}

// A field of /proc/<pid>/status in KB (VmRSS, VmHWM), 0 once the process is gone.
long statusKb(qint64 pid, const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLong();
    return 0;
}

QCoro::Task<> decodeInto(oru::PictureDecoder& decoder, QByteArray bytes, int coverSide,
                         std::optional<QImage>* image, bool* done)
{
    *image = co_await decoder.decode(std::move(bytes), coverSide, 2048);
    *done = true;
}

std::optional<QImage> decodeNow(oru::PictureDecoder& decoder, const QByteArray& bytes, int coverSide)
{
    std::optional<QImage> image;
    bool done = false;
    auto asking = decodeInto(decoder, bytes, coverSide, &image, &done);
    (void)QTest::qWaitFor([&] { return done; }, 120000);
    return image;
}

int one(const QString& which)
{
    const auto all = pictures();
    const int index = which == QLatin1String("none") ? -1 : which.toInt();
    if (index >= int(all.size()))
        return 1;
    std::vector<qint64> pids;
    QObject::connect(&oru::PictureWorkers::instance(), &oru::PictureWorkers::workerStarted,
                     [&pids](qint64 pid) { pids.push_back(pid); });
    oru::PictureDecoder decoder;
    const QByteArray ordinary = encodedPicture(filledPicture(QSize(512, 512)), "PNG");
    // The worker at rest: started, its one small picture answered.
    decodeNow(decoder, encodedPicture(filledPicture(QSize(8, 8)), "PNG"), 0);
    const long restKb = pids.empty() ? 0 : statusKb(pids.back(), "VmRSS");
    const double restCpu = pids.empty() ? 0.0 : cpuOf(pids.back());
    const long appRestKb = statusKb(QCoreApplication::applicationPid(), "VmRSS");
    // The workers' peak, read as they run: a worker's own high-water mark is gone with it. (The children's
    // getrusage counts this program's size too, which a worker has for the moment before it starts.)
    long peakKb = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (const qint64 pid : pids)
            peakKb = std::max(peakKb, statusKb(pid, "VmHWM"));
    });
    watch.start(2);
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    QElapsedTimer wall;
    wall.start();
    QSize got;
    if (index >= 0) {
        const auto image = decodeNow(decoder, all[size_t(index)].second, 168);
        got = image ? image->size() : QSize();
    }
    const qint64 hostileMs = wall.elapsed();
    rusage selfAfter{};
    ::getrusage(RUSAGE_SELF, &selfAfter);
    const bool shows = decodeNow(decoder, ordinary, 168).has_value();
    watch.stop();
    const long appKb = statusKb(QCoreApplication::applicationPid(), "VmHWM");
    // What is not the hostile picture's: the first worker's start and small picture, and a fresh worker's
    // start and ordinary picture (or, with one worker, its ordinary picture, counted as the hostile one's).
    const double notHostile = restCpu + (pids.size() > 1 ? cpuOf(pids.back()) : 0.0);
    // Quitting: the worker is killed, never waited for; its figures count once it is reaped.
    delete &oru::PictureWorkers::instance();
    (void)QTest::qWaitFor(
        [&] {
            for (const qint64 pid : pids)
                if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
                    return false;
            return true;
        },
        30000);
    rusage children{};
    ::getrusage(RUSAGE_CHILDREN, &children);
    const double appCpu = seconds(selfAfter.ru_utime) + seconds(selfAfter.ru_stime) - seconds(self.ru_utime) -
                          seconds(self.ru_stime);
    const double workerCpu = seconds(children.ru_utime) + seconds(children.ru_stime) - notHostile;
    const QByteArray kept = got.isValid()
                                ? QByteArray::number(got.width()) + 'x' + QByteArray::number(got.height())
                                : QByteArray("none");
    std::printf(
        "%-52s %5lld ms  cpu: app %4.2f s + worker %4.2f s  workers' peak %+5.1f MB over rest (%ld MB), "
        "app's %+5.1f MB  kept %s  next shows: %s  workers %zu\n",
        index >= 0 ? all[size_t(index)].first : "none (the ordinary pictures alone)", hostileMs, appCpu,
        workerCpu, (peakKb - restKb) / 1024.0, restKb / 1024, (appKb - appRestKb) / 1024.0, kept.constData(),
        shows ? "yes" : "NO", pids.size());
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 2 && QByteArrayView(argv[1]) == "one")
        return one(QString::fromLatin1(argv[2]));
    const auto all = pictures();
    std::printf(
        "CPU of the hostile picture alone: the app's while it was out, the worker's less its start and\n"
        "the ordinary pictures (with one worker, its ordinary picture after is counted too).\n");
    for (int i = -1; i < int(all.size()); ++i) {
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        run.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("one"), i < 0 ? QStringLiteral("none") : QString::number(i)});
        run.waitForFinished(-1);
    }
    return 0;
}
