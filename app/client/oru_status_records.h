#pragma once

#include "engine/value.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace oru {

// Readers of these records throw OruFormatError (oru_errors.h) on a wrong JSON type under a key they read.

// Away-from-home access, relay and direct connections. A default-made value (loaded false) means the
// status could not be read, which callers treat as unknown.
struct OruRemoteStatus {
    bool loaded = false;
    bool remoteAccess = false;
    bool relayConfigured = false;
    QString relayState = QStringLiteral("off");
    bool remoteReady = false;
    std::optional<QString> remoteUrl;
    std::optional<QString> certFingerprint;
    qint64 deviceCount = 0;
    std::optional<QString> lanUrl;
    bool offlineMode = false;
    bool directRollout = false;
    bool directEnabled = false;
    bool directAvailable = false;
    qint64 directActiveSessions = 0;
    std::optional<QString> directStun;

    static OruRemoteStatus fromJson(const Value& json);
};

struct OruPrivacyStatus {
    std::optional<qint64> acceptedVersion;
    std::optional<QString> acceptedAt;
    bool needsAcceptance = false;
    bool usageCounting = true;
    bool updateCheck = true;

    static OruPrivacyStatus fromJson(const Value& json);
};

// A family device too old for the server's security rules.
struct OruDeviceNeedingUpdate {
    QString label; // "Vov’s iPhone", "Duv’s device", "A device", ...
    std::optional<QString> lastSeenAt;

    // The label from a device name and the person it belongs to (either may be empty).
    static QString labelFor(const QString& deviceName, const QString& person);
    static OruDeviceNeedingUpdate fromJson(const Value& json);
};

struct OruSecurityReadiness {
    QMap<QString, QMap<QString, qint64>> counts;
    std::optional<QDateTime> since; // UTC
    QList<OruDeviceNeedingUpdate> needUpdate;
    bool enforcing = false;
    std::optional<QDateTime> graceUntil; // in the local zone given to fromJson
    bool safetyCheckOff = false;

    // One count of a group, or the sum of the whole group without a key; 0 for what is not there.
    qint64 count(const QString& group, const std::optional<QString>& key = std::nullopt) const;

    static OruSecurityReadiness fromJson(const Value& json, const QTimeZone& localZone);
};

} // namespace oru
