// The picture worker with faults planted in its decoder, for the tests only: a picture whose bytes are
// "GIF89aplant:<what>[:<argument>]" runs that plant instead of a decode; every other picture decodes as in
// the shipped worker. A plant that calls something reports what the call gave as the one pixel of a 1 x 1
// picture: the call's errno in its low 24 bits, or all ones when the call succeeded. "inherited" answers
// with what the worker held when it started (see `inheritedText`), a byte to each pixel.

#include "app/core/picture_worker/decode.h"
#include "app/core/picture_worker/serve.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/io_uring.h>
#include <new>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using oru::picture_wire::Answer;
using oru::picture_wire::Outcome;
using oru::picture_wire::Request;

constexpr QRgb kSucceeded = 0xffffffff;
constexpr int kTextWidth = 256;

QImage reported(long result)
{
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.setPixel(0, 0, result < 0 ? (0xff000000u | (quint32(errno) & 0xffffff)) : kSucceeded);
    return image;
}

QImage reportedText(const QByteArray& text)
{
    QImage image(kTextWidth, int(text.size() / kTextWidth + 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(0xff000000u);
    for (qsizetype i = 0; i < text.size(); ++i)
        image.setPixel(int(i % kTextWidth), int(i / kTextWidth), 0xff000000u | quint8(text[i]));
    return image;
}

// What the worker holds as it starts, before anything of its own: "fd <n>" for each open descriptor and
// each environment entry as it is, one to a line.
QByteArray inheritedText()
{
    QByteArray text;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(fds)) {
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != ::dirfd(fds))
                text += QByteArray("fd ") + entry->d_name + '\n';
        }
        ::closedir(fds);
    }
    for (char** entry = environ; *entry; ++entry)
        text += QByteArray(*entry) + '\n';
    return text;
}

// Read once, as the program starts: once shut in, the worker can't even ask who its parent is.
QByteArray g_inherited;
pid_t g_app = 0;

// What a decoder's memory fault could try once the worker is ready: `argument` is a file of the test's.
long reachIn(const QByteArray& what, const QByteArray& argument)
{
    const char* file = argument.constData();
    const pid_t app = g_app;
    if (what == "io_uring") {
        io_uring_params params{};
        return ::syscall(SYS_io_uring_setup, 4, &params);
    }
    if (what == "read") {
        const int fd = ::open(file, O_RDONLY);
        if (fd >= 0)
            ::close(fd);
        return fd;
    }
    if (what == "write") {
        const int fd = ::open(file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0)
            ::close(fd);
        return fd;
    }
    if (what == "socket")
        return ::socket(AF_INET, SOCK_STREAM, 0);
    if (what == "read-app" || what == "write-app") {
        // Any address: a call let through answers for the address, a refused one never gets that far.
        char buffer[16] = {};
        iovec local{buffer, sizeof buffer};
        iovec remote{reinterpret_cast<void*>(0x10000), sizeof buffer};
        return what == "read-app" ? ::process_vm_readv(app, &local, 1, &remote, 1, 0)
                                  : ::process_vm_writev(app, &local, 1, &remote, 1, 0);
    }
    if (what == "trace-app")
        return ::ptrace(PTRACE_SEIZE, app, nullptr, nullptr);
    if (what == "signal-app")
        return ::kill(app, 0);
    if (what == "unlink")
        return ::unlink(file);
    if (what == "rename")
        return ::rename(file, (argument + ".moved").constData());
    if (what == "truncate")
        return ::truncate(file, 0);
    if (what == "chmod")
        return ::chmod(file, 0777);
    if (what == "mkdir")
        return ::mkdir((argument + ".dir").constData(), 0700);
    if (what == "symlink")
        return ::symlink(file, (argument + ".link").constData());
    if (what == "exec") {
        char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
        return ::execv("/bin/true", argv);
    }
    if (what == "fork") {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        if (child > 0)
            ::waitpid(child, nullptr, 0);
        return child;
    }
    if (what == "executable-memory") {
        void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return page == MAP_FAILED ? -1 : 0;
    }
    if (what == "dumpable")
        return ::prctl(PR_SET_DUMPABLE, 1);
    errno = EINVAL;
    return -1;
}

// Waits for ever, through a sleep the filter lets through (pause() is off its list: the worker never waits
// so).
[[noreturn]] void stall()
{
    for (;;)
        ::sleep(1000);
}

void writeRaw(const void* bytes, size_t size)
{
    if (::write(STDOUT_FILENO, bytes, size) != ssize_t(size))
        ::_exit(1);
}

std::optional<QImage> plant(const QByteArray& what, const QByteArray& argument, const Request& asked)
{
    if (what == "spin") {
        for (volatile quint64 i = 0;; i = i + 1) {
        }
    }
    if (what == "allocate") {
        // 16 MiB every 10 ms, mapped and filled by the kernel (a sanitizer's allocator would spend the
        // processor budget first), up to four times the memory budget: it is the memory budget that ends
        // it; past that it stalls rather than take the machine's memory when nothing ends it.
        constexpr size_t kBlock = 16 * 1024 * 1024;
        for (int i = 0; i < 16; ++i) {
            if (::mmap(nullptr, kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE,
                       -1, 0) == MAP_FAILED)
                throw std::bad_alloc();
            ::usleep(10000);
        }
        stall();
    }
    if (what == "stall")
        stall();
    if (what == "reach")
        return reported(
            reachIn(argument.left(argument.indexOf(':')), argument.mid(argument.indexOf(':') + 1)));
    if (what == "inherited")
        return reportedText(g_inherited);
    if (what == "garbage") {
        writeRaw("not a frame, just words, ", 25);
        return std::nullopt;
    }
    if (what == "oversize")
        return QImage(asked.maxSide + 1, 1, QImage::Format_ARGB32_Premultiplied);
    if (what == "trailing") {
        Answer answer;
        answer.outcome = Outcome::Picture;
        answer.width = answer.height = 1;
        answer.bytesPerLine = 4;
        const quint32 pixel = 0xff000000;
        writeRaw(&answer, sizeof answer);
        writeRaw(&pixel, sizeof pixel);
        writeRaw(&pixel, sizeof pixel); // one pixel too many
        stall();
    }
    if (what == "die-mid-answer") {
        Answer answer;
        answer.outcome = Outcome::Picture;
        answer.width = answer.height = 8;
        answer.bytesPerLine = 32;
        const QByteArray half(8 * 32 / 2, '\xff');
        writeRaw(&answer, sizeof answer);
        writeRaw(half.constData(), size_t(half.size()));
        ::_exit(0);
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    g_inherited = inheritedText();
    g_app = ::getppid();
    return oru::servePictures(argc, argv, [](const QByteArray& bytes, const Request& asked) {
        static const QByteArray prefix("GIF89aplant:");
        if (!bytes.startsWith(prefix))
            return oru::decodePicture(bytes, asked.coverSide, asked.maxSide, asked.maxPixels);
        const QByteArray rest = bytes.mid(prefix.size());
        const qsizetype colon = rest.indexOf(':');
        return colon < 0 ? plant(rest, QByteArray(), asked)
                         : plant(rest.left(colon), rest.mid(colon + 1), asked);
    });
}
