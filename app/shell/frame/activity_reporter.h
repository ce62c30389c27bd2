#pragma once

#include "app/core/activity_relay.h"
#include "engine/clock.h"
#include "engine/timings.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace oru {

// Wraps a window's content and turns pointer and key activity in it into reports, at most one every
// Timings::activityReportMin. Events are watched, never taken: the content gets them unchanged.
class ActivityReporter : public QWidget {
    Q_OBJECT
public:
    ActivityReporter(QWidget* child, Clock& clock, const Timings& timings, ActivityRelay& relay,
                     QWidget* parent = nullptr);
    ~ActivityReporter() override;

    QWidget* child() const { return m_child; }
    // One observed event: reports unless the last report was too recent.
    void ping();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // Tab in reading order for every engine's content, the pop-outs' too.
    bool focusNextPrevChild(bool next) override;

private:
    bool covers(QObject* receiver, QEvent* event) const;

    QPointer<QWidget> m_child;
    Clock& m_clock;
    std::chrono::milliseconds m_minGap;
    ActivityRelay& m_relay;
    QDateTime m_lastReport;
};

} // namespace oru
