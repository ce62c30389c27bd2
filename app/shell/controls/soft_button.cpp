#include "soft_button.h"

#include "app/shell/controls/loader.h"
#include "app/shell/layout/opacity.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"

#include <QHBoxLayout>
#include <QPainter>

namespace oru {

namespace {

class OutlinedBox : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        const Look look = Look::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(look.c(0xCCFFFFFF, 0x1FFFFFFF));
        p.setPen(QPen(look.c(0x1F14161E, 0x24FFFFFF), 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

} // namespace

SoftButton::SoftButton(SoftButtonOptions options, QWidget* parent)
    : Press(new OutlinedBox, {}, options.label, parent), m_options(std::move(options))
{
    auto* box = child();
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(0);
    m_text = new OruText(m_options.label, Look(false).ui(12.5, {.weight = 600}));
    m_text->setWrap(false);
    m_text->setAlignment(Qt::AlignCenter);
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
    setOnTap(m_options.busy ? std::function<void()>() : m_options.onTap);
    // A busy button keeps full opacity; one that cannot be used is drawn at half.
    setWidgetOpacity(this, m_options.onTap ? 1.0 : 0.5);
}

} // namespace oru
