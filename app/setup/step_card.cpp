/*
 * Draws the pieces a wizard step's card is put together from: tinted boxes, an error line, a busy
 * spinner, summary rows, progress dots and the card itself. StepCard makes its children once, in
 * its constructor; apply() then rewrites their texts, visibility and button states from a Panel
 * and leaves the step's body alone. The click handlers look their action up in the stored panel
 * when the click comes, so a new panel changes what a button does without reconnecting it.
 * StepDots keeps the old and the new position and blends between them while its animation runs.
 */
#include "step_card.h"

#include "app/shell/controls/loader.h"
#include "app/shell/focus/focus_order.h"
#include "app/shell/frame/shell_environment.h"
#include "app/shell/look/app_icon.h"
#include "app/shell/look/glass_form_theme.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace oru {

namespace {

QColor faded(QColor c, double alpha)
{
    c.setAlphaF(c.alphaF() * alpha);
    return c;
}

// Does nothing when the kind is unchanged, so repeated calls from apply() don't pay for a new
// polish each time.
void setKind(QPushButton* button, const char* kind)
{
    if (button->property("oruKind").toString() == QLatin1String(kind))
        return;
    button->setProperty("oruKind", QString::fromLatin1(kind));
    // A changed dynamic property needs the style sheet applied again.
    button->style()->unpolish(button);
    button->style()->polish(button);
}

} // namespace

// --- TintedCard --------------------------------------------------------------------------------------------

TintedCard::TintedCard(CardTint tint, double radius, QWidget* parent)
    : QWidget(parent), m_tint(tint), m_radius(radius)
{}

void TintedCard::setTint(CardTint tint)
{
    m_tint = tint;
    update();
}

// Takes no extra room: paintEvent() draws the thicker border inwards, so the layout around the
// card stays put.
void TintedCard::setEmphasis(bool emphasis)
{
    m_emphasis = emphasis;
    update();
}

void TintedCard::paintEvent(QPaintEvent*)
{
    // Looked up on each paint and not kept, so a repaint is enough to pick up another theme.
    const GlassFormTheme theme = glassFormTheme(this);
    const ColorScheme& s = theme.scheme;
    QColor fill, border;
    switch (m_tint) {
    case CardTint::plain:
        fill = theme.card.fill;
        border = s.outline;
        break;
    case CardTint::error:
        fill = faded(s.error, 0.08);
        border = faded(s.error, 0.35);
        break;
    case CardTint::secondary:
        // Only this tint also changes its colours with emphasis; the others just get the wider
        // border.
        fill = faded(s.secondary, m_emphasis ? 0.16 : 0.10);
        border = faded(s.secondary, m_emphasis ? 1.0 : 0.30);
        break;
    case CardTint::tertiary:
        fill = faded(s.tertiary, 0.08);
        border = faded(s.tertiary, 0.25);
        break;
    }
    const double width = m_emphasis ? 2 : 1;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border, width));
    p.setBrush(fill);
    // A pen is centred on its path, so the path moves in by half the width: a border of 2 is inset
    // by 1 and ends exactly at the widget's edge. Without this its outer half would be clipped.
    const double inset = width / 2;
    p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), m_radius, m_radius);
}

// --- StepErrorLine
// ---------------------------------------------------------------------------------------------

StepErrorLine::StepErrorLine(const std::optional<QString>& text, QWidget* parent) : QWidget(parent)
{
    const Look look = Look::of(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 12, 0, 0);
    row->setSpacing(8);
    auto* icon = new OruIcon(OruIcons::error(), 16, ColorRole::Danger, this);
    row->addWidget(icon, 0, Qt::AlignTop);
    m_text = new OruText({}, look.ui(12.5, {.role = ColorRole::Danger, .height = 1.4}), this);
    row->addWidget(m_text, 1);
    setText(text);
}

// Whether the optional holds a value decides if the row shows, not how long the text is.
void StepErrorLine::setText(const std::optional<QString>& text)
{
    m_text->setText(text.value_or(QString()));
    setVisible(text.has_value());
}

QString StepErrorLine::text() const
{
    // Asks whether the line would show once its parent does. Plain isVisible() would be false, and
    // the text lost, as long as the card is not on screen yet.
    return isVisibleTo(parentWidget()) ? m_text->text() : QString();
}

// --- BtnSpinner --------------------------------------------------------------------------------------------

BtnSpinner::BtnSpinner(QWidget* parent) : QWidget(parent)
{
    setFixedSize(18, 18);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* loader = new OruLoader(18, faded(QColor(Qt::white), 0.7), QStringLiteral("Working"), this);
    layout->addWidget(loader);
    // Mouse events go through to the button underneath, so the spinner's area doesn't become a
    // dead spot on it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Can be called again and again on one button: the spinner is made at the first busy call, found
// again as a direct child later, and only hidden when the work ends. A button that was never busy
// gets neither spinner nor layout.
void showButtonBusy(QPushButton* button, bool busy, const QString& label)
{
    auto* spinner = button->findChild<BtnSpinner*>(QString(), Qt::FindDirectChildrenOnly);
    if (!spinner && busy) {
        spinner = new BtnSpinner(button);
        // Made together with the spinner and thus only once, as a widget accepts a single layout.
        auto* centre = new QHBoxLayout(button);
        centre->setContentsMargins(0, 0, 0, 0);
        centre->addWidget(spinner, 0, Qt::AlignCenter);
    }
    if (busy) {
        // The order counts: the label has to be in place when sizeHint() is read, and is cleared
        // only after its width is held as the minimum. Otherwise the button would shrink around an
        // empty text.
        button->setText(label);
        button->setMinimumWidth(button->sizeHint().width());
        button->setText(QString());
    } else {
        // Lets go of the width held for the busy time, so a shorter label can make the button
        // narrower again.
        button->setMinimumWidth(0);
        button->setText(label);
    }
    if (spinner)
        spinner->setVisible(busy);
}

// --- DoneRow -----------------------------------------------------------------------------------------------

DoneRow::DoneRow(const QString& svg, bool done, const QString& text, QWidget* parent)
    : QWidget(parent), m_done(done)
{
    const Look look = Look::of(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // The flag picks the icon's colour only; the caller chooses the icon that goes with it.
    row->addWidget(new OruIcon(svg, 18, done ? ColorRole::Ok : ColorRole::Idle, this), 0, Qt::AlignTop);
    m_text = new OruText(text, look.ui(13.5, {.role = ColorRole::Text, .height = 1.4}), this);
    row->addWidget(m_text, 1);
}

QString DoneRow::text() const
{
    return m_text->text();
}

// --- StepDots ----------------------------------------------------------------------------------------------

StepDots::StepDots(QWidget* parent) : QWidget(parent)
{
    // Fixed in both directions, so the size comes from sizeHint() alone and set() must call
    // updateGeometry() when the dots change.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QString());
}

// Takes the number of steps and the zero-based current one, or -1 for none. With 6 and 1 the
// accessible name reads "Step 2 of 6". An unchanged pair returns at once, so a repeated call
// doesn't restart a running animation.
void StepDots::set(int count, int current)
{
    if (count == m_count && current == m_current)
        return;
    // Must be read before m_current is overwritten. When a change interrupts an animation, the new
    // one starts from the full old position, not from the half-way widths.
    m_from = m_current;
    m_count = count;
    m_current = current;
    setAccessibleName(current < 0 ? QString() : QStringLiteral("Step %1 of %2").arg(current + 1).arg(count));
    updateGeometry();
    // The old animation has to stop first, or two of them would write m_t in turn. It deletes
    // itself on stopping, which is why m_animation is a QPointer.
    if (m_animation)
        m_animation->stop();
    const auto duration = ShellEnvironment::timingsOf(this).themeChange;
    if (ShellEnvironment::reduceMotionOf(this) || duration.count() <= 0 || !isVisible()) {
        // Sets the end state explicitly: an animation stopped just above may have left m_t part of
        // the way.
        m_t = 1;
        update();
        return;
    }
    m_t = 0;
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(int(duration.count()));
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_t = v.toDouble();
        update();
    });
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QSize StepDots::sizeHint() const
{
    if (m_count <= 0)
        return QSize(0, 6);
    // Must agree with the steps paintEvent() takes: each dot is 6 wide, the current one 18, and
    // each has 5 of space around it. Six dots with a current one give 30 + 18 + 30 = 78; without
    // one, 66.
    const int width = (m_count - 1) * 6 + (m_current >= 0 ? 18 : 6) + m_count * 5;
    return QSize(width, 6);
}

void StepDots::paintEvent(QPaintEvent*)
{
    const Look look = Look::of(this);
    const QColor accent = look.accent();
    const QColor muted = look.c(0x3314161E, 0x38FFFFFF);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    double x = 0;
    for (int i = 0; i < m_count; ++i) {
        const double wNow = i == m_current ? 18 : 6;
        const double wWas = i == m_from ? 18 : 6;
        // At m_t 0.25 the new dot is 9 wide and the old one 15. Together they stay at 24, so the
        // dots beyond them don't move.
        const double w = wWas + (wNow - wWas) * m_t;
        // Steps already passed stay lit along with the current one; -1 lights none.
        const bool litNow = i <= m_current;
        const bool litWas = i <= m_from;
        QColor c = litNow ? accent : muted;
        // Only dots whose lit state flips are blended. Going from 1 to 3, dots 2 and 3 fade in
        // while 0 and 1 keep the accent.
        if (litNow != litWas) {
            const QColor a = litWas ? accent : muted, b = c;
            c = QColor::fromRgbF(
                a.redF() + (b.redF() - a.redF()) * m_t, a.greenF() + (b.greenF() - a.greenF()) * m_t,
                a.blueF() + (b.blueF() - a.blueF()) * m_t, a.alphaF() + (b.alphaF() - a.alphaF()) * m_t);
        }
        x += 2.5;
        p.setBrush(c);
        p.drawRoundedRect(QRectF(x, 0, w, 6), 3, 3);
        x += w + 2.5;
    }
}

// --- StepCard ----------------------------------------------------------------------------------------------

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
    m_title->setProperty("oruHeading", true);
    column->addWidget(m_title);
    column->addSpacing(8);
    m_text = new OruText({}, look.ui(13.5, {.role = ColorRole::Sub, .height = 1.5}), this);
    column->addWidget(m_text);
    column->addSpacing(18);
    // The card becomes the body's parent, so the body is deleted along with the card.
    body->setParent(this);
    column->addWidget(body);
    column->addSpacing(22);

    m_primary = new QPushButton(this);
    m_primary->setProperty("oruKind", QStringLiteral("filled"));
    m_primary->setProperty(kInitialFocusProperty, true);
    m_primary->setCursor(Qt::PointingHandCursor);
    m_primary->installEventFilter(this);
    // Not in a layout: apply() and eventFilter() place it by hand.
    m_spinner = new BtnSpinner(m_primary);
    m_spinner->hide();
    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (m_panel.primary && !m_panel.busy)
            m_panel.primary();
    });
    column->addWidget(m_primary);

    m_secondary = new QPushButton(this);
    m_secondary->setCursor(Qt::PointingHandCursor);
    // Unlike the filled button, this one and the link don't check busy; they work whenever the
    // panel has an action for them.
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

// Safe to call as often as the state changes, since widgets are updated and never made anew. The
// panel is stored first because the click handlers read their actions from it.
void StepCard::apply(const Panel& panel)
{
    m_panel = panel;
    m_heroBox->setVisible(panel.hero);
    const Qt::Alignment align = panel.hero ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignLeft | Qt::AlignTop;
    m_title->setText(panel.title);
    m_title->setAlignment(align);
    m_text->setText(panel.text);
    m_text->setAlignment(align);
    m_text->setVisible(!panel.text.isEmpty());

    m_primary->setVisible(panel.primaryLabel.has_value());
    const QString primaryLabel = panel.primaryLabel.value_or(QString());
    // Set apart from the visible text, which is emptied while busy, so assistive tools still have
    // a name for the button.
    m_primary->setAccessibleName(primaryLabel);
    m_primary->setText(panel.busy ? QString() : primaryLabel);
    // Disabled while busy and also when the panel gives a label but no action.
    m_primary->setEnabled(!panel.busy && bool(panel.primary));
    m_spinner->setVisible(panel.busy && panel.primaryLabel.has_value());
    // Uses the button's present size; if the layout resizes it later, eventFilter() centres the
    // spinner again.
    m_spinner->move((m_primary->width() - m_spinner->width()) / 2,
                    (m_primary->height() - m_spinner->height()) / 2);

    m_secondary->setVisible(panel.secondaryLabel.has_value());
    m_secondary->setText(panel.secondaryLabel.value_or(QString()));
    m_secondary->setAccessibleName(panel.secondaryLabel.value_or(QString()));
    setKind(m_secondary, panel.hero ? "outlined" : "text");

    m_link->setVisible(panel.linkLabel.has_value());
    m_link->setText(panel.linkLabel.value_or(QString()));
    m_link->setAccessibleName(panel.linkLabel.value_or(QString()));
}

// Only watches: the base class returns false, so the button still handles its own resize. Its size
// is already the new one when the event arrives.
bool StepCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_primary && event->type() == QEvent::Resize)
        m_spinner->move((m_primary->width() - m_spinner->width()) / 2,
                        (m_primary->height() - m_spinner->height()) / 2);
    return QWidget::eventFilter(watched, event);
}

QLineEdit* secretField(QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setEchoMode(QLineEdit::Password);
    // These are requests to the input method: don't store the text, don't capitalise it and don't
    // suggest words.
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase |
                               Qt::ImhNoPredictiveText);
    // The bullet the rest of the app uses for hidden text.
    field->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
    return field;
}

} // namespace oru
