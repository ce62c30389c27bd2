// Fuzzes the reader of a backup file's plain header. Beyond "no crash, no read past the buffer" (the
// sanitizers' part), it holds the reader to three promises:
//  - it accepts only a complete header: the magic, a length of 1..65536 that the bytes cover, and a text
//    that is strict UTF-8 holding one JSON object;
//  - bytes after the header never change the answer;
//  - any text placed in "created_at" of a well-formed header is accepted, with the app's own ISO-8601
//    reading of it as the date.
#include "app/client/iso_date.h"
#include "app/setup/backup_header.h"
#include "engine/clock.h"
#include "engine/value.h"
#include "fuzz/fuzz_check.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using oru::ObxHeader;

class FixedClock final : public oru::Clock {
public:
    QDateTime now() const override { return QDateTime(QDate(2026, 3, 14), QTime(9, 30), QTimeZone::utc()); }
    QTimeZone timeZone() const override { return QTimeZone(5 * 3600 + 1800); }
    qint64 monotonicMs() const override { return 0; }

protected:
    void arm(oru::Timer*, qint64) override {}
    void disarm(oru::Timer*) override {}
};

constexpr const char* kFuzzerName = "obx_header_fuzzer";

const QByteArray kMagic("ORUBKP1\n", 8);

// RFC 3629, written apart from the reader so that the two can disagree.
bool validUtf8(const uint8_t* p, size_t n)
{
    size_t i = 0;
    while (i < n) {
        const uint8_t b = p[i];
        size_t extra = 0;
        uint8_t low = 0x80, high = 0xBF;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            if (b == 0xE0)
                low = 0xA0;
            if (b == 0xED)
                high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            if (b == 0xF0)
                low = 0x90;
            if (b == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (n - i <= extra)
            return false;
        if (p[i + 1] < low || p[i + 1] > high)
            return false;
        for (size_t k = 2; k <= extra; ++k) {
            if (p[i + k] < 0x80 || p[i + k] > 0xBF)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

bool isBlank(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

QByteArray lengthBytes(size_t length)
{
    QByteArray bytes(4, '\0');
    bytes[0] = char(length >> 24);
    bytes[1] = char(length >> 16);
    bytes[2] = char(length >> 8);
    bytes[3] = char(length);
    return bytes;
}

// Parses from a heap block of exactly the given size, so that any read past it is caught.
std::optional<ObxHeader> parseExact(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> copy(data, data + size);
    return ObxHeader::parse(QByteArrayView(copy.data(), qsizetype(copy.size())), FixedClock().timeZone());
}

void checkFile(const uint8_t* data, size_t size)
{
    static const FixedClock clock;
    const auto header = parseExact(data, size);

    size_t length = 0;
    bool complete = size >= 12 && std::memcmp(data, kMagic.constData(), 8) == 0;
    if (complete) {
        length =
            (size_t(data[8]) << 24) | (size_t(data[9]) << 16) | (size_t(data[10]) << 8) | size_t(data[11]);
        complete = length >= 1 && length <= 65536 && size - 12 >= length;
    }

    if (header) {
        ORU_FUZZ_CHECK(complete);
        const uint8_t* text = data + 12;
        ORU_FUZZ_CHECK(validUtf8(text, length));
        ORU_FUZZ_CHECK(std::memchr(text, 0, length) == nullptr);
        size_t first = 0, last = length;
        while (first < length && isBlank(text[first]))
            ++first;
        while (last > first && isBlank(text[last - 1]))
            --last;
        ORU_FUZZ_CHECK(last - first >= 2 && text[first] == '{' && text[last - 1] == '}');
        if (header->createdAt)
            ORU_FUZZ_CHECK(header->createdAt->isValid());
        ORU_FUZZ_CHECK(!ObxHeader::describe(header->createdAt, clock).isEmpty());
    }

    if (complete) {
        const size_t end = 12 + length;
        ORU_FUZZ_CHECK(parseExact(data, end) == header);
        std::vector<uint8_t> longer(data, data + end);
        for (size_t i = 0; i < 64 && i < size; ++i)
            longer.push_back(uint8_t(data[size - 1 - i] ^ 0xA5));
        longer.push_back(0xFF);
        ORU_FUZZ_CHECK(parseExact(longer.data(), longer.size()) == header);
    }
}

// The input as the whole header text of a well-formed file.
void checkAsText(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536)
        return;
    const QByteArray file =
        kMagic + lengthBytes(size) + QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    checkFile(reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()));
}

// The input as the "created_at" text of a well-formed header.
void checkAsDate(const uint8_t* data, size_t size)
{
    if (!validUtf8(data, size))
        return;
    QByteArray text = R"({"version":1,"created_at":")";
    for (size_t i = 0; i < size; ++i) {
        const uint8_t c = data[i];
        if (c == '"' || c == '\\') {
            text += '\\';
            text += char(c);
        } else if (c < 0x20) {
            text += QByteArray("\\u00") + QByteArray::number(c, 16).rightJustified(2, '0');
        } else {
            text += char(c);
        }
    }
    text += "\"}";
    if (text.size() > 65536)
        return;
    const QByteArray file = kMagic + lengthBytes(size_t(text.size())) + text + QByteArray("\x00\xFF body", 7);
    const auto header = parseExact(reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()));
    ORU_FUZZ_CHECK(header.has_value());
    // Every character is kept, a leading U+FEFF included (QString::fromUtf8 would drop it).
    const auto expected = oru::parseIsoDateTime(
        oru::toQString(std::string(reinterpret_cast<const char*>(data), size)), FixedClock().timeZone());
    ORU_FUZZ_CHECK(header->createdAt == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    checkFile(data, size);
    checkAsText(data, size);
    checkAsDate(data, size);
    return 0;
}
