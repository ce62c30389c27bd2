/*
 * Builds the small widgets that the main window's views are put together from, and keeps their
 * look in step with their state. WideButton and WindowErrorLine take state through setters and
 * hand it on to their children. PasswordField and WindowErrorLine can carry fixed colours worked
 * out from Look::of(this), so they work them out again on every show and palette change; the other
 * texts are given a colour role instead.
 */
#include "main_blocks.h"

#include "app/shell/cards/status_dot.h"
#include "app/shell/cards/tile.h"
#include "app/shell/controls/loader.h"
#include "app/shell/controls/rounded_fill.h"
#include "app/shell/focus/accessibility.h"
#include "app/shell/layout/opacity.h"
#include "app/shell/look/app_icon.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"
#include "app/shell/look/themes.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace oru {

namespace {

// Alpha is written as a fraction, not as a byte: white at 0xE0 (224 of 255) comes out as rgba(255,
// 255, 255, 0.878...).
QString blockCss(const QColor& c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

} // namespace

Hero::Hero(const QString& title, const std::optional<QString>& subtitle, QWidget* parent) : QWidget(parent)
{
    const Look look(false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* icon = new OruAppIcon(72, std::nullopt, true);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    m_title = new OruText(title, look.serif(24, {.role = ColorRole::Text}));
    m_title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(m_title);
    auto* sub = new QHBoxLayout;
    sub->setContentsMargins(40, 6, 40, 0);
    m_subtitle = new OruText(QString(), look.ui(13, {.role = ColorRole::Sub, .height = 1.5}));
    m_subtitle->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    sub->addWidget(m_subtitle);
    column->addLayout(sub);
    // Goes through the setter so that text and visibility are decided in one place; both labels
    // must exist by now.
    setSubtitle(subtitle);
}

void Hero::setTitle(const QString& title)
{
    m_title->setText(title);
}

// Only a missing subtitle hides the label. An empty string counts as a subtitle, so the label then
// stays visible and keeps its place.
void Hero::setSubtitle(const std::optional<QString>& subtitle)
{
    m_subtitle->setText(subtitle.value_or(QString()));
    m_subtitle->setVisible(subtitle.has_value());
}

PasswordField::PasswordField(std::function<void()> onSubmit, std::function<void(const QString&)> onChanged,
                             QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Password")); // speaks for the label it draws
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* label =
        new OruText(QStringLiteral("Password"), Look(false).ui(12, {.role = ColorRole::Sub, .weight = 600}));
    label->setAccessibleHidden(true);
    column->addWidget(label);
    m_edit = new QLineEdit;
    m_edit->setAccessibleName(QStringLiteral("Password"));
    m_edit->setEchoMode(QLineEdit::Password);
    m_edit->setFixedHeight(40);
    QFont font = Look(false).ui(15).font();
    m_edit->setFont(font);
    column->addWidget(m_edit);
    // Its label and field at their own heights: room to spare in the view is not put between them.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Either callback may be empty, so each is tested before the call.
    connect(m_edit, &QLineEdit::returnPressed, this, [onSubmit] {
        if (onSubmit)
            onSubmit();
    });
    // textChanged also fires for changes made in code: clear() on a filled field reports an empty
    // string to onChanged.
    connect(m_edit, &QLineEdit::textChanged, this, [onChanged](const QString& text) {
        if (onChanged)
            onChanged(text);
    });
    restyle();
}

// The style sheet holds plain colour values that do not follow the theme, so a palette change has
// to build it anew.
void PasswordField::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

// Colours are refreshed on every show, but the focus is taken only on the first one, so a field
// that is hidden and shown again does not pull the keys away from another control.
void PasswordField::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    restyle();
    if (!m_focusedOnce) {
        m_focusedOnce = true;
        // After the show has settled: a dialog that opens takes the focus for itself first.
        QPointer<QLineEdit> edit(m_edit);
        // Queued on this widget, so the call is dropped if the widget goes first; the guarded
        // pointer covers the edit itself.
        QMetaObject::invokeMethod(
            this,
            [edit] {
                if (edit)
                    edit->setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
    }
}

void PasswordField::restyle()
{
    const Look look = Look::of(this);
    // Border and side padding add up to 12 in both states (1 + 11, and 1.5 + 10.5 with focus), so
    // the text does not shift sideways when the border thickens. The selection is the accent at 64
    // of 255, about a quarter strength.
    const QString sheet =
        QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 12px; "
                       "padding: 0 11px; lineedit-password-character: 8226; selection-background-color: %4; }"
                       "QLineEdit:focus { border: 1.5px solid %5; padding: 0 10.5px; }")
            .arg(blockCss(look.c(0xE0FFFFFF, 0x14FFFFFF)), blockCss(look.text()),
                 blockCss(look.c(0x1F14161E, 0x24FFFFFF)),
                 blockCss(QColor(look.accent().red(), look.accent().green(), look.accent().blue(), 64)),
                 blockCss(look.c(0x8CB2542A, 0x99FFB58A)));
    // Setting a style sheet restyles the widget even when the text is the same, and this runs on
    // every show, so an equal sheet is skipped.
    if (m_edit->styleSheet() != sheet)
        m_edit->setStyleSheet(sheet);
}

// The layout goes on the accent box handed to Press, which child() returns. The label and spinner
// sit between two stretches, so whichever one is visible is centred. refresh() comes last because
// it touches both.
WideButton::WideButton(const QString& label, QWidget* parent) : Press(new AccentBox(12), {}, label, parent)
{
    auto* layout = new QHBoxLayout(child());
    layout->setContentsMargins(14, 0, 14, 0);
    m_text = new OruText(label, Look(false).ui(14, {.role = ColorRole::OnAccent, .weight = 600}));
    m_text->setWrap(false);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setAccessibleHidden(true);
    m_spinner = new OruSpinner(ColorRole::OnAccent);
    m_spinner->setFixedSize(16, 16);
    layout->addStretch();
    layout->addWidget(m_text);
    layout->addWidget(m_spinner);
    layout->addStretch();
    setFixedHeight(40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refresh();
}

// An action set while busy is only stored; refresh() hands it to Press once setBusy(false) is
// called.
void WideButton::setAction(std::function<void()> onTap)
{
    m_action = std::move(onTap);
    refresh();
}

void WideButton::setBusy(bool busy)
{
    m_busy = busy;
    refresh();
}

// Derives the whole button from m_busy and m_action. Busy removes the tap handler but leaves
// m_action alone, so the same action is back afterwards. Busy without an action still draws at
// full opacity; idle without one draws at 0.5.
void WideButton::refresh()
{
    m_text->setVisible(!m_busy);
    m_spinner->setVisible(m_busy);
    setOnTap(m_busy ? std::function<void()>() : m_action);
    setWidgetOpacity(this, m_busy || m_action ? 1.0 : 0.5);
}

TextLink::TextLink(const QString& label, QWidget* parent)
    : Press(new OruText(label, Look(false).ui(13, {.role = ColorRole::Link, .weight = 600})), {}, label,
            parent)
{
    // The cast holds because the constructor above passes an OruText as the child.
    auto* text = static_cast<OruText*>(child());
    text->setWrap(false);
    text->setAlignment(Qt::AlignCenter);
    text->setAccessibleHidden(true);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

StillRunning::StillRunning(QWidget* parent) : QWidget(parent)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addStretch();
    layout->addWidget(new StatusDot(8, 3, QStringLiteral("good")), 0, Qt::AlignVCenter);
    auto* text =
        new OruText(QStringLiteral("Oru keeps running for your family while you\u2019re signed out."),
                    Look(false).ui(12.5, {.role = ColorRole::Sub}));
    layout->addWidget(text, 1);
    layout->addStretch();
    // The row and the outer layout have no margins, so the tile's padding is the only inset.
    auto* tile = new Tile(row, {.strong = false, .radius = 14, .padding = QMargins(14, 12, 14, 12)});
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(tile);
}

WindowErrorLine::WindowErrorLine(bool themeError, QWidget* parent) : QWidget(parent), m_themeError(themeError)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_text = new OruText(QString(), Look(false).ui(12.5, {.role = ColorRole::Danger}));
    m_text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_text->setAccessibleHidden(true); // the line says it, as an alert
    layout->addWidget(m_text);
    setAlertOnBus(this, QString());
    setVisible(false);
}

QString WindowErrorLine::text() const
{
    return m_text->text();
}

void WindowErrorLine::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        recolor();
}

void WindowErrorLine::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    recolor();
}

// Without m_themeError the text keeps the Danger role it was built with. Otherwise a fixed colour
// replaces that role.
void WindowErrorLine::recolor()
{
    if (!m_themeError)
        return;
    const Look look = Look::of(this);
    // The light theme's error red reads at under 4.5:1 on the light glass; the look's deeper red is used
    // there.
    const QColor error = look.dark ? oruDarkTheme().scheme.error : look.danger();
    // The role is tested as well as the colour, so the style from the constructor is replaced even
    // if its colour happens to match. Once the fixed colour is in place, further shows change
    // nothing.
    if (m_text->style().color != error || m_text->style().role)
        m_text->setStyle(look.ui(12.5, {.color = error}));
}

// The text and the alert are set before the line is shown. As with Hero's subtitle, visibility
// depends on whether a value is present: an empty string shows a blank line, and only nullopt
// hides it.
void WindowErrorLine::setError(const std::optional<QString>& error)
{
    m_error = error;
    m_text->setText(error.value_or(QString()));
    setAlertOnBus(this, error.value_or(QString()));
    setVisible(error.has_value());
}

// The view needs its box layout before this call; without one nothing is added. With 300 of spare
// height, 100 goes above the group and 200 below.
void placeAThirdDown(QWidget* view, QWidget* group)
{
    auto* layout = qobject_cast<QBoxLayout*>(view->layout());
    if (!layout)
        return;
    layout->addStretch(1);
    layout->addWidget(group);
    layout->addStretch(2);
}

} // namespace oru
