#pragma once

#include "engine/value.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace oru {

// Which page of the request log to read, and its filters. Empty filters are left out of the request.
struct ActivityQuery {
    std::optional<QString> actor;
    qint64 limit = 60;
    qint64 offset = 0;
    std::optional<QString> q; // search text; surrounding blanks are dropped
    std::optional<QString> since; // ISO-8601 UTC, passed on unchanged
    std::optional<QString> type;

    // "?limit=..&offset=..[&since=..][&type=..][&actor=..][&q=..]", every value encoded by us.
    QString queryString() const;
};

// One page of the request log.
struct ActivityBatch {
    QStringList actors;
    QList<Value> entries; // objects, in the server's order
    QStringList types;

    // Throws OruFormatError (oru_errors.h) when "entries", "actors" or "types" is neither a list nor null.
    static ActivityBatch fromJson(const Value& json);
};

} // namespace oru
