#include "activity_reporter.h"

#include "app/shell/focus/focus_order.h"
#include "engine/engine_context.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace oru {

ActivityReporter::ActivityReporter(QWidget* child, Clock& clock, const Timings& timings, ActivityRelay& relay,
                                   QWidget* parent)
    : QWidget(parent), m_child(child), m_clock(clock), m_minGap(timings.activityReportMin), m_relay(relay),
      m_lastReport(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
    // Pointer events are seen on their way in, over transparent parts too, without being consumed.
    qApp->installEventFilter(this);
}

ActivityReporter::~ActivityReporter()
{
    qApp->removeEventFilter(this);
}

void ActivityReporter::ping()
{
    const QDateTime now = m_clock.now();
    if (m_lastReport.msecsTo(now) < m_minGap.count())
        return;
    m_lastReport = now;
    m_relay.report();
}

bool ActivityReporter::covers(QObject* receiver, QEvent* event) const
{
    if (!isVisible())
        return false;
    if (receiver->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(receiver);
        return widget == this || isAncestorOf(widget);
    }
    // The window gets every move of the pointer, whether or not a widget tracks the mouse.
    if (auto* window = qobject_cast<QWindow*>(receiver)) {
        if (window != this->window()->windowHandle())
            return false;
        const auto* pointer = static_cast<QSinglePointEvent*>(event);
        const QPoint local = mapFromGlobal(pointer->globalPosition().toPoint());
        return rect().contains(local);
    }
    return false;
}

bool ActivityReporter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        if (covers(watched, event))
            ping();
        break;
    case QEvent::MouseMove:
        // A hover: moves with a button held are drags and do not count.
        if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton && covers(watched, event))
            ping();
        break;
    default:
        break;
    }
    return false;
}

void ActivityReporter::keyPressEvent(QKeyEvent* event)
{
    // Reaches us only when the focused view and those above it left the key unhandled.
    ping();
    event->ignore();
}

void ActivityReporter::keyReleaseEvent(QKeyEvent* event)
{
    ping();
    event->ignore();
}

bool ActivityReporter::focusNextPrevChild(bool next)
{
    return moveFocusInReadingOrder(this, next) || QWidget::focusNextPrevChild(next);
}

} // namespace oru
