#pragma once

#include "app/shell/controls/press.h"

namespace oru {

class OruText;

struct AccentButtonOptions {
    QString label;
    std::function<void()> onTap = {};
    double height = 32;
    double radius = 10;
    // A stable identifier (the widget's object name) when given.
    QString id = {};
};

// The filled primary button. Without an action it looks the same and does nothing.
class AccentButton : public Press {
    Q_OBJECT
public:
    explicit AccentButton(AccentButtonOptions options, QWidget* parent = nullptr);

    void setText(const QString& label);
    QString text() const { return m_options.label; }
    void setAction(std::function<void()> onTap);

private:
    AccentButtonOptions m_options;
    OruText* m_text;
};

} // namespace oru
