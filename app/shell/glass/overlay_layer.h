#pragma once

#include "engine/clock.h"
#include "engine/timings.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace oru {

// The layer above a window's content where toasts appear. The app shell installs one per window; views find
// it from any widget in the window. Entries are children of the window kept on top and sized with it.
class OverlayLayer : public QObject {
    Q_OBJECT
public:
    static OverlayLayer* install(QWidget* window, Clock& clock, const Timings& timings);
    static OverlayLayer* of(const QWidget* widget);

    QWidget* window() const { return m_window; }
    Clock& clock() const { return m_clock; }
    const Timings& timings() const { return m_timings; }

    // Adds an entry on top of everything in the window; `place` positions it now and on every resize.
    void insert(QWidget* entry, std::function<void(QWidget* entry, const QSize& window)> place);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    OverlayLayer(QWidget* window, Clock& clock, const Timings& timings);
    void placeAll();

    QPointer<QWidget> m_window;
    Clock& m_clock;
    Timings m_timings;
    std::vector<std::pair<QPointer<QWidget>, std::function<void(QWidget*, const QSize&)>>> m_entries;
};

} // namespace oru
