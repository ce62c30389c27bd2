#include "glass_window.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace oru::host {

GlassWindow::Look GlassWindow::lookFor(Shape shape, bool dark, bool active)
{
    // Without a compositor translucency turns black, so every tint stays nearly opaque.
    if (shape == Shape::QuickMenu)
        return {28, dark ? QColor(0x1e, 0x1e, 0x22, 240) : QColor(0xf7, 0xf7, 0xf9, 240)};
    if (active)
        return {0, dark ? QColor(0x26, 0x26, 0x2a, 245) : QColor(0xf2, 0xf2, 0xf4, 245)};
    return {0, dark ? QColor(0x2c, 0x2c, 0x2c) : QColor(0xe8, 0xe8, 0xe8)};
}

void GlassWindow::paintBackdrop(QPainter& painter, const QRect& rect, Shape shape, bool dark, bool active)
{
    const Look look = lookFor(shape, dark, active);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), look.radius, look.radius);
    painter.fillPath(path, look.fill);
    painter.restore();
}

GlassWindow::GlassWindow(Shape shape, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), m_shape(shape)
{
    // Only the panel's round corners need a see-through window. A window is opaque: a see-through one
    // reaches the screen first as one clear (black without a compositor) drawing before its view, and its
    // nearly opaque tint looks the same either way.
    setAttribute(Qt::WA_TranslucentBackground, shape == Shape::QuickMenu);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void GlassWindow::setContent(QWidget* view)
{
    if (m_content == view)
        return;
    if (m_content)
        layout()->removeWidget(m_content);
    m_content = view;
    if (view) {
        view->setParent(this);
        view->setAutoFillBackground(false);
        layout()->addWidget(view);
        view->show();
    }
}

void GlassWindow::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    update();
}

void GlassWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintBackdrop(painter, rect(), m_shape, m_dark, isActiveWindow());
}

void GlassWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && m_shape == Shape::Window)
        update();
    QWidget::changeEvent(event);
}

} // namespace oru::host
