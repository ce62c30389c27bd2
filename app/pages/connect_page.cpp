/*
 * Pairs a phone: shows the code as a QR code and as text, waits, and turns into a confirmation
 * when the phone has joined. The constructor builds the parts, and redraw() decides what shows,
 * from the PairingSession, the stopping flag, the last error and the present colours. It runs on
 * the session's changed signal, on a timer, on showing and on a palette change, and needs the
 * session and the widgets to exist before its first call. The buttons leave through back(), and
 * the destructor disposes of the session and refreshes the bridge.
 */
#include "connect_page.h"

#include "app/core/bridge/refresh.h"
#include "app/core/bridge/routes.h"
#include "app/core/bridge/shell_bridge.h"
#include "app/core/desktop_state.h"
#include "app/pairing/code_ring.h"
#include "app/pairing/pairing_client.h"
#include "app/pairing/pairing_display.h"
#include "app/pairing/pairing_session.h"
#include "app/pairing/qr_code_view.h"
#include "app/shell/cards/status_dot.h"
#include "app/shell/cards/tile.h"
#include "app/shell/controls/loader.h"
#include "app/shell/controls/soft_button.h"
#include "app/shell/focus/accessibility.h"
#include "app/shell/focus/focus_ring.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"
#include "app/shell/rows/sub_page_header.h"
#include "engine/clock.h"
#include "engine/lifetime.h"
#include "engine/timings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace oru {

namespace {

const QString kStopFailed = QStringLiteral("Couldn't stop it just now. Try again.");

// The white card behind the QR code, so it scans on a dark window too.
class QrSquare : public QWidget {
public:
    QrSquare()
    {
        auto* layout = new QVBoxLayout(this);
        // The margin keeps white around the code, which scanners need to find its edge: 180 of
        // code and 10 on each side make a card of 200.
        layout->setContentsMargins(10, 10, 10, 10);
        layout->setSpacing(0);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()), 14, 14);
    }
};

OruText* caption(const QString& text)
{
    auto* label = new OruText(text, Look(false).ui(11, {.role = ColorRole::Sub, .weight = 600}));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

// The code as text a person can select and copy by hand; plain text only. Named, with the code itself as
// its description (setCodeOnBus).
QLabel* codeLabel(const QString& accessibleName)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Selectable text takes only a click's focus: the keys reach it by Tab too, ringed, so it is read and
    // copied without the pointer.
    label->setFocusPolicy(Qt::StrongFocus);
    FocusRing::attach(label, 6);
    label->setAlignment(Qt::AlignCenter);
    label->setAccessibleName(accessibleName);
    QFont font = Look(false).ui(26, {.weight = 700}).font();
    // The gaps belong to the font, not the text, so a copied code holds no added spaces.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    label->setFont(font);
    return label;
}

QWidget* centredRow(std::initializer_list<std::pair<QWidget*, int>> parts)
{
    // Each pair is a widget and the gap after it, so {{smallSpinner, 8}, {waitingText, 0}} puts 8
    // between the two. The stretches at both ends keep the group in the middle, and the row
    // becomes the widgets' parent.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch();
    for (const auto& [widget, gapAfter] : parts) {
        layout->addWidget(widget, 0, Qt::AlignVCenter);
        if (gapAfter > 0)
            layout->addSpacing(gapAfter);
    }
    layout->addStretch();
    return row;
}

} // namespace

ConnectPage::ConnectPage(ShellBridge& bridge, std::shared_ptr<PairingClient> client, QWidget* parent)
    : QWidget(parent), m_bridge(bridge), m_bridgeGuard(&bridge)
{
    DesktopState& state = m_bridge.state();
    if (!client)
        client = std::make_shared<OruPairingClient>(state.client());
    m_session = new PairingSession(std::move(client), state.clock(), state.timings(), this);

    const Look look(false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Needs the column as this widget's layout, and comes before the tile, since the first header
    // is appended after whatever the column holds.
    setHeader();

    auto* tile = new Tile(nullptr, {.strong = true, .radius = 20, .padding = {18, 18, 18, 18}});
    QVBoxLayout* inTile = tile->contentLayout();
    inTile->setSpacing(0);

    const QString joined = QStringLiteral("Phone connected. Sign in there to finish.");
    auto* connected = new OruText(joined, look.ui(13.5, {.weight = 600}));
    connected->setWrap(false);
    m_paired = centredRow({{new StatusDot(9, 4, QStringLiteral("good")), 8}, {connected, 0}});
    // The phone joining is news the person waits for: said when it shows, not only drawn.
    connected->setAccessibleHidden(true);
    // The row carries the sentence for screen readers, so the text inside it is hidden from them,
    // or it could be read twice.
    setAlertOnBus(m_paired, joined);
    inTile->addWidget(m_paired);

    inTile->addWidget(buildWaiting(look));
    column->addWidget(tile);

    column->addSpacing(12);
    column->addWidget(buildFootButtons());
    column->addStretch(1); // all the room left, none of it inside the cards

    connect(m_session, &PairingSession::changed, this, &ConnectPage::redraw);
    // The countdown moves with the clock and not with the session, so the changed signal alone
    // would leave it standing.
    m_repaint = new Timer(state.clock(), this);
    connect(m_repaint, &Timer::timeout, this, &ConnectPage::redraw);
    m_repaint->start(state.timings().setupRebuild);

    // Settles what is visible while there is no code yet. The session starts last, when the signal
    // is connected and the widgets redraw() touches exist.
    redraw();
    detachFor(this, m_session->start(), "pages");
}

// The code to scan, to type or to read, the wait for the phone and the last error.
QWidget* ConnectPage::buildWaiting(const Look& look)
{
    // One parent for everything that belongs to waiting, so redraw() hides it in one call once the
    // phone is paired.
    m_waiting = new QWidget;
    auto* waiting = new QVBoxLayout(m_waiting);
    waiting->setContentsMargins(0, 0, 0, 0);
    waiting->setSpacing(0);
    waiting->addWidget(buildQr(), 0, Qt::AlignHCenter);
    waiting->addWidget(buildTypedBlock(look));
    waiting->addWidget(buildPlainBlock());

    waiting->addSpacing(8);
    auto* smallSpinner = new OruSpinner(ColorRole::Sub);
    smallSpinner->setFixedSize(12, 12);
    auto* waitingText =
        new OruText(QStringLiteral("Waiting for the phone…"), look.ui(12.5, {.role = ColorRole::Sub}));
    waitingText->setWrap(false);
    waiting->addWidget(centredRow({{smallSpinner, 8}, {waitingText, 0}}));

    // A widget rather than layout spacing, because it has to disappear together with the error
    // text.
    m_errorGap = new QWidget;
    m_errorGap->setFixedHeight(8);
    waiting->addWidget(m_errorGap);
    m_errorText = new OruText(QString(), look.ui(12, {.role = ColorRole::Danger}));
    m_errorText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    waiting->addWidget(m_errorText);
    return m_waiting;
}

// The QR code, or a spinner in its place while the code is on its way.
QWidget* ConnectPage::buildQr()
{
    auto* square = new QrSquare;
    m_qr = new QrCodeView;
    m_qr->setFixedSize(180, 180);
    m_qr->setAccessibleName(QStringLiteral("The code as a QR code"));
    square->layout()->addWidget(m_qr);
    // Same size as the code, in the same layout. redraw() shows exactly one of the two and a
    // hidden widget takes no room, so the card does not jump when the code arrives.
    m_qrSpinner = new QWidget;
    m_qrSpinner->setFixedSize(180, 180);
    auto* spinnerBox = new QVBoxLayout(m_qrSpinner);
    spinnerBox->setContentsMargins(0, 0, 0, 0);
    auto* qrSpinner = new OruSpinner;
    qrSpinner->setFixedSize(24, 24);
    spinnerBox->addWidget(qrSpinner, 0, Qt::AlignCenter);
    square->layout()->addWidget(m_qrSpinner);
    return square;
}

QWidget* ConnectPage::buildTypedBlock(const Look& look)
{
    m_typedBlock = new QWidget;
    auto* typed = new QVBoxLayout(m_typedBlock);
    typed->setContentsMargins(0, 14, 0, 0);
    typed->setSpacing(0);
    typed->addWidget(caption(QStringLiteral("OR TYPE THIS CODE")));
    typed->addSpacing(4);
    m_typedCode = codeLabel(QStringLiteral("Code to type"));
    typed->addWidget(m_typedCode);
    typed->addSpacing(10);
    m_ring = new CodeRing(1, look.c(0x1A1E1A15, 0x1AFFFFFF), look.accent());
    m_countdown = new OruText(QString(), look.ui(12.5, {.role = ColorRole::Sub}));
    m_countdown->setWrap(false);
    typed->addWidget(centredRow({{m_ring, 7}, {m_countdown, 0}}));
    return m_typedBlock;
}

QWidget* ConnectPage::buildPlainBlock()
{
    // Stands in for the typed block when a pairing has no pairCode; redraw() never shows both.
    m_plainBlock = new QWidget;
    auto* plain = new QVBoxLayout(m_plainBlock);
    plain->setContentsMargins(0, 14, 0, 0);
    plain->setSpacing(0);
    plain->addWidget(caption(QStringLiteral("PAIRING CODE")));
    plain->addSpacing(4);
    m_plainCode = codeLabel(QStringLiteral("Pairing code"));
    plain->addWidget(m_plainCode);
    return m_plainBlock;
}

QWidget* ConnectPage::buildFootButtons()
{
    m_done = new SoftButton({.label = QStringLiteral("Done"), .onTap = [this] { back(); }, .height = 32});
    // Stop asks the session to stop and leaves only if that works; Close, like Done, just goes
    // back.
    m_stop = new SoftButton({.label = QStringLiteral("Stop"),
                             .onTap = [this] { detachFor(this, stop(), "pages"); },
                             .height = 32});
    m_close = new SoftButton({.label = QStringLiteral("Close"), .onTap = [this] { back(); }, .height = 32});
    return centredRow({{m_done, 0}, {m_stop, 10}, {m_close, 0}});
}

ConnectPage::~ConnectPage()
{
    // Child objects are deleted after this body, by the base class, when the page is no longer a
    // whole ConnectPage. So the timer and the session are shut down here.
    m_repaint->stop();
    m_session->dispose();
    // m_bridge is a reference and cannot show whether the bridge is still there, so the guard is
    // asked. The refresh runs through detach(), not detachFor(), as the page it would be tied to
    // is going away.
    if (m_bridgeGuard)
        detach(m_bridgeGuard->refresh().refreshExtras(), "pages");
}

void ConnectPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    redraw();
}

void ConnectPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // redraw() sets palettes on child labels only, which sends this page no PaletteChange, so the
    // two do not call each other in a loop.
    if (event->type() == QEvent::PaletteChange)
        redraw();
}

QString ConnectPage::origin() const
{
    return m_bridge.routes().routeOrigins().value(QStringLiteral("Connect"), QStringLiteral("Status"));
}

void ConnectPage::back()
{
    m_bridge.routes().setRoute(origin());
}

void ConnectPage::setHeader()
{
    const QString from = origin();
    // redraw() comes here on every timer run; replacing an unchanged header would take the
    // keyboard focus from its back button.
    if (m_header && from == m_headerOrigin)
        return;
    auto* header =
        new SubPageHeader({.backTo = from,
                           .onBack = [this] { back(); },
                           .title = QStringLiteral("Connect a phone"),
                           .subtitle = QStringLiteral(
                               "On the phone, open Oru and scan this. Or tap Join my family, then Type the "
                               "code instead. Works at home and away.")});
    auto* column = static_cast<QVBoxLayout*>(layout());
    if (m_header) {
        // The returned layout item is ours to delete. The old header itself goes later, as its own
        // back handler may still be running.
        delete column->replaceWidget(m_header, header);
        m_header->hide();
        m_header->deleteLater();
    } else {
        column->addWidget(header);
    }
    m_header = header;
    m_headerOrigin = from;
}

QCoro::Task<> ConnectPage::stop()
{
    m_stopping = true;
    m_error.reset();
    redraw();
    bool all = false;
    try {
        auto stopping = awaitFor(this, m_session->stop());
        const auto answer = co_await std::move(stopping);
        // An empty answer, unlike false, ends the coroutine here without touching a member.
        if (!answer)
            co_return;
        all = *answer;
    } catch (const std::exception&) {
        all = false;
    }
    if (all) {
        // back() may lead to this page being removed, so nothing follows it; m_stopping stays set
        // and the button busy.
        back();
        co_return;
    }
    // A refusal and an exception both arrive here. The button is no longer busy, and the error
    // stays until the next press of Stop.
    m_stopping = false;
    m_error = kStopFailed;
    redraw();
}

void ConnectPage::redraw()
{
    setHeader();
    const Look look = Look::of(this);
    const bool paired = m_session->isPaired();
    const auto& pairing = m_session->pairing();

    // The phone joined under the keys: they go to "Done", which takes the place of Stop and Close.
    const QWidget* focused = window()->focusWidget();
    // Asked before anything is hidden, because Qt moves the focus off a widget that hides.
    // isAncestorOf() is false for the widget itself, hence the two comparisons.
    const bool keysOnButtons = focused && (m_stop->isAncestorOf(focused) || m_close->isAncestorOf(focused) ||
                                           focused == m_stop || focused == m_close);
    m_paired->setVisible(paired);
    m_waiting->setVisible(!paired);
    m_done->setVisible(paired);
    // At this point Done is visible and Stop and Close are not yet hidden by this pass: a hidden
    // widget cannot take the focus, and hiding the focused button first would send the keys
    // elsewhere.
    if (paired && keysOnButtons)
        m_done->setFocus(Qt::OtherFocusReason);
    m_stop->setVisible(!paired);
    m_close->setVisible(!paired);
    m_stop->setBusy(m_stopping);

    const std::optional<QString> qr = pairing ? pairingQrContent(*pairing) : std::nullopt;
    m_qr->setContent(qr);
    m_qr->setVisible(qr.has_value());
    m_qrSpinner->setVisible(!qr);

    for (QLabel* code : {m_typedCode, m_plainCode}) {
        // These are plain labels with an ink of their own in the palette, so it is set anew on
        // each redraw to follow the appearance.
        QPalette ink = code->palette();
        ink.setColor(QPalette::WindowText, look.text());
        code->setPalette(ink);
    }
    const bool typed = pairing && pairing->pairCode;
    m_typedBlock->setVisible(typed);
    m_plainBlock->setVisible(pairing && !typed);
    // With no pairing neither branch runs; old text stays in the labels, but both blocks are
    // hidden.
    if (typed) {
        m_typedCode->setText(*pairing->pairCode);
        setCodeOnBus(m_typedCode, m_typedCode->accessibleName(), m_typedCode->text());
        const CodeCountdown left = codeTimeLeft(m_session->codeExpiry(), m_bridge.state().clock().now());
        m_ring->setFraction(left.fraction);
        m_ring->setColors(look.c(0x1A1E1A15, 0x1AFFFFFF), look.accent());
        m_countdown->setText(left.text);
    } else if (pairing) {
        m_plainCode->setText(shownPairingCode(*pairing));
        setCodeOnBus(m_plainCode, m_plainCode->accessibleName(), m_plainCode->text());
    }

    m_errorGap->setVisible(m_error.has_value());
    m_errorText->setVisible(m_error.has_value());
    m_errorText->setText(m_error.value_or(QString()));
}

QWidget* makeConnectPage(ShellBridge& bridge, const QString&)
{
    // Made without a parent, so the caller has to place the page or delete it.
    return new ConnectPage(bridge);
}

} // namespace oru
