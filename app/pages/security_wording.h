#pragma once

#include "app/client/oru_status_records.h"
#include "engine/value.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace oru {

class Clock;

// One count row of the security page: what was counted, what it means, and the number.
struct SecurityCountRow {
    QString title;
    QString subtitle;
    qint64 count = 0;

    bool operator==(const SecurityCountRow&) const = default;
};

// "March 3": the full month name and the day without a leading zero.
QString monthAndDay(const QDate& date);

// Whether the server turns away devices it doesn't know, and from when; empty without a readiness.
QString strangersLine(const std::optional<OruSecurityReadiness>& readiness);

// What a device that still needs the update can do meanwhile; nothing when it isn't held back at all.
std::optional<QString> untilUpdatedLine(bool enforcing, const std::optional<QDateTime>& graceUntil,
                                        const Clock& clock);

// "used today", "used yesterday", "used 3 days ago" from a last-seen time; empty when there is none or it
// doesn't read. Days are calendar days in the clock's zone, so a 23- or 25-hour day still counts as one.
QString usedLine(const std::optional<QString>& lastSeenAt, const Clock& clock);

// The head row of the devices group: "Every device has the update", "1 device still needs the update", ...
QString needUpdateTitle(qsizetype devices);

// The caption over the counts, with when counting began when the server says.
QString sinceCaption(const OruSecurityReadiness& readiness, const Clock& clock);

// Whether the server asks new devices at home for a code: only the flag's value true counts.
bool homeCodeOn(const std::optional<Value>& flags);

// The count rows in the order they are shown; the last one depends on the home-code flag.
std::vector<SecurityCountRow> securityCountRows(const OruSecurityReadiness& readiness,
                                                const std::optional<Value>& flags);

} // namespace oru
