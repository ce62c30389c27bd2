/*
 * Shows a recovery code with a copy button and a warning, and switches the button to a "Copied"
 * state once the copy has finished. The constructor builds the widgets and ends in refresh(),
 * which derives the icon, words, colours and button label from m_copied. A press starts copy(),
 * which waits for the clipboard, sets m_copied and calls refresh() again. The frame round the code
 * comes from restyleCode(), run at construction, on show and on a palette change, while the code's
 * colour is settled at paint time.
 */
#include "recovery_code_card.h"

#include "app/core/secure_clipboard.h"
#include "app/shell/controls/press.h"
#include "app/shell/focus/accessibility.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"
#include "engine/lifetime.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace oru {

namespace {

// The code in the text colour of the appearance it is drawn in, looked up at every paint: it is what the
// person writes down, so it never keeps a colour from before a change of appearance.
class CodeLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const QColor want = Look::of(this).text();
        // setPalette() schedules another paint, so it is called only when the colour differs;
        // unguarded, each paint would ask for the next.
        if (palette().color(QPalette::WindowText) != want) {
            QPalette p = palette();
            p.setColor(QPalette::WindowText, want);
            p.setColor(QPalette::Text, want);
            setPalette(p);
        }
        QLabel::paintEvent(event);
    }
};

} // namespace

RecoveryCodeCard::RecoveryCodeCard(const QString& code, SecureClipboard& clipboard, QWidget* parent)
    : QWidget(parent), m_code(code), m_clipboard(clipboard)
{
    const Look look(false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // Selectable, so it can be copied by hand too; plain text only.
    auto* codeLabel = new CodeLabel(code);
    // The style sheet in restyleCode() selects the label by this name, so the two must stay the
    // same.
    codeLabel->setObjectName(QStringLiteral("oruRecoveryCode"));
    codeLabel->setTextFormat(Qt::PlainText);
    codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    codeLabel->setAlignment(Qt::AlignCenter);
    setCodeOnBus(codeLabel, QStringLiteral("Recovery code"), code);
    QFont font = look.ui(15, {.weight = 700}).font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    codeLabel->setFont(font);
    // Set before restyleCode(), which does nothing while this pointer is null.
    m_codeLabel = codeLabel;
    restyleCode();
    column->addWidget(codeLabel);

    auto* copyBox = new QWidget;
    auto* copyRow = new QHBoxLayout(copyBox);
    copyRow->setContentsMargins(8, 4, 8, 4);
    copyRow->setSpacing(6);
    m_copyIcon = new OruIcon(OruIcons::copy(), 16, ColorRole::Accent);
    m_copyText = new OruText(QString(), look.ui(13, {.role = ColorRole::Accent, .weight = 600}));
    m_copyText->setWrap(false);
    // The Press around it carries the same words as its label, so a screen reader need not meet
    // them twice.
    m_copyText->setAccessibleHidden(true);
    copyRow->addWidget(m_copyIcon);
    copyRow->addWidget(m_copyText);
    m_copy = new Press(
        copyBox, [this] { detachFor(this, copy(), "setup"); }, QStringLiteral("Copy code"));
    m_copy->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    column->addWidget(m_copy, 0, Qt::AlignHCenter);

    auto* warning = new QHBoxLayout;
    warning->setSpacing(8);
    warning->addWidget(new OruIcon(OruIcons::warning(), 16, ColorRole::Warn), 0, Qt::AlignTop);
    warning->addWidget(
        new OruText(QStringLiteral("Write this down and keep it somewhere safe. It gets you back "
                                   "into your account if you forget your password. We never store "
                                   "it, so we can't show it to you again."),
                    look.ui(12, {.role = ColorRole::Sub, .height = 1.5})),
        1);
    column->addLayout(warning);
    // Has to come last: refresh() uses the icon, the text and the button without null checks, and
    // the header gives them no initial value.
    refresh();
}

void RecoveryCodeCard::refresh()
{
    m_copyIcon->setSvg(m_copied ? OruIcons::check() : OruIcons::copy());
    m_copyIcon->setRole(m_copied ? ColorRole::Ok : ColorRole::Accent);
    m_copyText->setText(m_copied ? QStringLiteral("Copied") : QStringLiteral("Copy code"));
    m_copyText->setStyle(
        // Link red for the words: the accent reads under 4.5:1 on light glass.
        Look(false).ui(13, {.role = m_copied ? ColorRole::OkText : ColorRole::Link, .weight = 600}));
    m_copy->setLabel(m_copied ? QStringLiteral("Copied") : QStringLiteral("Copy code"));
}

QCoro::Task<> RecoveryCodeCard::copy()
{
    auto copying = awaitFor(this, m_clipboard.copyEphemeral(m_code));
    const bool alive = co_await std::move(copying);
    // False means the card went away during the wait, so no member may be touched after it.
    if (!alive)
        co_return;
    m_copied = true;
    refresh();
}

void RecoveryCodeCard::restyleCode()
{
    const QString sheet =
        QStringLiteral("#oruRecoveryCode { border: 1px solid palette(mid); border-radius: 12px; "
                       "padding: 14px 10px; }");
    // Setting a style sheet makes Qt polish the label again, so it is skipped when the same sheet
    // is already in place.
    if (m_codeLabel && m_codeLabel->styleSheet() != sheet)
        m_codeLabel->setStyleSheet(sheet);
}

void RecoveryCodeCard::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyleCode();
}

void RecoveryCodeCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    restyleCode();
}

} // namespace oru
