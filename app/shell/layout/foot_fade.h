#pragma once

#include <QGraphicsEffect>

class QImage;

namespace oru {

// A scroll view's content as drawn, its foot faded to nothing, so it shows whatever ground lies behind the
// view: fully opaque down to `from` (a share of the height), transparent at the bottom. Only the foot's
// strip is touched: the rows above it are drawn as they are. Made with the view it fades as its parent.
class FootFade : public QGraphicsEffect {
public:
    explicit FootFade(double from, QObject* parent = nullptr) : QGraphicsEffect(parent), m_from(from) {}

protected:
    void draw(QPainter* painter) override;

private:
    // Whether the painter is the window's own, drawing into its backing store.
    bool drawsIntoWindow(const QPainter* painter) const;
    // Into a window's image: the view draws straight into it, as without the effect and only what is due,
    // and then each row of the foot it drew is blended back toward the ground drawn there before it.
    // Through a picture of its own the view would be drawn whole, every widget it holds visited, for each
    // update however small.
    void drawInPlace(QPainter* painter, QImage& image);
    // Anywhere else (a grab): the view drawn into a picture of its own and laid on the ground, the foot
    // blended the same way where the ground can be read back.
    void drawThroughPixmap(QPainter* painter);

    double m_from;
};

} // namespace oru
