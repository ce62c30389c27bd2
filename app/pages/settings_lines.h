#pragma once

#include "engine/value.h"

#include <QString>
#include <QTimeZone>
#include <optional>

namespace oru {

class Clock;
struct OruPrivacyStatus;

// The lines under the settings page's rows, kept apart from the widgets so every case reads plainly.

// "Mar 3" in local time; empty for a missing or unreadable time.
QString shortDay(const std::optional<QString>& time, const QTimeZone& zone);

// The away row: on with offline mode on, on, off.
QString awayLine(bool away, bool offline);
QString offlineLine(bool offline);
// None while the privacy status is unknown.
std::optional<QString> countingLine(const std::optional<OruPrivacyStatus>& privacy);
// The legal row's value; none while the privacy status is unknown.
std::optional<QString> agreedValue(const std::optional<OruPrivacyStatus>& privacy, const QTimeZone& zone);
QString updatesValue(const Value& updateStatus);
QString backupLine(const Value& backupStatus, const Clock& clock);

// Keep awake: whether the Mac can be kept awake, and whether it already is.
struct PowerState {
    bool supported = false;
    bool awake = false;
};
PowerState powerState(const Value& adminStatus);
QString keepAwakeLine(const PowerState& power);

QString loginItemLine(const QString& status, const std::optional<bool>& startAtLogin);

QString footerText(const QString& version);

} // namespace oru
