#include "backup_header.h"

#include "app/client/iso_date.h"
#include "engine/clock.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oru {

namespace {

constexpr char kMagic[ObxHeader::kMagicSize] = {'O', 'R', 'U', 'B', 'K', 'P', '1', '\n'};

quint32 bigEndian32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

// The JSON reader validates UTF-8 strictly inside strings and refuses any other non-ASCII byte, but it is
// lenient in two ways that the header is not: it skips a leading byte-order mark (U+FEFF is no JSON
// whitespace) and takes a NUL byte for the end of the text (a raw NUL is valid nowhere in JSON).
bool hasWhatJsonForbids(QByteArrayView text)
{
    return text.startsWith(QByteArrayView("\xEF\xBB\xBF", 3)) || text.contains('\0');
}

} // namespace

std::optional<ObxHeader> ObxHeader::parse(QByteArrayView bytes, const QTimeZone& localZone)
{
    if (bytes.size() < kPrefixSize)
        return std::nullopt;
    if (std::memcmp(bytes.data(), kMagic, kMagicSize) != 0)
        return std::nullopt;
    const quint32 length = bigEndian32(bytes.data() + kMagicSize);
    if (length == 0 || length > kMaxTextSize || bytes.size() - kPrefixSize < qsizetype(length))
        return std::nullopt;

    const QByteArrayView text = bytes.sliced(kPrefixSize, length);
    if (hasWhatJsonForbids(text))
        return std::nullopt;
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const nlohmann::ordered_json json =
        nlohmann::ordered_json::parse(begin, begin + text.size(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;

    ObxHeader header;
    const auto it = json.find("created_at");
    if (it != json.end() && it->is_string()) {
        const std::string& raw = it->get_ref<const std::string&>();
        header.createdAt = parseIsoDateTime(QString::fromUtf8(raw.data(), qsizetype(raw.size())), localZone);
    }
    return header;
}

std::optional<ObxHeader> ObxHeader::readFileNow(const QString& path, const QTimeZone& localZone)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return std::nullopt;
    // O_NONBLOCK so that a FIFO swapped in after any earlier check can't hold the open; the descriptor's own
    // status then decides, and only a regular file is read.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray buffer(kMaxReadSize, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < buffer.size()) {
        const ssize_t got = ::read(fd, buffer.data() + filled, size_t(buffer.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got < 0) {
                ::close(fd);
                return std::nullopt;
            }
            break;
        }
        filled += got;
    }
    ::close(fd);
    return parse(QByteArrayView(buffer.constData(), filled), localZone);
}

QString ObxHeader::describe(const std::optional<QDateTime>& at, const Clock& clock)
{
    if (!at || !at->isValid())
        return QStringLiteral("an unknown date");
    static constexpr std::array<const char*, 12> kMonths = {"January",   "February", "March",    "April",
                                                            "May",       "June",     "July",     "August",
                                                            "September", "October",  "November", "December"};

    const QTimeZone zone = clock.timeZone();
    QDateTime local = at->toTimeZone(zone);
    if (!local.isValid())
        local = at->toUTC();
    const QDate date = local.date();
    const QTime time = local.time();
    const int presentYear = clock.now().toTimeZone(zone).date().year();

    QString text =
        QLatin1String(kMonths[size_t(date.month() - 1)]) + QLatin1Char(' ') + QString::number(date.day());
    if (date.year() != presentYear)
        text += QStringLiteral(", %1").arg(date.year(), 4, 10, QLatin1Char('0'));
    const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    text += QStringLiteral(", %1:%2 %3")
                .arg(hour12)
                .arg(time.minute(), 2, 10, QLatin1Char('0'))
                .arg(time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
    return text;
}

} // namespace oru
