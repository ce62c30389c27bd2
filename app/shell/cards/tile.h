#pragma once

#include <QColor>
#include <QMargins>
#include <QPixmap>
#include <QWidget>

class QVBoxLayout;

namespace oru {

struct TileOptions {
    bool strong = false;
    double radius = 18;
    QMargins padding{14, 14, 14, 14};
};

// The rounded glass card: a translucent fill (stronger when `strong`) and a 1-wide light border.
class Tile : public QWidget {
    Q_OBJECT
public:
    explicit Tile(QWidget* child = nullptr, const TileOptions& options = {}, QWidget* parent = nullptr);

    const TileOptions& options() const { return m_options; }
    QColor fillColor() const;
    QColor borderColor() const;
    // Where the content goes; the child given to the constructor is already in it.
    QVBoxLayout* contentLayout() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int cornerSize() const;

    TileOptions m_options;
    QVBoxLayout* m_layout;
    QPixmap m_face; // the card as last drawn, with the colours it was drawn in
    QColor m_faceFill;
    QColor m_faceBorder;
};

} // namespace oru
