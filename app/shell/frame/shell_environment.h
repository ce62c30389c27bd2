#pragma once

#include "engine/timings.h"

#include <QObject>

class QWidget;

namespace oru {

// What the kit's views need from their window besides colours: the engine's timings and whether motion
// is to be reduced. Attached to a window; views find it by walking up to their window.
class ShellEnvironment : public QObject {
    Q_OBJECT
public:
    explicit ShellEnvironment(QWidget* window, const Timings& timings = Timings{});
    ~ShellEnvironment() override;

    static ShellEnvironment* of(const QWidget* widget);
    // The timings of the widget's window, or the defaults outside the app shell.
    static const Timings& timingsOf(const QWidget* widget);
    static bool reduceMotionOf(const QWidget* widget);

    const Timings& timings() const { return m_timings; }
    bool reduceMotion() const { return m_reduceMotion; }
    // Set from the platform's accessibility setting (and by tests that want still pictures).
    void setReduceMotion(bool reduce);

signals:
    void reduceMotionChanged(bool reduce);

private:
    Timings m_timings;
    bool m_reduceMotion = false;
};

} // namespace oru
