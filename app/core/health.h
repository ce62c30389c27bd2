#pragma once

#include "app/client/oru_connected_family.h"
#include "app/client/oru_model_records.h"
#include "app/client/oru_status_records.h"
#include "engine/value.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace oru {

class Clock;

// What one health computation looks at; the shell bridge builds it from its caches or from a glance.
struct HealthInputs {
    Value status = Value::object(); // the server's admin status
    std::optional<OruRemoteStatus> remote;
    std::optional<OruModelInfo> model;
    Value backup = Value::object();      // the backup status
    std::optional<qint64> activeDevices; // nothing in a glance computation
    QList<OruConnectedFamily> families;
};

struct Problem {
    QString id;
    QString title;
    QString body;
    std::optional<QString> action; // an action id the shell bridge's runFix understands
    std::optional<QString> actionLabel;

    // {"id", "title", "body", "action", "actionLabel"}, the last two null when there is no action.
    Value toJson() const;
};

struct Health {
    QString kind; // "good", "attention" or "offline"
    QString title;
    QString line;
    QStringList chips;
    QList<Problem> problems;

    // {"kind", "title", "line", "chips", "problems"}, problems in order.
    Value toJson() const;
};

struct StatTile {
    QString label;
    QString sub;
    QString value;

    // {"label", "value", "sub"}, as the view model and the troubleshooting view carry it.
    Value toJson() const;
};

struct DeliverySummary {
    QString tone; // "good", "idle" or "warn"
    QString text;
};

// Whether the household's server is well, with the problems in the order the dashboard lists them.
Health computeHealth(const HealthInputs& inputs, const Clock& clock);

// CPU, Memory and Reply speed from the server's metrics and hardware maps.
QList<StatTile> statTiles(const Value& metrics, const Value& hardware);

// How messages to a connected family are doing, for the family page.
DeliverySummary deliveryLine(const OruConnectedFamily& family, const Clock& clock);

// A time as the clock ("3:07 PM") today, the weekday within the last six days, else "Sept 4". Empty when
// the text is not a time.
QString clockOrDay(const QString& time, const Clock& clock);

// "just now", "12 min ago", "5h ago", "3d ago"; empty for a missing or unreadable time.
QString agoShort(const std::optional<QString>& time, const Clock& clock);

// Messages to an active, online family have waited at least an hour since the last contact (or the last
// error), or since a time that can't be read.
bool isStuck(const OruConnectedFamily& family, const Clock& clock);

} // namespace oru
