#include "glass_window.h"

#include "app/shell/themes.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace oru::host {

GlassWindow::GlassWindow(Shape shape, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), m_shape(shape)
{
    setAttribute(Qt::WA_TranslucentBackground);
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

void GlassWindow::setForcedDark(std::optional<bool> dark)
{
    if (m_forcedDark == dark)
        return;
    m_forcedDark = dark;
    update();
}

void GlassWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a compositor translucency turns black, so the backdrop stays nearly opaque.
    // App draws its text for the appearance the user chose, so the glass under it must match that choice.
    QColor base = m_forcedDark ? (*m_forcedDark ? oruDarkTheme() : oruLightTheme()).pageBackground
                               : palette().color(QPalette::Window);
    base.setAlphaF(m_shape == Shape::QuickMenu ? 0.94 : 0.96);
    QPainterPath path;
    if (m_shape == Shape::QuickMenu)
        path.addRoundedRect(QRectF(rect()), 28, 28);
    else
        path.addRect(QRectF(rect()));
    painter.fillPath(path, base);
}

} // namespace oru::host
