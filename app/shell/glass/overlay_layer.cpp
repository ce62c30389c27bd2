/*
 * Keeps a window's floating widgets, each paired with a callback that sets its geometry. The layer
 * is published as a dynamic property on the window, so a lookup can climb from a widget through
 * its parents to the nearest layer. An event filter on that window reruns the callbacks after a
 * resize.
 */
#include "overlay_layer.h"

#include <QEvent>
#include <QVariant>
#include <QWidget>

namespace oru {

namespace {
constexpr const char* kOverlayProperty = "oruOverlayLayer";
}

OverlayLayer::OverlayLayer(QWidget* window, Clock& clock, const Timings& timings)
    : QObject(window), m_window(window), m_clock(clock), m_timings(timings)
{
    window->setProperty(kOverlayProperty, QVariant::fromValue<QObject*>(this));
    window->installEventFilter(this);
}

OverlayLayer* OverlayLayer::install(QWidget* window, Clock& clock, const Timings& timings)
{
    // of() climbs, so a layer on an ancestor of `window` is reused too; the clock and timings
    // passed here are then ignored.
    if (OverlayLayer* existing = of(window))
        return existing;
    return new OverlayLayer(window, clock, timings);
}

OverlayLayer* OverlayLayer::of(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kOverlayProperty);
        if (v.isValid())
            if (auto* layer = qobject_cast<OverlayLayer*>(v.value<QObject*>()))
                return layer;
    }
    return nullptr;
}

void OverlayLayer::insert(QWidget* entry, std::function<void(QWidget*, const QSize&)> place)
{
    if (!m_window)
        return;
    entry->setParent(m_window);
    // Placed before it is shown, so it first appears where it belongs.
    place(entry, m_window->size());
    entry->show();
    entry->raise();
    m_entries.emplace_back(entry, std::move(place));
}

void OverlayLayer::placeAll()
{
    // An entry can be deleted while it is still listed; dropping null pointers first keeps them
    // from the callbacks.
    std::erase_if(m_entries, [](const auto& e) { return e.first.isNull(); });
    for (auto& [entry, place] : m_entries)
        place(entry, m_window->size());
}

bool OverlayLayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Resize)
        placeAll();
    return false;
}

} // namespace oru
