/*
 * Switches a shown host's layout off for the object's lifetime; the destructor switches it on,
 * grows the host, lays it out, then grows the ancestors below the window.
 */
#include "layout_hold.h"

#include <QLayout>
#include <QWidget>

namespace oru {

namespace {

void growToNeed(QWidget* widget)
{
    int need = widget->hasHeightForWidth() ? widget->heightForWidth(widget->width()) : -1;
    // A negative answer means no height for this width, so the size hint decides.
    if (need < 0)
        need = widget->sizeHint().height();
    if (need > widget->height())
        widget->resize(widget->width(), need);
}

} // namespace

LayoutHold::LayoutHold(QWidget* host)
{
    if (!host || !host->isVisible() || !host->layout() || !host->layout()->isEnabled())
        return;
    m_layout = host->layout();
    m_layout->setEnabled(false);
}

LayoutHold::~LayoutHold()
{
    if (!m_layout)
        return;
    m_layout->setEnabled(true);
    // Drops cached sizes before growToNeed asks for them.
    m_layout->invalidate();
    QWidget* host = m_layout->parentWidget();
    growToNeed(host);
    m_layout->activate();
    for (QWidget* above = host->parentWidget(); above && !above->isWindow() && above->layout();
         above = above->parentWidget())
        growToNeed(above);
}

} // namespace oru
