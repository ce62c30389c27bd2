#pragma once

#include <QColor>
#include <QWidget>

namespace oru {

// A 16 px ring that shows how much of a code's hour is left: the whole circle in the track colour, then
// from twelve o'clock clockwise the left share in the ring colour. Full is an hour or more, empty expired.
class CodeRing : public QWidget {
    Q_OBJECT
public:
    CodeRing(double fraction, const QColor& track, const QColor& ring, QWidget* parent = nullptr);

    // Each repaints only when the value really changed.
    void setFraction(double fraction);
    void setColors(const QColor& track, const QColor& ring);

    double fraction() const { return m_fraction; }
    QColor trackColor() const { return m_track; }
    QColor ringColor() const { return m_ring; }

    QSize sizeHint() const override { return QSize(16, 16); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction;
    QColor m_track;
    QColor m_ring;
};

} // namespace oru
