#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace oru {

// The app's one reader of ISO-8601 date-times as servers write them: "2026-03-05", "2026-03-05T14:07",
// "2026-03-05T14:07:09.123456Z", "2026-03-05 14:07:09+01:00", "...-0530", "...+02". A text without an offset
// is a wall-clock time in `localZone`. Answers the instant (in UTC), or nothing for anything else.
std::optional<QDateTime> parseIsoDateTime(const QString& text, const QTimeZone& localZone);

// UTC ISO-8601 with milliseconds and "Z", adding microseconds only when they are not zero.
QString formatIsoUtc(const QDateTime& time, int extraMicroseconds = 0);

} // namespace oru
