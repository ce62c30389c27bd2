#pragma once

#include "engine/value.h"

#include <QColor>
#include <QDateTime>
#include <QTimeZone>
#include <QWidget>
#include <optional>
#include <utility>

namespace oru {

class OruText;

class Look;

// The day heading of a local time `t` seen at the local time `now`: "Today", "Yesterday", a weekday name
// for two to six days back, else "Sept 7". Counts calendar days, so a day of 23 or 25 hours is still one day.
QString dayWord(const QDateTime& t, const QDateTime& now);
// How long ago `t` was at `now`: "now", "5 min", "3h", else (6 hours or more, or in the future) the clock
// time of `t` as "9:05 AM".
QString whenWord(const QDateTime& t, const QDateTime& now);
// What a request type is called on chips, menus and tags.
QString typeWord(const QString& type);
// The tag pill's background and text colours for a raw request type.
std::pair<QColor, QColor> tagColors(const Look& look, const QString& type);
// An entry's "timestamp" as a local time in `zone`; none when missing or not a time.
std::optional<QDateTime> entryTime(const Value& entry, const QTimeZone& zone);

// One request of the log: type tag, device, detail and time, on one line.
class ActivityRow : public QWidget {
    Q_OBJECT
public:
    // `first`: directly under a day heading, so no rule above it.
    ActivityRow(const Value& entry, const QDateTime& now, bool first, QWidget* parent = nullptr);
    bool isFirst() const { return m_first; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_first;
};

// A day's heading over its rows; every heading but the list's first has a rule above it.
class DayHeading : public QWidget {
    Q_OBJECT
public:
    DayHeading(const QString& word, bool firstOfList, QWidget* parent = nullptr);
    QString word() const { return m_word; }
    // The same day worded anew, as it reads from a later "now" ("Today" becomes "Yesterday").
    void setWord(const QString& word);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_word;
    bool m_first;
    OruText* m_text;
};

} // namespace oru
