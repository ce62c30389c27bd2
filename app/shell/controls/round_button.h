#pragma once

#include "app/shell/controls/press.h"

namespace oru {

// A 32 by 32 translucent circle holding an icon in the text colour; pressable, named by its label.
class RoundButton : public Press {
    Q_OBJECT
public:
    RoundButton(const QString& icon, const QString& label, std::function<void()> onTap, double iconSize = 16,
                QWidget* parent = nullptr);
};

} // namespace oru
