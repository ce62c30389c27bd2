/*
 * Builds and runs a three-page dialog that settles a recent password change and ends in a sign-in.
 * The title, visible page, buttons, error line and busy look all follow from m_phase, m_busy and
 * m_error, which refresh() turns into widget state after a change. accept() and freeze() are
 * coroutines that have the server proved before a password is sent; success goes through finish(),
 * which closes the modal with the sign-in, while a failure leaves the dialog open with a text.
 * showPasswordChangedDialog() opens the modal, links the two and waits for the closing value.
 */
#include "password_changed_dialog.h"

#include "app/client/iso_date.h"
#include "app/client/name_words.h"
#include "app/core/desktop_state.h"
#include "app/setup/account/login_result_value.h"
#include "app/shell/controls/btn_spinner.h"
#include "app/shell/glass/glass_modal.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"
#include "engine/clock.h"
#include "engine/lifetime.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace oru {

namespace {
const QString kChangeTryAgain = QStringLiteral("That didn't work. Please try again.");
constexpr int kChangeWidth = 380;

QPushButton* button(const QString& label, const char* kind)
{
    auto* b = new QPushButton(label);
    b->setAccessibleName(label);
    b->setProperty("oruKind", QString::fromLatin1(kind));
    return b;
}

QWidget* page(std::initializer_list<QWidget*> parts)
{
    auto* w = new QWidget;
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // The layout makes w the parent of each part, so the page owns its parts and hiding the page
    // hides them too.
    for (QWidget* part : parts)
        layout->addWidget(part);
    return w;
}

// Why a sign-in of this dialog failed, in its words.
QString changeFailureText(const std::exception_ptr& error)
{
    // Rethrowing lets the catch clauses sort the stored exception by type, so the pointer must not
    // be null. The three Oru errors bring their own wording; other standard exceptions are only
    // logged, and the user gets the general text.
    try {
        std::rethrow_exception(error);
    } catch (const OruNeedsCodeError& e) {
        return e.forADialog();
    } catch (const OruAuthError& e) {
        return e.detail();
    } catch (const OruConnectionError& e) {
        return e.message();
    } catch (const std::exception& e) {
        qWarning("setup: password change step failed: %s", e.what());
    }
    return kChangeTryAgain;
}
} // namespace

QString PasswordChangedDialog::friendlyDate(const QString& iso, const Clock& clock)
{
    static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                          "May",       "June",     "July",     "August",
                                          "September", "October",  "November", "December"};
    const auto at = parseIsoDateTime(iso, clock.timeZone());
    if (!at)
        return QStringLiteral("recently");
    // The day is taken after the move to the clock's zone, as it can differ from the one in the
    // text: 2024-03-05T23:30Z is March 6 in a zone two hours ahead. QDate counts months from 1, so
    // March is kMonths[2].
    const QDate day = at->toTimeZone(clock.timeZone()).date();
    return QString::fromLatin1(kMonths[day.month() - 1]) + u' ' + QString::number(day.day());
}

QString PasswordChangedDialog::headline(const OruPasswordChangedError& error, const Clock& clock)
{
    const QString when = friendlyDate(error.changedAt(), clock);
    if (error.selfChange())
        return QStringLiteral("This password was replaced on ") + when +
               QStringLiteral(", from this account's own signed-in app.");
    return QStringLiteral("This password was reset by ") + firstNameWord(error.changedBy()) +
           QStringLiteral(" on ") + when + u'.';
}

PasswordChangedDialog::PasswordChangedDialog(DesktopState& state, const OruPasswordChangedError& error,
                                             QString oldPassword, QString userId, const Clock& clock,
                                             QWidget* parent)
    : FormDialogCard(QStringLiteral("Was this you?"), kChangeWidth, parent), m_state(state),
      m_oldPassword(std::move(oldPassword)), m_userId(std::move(userId))
{
    const Look look(false);
    const TextStyle body = look.ui(13.5, {.role = ColorRole::Text, .height = 1.4});
    const TextStyle small = look.ui(12.5, {.role = ColorRole::Sub, .height = 1.4});

    // All three pages and all six buttons are made once, here, and stay for the dialog's life;
    // changing phase only shows and hides them, so a typed password survives a trip back to the
    // first page.
    m_ask = page(
        {new OruText(headline(error, clock), body),
         new OruText(QStringLiteral("If that's right, continue with the new password. Your old one keeps "
                                    "working until ") +
                         friendlyDate(error.expiresAt(), clock) + QStringLiteral(" as a safety net."),
                     small)});
    m_newPassword = new QLineEdit;
    m_newPassword->setAccessibleName(QStringLiteral("New password"));
    m_newPassword->setPlaceholderText(QStringLiteral("New password"));
    m_newPassword->setEchoMode(QLineEdit::Password);
    // Enter does the same as "Unlock everything". The field stays enabled during a request, so it
    // is the busy check in accept() that stops a second Enter from starting another one.
    connect(m_newPassword, &QLineEdit::returnPressed, this, [this] { detachFor(this, accept(), "setup"); });
    m_accept = page({new OruText(QStringLiteral("Your old and new passwords together bring everything back, "
                                                "including your private memories."),
                                 small),
                     m_newPassword});
    m_freeze =
        page({new OruText(QStringLiteral("This reverses the change: the password you just entered keeps "
                                         "working, the newer one stops, and every adult in your family is "
                                         "alerted."),
                          body)});
    content()->addWidget(m_ask);
    content()->addWidget(m_accept);
    content()->addWidget(m_freeze);
    m_errorText = new OruText(QString(), look.ui(12.5, {.role = ColorRole::Danger, .height = 1.4}));
    content()->addWidget(m_errorText);

    m_cancel = button(QStringLiteral("Cancel"), "text");
    m_notMe = button(QStringLiteral("No, it wasn't me"), "text");
    m_yes = button(QStringLiteral("Yes, continue"), "filled");
    m_back = button(QStringLiteral("Back"), "text");
    m_unlock = button(QStringLiteral("Unlock everything"), "filled");
    m_freezeButton = button(QStringLiteral("Freeze the change"), "filled");
    for (QPushButton* b : {m_cancel, m_notMe, m_yes, m_back, m_unlock, m_freezeButton})
        actions()->addWidget(b);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // m_modal is empty until setModal() is called and again once the modal is destroyed.
        if (m_modal && !m_busy)
            m_modal->dismiss();
    });
    setCancelButton(m_cancel);
    connect(m_notMe, &QPushButton::clicked, this, [this] { setPhase(Phase::freeze); });
    connect(m_yes, &QPushButton::clicked, this, [this] { setPhase(Phase::accept); });
    connect(m_back, &QPushButton::clicked, this, [this] {
        // Cleared before the phase changes, so the one refresh also hides the error of the page
        // being left.
        m_error.reset();
        setPhase(Phase::ask);
    });
    connect(m_unlock, &QPushButton::clicked, this, [this] { detachFor(this, accept(), "setup"); });
    connect(m_freezeButton, &QPushButton::clicked, this, [this] { detachFor(this, freeze(), "setup"); });
    // Has to come last: refresh() uses every page and button pointer set above.
    refresh();
}

void PasswordChangedDialog::setPhase(Phase phase)
{
    // The page stays put while a request runs, so its error appears on the page that started it.
    if (m_busy)
        return;
    m_phase = phase;
    refresh();
    // Only after refresh(), which makes the field's page visible.
    if (phase == Phase::accept)
        m_newPassword->setFocus(Qt::OtherFocusReason);
}

void PasswordChangedDialog::setBusy(bool busy)
{
    m_busy = busy;
    refresh();
}

void PasswordChangedDialog::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    refresh();
}

void PasswordChangedDialog::refresh()
{
    // Indexed by the numeric value of Phase (ask 0, accept 1, freeze 2), so a new or moved phase
    // needs the same change here.
    static const QString titles[] = {QStringLiteral("Was this you?"),
                                     QStringLiteral("Enter your new password"),
                                     QStringLiteral("Freeze this change?")};
    setTitle(titles[int(m_phase)]);
    m_ask->setVisible(m_phase == Phase::ask);
    m_accept->setVisible(m_phase == Phase::accept);
    m_freeze->setVisible(m_phase == Phase::freeze);
    m_errorText->setText(m_error.value_or(QString()));
    m_errorText->setVisible(m_error.has_value());
    m_cancel->setVisible(m_phase == Phase::ask);
    m_notMe->setVisible(m_phase == Phase::ask);
    m_yes->setVisible(m_phase == Phase::ask);
    m_back->setVisible(m_phase != Phase::ask);
    m_unlock->setVisible(m_phase == Phase::accept);
    m_freezeButton->setVisible(m_phase == Phase::freeze);
    for (QPushButton* b : {m_cancel, m_notMe, m_yes, m_back, m_unlock, m_freezeButton})
        b->setEnabled(!m_busy);
    // Both buttons get the busy state whatever the phase; the visibility set above decides which
    // one is seen.
    showButtonBusy(m_unlock, m_busy, QStringLiteral("Unlock everything"));
    showButtonBusy(m_freezeButton, m_busy, QStringLiteral("Freeze the change"));
    const Look look = Look::of(this);
    // Set again at each refresh, so the colour comes from the look in force at that moment.
    m_freezeButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }")
                                      .arg(look.danger().name(QColor::HexArgb)));
    // Pages differ in height, so the surrounding layout is told that the size hint may have
    // changed.
    updateGeometry();
}

void PasswordChangedDialog::finish(const LoginResult& result)
{
    // No refresh here, because the dialog is about to close. The sign-in travels as the modal's
    // closing value, which showPasswordChangedDialog() turns back into a LoginResult.
    m_busy = false;
    if (m_modal)
        m_modal->close(loginResultValue(result));
}

QCoro::Task<> PasswordChangedDialog::accept()
{
    // Copied before the first wait, so edits made in the field during the request do not change
    // what is sent.
    const QString newPassword = m_newPassword->text();
    if (newPassword.isEmpty() || m_busy)
        co_return;
    m_error.reset(); // before the redraw: the last try's error goes as this one starts
    setBusy(true);
    std::exception_ptr failed;
    try {
        auto proving = awaitFor(this, m_state.confirmRealServer());
        auto proof = co_await std::move(proving);
        // Two layers of optional: an empty outer one ends the coroutine without touching the
        // dialog again. Otherwise an inner text says why the server was not proved, and an empty
        // inner one lets the passwords go out.
        if (!proof)
            co_return;
        if (*proof) {
            // Set directly instead of through setBusy(), since setError() redraws for both changes
            // at once.
            m_busy = false;
            setError(**proof);
            co_return;
        }
        // One call is enough on this path, because accepting the change with both passwords
        // already answers with a sign-in.
        auto accepting =
            awaitFor(this, m_state.client().acceptPasswordReset(m_userId, m_oldPassword, newPassword));
        auto result = co_await std::move(accepting);
        if (!result)
            co_return;
        finish(*result);
        co_return;
    } catch (...) {
        failed = caughtFailure();
    }
    // Reached only through the catch block, as the other paths return inside the try; failed is
    // therefore set by now.
    m_busy = false;
    setError(changeFailureText(failed));
}

// Takes the same guarded steps as accept(), but works with the old password alone and needs one
// more request, since a rejection brings no sign-in with it.
QCoro::Task<> PasswordChangedDialog::freeze()
{
    if (m_busy)
        co_return;
    m_error.reset(); // before the redraw: the last try's error goes as this one starts
    setBusy(true);
    std::exception_ptr failed;
    try {
        auto proving = awaitFor(this, m_state.confirmRealServer());
        auto proof = co_await std::move(proving);
        if (!proof)
            co_return;
        if (*proof) {
            m_busy = false;
            setError(**proof);
            co_return;
        }
        auto rejecting = awaitFor(this, m_state.client().rejectPasswordReset(m_userId, m_oldPassword));
        auto refused = co_await std::move(rejecting);
        if (!refused)
            co_return;
        // Here an inner text is the reason the rejection was refused. It is shown and no sign-in
        // is tried; without one the coroutine goes on to sign in.
        if (*refused) {
            m_busy = false;
            setError(**refused);
            co_return;
        }
        // Comes after the rejection went through, with the old password that the rejection keeps
        // working.
        auto signingIn = awaitFor(this, m_state.client().login(m_userId, m_oldPassword));
        auto result = co_await std::move(signingIn);
        if (!result)
            co_return;
        finish(*result);
        co_return;
    } catch (...) {
        failed = caughtFailure();
    }
    m_busy = false;
    setError(changeFailureText(failed));
}

QCoro::Task<std::optional<LoginResult>> showPasswordChangedDialog(QWidget* context, DesktopState& state,
                                                                  OruPasswordChangedError error,
                                                                  QString oldPassword, QString userId,
                                                                  const Clock& clock)
{
    if (!context)
        co_return std::nullopt;
    // The strings are moved into the dialog, which outlives this call's first wait; the error and
    // the clock are only read while it is being built.
    auto* dialog = new PasswordChangedDialog(state, error, std::move(oldPassword), std::move(userId), clock);
    GlassModal* modal = GlassModal::open(context, dialog, false);
    // The modal exists only once open() has returned, so the link is made afterwards. Without it
    // Cancel would do nothing and finish() could not close the dialog.
    dialog->setModal(modal);
    QCoro::Task<Value> closing = modal->result();
    const Value value = co_await std::move(closing);
    // A closing value without a text "token" gives nothing, which is how a cancelled dialog is
    // told from a sign-in.
    co_return loginResultFrom(value);
}

} // namespace oru
