#pragma once

#include "app/shell/look/look.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>
#include <optional>

class QPainter;

namespace oru {

// The kit's line icons: each a complete SVG document in a 24 by 24 box that paints with currentColor.
namespace OruIcons {
// Wraps shape elements in a stroke icon document.
QString stroke(const QString& body, double width = 1.9);

const QString& qr();
const QString& oru();
const QString& chevronRight();
const QString& chevronLeft();
const QString& chevronDown();
const QString& download();
const QString& link();
const QString& search();
const QString& lock();
const QString& gear();
const QString& close();
const QString& models();
const QString& plus();
const QString& warning();
const QString& popOut();
const QString& info();
// Drawn for the setup flows and pages in the same style.
const QString& check();
const QString& upload();
const QString& file();
const QString& history();
const QString& phone();
const QString& settings();
const QString& copy();
const QString& openInNew();
const QString& arrowRight();
const QString& arrowLeft();
const QString& error();

// Every icon with its name, for galleries and tests.
QList<QPair<QString, QString>> all();
} // namespace OruIcons

// The document with currentColor set to `color` (its opacity is left to the painter).
QByteArray iconDocument(const QString& svg, const QColor& color);
// Draws the icon scaled to fit `box` whole, centred.
void paintIcon(QPainter& painter, const QString& svg, const QRectF& box, const QColor& color);
QImage renderIcon(const QString& svg, int size, const QColor& color, qreal devicePixelRatio = 1.0);

// One icon at a fixed size. Give a role to follow theme changes, or a fixed colour.
class OruIcon : public QWidget {
    Q_OBJECT
public:
    OruIcon(const QString& svg, double size, ColorRole role, QWidget* parent = nullptr);
    OruIcon(const QString& svg, double size, const QColor& color, QWidget* parent = nullptr);

    QString svg() const { return m_svg; }
    double iconSize() const { return m_size; }
    QColor currentColor() const;
    void setSvg(const QString& svg);
    void setColor(const QColor& color);
    void setRole(ColorRole role);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_svg;
    double m_size;
    std::optional<ColorRole> m_role;
    QColor m_color;
    QImage m_drawn; // the icon as last drawn
    bool m_drawnStale = true;
    QColor m_drawnColor;
    qreal m_drawnRatio = 0;
};

} // namespace oru
