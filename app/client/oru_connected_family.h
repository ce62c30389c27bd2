#pragma once

#include "engine/value.h"

#include <QString>

#include <optional>

namespace oru {

// Another family's server that this household is connected to. fromJson throws OruFormatError
// (oru_errors.h) on a wrong JSON type under a key it reads.
struct OruConnectedFamily {
    QString state;
    QString familyName = QStringLiteral("A Oru family");
    std::optional<QString> lastContactAt;
    std::optional<QString> lastError;
    std::optional<QString> lastErrorAt;
    qint64 undelivered = 0;
    QString path = QStringLiteral("relay"); // "direct" or "relay"
    bool offlineMode = false;
    std::optional<QString> photoPath;

    bool isActive() const { return state == QLatin1String("active"); }

    static OruConnectedFamily fromJson(const Value& json);
};

} // namespace oru
