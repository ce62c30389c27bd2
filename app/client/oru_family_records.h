#pragma once

#include "engine/value.h"

#include <QList>
#include <QString>

#include <optional>

namespace oru {

class Clock;

// Readers of these records throw OruFormatError (oru_errors.h) on a wrong JSON type under a key they read.

// One device of the family (phone, tablet, computer) paired with the server.
struct OruDevice {
    QString id;
    QString deviceName = QStringLiteral("Device"); // trimmed; never empty
    QString status = QStringLiteral("pending");
    std::optional<QString> userId;
    std::optional<QString> userName;
    std::optional<QString> lastSeenAt;

    bool isActive() const { return status == QLatin1String("active"); }

    static OruDevice fromJson(const Value& json);
};

struct OruMember {
    QString id;
    QString name;
    std::optional<QString> color;
    std::optional<QString> photoPath;

    // The first word of the trimmed name; empty for a blank name.
    QString firstName() const;

    static OruMember fromJson(const Value& json);
};

// The family profile. A default-made value is what callers get when it cannot be read.
struct OruFamilyContext {
    std::optional<QString> name;
    std::optional<QString> city;
    std::optional<QString> photoPath;
    std::optional<QString> familyVision;
    std::optional<QString> familyPrompt;
    QList<OruMember> members;
    std::optional<qint64> attachmentCount;

    static OruFamilyContext fromJson(const Value& json);
};

// A phone pairing the server has just started.
struct OruPairing {
    QString id; // the new device's id
    QString pairingCode;
    std::optional<QString> pairCode;
    std::optional<QString> pairCodeExpiresAt;
    std::optional<QString> pairLink;
    std::optional<QString> qrPayload;

    static OruPairing fromJson(const Value& json);
};

// How recently a device was seen: "Active now", "Last seen 7m ago", "Last seen 23h ago", "Last seen 3d ago",
// or "No recent activity" when the time is missing or unreadable. "Now" and the local zone (for times
// without an offset) come from the clock.
QString devicePresenceLabel(const std::optional<QString>& lastSeenAt, const Clock& clock);

} // namespace oru
