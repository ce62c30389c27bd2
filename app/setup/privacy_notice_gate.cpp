/*
 * Shows a consent notice in place of a wrapped widget when the server says one is needed. The
 * gate's first show event starts a check that reads the deferral flag, the privacy status and the
 * legal texts in that order, and a miss at one step leaves the wrapped widget in view. The panel
 * keeps the state of the notice, and its refresh() writes that state to the widgets. Agreeing and
 * putting off both end in the panel's callback, which leads to the gate's done() and brings the
 * wrapped widget back. The gate owns the backend that both use, so the panel only borrows it.
 */
#include "privacy_notice_gate.h"

#include "app/setup/privacy_choices_form.h"
#include "app/setup/setup_backend.h"
#include "app/shell/cards/tinted_card.h"
#include "app/shell/focus/focus_landing.h"
#include "app/shell/focus/focus_order.h"
#include "app/shell/look/glass_form_theme.h"
#include "app/shell/look/oru_text.h"
#include "app/shell/rows/step_error_line.h"
#include "engine/detach.h"
#include "engine/lifetime.h"

#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace oru {

namespace {

// Whether the keys in `gate`'s window are inside it, or nowhere at all.
bool keysWithin(const QWidget* gate)
{
    // A control elsewhere in the window, such as one in its header, gives false, and then check()
    // and done() leave the focus where it is.
    const QWidget* keys = keysInWindowOf(gate);
    return !keys || keys == gate->window() || gate->isAncestorOf(keys);
}

} // namespace

// --- the panel ---------------------------------------------------------------------------------------------

QString PrivacyNoticePanel::headline(const OruPrivacyStatus& status)
{
    // An accepted version means an earlier agreement, so the text speaks of a change instead of
    // introducing the documents.
    return status.acceptedVersion ? QStringLiteral("Our terms and privacy policy have changed")
                                  : QStringLiteral("Oru now has a Privacy Policy and Terms of Service");
}

// m_counting reads the member m_status, since the parameter has been moved from by then; this
// relies on m_status being declared first. Usage counting starts from the server's value, while
// the agreement starts unticked whatever the status holds.
PrivacyNoticePanel::PrivacyNoticePanel(OruPrivacyStatus status, LegalDocs docs, SetupBackend& backend,
                                       std::function<void()> onDone, QWidget* parent)
    : QWidget(parent), m_status(std::move(status)), m_docs(std::move(docs)), m_backend(backend),
      m_onDone(std::move(onDone)), m_counting(m_status.usageCounting)
{
    const GlassFormTheme theme = glassFormTheme(parent ? parent : this);
    const Look look(theme.dark);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    // The keys belong to the notice's controls, which scroll into view as they take them: the area itself
    // is no stop of its own, unnamed, the size of the window.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);

    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(20, 28, 20, 28);
    auto* card = new TintedCard(CardTint::plain, 18, page);
    card->setMaximumWidth(560);
    centre->addStretch();
    // The card's stretch of 100 beats the zero stretch on both sides, so it takes the width up to
    // its maximum. With a page 1000 wide, 960 remain inside the margins, the card gets 560 and
    // about 200 go to each side.
    centre->addWidget(card, 100, Qt::AlignVCenter);
    centre->addStretch();
    scroll->setWidget(page);
    // Needed a second time: QScrollArea::setWidget() switches autoFillBackground on for the widget
    // it takes.
    page->setAutoFillBackground(false);

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 22);
    column->setSpacing(12);
    auto* title =
        new OruText(headline(m_status), theme.text.headlineSmall.withRole(ColorRole::Text, look), card);
    column->addWidget(title);
    column->addWidget(
        new OruText(QStringLiteral("Please read and agree. Until you do, this household is not "
                                   "counted in our totals. Oru keeps working for everyone either way."),
                    theme.text.bodyMedium.withRole(ColorRole::Sub, look).withHeight(1.5), card));
    m_form = new PrivacyChoicesForm(
        m_docs, m_counting, m_agreed,
        [this](bool counting) {
            m_counting = counting;
            refresh();
        },
        [this](bool agreed) {
            m_agreed = agreed;
            refresh();
        },
        m_backend.opener(), card);
    column->addWidget(m_form);
    m_errorLine = new StepErrorLine(std::nullopt, card);
    m_errorLine->setObjectName(QStringLiteral("privacy-notice-error"));
    column->addWidget(m_errorLine);

    m_agree = new QPushButton(QStringLiteral("I agree"), card);
    m_agree->setObjectName(QStringLiteral("privacy-notice-agree"));
    m_agree->setAccessibleName(m_agree->text());
    m_agree->setProperty("oruKind", QStringLiteral("filled"));
    connect(m_agree, &QPushButton::clicked, this, [this] { detachFor(this, agree(), "setup"); });
    m_notNow = new QPushButton(QStringLiteral("Not now"), card);
    m_notNow->setObjectName(QStringLiteral("privacy-notice-not-now"));
    m_notNow->setAccessibleName(m_notNow->text());
    m_notNow->setProperty("oruKind", QStringLiteral("text"));
    connect(m_notNow, &QPushButton::clicked, this, &PrivacyNoticePanel::notNow);
    column->addSpacing(6);
    column->addWidget(m_agree);
    column->addWidget(m_notNow, 0, Qt::AlignHCenter);
    refresh();
}

// Call this after changing m_counting, m_agreed, m_busy or m_error while the panel stays up; the
// widgets don't follow these fields by themselves.
void PrivacyNoticePanel::refresh()
{
    m_form->setValues(m_counting, m_agreed);
    m_errorLine->setText(m_error);
    m_agree->setEnabled(m_agreed && !m_busy);
    m_notNow->setEnabled(!m_busy);
}

QCoro::Task<> PrivacyNoticePanel::agree()
{
    // The button is disabled in both cases, but the test here also keeps a second call from
    // sending the acceptance twice.
    if (m_busy || !m_agreed)
        co_return;
    // Set before the first wait, so both buttons are already off while the request is under way.
    m_busy = true;
    m_error.reset();
    refresh();
    // Two layers: an empty outer one means the wait ended without an answer, an empty inner one
    // means the server accepted, and an inner text is the error to show.
    std::optional<std::optional<QString>> answer;
    try {
        // The version sent is that of the privacy text handed to this panel, not a number from the
        // status.
        auto accepting = awaitFor(this, m_backend.acceptPrivacy(m_docs.privacy.versionNumber(), m_counting));
        answer = co_await std::move(accepting);
        if (!answer)
            co_return;
    } catch (...) {
        (void)caughtFailure();
        answer = std::optional<QString>(QStringLiteral("That didn't work. Please try again."));
    }
    m_busy = false;
    if (!*answer) {
        // The callback may schedule this panel's deletion, so the coroutine ends right after it
        // without another refresh.
        if (m_onDone)
            m_onDone();
        co_return;
    }
    m_error = *answer;
    refresh();
}

void PrivacyNoticePanel::notNow()
{
    if (m_busy)
        return;
    // Nothing goes to the server. The flag is set before the callback, so a gate that checks later
    // finds it and stays quiet.
    m_backend.deferPrivacyNotice();
    if (m_onDone)
        m_onDone();
}

// --- the gate ----------------------------------------------------------------------------------------------

PrivacyNoticeGate::PrivacyNoticeGate(DesktopState& state, QWidget* child, QWidget* parent)
    : PrivacyNoticeGate(desktopSetupBackend(state), child, parent)
{}

// The first widget added to the stacked layout becomes the current one, so the child is what shows
// until check() puts a panel over it. A null child leaves the stack empty.
PrivacyNoticeGate::PrivacyNoticeGate(std::unique_ptr<SetupBackend> backend, QWidget* child, QWidget* parent)
    : QWidget(parent), m_backend(std::move(backend)), m_child(child)
{
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    if (m_child)
        m_stack->addWidget(m_child);
}

// Defined here because the header only declares SetupBackend, and unique_ptr needs the full type
// to delete it. Members go before QWidget deletes its children, so the panel's destruction must
// not use the backend.
PrivacyNoticeGate::~PrivacyNoticeGate() = default;

void PrivacyNoticeGate::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_checked)
        return;
    // Show events repeat, for instance after hiding. Setting this before the check starts rules
    // out two checks at once, and a failed read isn't retried by this gate.
    m_checked = true;
    detachFor(this, check(), "setup");
}

QCoro::Task<> PrivacyNoticeGate::check()
{
    if (m_backend->privacyNoticeDeferred())
        co_return;
    auto reading = awaitFor(this, m_backend->privacyStatus());
    std::optional<std::optional<OruPrivacyStatus>> status = co_await std::move(reading);
    // The order matters, as each test makes the next dereference valid: no answer to the wait, no
    // readable status, nothing to accept.
    if (!status || !*status || !(*status)->needsAcceptance)
        co_return;
    std::optional<LegalDocs> docs;
    try {
        auto loading = awaitFor(this, m_backend->legalDocs());
        docs = co_await std::move(loading);
    } catch (...) {
        (void)caughtFailure();
        co_return; // without the texts there is nothing to agree to; the dashboard stays
    }
    if (!docs)
        co_return;
    auto* panel = new PrivacyNoticePanel(
        **status, std::move(*docs), *m_backend, [this] { done(); }, this);
    m_panel = panel;
    // Only the notice takes the form theme: its style sheet would repaint the dashboard under the gate.
    installGlassFormTheme(panel);
    // It stands where the dashboard stood: the keys there (or nowhere yet, as after an unlock) go to its
    // first control they may land on, never on to what the window has next.
    const bool keysHere = keysWithin(this);
    // The focus was read before this swap because hiding the current page makes Qt move it.
    m_stack->addWidget(panel);
    m_stack->setCurrentWidget(panel);
    if (keysHere)
        focusFirstIn(panel);
}

void PrivacyNoticeGate::done()
{
    if (!m_panel)
        return;
    // The local pointer keeps the panel reachable while m_panel is cleared first, so a second call
    // ends at the test above.
    PrivacyNoticePanel* panel = m_panel;
    m_panel = nullptr;
    const bool keysHere = keysWithin(this);
    m_stack->removeWidget(panel);
    if (m_child)
        m_stack->setCurrentWidget(m_child);
    // removeWidget() neither hides nor deletes the panel; it would stay visible as a child of the
    // gate until the deferred deletion.
    panel->hide();
    panel->deleteLater(); // its own button is still on the stack
    // Agreed or put off by a key: the dashboard takes the keys where it starts, not the window's header.
    if (keysHere && m_child)
        focusFirstIn(m_child);
}

} // namespace oru
