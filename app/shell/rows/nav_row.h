#pragma once

#include "app/shell/controls/press.h"

#include <optional>

namespace oru {

class OruIcon;
class OruText;

struct NavRowOptions {
    QString title;
    std::optional<QString> value = std::nullopt;
    std::function<void()> onTap = {};
    // Opens something outside the window: the pop-out icon instead of the chevron.
    bool external = false;
};

// A settings row that leads somewhere. With a value, the title keeps half of the free width and the value
// takes at most the other half, cut with an ellipsis.
class NavRow : public Press {
    Q_OBJECT
public:
    explicit NavRow(NavRowOptions options, QWidget* parent = nullptr);

    OruText* titleText() const;
    OruText* valueText() const;
    OruIcon* icon() const;
};

} // namespace oru
