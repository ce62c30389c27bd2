#pragma once

#include <QObject>
#include <chrono>

namespace oru {
class Clock;
class Timer;
} // namespace oru

namespace oru::host {

// Text carets blink only for a while after the last input, as desktops do; then the caret stays lit and
// nothing wakes the process for it. Qt's blink rate is one setting of the whole application (its style
// hints), so the host keeps it: every text field follows a change of it at once. A key, a click, typed input
// or a field taking the focus anywhere in the application starts the blink again.
class CaretBlink : public QObject {
    Q_OBJECT
public:
    CaretBlink(Clock& clock, std::chrono::milliseconds blinkFor, QObject* parent = nullptr);
    // Leaves the application's blink as the desktop set it.
    ~CaretBlink() override;

    bool isBlinking() const { return !m_stopped; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void resume();
    void stop();

    Timer* m_timer;
    int m_flashTime; // the desktop's own, in ms; 0 means carets never blink
    bool m_stopped = false;
};

} // namespace oru::host
