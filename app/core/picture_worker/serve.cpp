#include "serve.h"

#include "app/core/picture_worker/sandbox.h"
#include "app/core/raster_format.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QThreadPool>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <malloc.h>
#include <new>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#ifdef ORU_PICTURE_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace oru {

namespace {

using namespace picture_wire;

constexpr qint64 kMemoryBudget = 64LL * 1024 * 1024; // above what the worker holds at rest
// Processor time of one picture: with the app's part and a fresh worker's start, within a second.
constexpr long kCpuBudgetNs = 800'000'000;
constexpr size_t kThreadStack = 512 * 1024; // the readers' threads need little
constexpr int kMmapThreshold = 128 * 1024;  // larger blocks are mapped, and given back when freed
// Exit codes of a worker that stops on its own, for whoever reads them in a log.
constexpr int kNoBudget = 3;
constexpr int kNoFilter = 4;
constexpr int kGarbage = 5;
constexpr int kNoMemory = 6;
constexpr int kNoParent = 7;

// A GIF of one pixel: the readers have no GIF writer to make one with.
const char kTinyGif[] =
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00\x21\xf9\x04\x01\x00\x00\x00"
    "\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b";

bool readAll(int fd, void* into, size_t size)
{
    auto* at = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t n = ::read(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

bool writeAll(int fd, const void* from, size_t size)
{
    const auto* at = static_cast<const char*>(from);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
    // A reader's warnings may quote the picture: nothing of it is written anywhere.
}

// Every reader and what it loads, loaded now, while files may still be opened: a tiny picture of each raster
// format decoded through the same path as a real one, small and scaled, and a conversion large enough that
// the image threads start.
void loadReaders(const PictureDecodeFn& decode)
{
    QImage tiny(16, 12, QImage::Format_ARGB32);
    tiny.fill(Qt::darkCyan);
    QList<QByteArray> samples{QByteArray(kTinyGif, sizeof kTinyGif - 1)};
    for (const QByteArray& format : QImageWriter::supportedImageFormats()) {
        if (!isRasterFormat(format) || format == "jpg")
            continue;
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (QImageWriter(&buffer, format).write(tiny))
            samples.append(bytes);
    }
    (void)QImageReader::supportedImageFormats();
    for (const QByteArray& sample : samples) {
        for (const int cover : {0, 6}) {
            Request request;
            request.coverSide = cover;
            request.maxSide = 4096;
            request.maxPixels = kMaxPicturePixels;
            if (std::optional<QImage> image = decode(sample, request))
                image->convertTo(QImage::Format_ARGB32_Premultiplied);
        }
    }
    QImage large(1024, 1024, QImage::Format_RGB32);
    large.fill(Qt::darkCyan);
    large.convertTo(QImage::Format_ARGB32_Premultiplied);
    (void)large.scaled(300, 300, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Their threads are let go, so every thread the worker runs from here is started shut in.
    QThreadPool::globalInstance()->waitForDone();
}

// The app's process, as the app names it on the command line.
pid_t parentNamed(int argc, char** argv)
{
    const size_t prefix = std::strlen(kParentArgument);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kParentArgument, prefix) == 0)
            return pid_t(std::strtol(argv[i] + prefix, nullptr, 10));
    }
    return 0;
}

#ifndef ORU_PICTURE_SANITIZED
// Bytes of the worker's data (heap and private mappings), as the kernel counts them against RLIMIT_DATA.
qint64 dataBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmData:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}
#endif

// The processor time of one picture from now, after which the kernel kills the worker.
bool setCpuBudget(timer_t timer, bool armed)
{
    itimerspec when{};
    when.it_value.tv_nsec = armed ? kCpuBudgetNs : 0;
    return ::timer_settime(timer, 0, &when, nullptr) == 0;
}

} // namespace

int servePictures(int argc, char** argv, const PictureDecodeFn& decode)
{
    // Before anything else: nothing of a worker outlives the app, and its memory never lands on disk.
    if (!tiePictureWorkerTo(parentNamed(argc, argv)))
        return kNoParent;
    // One heap for every thread, and large blocks mapped on their own, so the data limit sees every byte
    // and a freed picture is given back.
    ::mallopt(M_ARENA_MAX, 1);
    ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    pthread_attr_t threads;
    if (::pthread_attr_init(&threads) == 0) {
        ::pthread_attr_setstacksize(&threads, kThreadStack);
        ::pthread_setattr_default_np(&threads);
        ::pthread_attr_destroy(&threads);
    }
    qInstallMessageHandler(quiet);
    QCoreApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_DFL); // the app gone: so is the worker

    loadReaders(decode);

    sigevent kill{};
    kill.sigev_notify = SIGEV_SIGNAL;
    kill.sigev_signo = SIGKILL;
    timer_t cpu{};
    if (::timer_create(CLOCK_PROCESS_CPUTIME_ID, &kill, &cpu) != 0)
        return kNoBudget;
#ifndef ORU_PICTURE_SANITIZED
    // A sanitizer maps terabytes of shadow: there the app reads the worker's resident size instead.
    const qint64 rest = dataBytes();
    const rlimit data{rlim_t(rest + kMemoryBudget), rlim_t(rest + kMemoryBudget)};
    if (rest < 0 || ::setrlimit(RLIMIT_DATA, &data) != 0)
        return kNoBudget;
#else
    // The runtime reads the worker's mappings now, while it still can, for the stacks of its reports.
    __sanitizer_sandbox_on_notify(nullptr);
#endif
    // Shut in, even in part, the worker leaves by _exit only: nothing at exit may reach for what it can no
    // longer call.
    if (!shutPictureWorkerIn())
        ::_exit(kNoFilter);

    const Ready ready;
    if (!writeAll(STDOUT_FILENO, &ready, sizeof ready))
        ::_exit(0);
    for (;;) {
        Request request;
        if (!readAll(STDIN_FILENO, &request, sizeof request))
            ::_exit(0); // the app is done with it
        if (request.magic != kRequestMagic || request.byteCount > kMaxRequestBytes)
            ::_exit(kGarbage);
        QByteArray bytes(qsizetype(request.byteCount), Qt::Uninitialized);
        if (!readAll(STDIN_FILENO, bytes.data(), size_t(bytes.size())))
            ::_exit(0);
        if (!setCpuBudget(cpu, true))
            ::_exit(kNoBudget);
        std::optional<QImage> image;
        try {
            image = decode(bytes, request);
            if (image)
                image->convertTo(QImage::Format_ARGB32_Premultiplied);
        } catch (const std::exception&) {
            // Out of memory inside a reader: whatever it held may be held still, so this worker is done.
            ::_exit(kNoMemory);
        }
        setCpuBudget(cpu, false);
        bytes = QByteArray();
        Answer answer;
        if (image && !image->isNull() && image->format() == QImage::Format_ARGB32_Premultiplied) {
            answer.outcome = Outcome::Picture;
            answer.width = image->width();
            answer.height = image->height();
            answer.bytesPerLine = int(image->bytesPerLine());
        }
        if (!writeAll(STDOUT_FILENO, &answer, sizeof answer) ||
            (answer.outcome == Outcome::Picture &&
             !writeAll(STDOUT_FILENO, image->constBits(), size_t(image->sizeInBytes()))))
            ::_exit(0);
    }
}

} // namespace oru
