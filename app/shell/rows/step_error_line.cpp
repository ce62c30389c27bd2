/*
 * Keeps the shown text, the spoken alert and the visibility of an error line in step by changing
 * all three in setText(), which the constructor also calls so that a line built without text
 * starts hidden.
 */
#include "step_error_line.h"

#include "app/shell/focus/accessibility.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"

#include <QHBoxLayout>

namespace oru {

StepErrorLine::StepErrorLine(const std::optional<QString>& text, QWidget* parent) : QWidget(parent)
{
    const Look look = Look::of(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 12, 0, 0);
    row->setSpacing(8);
    auto* icon = new OruIcon(OruIcons::error(), 16, ColorRole::Danger, this);
    row->addWidget(icon, 0, Qt::AlignTop);
    m_text = new OruText({}, look.ui(12.5, {.role = ColorRole::Danger, .height = 1.4}), this);
    m_text->setAccessibleHidden(true); // the line says it, as an alert
    row->addWidget(m_text, 1);
    setText(text);
}

void StepErrorLine::setText(const std::optional<QString>& text)
{
    m_text->setText(text.value_or(QString()));
    setAlertOnBus(this, text.value_or(QString()));
    setVisible(text.has_value());
}

QString StepErrorLine::text() const
{
    // Asks about visibility relative to the parent, so the text is still reported while a page
    // further up is hidden.
    return isVisibleTo(parentWidget()) ? m_text->text() : QString();
}

} // namespace oru
