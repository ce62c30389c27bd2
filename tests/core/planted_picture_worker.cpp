// The picture worker with faults planted in its decoder, for the tests only: a picture whose bytes are
// "GIF89aplant:<what>[:<argument>]" runs that plant instead of a decode; every other picture decodes as in
// the shipped worker. A plant that calls something reports what the call gave as the one pixel of a 1 x 1
// picture: the call's errno in its low 24 bits, or all ones when the call succeeded.

#include "app/core/picture_worker/decode.h"
#include "app/core/picture_worker/serve.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using oru::picture_wire::Answer;
using oru::picture_wire::Outcome;
using oru::picture_wire::Request;

constexpr QRgb kSucceeded = 0xffffffff;

QImage reported(int result)
{
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.setPixel(0, 0, result < 0 ? (0xff000000u | (quint32(errno) & 0xffffff)) : kSucceeded);
    return image;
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
        for (;;)
            ::pause();
    }
    if (what == "stall") {
        for (;;)
            ::pause();
    }
    if (what == "socket")
        return reported(::socket(AF_INET, SOCK_STREAM, 0));
    if (what == "exec") {
        char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
        return reported(::execv("/bin/true", argv));
    }
    if (what == "fork") {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        if (child > 0)
            ::waitpid(child, nullptr, 0);
        return reported(child);
    }
    if (what == "write") {
        const int fd = ::open(argument.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const QImage result = reported(fd);
        if (fd >= 0)
            ::close(fd);
        return result;
    }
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
        for (;;)
            ::pause();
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
