/*
 * Stacks a back link, a title and an optional subtitle at the head of a page. The link's icon and
 * text form one widget inside a Press, which runs onBack, and the title is also stored as a
 * property on the header itself.
 */
#include "sub_page_header.h"

#include "app/shell/controls/press.h"
#include "app/shell/focus/accessibility.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace oru {

SubPageHeader::SubPageHeader(SubPageHeaderOptions options, QWidget* parent) : QWidget(parent)
{
    const Look look(false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 0, 2, 12);
    column->setSpacing(0);

    auto* link = new QWidget;
    auto* row = new QHBoxLayout(link);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(2);
    row->addWidget(new OruIcon(OruIcons::chevronLeft(), 14, ColorRole::Link));
    auto* backText = new OruText(options.backTo, look.ui(13, {.role = ColorRole::Link, .weight = 600}));
    backText->setWrap(false);
    // The Press carries the full "Back to" name, so the inner text is hidden to keep it from being
    // announced twice.
    backText->setAccessibleHidden(true);
    row->addWidget(backText);
    m_back = new Press(link, options.onBack, QStringLiteral("Back to ") + options.backTo);
    // Maximum width keeps the pressable area no wider than the link, instead of spanning the
    // column.
    m_back->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    column->addWidget(m_back, 0, Qt::AlignLeft);

    column->addSpacing(6);
    auto* title = new OruText(options.title, look.serif(22));
    title->setProperty(kHeadingProperty, true);
    column->addWidget(title);
    // The page's area is read by this name.
    setProperty(kPageTitleProperty, options.title);
    if (options.subtitle) {
        column->addSpacing(4);
        column->addWidget(
            new OruText(*options.subtitle, look.ui(12.5, {.role = ColorRole::Sub, .height = 1.45})));
    }
}

} // namespace oru
