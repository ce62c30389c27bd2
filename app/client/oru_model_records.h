#pragma once

#include "engine/value.h"

#include <QList>
#include <QString>

#include <optional>

namespace oru {

// Readers of these records throw OruFormatError (oru_errors.h) on a wrong JSON type under a key they read.

// A download of a model version in progress.
struct OruModelPull {
    QString tier;
    QString displayName;

    static OruModelPull fromJson(const Value& json);
};

struct OruModelVersion {
    qint64 version = 0;
    QString displayName;
    double sizeGb = 0;
    std::optional<double> sizeOnDiskGb;
    bool supported = true;
    std::optional<QString> unsupportedReason;
    bool downloaded = true;
    bool selected = false;

    static OruModelVersion fromJson(const Value& json);
};

struct OruModelTier {
    QString tier;
    QString displayName;
    QString description;
    double sizeGb = 0;
    bool active = false;
    bool supported = true;
    std::optional<QString> unsupportedReason;
    QList<OruModelVersion> versions;

    static OruModelTier fromJson(const Value& json);
};

// The model state of the server. A default-made value is what callers get when it cannot be read.
struct OruModelInfo {
    QString activeTier;
    QString activeDisplayName;
    qint64 activeVersion = 0;
    bool activeDownloaded = true;
    std::optional<OruModelPull> pull;
    std::optional<double> diskFreeGb;
    bool keepWarm = false;
    QString dreamModelTier = QStringLiteral("auto");
    std::optional<QString> resolvedDreamTier;
    QList<OruModelTier> tiers;

    // The first tier named activeTier, or nothing.
    std::optional<OruModelTier> activeTierInfo() const;
    // The first selected version of the active tier, or nothing.
    std::optional<OruModelVersion> activeVersionInfo() const;

    static OruModelInfo fromJson(const Value& json);
};

struct SetModelResult {
    bool ok = false;
    std::optional<QString> detail;
};

struct RemoveModelResult {
    bool ok = false;
    std::optional<QString> detail;
    std::optional<double> freedGb;
};

} // namespace oru
