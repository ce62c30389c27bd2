/*
 * Lays out one step of a flow as a fixed column: hero icon, title, text, a body given by the
 * caller, and up to three buttons. The widgets are made once, and apply fills them from a Panel as
 * often as needed, leaving the body alone. The buttons are connected once and look up their action
 * in the stored panel at the click, so a new panel changes what they do without reconnecting.
 */
#include "step_card.h"

#include "app/shell/controls/btn_spinner.h"
#include "app/shell/focus/focus_landing.h"
#include "app/shell/look/app_icon.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace oru {

namespace {

void setKind(QPushButton* button, const char* kind)
{
    // Leaves early when the kind is unchanged, which saves restyling the button on each apply.
    if (button->property("oruKind").toString() == QLatin1String(kind))
        return;
    button->setProperty("oruKind", QString::fromLatin1(kind));
    // A changed dynamic property needs the style sheet applied again.
    button->style()->unpolish(button);
    button->style()->polish(button);
}

} // namespace

// The body must not be null. The card becomes its parent and so deletes it along with itself.
StepCard::StepCard(QWidget* body, QWidget* parent) : QWidget(parent), m_body(body)
{
    const Look look = Look::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_heroBox = new QWidget(this);
    auto* heroLayout = new QHBoxLayout(m_heroBox);
    heroLayout->setContentsMargins(0, 18, 0, 18);
    heroLayout->addStretch();
    heroLayout->addWidget(new OruAppIcon(72, std::nullopt, true, m_heroBox));
    heroLayout->addStretch();
    column->addWidget(m_heroBox);

    m_title = new OruText({}, look.serif(24, {.role = ColorRole::Text}), this);
    // This has to equal kHeadingProperty, by which the accessibility factory presents a widget as
    // a heading.
    m_title->setProperty("oruHeading", true);
    column->addWidget(m_title);
    column->addSpacing(8);
    m_text = new OruText({}, look.ui(13.5, {.role = ColorRole::Sub, .height = 1.5}), this);
    column->addWidget(m_text);
    column->addSpacing(18);
    body->setParent(this);
    column->addWidget(body);
    column->addSpacing(22);

    m_primary = new QPushButton(this);
    m_primary->setProperty("oruKind", QStringLiteral("filled"));
    m_primary->setProperty(kInitialFocusProperty, true);
    m_primary->setCursor(Qt::PointingHandCursor);
    // The spinner is a bare child of the button, outside any layout, so the filter has to centre
    // it again whenever the button is resized.
    m_primary->installEventFilter(this);
    m_spinner = new BtnSpinner(m_primary);
    m_spinner->hide();
    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (m_panel.primary && !m_panel.busy)
            m_panel.primary();
    });
    column->addWidget(m_primary);

    m_secondary = new QPushButton(this);
    m_secondary->setCursor(Qt::PointingHandCursor);
    connect(m_secondary, &QPushButton::clicked, this, [this] {
        if (m_panel.secondary)
            m_panel.secondary();
    });
    column->addSpacing(8);
    column->addWidget(m_secondary);

    m_link = new QPushButton(this);
    m_link->setProperty("oruKind", QStringLiteral("text"));
    m_link->setCursor(Qt::PointingHandCursor);
    connect(m_link, &QPushButton::clicked, this, [this] {
        if (m_panel.link)
            m_panel.link();
    });
    column->addWidget(m_link, 0, Qt::AlignHCenter);
    // All the room left goes below the buttons, also when a part of the body could grow (a column of its
    // own that ends in a stretch): a stretch of factor 0 would share that room with it.
    column->addStretch(1);
}

void StepCard::apply(const Panel& panel)
{
    m_panel = panel;
    m_heroBox->setVisible(panel.hero);
    const Qt::Alignment align = panel.hero ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignLeft | Qt::AlignTop;
    m_title->setText(panel.title);
    m_title->setAlignment(align);
    m_text->setText(panel.text);
    m_text->setAlignment(align);
    // Only the text itself is hidden when empty; the fixed spacing around it stays.
    m_text->setVisible(!panel.text.isEmpty());

    m_primary->setVisible(panel.primaryLabel.has_value());
    const QString primaryLabel = panel.primaryLabel.value_or(QString());
    // Set from the label itself because a busy button has its text emptied to make way for the
    // spinner, and it still needs a name to be read out.
    m_primary->setAccessibleName(primaryLabel);
    m_primary->setText(panel.busy ? QString() : primaryLabel);
    // A label without an action gives a button that is visible but disabled. Being busy blocks
    // only this button; the secondary one and the link still work.
    m_primary->setEnabled(!panel.busy && bool(panel.primary));
    m_spinner->setVisible(panel.busy && panel.primaryLabel.has_value());
    // Centres by half the spare room: a spinner 20 wide in a button 300 wide goes to x = 140.
    // Before the first layout the button does not have its final size, and the resize filter then
    // corrects the place.
    m_spinner->move((m_primary->width() - m_spinner->width()) / 2,
                    (m_primary->height() - m_spinner->height()) / 2);

    m_secondary->setVisible(panel.secondaryLabel.has_value());
    m_secondary->setText(panel.secondaryLabel.value_or(QString()));
    m_secondary->setAccessibleName(panel.secondaryLabel.value_or(QString()));
    // The secondary button is the only one whose kind depends on the panel, so its style is chosen
    // here and not in the constructor.
    setKind(m_secondary, panel.hero ? "outlined" : "text");

    m_link->setVisible(panel.linkLabel.has_value());
    m_link->setText(panel.linkLabel.value_or(QString()));
    m_link->setAccessibleName(panel.linkLabel.value_or(QString()));
}

bool StepCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_primary && event->type() == QEvent::Resize)
        m_spinner->move((m_primary->width() - m_spinner->width()) / 2,
                        (m_primary->height() - m_spinner->height()) / 2);
    // The event is passed on, not consumed, so the button still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

} // namespace oru
