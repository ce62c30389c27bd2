#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <optional>
#include <qcoro/qcorotask.h>

namespace oru {

class Clock;

// The plain header in front of an encrypted backup (.obx): "ORUBKP1\n", a 32-bit big-endian length L
// (1..65536), then L bytes of UTF-8 JSON holding one object. Only its "created_at" is read; the encrypted
// body after it is never touched.
struct ObxHeader {
    static constexpr qsizetype kMagicSize = 8;
    static constexpr qsizetype kPrefixSize = 12;     // magic + length
    static constexpr quint32 kMaxTextSize = 0x10000; // 65,536
    static constexpr qsizetype kMaxReadSize = kPrefixSize + kMaxTextSize;

    // When the backup was made; absent when "created_at" is missing, not text or not a date.
    std::optional<QDateTime> createdAt;

    bool operator==(const ObxHeader&) const = default;

    // Checks the first bytes of a file; nothing unless they hold a complete, well-formed header. Bytes after
    // the header never change the answer. A "created_at" without an offset is wall-clock time in `localZone`.
    static std::optional<ObxHeader> parse(QByteArrayView bytes, const QTimeZone& localZone);

    // Reads the start of a regular file (at most kMaxReadSize bytes) off the GUI thread and parses it
    // (defined with the search, where the thread work lives).
    // Never fails: anything unreadable, foreign or not a regular file (a FIFO, a device) gives nothing.
    static QCoro::Task<std::optional<ObxHeader>> readFile(QString path, QTimeZone localZone);

    // The same read, blocking the calling thread; for worker threads only.
    static std::optional<ObxHeader> readFileNow(const QString& path, const QTimeZone& localZone);

    // "March 5, 3:07 PM", or "March 5, 2024, 3:07 PM" outside the present year, in the clock's zone;
    // "an unknown date" without a date. Always English, whatever the system locale.
    static QString describe(const std::optional<QDateTime>& at, const Clock& clock);
};

} // namespace oru
