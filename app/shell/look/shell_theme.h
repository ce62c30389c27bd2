#pragma once

#include "engine/timings.h"
#include "engine/value.h"

#include <QObject>
#include <QPalette>
#include <QPointer>
#include <optional>

class QVariantAnimation;
class QWidget;

namespace oru {

enum class Brightness { Light, Dark };

// The appearance the view model forces: "light" or "dark" exactly; anything else follows the system.
std::optional<Brightness> forcedBrightness(const Value& viewModel);

// Applies the light or dark theme to one window's palette, so it reaches every child, and keeps it in step
// with the forced appearance and the system's. A change of appearance blends the palette over
// Timings::themeChange; Look::of switches at once.
class ShellTheme : public QObject {
    Q_OBJECT
public:
    explicit ShellTheme(QWidget* window, const Timings& timings = Timings{}, bool systemDark = false);

    static ShellTheme* of(const QWidget* widget);

    void setSystemDark(bool dark);
    void setForced(std::optional<Brightness> forced);
    void setViewModel(const Value& viewModel) { setForced(forcedBrightness(viewModel)); }

    bool isDark() const { return m_dark; }
    std::optional<Brightness> forced() const { return m_forced; }
    bool isAnimating() const;
    // Jumps a running blend to its end.
    void finishAnimation();

signals:
    void darkChanged(bool dark);

private:
    void apply(bool animate);

    QPointer<QWidget> m_window;
    Timings m_timings;
    bool m_systemDark = false;
    std::optional<Brightness> m_forced;
    bool m_dark = false;
    QPalette m_target;
    QVariantAnimation* m_animation = nullptr;
};

} // namespace oru
