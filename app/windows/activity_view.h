#pragma once

#include "app/windows/popout_request.h"
#include "engine/clock.h"
#include "engine/timings.h"

#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace oru {

class DayHeading;
class FilterChip;
class SoftButton;

enum class ActivityRange { All, Today, Week, Month };

QString rangeLabel(ActivityRange range);
// The start time a range asks for, as UTC ISO text; none for all time. "Today" starts at local midnight.
std::optional<QString> rangeSince(ActivityRange range, const Clock& clock);

// The household's request log: search, three filters, rows grouped by day, and older pages on request.
class ActivityView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPage = 60;

    ActivityView(PopoutRequest request, Clock& clock, const Timings& timings, QWidget* parent = nullptr);
    ~ActivityView() override;

    bool isLoading() const { return m_loading; }

private:
    void load(bool reset);
    QCoro::Task<> runLoad(bool reset);
    void apply(const Value& reply, bool reset);
    void onSearch();
    void pickRange();
    void pickType();
    void pickActor();
    void redraw();
    void redrawList();
    // Rows for the entries a "Load older" added, under the ones on screen.
    void appendList();

    PopoutRequest m_request;
    Clock& m_clock;
    Timings m_timings;
    QLineEdit* m_search = nullptr;
    Timer* m_debounce = nullptr;
    std::vector<Value> m_entries;
    QStringList m_actors;
    QStringList m_types;
    ActivityRange m_range = ActivityRange::Week;
    std::optional<QString> m_type;
    std::optional<QString> m_actor;
    bool m_more = false;
    bool m_loaded = false;
    bool m_loading = false;
    // A search or filter change made while a load was out: its reply is stale, so one more load follows.
    bool m_reloadPending = false;

    FilterChip* m_rangeChip = nullptr;
    FilterChip* m_typeChip = nullptr;
    FilterChip* m_actorChip = nullptr;
    QVBoxLayout* m_list = nullptr;
    SoftButton* m_older = nullptr;
    size_t m_drawn = 0;               // entries with a row on screen, from the top
    std::optional<QString> m_lastDay; // the day heading of the last row drawn
    // The headings on screen and the day each stands for, to word them again when more rows come.
    std::vector<std::pair<QPointer<DayHeading>, std::optional<QDateTime>>> m_headings;
};

} // namespace oru
