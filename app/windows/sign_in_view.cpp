/*
 * Lets a person pick an account, type its password and sign in, or recover a forgotten password.
 * The selection, busy flag and error are members, and refresh() brings the widgets in line with
 * them and with DesktopState, whose changed signal also triggers it. submit() signs in directly;
 * when it learns that the password was changed, it shows a dialog and passes the resulting session
 * to adopt(). forgot() runs the recovery dialog and adopts its session itself.
 */
#include "sign_in_view.h"

#include "app/core/desktop_state.h"
#include "app/setup/account/password_changed_dialog.h"
#include "app/setup/account/recovery_dialog.h"
#include "app/shell/cards/account_chip.h"
#include "app/shell/layout/flow_layout.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"
#include "app/windows/main_blocks.h"
#include "app/windows/main_texts.h"
#include "app/windows/panel_view.h"
#include "engine/detach.h"
#include "engine/lifetime.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace oru {

namespace {
// Rows of account chips shown at once; more scroll.
constexpr int kChipRowsShown = 2;
constexpr int kSignInChipHeight = 38;
} // namespace

SignInView::SignInView(DesktopState& state, const Clock& clock, QWidget* parent)
    : QWidget(parent), m_state(state), m_clock(clock), m_selected(firstSignInChoice(state.loginUsers()))
{
    setAccessibleName(QStringLiteral("Sign in"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kViewMargins);
    column->setSpacing(0);

    m_hero = new Hero(QStringLiteral("Oru Server"));
    column->addWidget(m_hero);
    column->addSpacing(22);

    m_empty = new OruText(QString(), Look(false).ui(13, {.role = ColorRole::Sub}));
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(m_empty);

    m_form = new QWidget;
    auto* form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    m_chips = new QWidget;
    // The gap of 8 is used again in rebuildChips() and fitChips() to work out sizes, so the three
    // must change together.
    m_chipFlow = new FlowLayout(m_chips, 8);
    m_chipFlow->setContentsMargins(0, 0, 0, 0);
    // The vertical policy is fixed because fitChips() sets the height itself, here and on the
    // scroll area.
    m_chips->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Many accounts scroll inside a few rows of chips, so they never run over the password and buttons.
    m_chipScroll = new QScrollArea;
    m_chipScroll->setFrameShape(QFrame::NoFrame);
    m_chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipScroll->setWidgetResizable(true);
    m_chipScroll->setAutoFillBackground(false);
    m_chipScroll->viewport()->setAutoFillBackground(false);
    m_chipScroll->setWidget(m_chips);
    m_chipScroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The lower row fades out while more accounts wait below it.
    PageScroll::fadeWhileMoreBelow(m_chipScroll, 0.7);
    auto* chipRow = new QHBoxLayout;
    chipRow->addStretch();
    chipRow->addWidget(m_chipScroll, 1);
    chipRow->addStretch();
    form->addLayout(chipRow);
    form->addSpacing(18);
    // Both callbacks lead to refresh(), which uses the error line, button and link created below,
    // so the field must stay untouched until the constructor is done.
    m_field = new PasswordField([this] { detachFor(this, submit(), "shell"); },
                                [this](const QString&) { refresh(); });
    form->addWidget(m_field);
    form->addSpacing(10);
    m_errorLine = new WindowErrorLine(true);
    form->addWidget(m_errorLine);
    form->addSpacing(10);
    m_signIn = new WideButton(QStringLiteral("Sign in"));
    form->addWidget(m_signIn);
    form->addSpacing(14);
    m_forgot = new TextLink(QStringLiteral("Forgot password?"));
    form->addWidget(m_forgot, 0, Qt::AlignHCenter);
    column->addWidget(m_form);

    column->addStretch(1);
    column->addWidget(new StillRunning);

    // Connected only after all widgets exist, since refresh() uses nearly all of them. The direct
    // call then fills in the first state.
    connect(&m_state, &DesktopState::changed, this, &SignInView::refresh);
    refresh();
}

void SignInView::refresh()
{
    // A note from the state replaces the current error; without one the error stays as it is.
    if (std::optional<QString> note = m_state.takeSignInNote())
        m_error = std::move(note);
    m_hero->setSubtitle(
        m_state.householdKeyWords().value_or(QStringLiteral("Sign in to manage this server.")));
    const QList<LoginUser>& users = m_state.loginUsers();
    // Either the form or this line is visible, never both. The line prefers the state's problem to
    // the general text.
    m_empty->setVisible(users.isEmpty());
    m_empty->setText(
        m_state.problem().value_or(QStringLiteral("No accounts on this server can sign in yet.")));
    m_form->setVisible(!users.isEmpty());
    rebuildChips();
    const bool typed = !m_field->text().isEmpty();
    m_signIn->setBusy(m_busy);
    // The action stays set while busy, as submit() itself turns back on m_busy. The link below
    // loses its action instead, because forgot() has no such check.
    m_signIn->setAction(typed ? std::function<void()>([this] { detachFor(this, submit(), "shell"); })
                              : std::function<void()>());
    m_forgot->setOnTap(m_busy ? std::function<void()>() : [this] { detachFor(this, forgot(), "shell"); });
    m_errorLine->setError(m_error);
}

// Builds new chips only when the account ids or their order differ from those shown. Otherwise it
// just moves the selection, so keyboard focus and scroll position survive the many refreshes that
// typing causes.
void SignInView::rebuildChips()
{
    QList<QString> ids;
    for (const LoginUser& user : m_state.loginUsers())
        ids << user.id;
    const QString selectedId = m_selected ? m_selected->id : QString();
    if (ids == m_shownIds) {
        for (AccountChip* chip : m_chips->findChildren<AccountChip*>())
            chip->setSelected(chip->user().id == selectedId);
        return;
    }
    m_shownIds = ids;
    while (QLayoutItem* item = m_chipFlow->takeAt(0)) {
        // takeAt() hands over the layout item, which is deleted at once. The chip goes later
        // through the event loop, since it may still be handling an event.
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    int total = 0;
    for (const LoginUser& user : m_state.loginUsers()) {
        // The callback captures its own copy of the user, so it does not depend on the state's
        // list staying the same.
        auto* chip = new AccountChip(user, user.id == selectedId, [this, user] { select(user); });
        // Adds a gap before each chip but the first: widths of 100, 80 and 120 give 100, 188 and
        // 316.
        total += chip->sizeHint().width() + (total ? 8 : 0);
        m_chipFlow->addWidget(chip);
        // Lets eventFilter() see when this chip gets the focus.
        chip->installEventFilter(this);
    }
    // As wide as the chips in one row, or the column: the stretches round it centre the wrap.
    m_chips->setMaximumWidth(std::max(total, 1));
    m_chipScroll->setMaximumWidth(std::max(total, 1));
    fitChips();
}

// Sets the heights from the width at hand: the chip area gets the full height of all its rows, the
// scroll area around it only what may be shown.
void SignInView::fitChips()
{
    // The lower bound of 1 keeps the width positive while the view is still narrower than its
    // margins.
    const int available = std::max(1, width() - kViewMargins.left() - kViewMargins.right());
    const int w = std::min(m_chips->maximumWidth(), available);
    const int all = std::max(0, m_chipFlow->heightForWidth(w));
    m_chips->setFixedHeight(all);
    // The limit is 2 × 38 + 1 × 8 = 84. A single row of 38 keeps its 38, while three rows need
    // 130, so 84 are shown and the rest scrolls.
    m_chipScroll->setFixedHeight(
        std::min(all, kChipRowsShown * kSignInChipHeight + (kChipRowsShown - 1) * 8));
}

bool SignInView::eventFilter(QObject* watched, QEvent* event)
{
    // A chip reached by keyboard is scrolled into the rows shown.
    if (event->type() == QEvent::FocusIn) {
        if (auto* chip = qobject_cast<QWidget*>(watched); chip && m_chips->isAncestorOf(chip))
            m_chipScroll->ensureWidgetVisible(chip, 0, 0);
    }
    // The event is only observed and still reaches the chip.
    return QWidget::eventFilter(watched, event);
}

void SignInView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new width can wrap the chips into a different number of rows, so the heights are worked
    // out again.
    fitChips();
}

// Choosing an account drops the error of the last attempt but keeps the password typed so far.
void SignInView::select(const LoginUser& user)
{
    m_selected = user;
    m_error.reset();
    refresh();
}

void SignInView::setBusy(bool busy)
{
    m_busy = busy;
    refresh();
}

void SignInView::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    refresh();
}

// Signs in with the selected account. Both the field and the button call this, so it checks for
// itself that there is an account and a password and that no attempt is running.
QCoro::Task<> SignInView::submit()
{
    if (!m_selected || m_field->text().isEmpty() || m_busy)
        co_return;
    // Copies are taken because the selection and the field can change while the coroutine waits.
    const QString userId = m_selected->id;
    const QString password = m_field->text();
    m_busy = true;
    m_error.reset();
    refresh();

    std::optional<QString> answer;
    std::optional<OruPasswordChangedError> changed;
    bool failed = false;
    try {
        auto signingIn = awaitFor(this, m_state.login(userId, password));
        auto result = co_await std::move(signingIn);
        // No result ends the coroutine without touching a member again.
        if (!result)
            co_return;
        answer = *result;
    } catch (const OruPasswordChangedError& e) {
        // The error is copied out because C++ does not allow co_await inside a catch block, and
        // the dialog for it has to be awaited.
        changed = e;
    } catch (const std::exception& e) {
        qWarning("shell: sign-in failed: %s", e.what());
        failed = true;
    }
    m_busy = false;
    if (failed) {
        m_field->clear();
        setError(kTryAgainText);
        co_return;
    }
    if (!changed) {
        // An answer is the message to show, and the password is cleared for another try. Without
        // one, setError() below empties the error line.
        if (answer)
            m_field->clear();
        setError(answer);
        co_return;
    }

    // Shows the form as idle again before the dialog opens, as m_busy is already false.
    refresh();
    // The dialog works with the password and id copied before the sign-in, not with what the form
    // holds by now.
    auto asking =
        awaitFor(this, showPasswordChangedDialog(this, m_state, *changed, password, userId, m_clock));
    auto dialog = co_await std::move(asking);
    if (!dialog)
        co_return;
    // The outer optional is awaitFor's; an empty inner one means the dialog ended without a
    // session, so the form is reset with no error.
    if (!*dialog) {
        m_field->clear();
        setError(std::nullopt);
        co_return;
    }
    auto adopting = adopt(**dialog);
    co_await std::move(adopting);
}

// Hands a session from the dialog to the state. The password field is cleared whether this works
// or not, and the answer, if there is one, becomes the error shown.
QCoro::Task<> SignInView::adopt(LoginResult result)
{
    std::optional<QString> error;
    try {
        auto adopting = awaitFor(this, m_state.adoptRecoveredSession(std::move(result)));
        auto answer = co_await std::move(adopting);
        if (!answer)
            co_return;
        error = *answer;
    } catch (const std::exception& e) {
        qWarning("shell: taking the new session failed: %s", e.what());
        error = kTryAgainText;
    }
    m_field->clear();
    setError(error);
}

QCoro::Task<> SignInView::forgot()
{
    QList<RecoveryAccount> accounts;
    // Accounts without recovery are listed too, each with its flag, so the dialog can tell them
    // apart.
    for (const LoginUser& user : m_state.loginUsers())
        accounts << RecoveryAccount{user.hasRecovery, user.id, user.name};
    if (accounts.isEmpty())
        co_return;
    // Passes on the current selection, or nothing if no account is selected.
    std::optional<QString> chosen;
    if (m_selected)
        chosen = m_selected->id;
    auto asking = awaitFor(this, showRecoveryDialog(this, accounts, m_state, chosen));
    auto answer = co_await std::move(asking);
    // A dialog that ends without a session leaves the form and its error as they were.
    if (!answer || !*answer)
        co_return;
    std::optional<QString> error;
    try {
        auto adopting = awaitFor(this, m_state.adoptRecoveredSession(**answer));
        auto adopted = co_await std::move(adopting);
        if (!adopted)
            co_return;
        error = *adopted;
    } catch (const std::exception& e) {
        qWarning("shell: taking the recovered session failed: %s", e.what());
        error = kTryAgainText;
    }
    // Unlike adopt(), this leaves the password field alone and only updates the error line.
    setError(error);
}

} // namespace oru
