#pragma once

#include <QtGlobal>
#include <algorithm>
#include <cstdint>

namespace oru {

// Most pixels a picture from outside may have on its canvas. Only a sequential JPEG shown smaller than it is,
// its first scan carrying every component, gets this far: it is decoded straight to the reduced size, so its
// full size never exists in memory.
inline constexpr qint64 kMaxPicturePixels = 4096LL * 4096;
// Most pixels of a picture that is decoded whole before it is made smaller: every other format, and a JPEG
// in many scans (its reader holds every coefficient of the full size).
inline constexpr qint64 kMaxWholePicturePixels = 2048LL * 2048;
// Most pixels of a picture with 16 bits to the channel: it is decoded at twice the bytes and converted after.
inline constexpr qint64 kMaxDeepPicturePixels = 1024LL * 1024;

// What goes between the app and its picture worker over the worker's standard input and output, each frame
// a fixed head in the machine's own byte order (both ends are the same build) and then its body.
namespace picture_wire {

inline constexpr std::uint32_t kRequestMagic = 0x4f525051; // "ORPQ"
inline constexpr std::uint32_t kAnswerMagic = 0x4f525041;  // "ORPA"
inline constexpr std::uint32_t kReadyMagic = 0x4f525052;   // "ORPR": plugins loaded, filter set
// Most bytes of one picture sent to the worker: what a picture answer or a data address may carry.
inline constexpr std::uint32_t kMaxRequestBytes = 32u * 1024 * 1024;
// The worker's one argument, followed by the app's process id: the worker ends with that process and never
// starts without it.
inline constexpr char kParentArgument[] = "--parent=";

struct Request {
    std::uint32_t magic = kRequestMagic;
    std::uint32_t byteCount = 0; // the picture's bytes follow
    std::int32_t coverSide = 0;
    std::int32_t maxSide = 0;
    std::int64_t maxPixels = 0;
};

enum class Outcome : std::uint32_t { Picture = 1, NoPicture = 2 };

struct Answer {
    std::uint32_t magic = kAnswerMagic;
    Outcome outcome = Outcome::NoPicture;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bytesPerLine = 0; // premultiplied ARGB, 32 bits a pixel, rows of exactly this many follow
    std::int32_t unused = 0;
};

struct Ready {
    std::uint32_t magic = kReadyMagic;
    std::uint32_t unused = 0;
};

// Whether an answer is one the request could have had: within its sides and pixels, no larger than the side
// that covers the asked square, rows of exactly the pixels they hold. Anything else is not trusted.
inline bool answerFits(const Request& asked, const Answer& answer)
{
    if (answer.magic != kAnswerMagic)
        return false;
    if (answer.outcome == Outcome::NoPicture)
        return answer.width == 0 && answer.height == 0 && answer.bytesPerLine == 0;
    if (answer.outcome != Outcome::Picture)
        return false;
    if (answer.width < 1 || answer.height < 1 || answer.width > asked.maxSide ||
        answer.height > asked.maxSide)
        return false;
    const qint64 pixels = qint64(answer.width) * answer.height;
    if (pixels > std::min<qint64>(asked.maxPixels, kMaxPicturePixels))
        return false;
    if (asked.coverSide > 0 && std::min(answer.width, answer.height) > asked.coverSide)
        return false;
    return qint64(answer.bytesPerLine) == qint64(answer.width) * 4;
}

// The pixel bytes that follow a fitting answer.
inline qint64 answerBodyBytes(const Answer& answer)
{
    return answer.outcome == Outcome::Picture ? qint64(answer.bytesPerLine) * answer.height : 0;
}

} // namespace picture_wire

} // namespace oru
