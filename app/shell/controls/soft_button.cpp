/*
 * Builds an outlined button from a pressable box holding both a label and a spinner, of which one
 * shows at a time. The setters change the stored options, and refresh() derives from them what is
 * visible, whether a tap does something and the opacity.
 */
#include "soft_button.h"

#include "app/shell/controls/loader.h"
#include "app/shell/controls/rounded_fill.h"
#include "app/shell/layout/opacity.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"

#include <QHBoxLayout>
#include <QPainter>

namespace oru {

// The base is built before m_options, so options.label is read before the move empties it.
SoftButton::SoftButton(SoftButtonOptions options, QWidget* parent)
    : Press(new OutlinedBox(10), {}, options.label, parent), m_options(std::move(options))
{
    auto* box = child();
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(0);
    m_text = new OruText(m_options.label, Look(false).ui(12.5, {.weight = 600}));
    m_text->setWrap(false);
    m_text->setAlignment(Qt::AlignCenter);
    // The press already carries the label for assistive technology; the drawn words would repeat
    // it.
    m_text->setAccessibleHidden(true);
    m_spinner = new OruSpinner(std::nullopt);
    m_spinner->setFixedSize(14, 14);
    layout->addStretch();
    layout->addWidget(m_text);
    layout->addWidget(m_spinner);
    layout->addStretch();
    setFixedHeight(int(m_options.height));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    refresh();
}

void SoftButton::setBusy(bool busy)
{
    m_options.busy = busy;
    refresh();
}

void SoftButton::setLabel(const QString& label)
{
    m_options.label = label;
    m_text->setText(label);
    Press::setLabel(label);
    updateGeometry();
}

void SoftButton::setAction(std::function<void()> onTap)
{
    m_options.onTap = std::move(onTap);
    refresh();
}

void SoftButton::refresh()
{
    m_text->setVisible(!m_options.busy);
    m_spinner->setVisible(m_options.busy);
    m_spinner->setColor(Look::of(this).sub());
    // While busy the press gets an empty action, but m_options.onTap is kept, so setBusy(false)
    // brings it back.
    setOnTap(m_options.busy ? std::function<void()>() : m_options.onTap);
    // A busy button keeps full opacity; one that cannot be used is drawn at half.
    setWidgetOpacity(this, m_options.onTap ? 1.0 : 0.5);
}

} // namespace oru
