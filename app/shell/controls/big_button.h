#pragma once

#include "app/shell/controls/press.h"

namespace oru {

struct BigButtonOptions {
    QString label;
    std::function<void()> onTap = {};
    bool accent = false;
    QWidget* icon = nullptr;
    double height = 60;
    bool horizontal = true;
};

// A large button with an icon: accent-filled, or glass (translucent white with a thin border).
class BigButton : public Press {
    Q_OBJECT
public:
    explicit BigButton(BigButtonOptions options, QWidget* parent = nullptr);
    bool isAccent() const { return m_accent; }

private:
    bool m_accent;
};

// A plain tile with a title at the left and a value at the right.
class ReadOnlyLine : public QWidget {
    Q_OBJECT
public:
    ReadOnlyLine(const QString& title, const QString& value, QWidget* parent = nullptr);
};

} // namespace oru
