#pragma once

#include <QGraphicsEffect>

namespace oru {

// A scroll view's content as drawn, its foot faded to nothing through an alpha mask, so it shows whatever
// ground lies behind the view: fully opaque down to `from` (a share of the height), transparent at the
// bottom. Only the foot's strip is masked: a mask over the whole view (an opacity effect's) would leave
// every pixel above it as it is, at the cost of a gradient fill over all of it on every paint.
class FootFade : public QGraphicsEffect {
public:
    explicit FootFade(double from, QObject* parent = nullptr) : QGraphicsEffect(parent), m_from(from) {}

protected:
    void draw(QPainter* painter) override;

private:
    double m_from;
};

} // namespace oru
