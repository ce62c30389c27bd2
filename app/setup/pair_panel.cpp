/*
 * Turns a pairing session into one card that shows a connected phone, a spinner, or a QR code with
 * the code to type. set() picks the form, sums up what the card would show in a key, and hands
 * m_body the key with fillCard as the builder. fillCard reads m_form and leaves the code's view in
 * m_code, so set() must choose the form before m_body.show() and can announce the code only after
 * it.
 */
#include "pair_panel.h"

#include "app/pairing/code_ring.h"
#include "app/pairing/pairing_display.h"
#include "app/pairing/pairing_session.h"
#include "app/pairing/qr_code_view.h"
#include "app/shell/cards/tinted_card.h"
#include "app/shell/controls/loader.h"
#include "app/shell/focus/accessibility.h"
#include "app/shell/look/glass_form_theme.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace oru {

namespace {

// The QR code sits on white so any phone camera reads it in dark mode too.
class WhiteSquare final : public QWidget {
public:
    WhiteSquare(int side, QWidget* parent) : QWidget(parent)
    {
        setFixedSize(side, side);
        // A plain QWidget subclass doesn't paint a style sheet background without this attribute.
        // The sheet selects by object name, so the white and the rounding stay off the QR view
        // inside.
        setAttribute(Qt::WA_StyledBackground);
        setObjectName(QStringLiteral("qr-square"));
        setStyleSheet(QStringLiteral("#qr-square { background: white; border-radius: 10px; }"));
    }
};

} // namespace

PairPanel::PairPanel(bool large, QWidget* parent) : QWidget(parent), m_large(large), m_body(this) {}

void PairPanel::set(const PairingSession* session, const Clock& clock)
{
    const std::optional<OruPairing> pairing = session ? session->pairing() : std::nullopt;
    // Being paired wins even if a pairing is still there, and no session at all counts as waiting.
    // Form::code therefore guarantees that pairing holds a value, which the dereferences below and
    // in fillCard rely on.
    m_form = session && session->isPaired() ? Form::paired : pairing ? Form::code : Form::waiting;
    const CodeCountdown left = codeTimeLeft(session ? session->codeExpiry() : std::nullopt, clock.now());
    QString key = QString::number(int(m_form));
    // The countdown joins the key only when the pairing has a pairCode, the one case where the
    // card shows it. Otherwise the passing time would remake the card with nothing new to see.
    if (m_form == Form::code)
        key += pairing->id + shownPairingCode(*pairing) + pairingQrContent(*pairing).value_or(QString()) +
               (pairing->pairCode ? left.text + QString::number(left.fraction) : QString());
    m_body.show(key,
                [&](QVBoxLayout* column, QWidget* content) { fillCard(column, content, pairing, left); });
    // The card is made anew each minute for the time left: only a new code is told again, once it shows.
    const QString code = m_form == Form::code ? shownPairingCode(*pairing) : QString();
    if (m_form == Form::code && m_code && code != m_announcedCode)
        announceCode(m_code);
    // Stored in every form, so leaving the code form clears it. A code that comes back after a
    // wait is then announced again, while a card remade for the countdown alone stays quiet.
    m_announcedCode = code;
}

void PairPanel::fillCard(QVBoxLayout* column, QWidget* content, const std::optional<OruPairing>& pairing,
                         const CodeCountdown& left)
{
    const GlassFormTheme theme = glassFormTheme(content);
    const Look look(theme.dark);
    auto* card = new TintedCard(m_form == Form::paired ? CardTint::secondary : CardTint::plain, 14, content);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    switch (m_form) {
    case Form::paired:
        row->addWidget(new OruIcon(OruIcons::check(), 20, ColorRole::Ok, card), 0, Qt::AlignVCenter);
        row->addWidget(new OruText(QStringLiteral("Your phone is connected. Continue setup there."),
                                   look.ui(13.5, {.role = ColorRole::Text, .weight = 600}), card),
                       1);
        break;
    case Form::waiting: {
        auto* spinner = new OruSpinner(std::nullopt, card);
        spinner->setFixedSize(22, 22);
        row->addStretch();
        row->addWidget(spinner);
        row->addStretch();
        break;
    }
    case Form::code: {
        const int side = m_large ? 168 : 96;
        auto* square = new WhiteSquare(side, card);
        auto* squareLayout = new QVBoxLayout(square);
        squareLayout->setContentsMargins(0, 0, 0, 0);
        auto* qr = new QrCodeView(square);
        qr->setAccessibleName(QStringLiteral("Pairing QR code"));
        qr->setContent(pairingQrContent(*pairing));
        squareLayout->addWidget(qr);
        row->addWidget(square, 0, Qt::AlignTop);

        // This inner column hides the parameter of the same name until the case ends; the card at
        // the bottom goes into the outer one.
        auto* column = new QVBoxLayout;
        column->setSpacing(8);
        TextStyle label = look.ui(11, {.role = ColorRole::Sub, .weight = 600});
        label.letterSpacing = 0.6;
        column->addWidget(new OruText(QStringLiteral("SCAN WITH YOUR PHONE"), label, card));
        column->addWidget(new OruText(
            pairing->pairCode
                ? QStringLiteral("Or open Oru on your phone, tap Join my family, then Type the code instead, "
                                 "and type this one. It works at home and away.")
                : QStringLiteral("Or open Oru on your phone (same Wi-Fi) and enter this pairing code:"),
            look.ui(12.5, {.role = ColorRole::Sub, .height = 1.35}), card));
        TextStyle codeStyle = look.ui(m_large ? 22 : 16, {.role = ColorRole::Text, .weight = 700});
        codeStyle.letterSpacing = 2;
        auto* code = new OruText(shownPairingCode(*pairing), codeStyle, card);
        setCodeOnBus(code, QStringLiteral("Pairing code"), code->text());
        // The card is replaced whenever the key changes, so this is set anew each time. As a
        // QPointer it turns null once the old card is deleted, which set() tests before
        // announcing.
        m_code = code;
        column->addWidget(code);
        if (pairing->pairCode) {
            auto* timeRow = new QHBoxLayout;
            timeRow->setSpacing(6);
            auto* ring = new CodeRing(left.fraction, theme.scheme.outline, theme.scheme.primary, card);
            ring->setFixedSize(16, 16);
            timeRow->addWidget(ring);
            timeRow->addWidget(new OruText(left.text, look.ui(12, {.role = ColorRole::Sub}), card), 1);
            column->addLayout(timeRow);
        }
        column->addStretch();
        row->addLayout(column, 1);
        break;
    }
    }
    column->addWidget(card);
}

} // namespace oru
