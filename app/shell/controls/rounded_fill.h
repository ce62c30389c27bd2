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

// The soft ground with a hairline edge: the outlined buttons' and chips'. Its corners are rounded by
// `radius`, or it is a pill when `radius` is negative.
class OutlinedBox : public QWidget {
public:
    explicit OutlinedBox(double radius = -1) : m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_radius;
};

} // namespace oru
