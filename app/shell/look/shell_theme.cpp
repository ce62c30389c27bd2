/*
 * Keeps one window's palette at the light or dark theme. The constructor and both setters end in
 * apply, which settles the brightness, works out the target palette and either sets it at once or
 * starts an animation that sets blended palettes on the way. The theme hangs on its window as a
 * dynamic property, and widgets below find it by climbing their parents.
 */
#include "shell_theme.h"

#include "app/shell/look/fonts.h"
#include "app/shell/look/look.h"
#include "app/shell/look/themes.h"

#include <QVariantAnimation>
#include <QWidget>

namespace oru {

namespace {
constexpr const char* kThemeProperty = "oruShellTheme";
}

std::optional<Brightness> forcedBrightness(const Value& viewModel)
{
    const auto appearance = textIfString(member(viewModel, "appearance"));
    if (appearance == QLatin1String("light"))
        return Brightness::Light;
    if (appearance == QLatin1String("dark"))
        return Brightness::Dark;
    return std::nullopt;
}

ShellTheme::ShellTheme(QWidget* window, const Timings& timings, bool systemDark)
    : QObject(window), m_window(window), m_timings(timings), m_systemDark(systemDark)
{
    registerBundledFonts(); // the first window's theme registers them; every later one finds them there
    window->setProperty(kThemeProperty, QVariant::fromValue<QObject*>(this));
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    apply(false);
}

// The climb does not stop at a window's edge: a dialog with no theme of its own gets that of its
// parent's window. Null when nothing up the chain carries one.
ShellTheme* ShellTheme::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kThemeProperty);
        if (v.isValid())
            if (auto* theme = qobject_cast<ShellTheme*>(v.value<QObject*>()))
                return theme;
    }
    return nullptr;
}

void ShellTheme::setSystemDark(bool dark)
{
    m_systemDark = dark;
    apply(true);
}

void ShellTheme::setForced(std::optional<Brightness> forced)
{
    m_forced = forced;
    apply(true);
}

bool ShellTheme::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void ShellTheme::finishAnimation()
{
    if (!isAnimating())
        return;
    m_animation->setCurrentTime(m_animation->duration());
    m_animation->stop();
    if (m_window)
        m_window->setPalette(m_target);
}

void ShellTheme::apply(bool animate)
{
    if (!m_window)
        return;
    const bool dark = m_forced ? *m_forced == Brightness::Dark : m_systemDark;
    const bool changed = dark != m_dark;
    // The constructor passes animate = false to get past this: a light start equals m_dark's
    // initial value, yet the window still needs its first palette.
    if (!changed && animate)
        return;
    m_dark = dark;
    setWindowDark(m_window, dark);
    m_target = clearTheme(dark ? oruDarkTheme() : oruLightTheme()).palette();

    m_animation->stop();
    // Takes off the previous blend's handler, which holds its own from and to and would set
    // palettes against the new one. The new blend starts from the window's present colours, so a
    // switch halfway doesn't jump.
    m_animation->disconnect(this);
    const int duration = int(m_timings.themeChange.count());
    if (!animate || duration <= 0) {
        m_window->setPalette(m_target);
    } else {
        const QPalette from = m_window->palette();
        const QPalette to = m_target;
        m_animation->setDuration(duration);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this, from, to](const QVariant& v) {
            if (m_window)
                m_window->setPalette(lerpPalette(from, to, v.toDouble()));
        });
        m_animation->start();
    }
    m_window->update();
    if (changed)
        emit darkChanged(dark);
}

} // namespace oru
