/*
 * Switches caret blinking off for the whole application when a single-shot timer runs out without
 * input. The application-wide event filter sends input to resume(), which restores the saved flash
 * time and restarts the timer. m_stopped tells whether the setting is currently overridden, so it
 * is written back only then. The application object must exist before the constructor runs.
 */
#include "caret_blink.h"

#include "engine/clock.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

namespace oru::host {

CaretBlink::CaretBlink(Clock& clock, std::chrono::milliseconds blinkFor, QObject* parent)
    : QObject(parent), m_timer(new Timer(clock, this)),
      m_flashTime(QGuiApplication::styleHints()->cursorFlashTime())
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(blinkFor);
    connect(m_timer, &Timer::timeout, this, &CaretBlink::stop);
    qApp->installEventFilter(this);
    m_timer->start();
}

CaretBlink::~CaretBlink()
{
    qApp->removeEventFilter(this);
    if (m_stopped)
        QGuiApplication::styleHints()->setCursorFlashTime(m_flashTime);
}

// Only watches: the base class returns false, so the event still reaches its receiver.
bool CaretBlink::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::FocusIn:
        resume();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CaretBlink::resume()
{
    if (m_stopped) {
        m_stopped = false;
        QGuiApplication::styleHints()->setCursorFlashTime(m_flashTime);
    }
    m_timer->start();
}

void CaretBlink::stop()
{
    // With a saved flash time of 0 there is no blinking to stop and nothing to restore later.
    if (m_stopped || m_flashTime <= 0)
        return;
    m_stopped = true;
    // A flash time of 0 leaves every caret lit and stops its timer.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

} // namespace oru::host
