#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

namespace oru {

class Look;

// A plain ground: the widget filled with a colour of the current look, its corners rounded by `radius`, or a
// pill (half the height) when `radius` is negative.
class RoundedFill : public QWidget {
public:
    using Colour = std::function<QColor(const Look&)>;
    explicit RoundedFill(Colour colour, double radius = -1);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Colour m_colour;
    double m_radius;
};

// The accent colour as a ground: the filled buttons' and pills'.
class AccentBox : public RoundedFill {
public:
    explicit AccentBox(double radius = -1);
};

} // namespace oru
