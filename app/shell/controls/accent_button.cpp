/*
 * Builds a Press around a filled box with a centred label. The label and action are held both here
 * and in the Press, so changes must go through setText and setAction to keep the copies in step.
 */
#include "accent_button.h"

#include "app/shell/controls/rounded_fill.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"

#include <QHBoxLayout>
#include <QPainter>

namespace oru {

AccentButton::AccentButton(AccentButtonOptions options, QWidget* parent)
    : Press(new AccentBox(options.radius), options.onTap, options.label, parent),
      m_options(std::move(options))
{
    if (!m_options.id.isEmpty())
        setObjectName(m_options.id);
    auto* layout = new QHBoxLayout(child());
    layout->setContentsMargins(14, 0, 14, 0);
    m_text = new OruText(m_options.label, Look(false).ui(13, {.role = ColorRole::OnAccent, .weight = 600}));
    m_text->setWrap(false);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setAccessibleHidden(true);
    layout->addWidget(m_text);
    setFixedHeight(int(m_options.height));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void AccentButton::setText(const QString& label)
{
    m_options.label = label;
    m_text->setText(label);
    setLabel(label);
}

void AccentButton::setAction(std::function<void()> onTap)
{
    // Copied first, since the next line moves the callback away.
    m_options.onTap = onTap;
    setOnTap(std::move(onTap));
}

} // namespace oru
