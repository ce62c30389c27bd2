/*
 * Keeps icons as SVG text with a colour placeholder and draws them in whatever colour is asked
 * for. The text passes through iconDocument, which fills in the colour, and then paintIcon, which
 * renders it and handles translucency; renderIcon and the OruIcon widget both draw through that
 * same path. OruIcon keeps the finished picture and redraws it when the document, colour or pixel
 * ratio changes. With a role instead of a fixed colour, the widget looks its colour up again on
 * each paint and so follows the window's appearance.
 */
#include "oru_icons.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>
#include <numbers>

namespace oru {

namespace OruIcons {

namespace {

// Writes a number so that it always shows a decimal point or an exponent: 2 becomes "2.0", while
// 1.8 stays "1.8".
QString decimal(double v)
{
    QString s = QString::number(v, 'g', 6);
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')))
        s += QStringLiteral(".0");
    return s;
}

// Wraps shapes for icons drawn as solid areas. The body must use coordinates of the 24 by 24 view
// box and set no colour of its own if it is to follow the placeholder.
QString filled(const QString& body)
{
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"currentColor\" "
               "stroke=\"none\">") +
           body + QStringLiteral("</svg>");
}

// Eight rounded teeth round a hub; round joins soften the corners.
QString gearOutline()
{
    // The tips reach 10.6 units from the centre at 12. With the 1.8 wide stroke used for the gear,
    // half of it lies outside the path, so the drawing ends at 11.5 and stays inside the view box.
    const double rOut = 10.6, rIn = 7.9;
    // Gives a point on a circle round the centre of the view box. SVG's y axis points down, so
    // growing angles run clockwise and -90 degrees is the top.
    auto pt = [](double r, double deg) {
        const double a = deg * std::numbers::pi / 180.0;
        return QString::number(12 + r * std::cos(a), 'f', 2) + QLatin1Char(' ') +
               QString::number(12 + r * std::sin(a), 'f', 2);
    };
    QString d;
    for (int k = 0; k < 8; ++k) {
        // The middle angle of tooth k: -90 for the first, then -45, 0 and so on round the circle.
        const double c = -90 + k * 45;
        // A tooth is 28 degrees wide at its foot and 17 at its tip, which gives it sloping sides.
        d += (k == 0 ? QStringLiteral("M") : QStringLiteral("L")) + pt(rIn, c - 14);
        d += QStringLiteral(" L") + pt(rOut, c - 8.5);
        d += QStringLiteral(" L") + pt(rOut, c + 8.5);
        d += QStringLiteral(" L") + pt(rIn, c + 14);
        // The arc follows the inner circle to the foot of the next tooth, since 31 is the 45
        // degree step less 14. For the first tooth it ends at -59 degrees, exactly where the
        // second begins (-45 - 14). Changing the foot angle means changing both numbers. The flags
        // choose the short arc, drawn clockwise.
        d += QStringLiteral(" A") + QString::number(rIn) + QLatin1Char(' ') + QString::number(rIn) +
             QStringLiteral(" 0 0 1 ") + pt(rIn, c + 31) + QLatin1Char(' ');
    }
    d += QLatin1Char('Z');
    return QStringLiteral("<path d=\"") + d + QStringLiteral("\"/>");
}

} // namespace

// The width is in view box units and scales with the icon: a width of 2 is 2 pixels at size 24 and
// 1 pixel at size 12. Calls that leave it out get the default from the declaration.
QString stroke(const QString& body, double width)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" "
                          "stroke=\"currentColor\" stroke-width=\"") +
           decimal(width) + QStringLiteral("\" stroke-linecap=\"round\" stroke-linejoin=\"round\">") + body +
           QStringLiteral("</svg>");
}

// Defines an accessor whose text is built on its first call and then kept, so callers can hold the
// returned reference while the program runs. Commas in the document argument are harmless to the
// macro because they sit inside the parentheses of stroke() or filled().
#define ORU_ICON(name, document)                                                                             \
    const QString& name()                                                                                    \
    {                                                                                                        \
        static const QString svg = document;                                                                 \
        return svg;                                                                                          \
    }

// Some of the bodies below contain a line only 0.01 long. The round caps from stroke() turn it
// into a dot about as wide as the stroke.
ORU_ICON(qr, stroke(QStringLiteral("<rect x=\"4\" y=\"4\" width=\"6\" height=\"6\" rx=\"1\"/>"
                                   "<rect x=\"14\" y=\"4\" width=\"6\" height=\"6\" rx=\"1\"/>"
                                   "<rect x=\"4\" y=\"14\" width=\"6\" height=\"6\" rx=\"1\"/>"
                                   "<rect x=\"14\" y=\"14\" width=\"2\" height=\"2\"/>"
                                   "<rect x=\"18\" y=\"18\" width=\"2\" height=\"2\"/>"
                                   "<path d=\"M14 18h2\"/><path d=\"M18 14h2\"/>"),
                    1.8))
ORU_ICON(oru, filled(QStringLiteral(
                  "<path d=\"M10 4L11.9 8.6L16.5 10.5L11.9 12.4L10 17L8.1 12.4L3.5 10.5L8.1 8.6Z\"/>"
                  "<path d=\"M18 2.5L18.9 4.6L21 5.5L18.9 6.4L18 8.5L17.1 6.4L15 5.5L17.1 4.6Z\"/>"
                  "<path d=\"M18 15.5L18.8 17.3L20.6 18.1L18.8 18.9L18 20.7L17.2 18.9L15.4 "
                  "18.1L17.2 17.3Z\"/>")))
ORU_ICON(chevronRight, stroke(QStringLiteral("<path d=\"M9 6L15 12L9 18\"/>"), 2.0))
ORU_ICON(chevronLeft, stroke(QStringLiteral("<path d=\"M15 18L9 12L15 6\"/>"), 2.0))
ORU_ICON(chevronDown, stroke(QStringLiteral("<path d=\"M6 9L12 15L18 9\"/>"), 2.2))
ORU_ICON(download, stroke(QStringLiteral("<path d=\"M12 3V14\"/><path d=\"M8 10L12 14L16 10\"/>"
                                         "<path d=\"M4 13.5V17A2 2 0 0 0 6 19H18A2 2 0 0 0 20 17V13.5\"/>")))
ORU_ICON(link, filled(QStringLiteral(
                   "<path fill-rule=\"evenodd\" d=\"M11 7H7A5 5 0 0 0 7 17H11V15.1H7A3.1 3.1 0 0 1 7 "
                   "8.9H11Z\"/>"
                   "<path fill-rule=\"evenodd\" d=\"M13 7H17A5 5 0 0 1 17 17H13V15.1H17A3.1 3.1 0 0 0 "
                   "17 8.9H13Z\"/>"
                   "<path d=\"M8 11H16V13H8Z\"/>")))
ORU_ICON(search,
         stroke(QStringLiteral("<circle cx=\"11\" cy=\"11\" r=\"7\"/><path d=\"M20 20L16.5 16.5\"/>"), 2.1))
ORU_ICON(lock, stroke(QStringLiteral("<rect x=\"5\" y=\"10.5\" width=\"14\" height=\"10\" rx=\"2.2\"/>"
                                     "<path d=\"M8.3 10.5V7.8A3.7 3.7 0 0 1 15.7 7.8\"/>")))
ORU_ICON(gear, stroke(QStringLiteral("<circle cx=\"12\" cy=\"12\" r=\"3\"/>") + gearOutline(), 1.8))
ORU_ICON(close, stroke(QStringLiteral("<path d=\"M6 6L18 18\"/><path d=\"M18 6L6 18\"/>"), 2.0))
ORU_ICON(models, stroke(QStringLiteral("<rect x=\"4\" y=\"4\" width=\"16\" height=\"6\" rx=\"1.8\"/>"
                                       "<rect x=\"4\" y=\"14\" width=\"16\" height=\"6\" rx=\"1.8\"/>"
                                       "<path d=\"M8 7h0.01\"/><path d=\"M8 17h0.01\"/>")))
ORU_ICON(plus, stroke(QStringLiteral("<path d=\"M12 5V19\"/><path d=\"M5 12H19\"/>"), 2.0))
ORU_ICON(warning, stroke(QStringLiteral(
                      "<path d=\"M12 4L21 20H3Z\"/><path d=\"M12 10V14\"/><path d=\"M12 17h0.01\"/>")))
ORU_ICON(popOut,
         stroke(QStringLiteral("<path d=\"M14 4H20V10\"/><path d=\"M20 4L11 13\"/>"
                               "<path d=\"M18 14V19A1 1 0 0 1 17 20H5A1 1 0 0 1 4 19V7A1 1 0 0 1 5 6H10\"/>"),
                2.2))
ORU_ICON(info, stroke(QStringLiteral("<circle cx=\"12\" cy=\"12\" r=\"9\"/><path d=\"M12 11V16\"/>"
                                     "<path d=\"M12 7.5h0.01\"/>"),
                      2.0))
ORU_ICON(check, stroke(QStringLiteral("<path d=\"M5 12.5L9.5 17L19 7.5\"/>"), 2.0))
ORU_ICON(upload, stroke(QStringLiteral("<path d=\"M12 15V4\"/><path d=\"M8 8L12 4L16 8\"/>"
                                       "<path d=\"M4 13.5V17A2 2 0 0 0 6 19H18A2 2 0 0 0 20 17V13.5\"/>")))
ORU_ICON(file,
         stroke(QStringLiteral("<path d=\"M14 3H7A2 2 0 0 0 5 5V19A2 2 0 0 0 7 21H17A2 2 0 0 0 19 19V8Z\"/>"
                               "<path d=\"M14 3V8H19\"/>"),
                1.8))
ORU_ICON(history, stroke(QStringLiteral("<path d=\"M3.5 12A8.5 8.5 0 1 0 6 6\"/><path d=\"M3.5 3.5V8H8\"/>"
                                        "<path d=\"M12 8V12.5L15 14.5\"/>")))
ORU_ICON(phone, stroke(QStringLiteral("<rect x=\"7\" y=\"2.5\" width=\"10\" height=\"19\" rx=\"2.2\"/>"
                                      "<path d=\"M11 18.5H13\"/>"),
                       1.8))
ORU_ICON(settings, stroke(QStringLiteral("<path d=\"M4 7H13\"/><path d=\"M19 7H20\"/><path d=\"M4 17H7\"/>"
                                         "<path d=\"M13 17H20\"/><circle cx=\"16\" cy=\"7\" r=\"2.4\"/>"
                                         "<circle cx=\"10\" cy=\"17\" r=\"2.4\"/>")))
ORU_ICON(copy,
         stroke(QStringLiteral("<rect x=\"8.5\" y=\"8.5\" width=\"11.5\" height=\"11.5\" rx=\"2\"/>"
                               "<path d=\"M15.5 8.5V6A2 2 0 0 0 13.5 4H6A2 2 0 0 0 4 6V13.5A2 2 0 0 0 6 "
                               "15.5H8.5\"/>"),
                1.8))
ORU_ICON(openInNew,
         stroke(QStringLiteral("<path d=\"M14 4H20V10\"/><path d=\"M20 4L12 12\"/>"
                               "<path d=\"M19 14V18A2 2 0 0 1 17 20H6A2 2 0 0 1 4 18V7A2 2 0 0 1 6 5H10\"/>"),
                2.0))
ORU_ICON(arrowRight, stroke(QStringLiteral("<path d=\"M5 12H19\"/><path d=\"M13 6L19 12L13 18\"/>"), 2.0))
ORU_ICON(arrowLeft, stroke(QStringLiteral("<path d=\"M19 12H5\"/><path d=\"M11 6L5 12L11 18\"/>"), 2.0))
ORU_ICON(error, stroke(QStringLiteral("<circle cx=\"12\" cy=\"12\" r=\"9\"/><path d=\"M12 7.5V13\"/>"
                                      "<path d=\"M12 16.5h0.01\"/>"),
                       2.0))

#undef ORU_ICON

QList<QPair<QString, QString>> all()
{
    // The names are typed by hand next to the calls, so a new icon has to be added here as well to
    // be listed. Calling this builds the text of any listed icon not used before.
    return {
        {QStringLiteral("qr"), qr()},
        {QStringLiteral("oru"), oru()},
        {QStringLiteral("chevronRight"), chevronRight()},
        {QStringLiteral("chevronLeft"), chevronLeft()},
        {QStringLiteral("chevronDown"), chevronDown()},
        {QStringLiteral("download"), download()},
        {QStringLiteral("link"), link()},
        {QStringLiteral("search"), search()},
        {QStringLiteral("lock"), lock()},
        {QStringLiteral("gear"), gear()},
        {QStringLiteral("close"), close()},
        {QStringLiteral("models"), models()},
        {QStringLiteral("plus"), plus()},
        {QStringLiteral("warning"), warning()},
        {QStringLiteral("popOut"), popOut()},
        {QStringLiteral("info"), info()},
        {QStringLiteral("check"), check()},
        {QStringLiteral("upload"), upload()},
        {QStringLiteral("file"), file()},
        {QStringLiteral("history"), history()},
        {QStringLiteral("phone"), phone()},
        {QStringLiteral("settings"), settings()},
        {QStringLiteral("copy"), copy()},
        {QStringLiteral("openInNew"), openInNew()},
        {QStringLiteral("arrowRight"), arrowRight()},
        {QStringLiteral("arrowLeft"), arrowLeft()},
        {QStringLiteral("error"), error()},
    };
}

} // namespace OruIcons

// Puts the colour in place of every placeholder, for example "#b2542a". HexRgb leaves the alpha
// out, so a translucent colour comes out opaque here; paintIcon applies the alpha itself. The
// shared icon text is not touched, as the replacement works on a copy.
QByteArray iconDocument(const QString& svg, const QColor& color)
{
    QString doc = svg;
    doc.replace(QStringLiteral("currentColor"), color.name(QColor::HexRgb));
    return doc.toUtf8();
}

// Draws the icon in the largest square that fits in the middle of the box. A document that the
// renderer cannot read draws nothing.
void paintIcon(QPainter& painter, const QString& svg, const QRectF& box, const QColor& color)
{
    QSvgRenderer renderer(iconDocument(svg, color));
    if (!renderer.isValid())
        return;
    // A box 30 wide and 20 high gives a side of 20, with the square starting 5 from the left edge,
    // so the icon is never stretched.
    const double side = std::min(box.width(), box.height());
    const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    // An opaque colour needs no layer: overlapping strokes look the same as one, so the vectors go
    // straight to the caller's painter.
    if (color.alpha() == 255) {
        renderer.render(&painter, square);
        return;
    }
    // A translucent colour applies to the icon as a whole: where strokes cross they must not add up.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The layer is measured in device pixels and rounded up: a side of 15 at ratio 1.25 is 18.75,
    // so 19 pixels. drawImage then scales it into the square.
    const QSize px(int(std::ceil(side * dpr)), int(std::ceil(side * dpr)));
    QImage layer(px, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so it must be cleared before the icon is drawn over it.
    layer.fill(Qt::transparent);
    {
        // This painter lives in its own block so that it has finished with the layer before the
        // layer is drawn.
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        renderer.render(&lp, QRectF(0, 0, px.width(), px.height()));
    }
    painter.save();
    // Multiplies with the opacity the caller already set: 0.5 and a half transparent colour give
    // about 0.25. The save and restore around it keep the change from leaking out.
    painter.setOpacity(painter.opacity() * color.alphaF());
    painter.drawImage(square, layer);
    painter.restore();
}

// The size is in logical pixels, the image in device pixels: size 16 at ratio 1.5 gives 24 by 24.
QImage renderIcon(const QString& svg, int size, const QColor& color, qreal devicePixelRatio)
{
    const int px = int(std::ceil(size * devicePixelRatio));
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Set before the painter starts, so that painting uses logical coordinates and the box below
    // can be given as the plain size.
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paintIcon(p, svg, QRectF(0, 0, size, size), color);
    return image;
}

// With a role, the colour is not stored but resolved from the surrounding window at paint time.
OruIcon::OruIcon(const QString& svg, double size, ColorRole role, QWidget* parent)
    : QWidget(parent), m_svg(svg), m_size(size), m_role(role)
{
    // Rounded up so that a fractional size is not cut off: 13.5 takes a widget of 14.
    setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
    // Clicks and hovering go to the widget underneath, so an icon laid over a button does not
    // block it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// With a fixed colour and no role, the icon ignores changes of appearance until setRole is called.
OruIcon::OruIcon(const QString& svg, double size, const QColor& color, QWidget* parent)
    : QWidget(parent), m_svg(svg), m_size(size), m_color(color)
{
    setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The role wins whenever one is set. Look::of is asked anew on each call, so a changed window flag
// shows on the next paint.
QColor OruIcon::currentColor() const
{
    return m_role ? Look::of(this).color(*m_role) : m_color;
}

void OruIcon::setSvg(const QString& svg)
{
    m_svg = svg;
    // The check in paintEvent compares only colour and ratio, so a new document has to be flagged
    // or the old picture would stay.
    m_drawnStale = true;
    update();
}

void OruIcon::setColor(const QColor& color)
{
    m_color = color;
    // Without this the old role would still decide the colour. No stale flag is needed, as
    // paintEvent notices a different colour itself.
    m_role.reset();
    update();
}

// The fixed colour stays stored but has no effect while a role is set.
void OruIcon::setRole(ColorRole role)
{
    m_role = role;
    update();
}

QSize OruIcon::sizeHint() const
{
    return QSize(int(std::ceil(m_size)), int(std::ceil(m_size)));
}

void OruIcon::paintEvent(QPaintEvent*)
{
    // Parsed and drawn once for its colour and pixel ratio, then copied: a page draws dozens of icons on
    // every frame, and reading the vector document is most of what one costs.
    const QColor color = currentColor();
    // The ratio changes when the window moves to a screen with another scale, and the kept picture
    // would then look blurred.
    const qreal ratio = devicePixelRatioF();
    if (m_drawnStale || m_drawnColor != color || m_drawnRatio != ratio) {
        const QSize px(int(std::ceil(m_size * ratio)), int(std::ceil(m_size * ratio)));
        m_drawn = QImage(px, QImage::Format_ARGB32_Premultiplied);
        m_drawn.fill(Qt::transparent);
        m_drawn.setDevicePixelRatio(ratio);
        // Closed at the end of this block, so painting on the kept image is over before it is
        // copied to the widget.
        QPainter layer(&m_drawn);
        layer.setRenderHint(QPainter::Antialiasing);
        // Coordinates are logical here because the image already carries the ratio. Any
        // translucency ends up in the kept picture, so the copy below needs no opacity.
        paintIcon(layer, m_svg, QRectF(QPointF(0, 0), QSizeF(m_size, m_size)), color);
        m_drawnStale = false;
        m_drawnColor = color;
        m_drawnRatio = ratio;
    }
    QPainter p(this);
    // The image's own pixel ratio brings it back to logical size: 27 pixels at ratio 2 cover 13.5.
    p.drawImage(QPointF(0, 0), m_drawn);
}

} // namespace oru
