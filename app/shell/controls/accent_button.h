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

// The accent colour filling the widget, its corners rounded by `radius`; a pill (half the height) when
// `radius` is negative. The ground of the filled buttons.
class AccentBox : public QWidget {
public:
    explicit AccentBox(double radius = -1) : m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_radius;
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
