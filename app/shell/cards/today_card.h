#pragma once

#include "engine/clock.h"
#include "engine/value.h"

#include <QWidget>
#include <functional>
#include <vector>

namespace oru {

class Press;

struct TodayCardOptions {
    std::vector<Value> entries; // {type, who, at}
    std::function<void()> onShowAll = {};
};

// The word a request type is shown by, the same in every list ("daydream" reads "dreaming").
QString requestTypeWord(const QString& type);

// Today's activity: a header with an optional "Show all" link and one row per entry (type tag, who, time).
class TodayCard : public QWidget {
    Q_OBJECT
public:
    TodayCard(TodayCardOptions options, const Clock& clock, QWidget* parent = nullptr);

    // "now", "<n> min" or "<h>:<mm> AM|PM" of the entry's time; empty when it is missing or no date-time.
    static QString ago(const Value& at, const Clock& clock);
    // Background and text of a type tag.
    static std::pair<QColor, QColor> tagColors(const QString& type, bool dark);

    Press* showAllLink() const { return m_showAll; }
    int rowCount() const { return m_rows; }

private:
    Press* m_showAll = nullptr;
    int m_rows = 0;
};

} // namespace oru
