/*
 * Publishes a window's timings and motion setting as a pointer in a dynamic property on that
 * window, where the static lookups find it by climbing from any widget inside.
 */
#include "shell_environment.h"

#include <QVariant>
#include <QWidget>

namespace oru {

namespace {
constexpr const char* kEnvironmentProperty = "oruShellEnvironment";
}

ShellEnvironment::ShellEnvironment(QWidget* window, const Timings& timings)
    : QObject(window), m_timings(timings)
{
    window->setProperty(kEnvironmentProperty, QVariant::fromValue<QObject*>(this));
}

ShellEnvironment::~ShellEnvironment()
{
    // The property holds a bare pointer, so it is cleared here; otherwise a later lookup would
    // follow it to a deleted object.
    if (auto* window = qobject_cast<QWidget*>(parent()))
        window->setProperty(kEnvironmentProperty, QVariant());
}

ShellEnvironment* ShellEnvironment::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kEnvironmentProperty);
        if (v.isValid())
            if (auto* env = qobject_cast<ShellEnvironment*>(v.value<QObject*>()))
                return env;
    }
    return nullptr;
}

const Timings& ShellEnvironment::timingsOf(const QWidget* widget)
{
    if (const ShellEnvironment* env = of(widget))
        return env->timings();
    // Being static, the defaults outlive the call, so the returned reference stays valid.
    static const Timings defaults;
    return defaults;
}

bool ShellEnvironment::reduceMotionOf(const QWidget* widget)
{
    const ShellEnvironment* env = of(widget);
    return env && env->reduceMotion();
}

void ShellEnvironment::setReduceMotion(bool reduce)
{
    if (reduce == m_reduceMotion)
        return;
    // Stored before the signal, so a slot that calls reduceMotion() already gets the new value.
    m_reduceMotion = reduce;
    emit reduceMotionChanged(reduce);
}

} // namespace oru
