/*
 * Lets someone choose an account, type its recovery code and a new password, and get signed in by
 * the server's answer. showRecoveryDialog() opens the dialog in a modal, hands it that modal and
 * waits for the result; submit() checks the input, has the server prove itself, sends the reset
 * and closes the modal with the sign-in packed as a Value, which showRecoveryDialog() unpacks. The
 * choice, the busy flag and the error live in m_chosenId, m_busy and m_error, and refresh()
 * updates the widgets from them, so a change to one of these needs a refresh() after it.
 */
#include "recovery_dialog.h"

#include "app/client/name_words.h"
#include "app/client/oru_errors.h"
#include "app/core/desktop_state.h"
#include "app/setup/account/login_result_value.h"
#include "app/shell/controls/btn_spinner.h"
#include "app/shell/glass/glass_modal.h"
#include "app/shell/look/glass_form_theme.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"
#include "engine/lifetime.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace oru {

namespace {

// The amber note for an account without a recovery key, tinted for the appearance it is drawn in.
class NoKeyBox : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Look::of(this).c(0xD1FFF6E4, 0x1FF2C46D));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};
const QString kRecoveryTryAgain = QStringLiteral("That didn't work. Please try again.");
constexpr int kRecoveryWidth = 380;

QLineEdit* field(const QString& name, bool hidden)
{
    auto* edit = new QLineEdit;
    edit->setAccessibleName(name);
    edit->setPlaceholderText(name);
    if (hidden)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}
} // namespace

QString RecoveryDialog::firstNameOf(const QString& name)
{
    const QString first = firstNameWord(name);
    return first.isEmpty() ? QStringLiteral("This account") : first;
}

RecoveryDialog::RecoveryDialog(QList<RecoveryAccount> accounts, DesktopState& state,
                               std::optional<QString> userId, QWidget* parent)
    : FormDialogCard(QStringLiteral("Reset with a recovery key"), kRecoveryWidth, parent),
      m_accounts(std::move(accounts)), m_state(state)
{
    // A given id wins over the single account. With two or more accounts and no id nothing is
    // chosen, and submit() asks for a choice instead of guessing.
    if (userId)
        m_chosenId = userId;
    else if (m_accounts.size() == 1)
        m_chosenId = m_accounts.first().id;

    const Look look(false);
    content()->addWidget(new OruText(
        QStringLiteral("Enter the recovery code saved for this account, then choose a new password."),
        look.ui(12.5, {.role = ColorRole::Sub, .height = 1.4})));

    if (m_accounts.size() >= 2) {
        m_picker = new QComboBox;
        m_picker->setAccessibleName(QStringLiteral("Account"));
        for (const RecoveryAccount& account : m_accounts)
            m_picker->addItem(account.name, account.id);
        // QComboBox selects its first item by itself when items are added; without this it would
        // show an account while m_chosenId is still empty.
        m_picker->setCurrentIndex(-1);
        for (int i = 0; i < m_accounts.size(); ++i)
            if (m_chosenId && m_accounts[i].id == *m_chosenId) {
                m_picker->setCurrentIndex(i);
                break;
            }
        // activated fires for a person's choice, not for setCurrentIndex(). Items were added in
        // list order, so the index fits m_accounts too.
        connect(m_picker, &QComboBox::activated, this, [this](int index) {
            if (index >= 0 && index < m_accounts.size())
                m_chosenId = m_accounts[index].id;
            refresh();
        });
        content()->addWidget(m_picker);
    }

    m_noKey = new NoKeyBox;
    auto* noKeyRow = new QHBoxLayout(m_noKey);
    noKeyRow->setContentsMargins(12, 10, 12, 10);
    noKeyRow->setSpacing(10);
    noKeyRow->addWidget(new OruIcon(OruIcons::info(), 18, ColorRole::WarnText), 0, Qt::AlignTop);
    m_noKeyText = new OruText(QString(), look.ui(12.5, {.role = ColorRole::WarnText, .height = 1.4}));
    noKeyRow->addWidget(m_noKeyText, 1);
    m_noKey->setObjectName(QStringLiteral("oruInfoBox"));
    content()->addWidget(m_noKey);

    m_fields = new QWidget;
    auto* fields = new QVBoxLayout(m_fields);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(10);
    m_code = field(QStringLiteral("Recovery code"), false);
    // Replaces the placeholder that field() took from the name; the accessible name stays
    // "Recovery code".
    m_code->setPlaceholderText(QStringLiteral("ORU-XXXXX-XXXXX-XXXXX-XXXXX-XXXXX"));
    m_code->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    m_password = field(QStringLiteral("New password"), true);
    m_confirm = field(QStringLiteral("Confirm new password"), true);
    fields->addWidget(m_code);
    fields->addWidget(m_password);
    fields->addWidget(m_confirm);
    connect(m_confirm, &QLineEdit::returnPressed, this, [this] { detachFor(this, submit(), "setup"); });
    content()->addWidget(m_fields);

    m_errorText = new OruText(QString(), look.ui(12.5, {.role = ColorRole::Danger, .height = 1.4}));
    content()->addWidget(m_errorText);

    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_cancel->setProperty("oruKind", QStringLiteral("text"));
    m_cancel->setAccessibleName(QStringLiteral("Cancel"));
    // Cancel does nothing during a reset, nor before setModal() has supplied the modal.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_modal && !m_busy)
            m_modal->dismiss();
    });
    setCancelButton(m_cancel);
    // Made without a text, since refresh() passes the label to showButtonBusy().
    m_reset = new QPushButton;
    m_reset->setProperty("oruKind", QStringLiteral("filled"));
    m_reset->setAccessibleName(QStringLiteral("Reset & sign in"));
    connect(m_reset, &QPushButton::clicked, this, [this] { detachFor(this, submit(), "setup"); });
    actions()->addWidget(m_cancel);
    actions()->addWidget(m_reset);
    refresh();
}

// The pointer leads into m_accounts, which doesn't change after construction. It is null when
// nothing is chosen or the chosen id isn't in the list.
const RecoveryAccount* RecoveryDialog::chosen() const
{
    if (!m_chosenId)
        return nullptr;
    for (const RecoveryAccount& account : m_accounts)
        if (account.id == *m_chosenId)
            return &account;
    return nullptr;
}

bool RecoveryDialog::chosenHasNoKey() const
{
    const RecoveryAccount* account = chosen();
    // hasRecovery has three states: an empty optional compared with false gives false, so an
    // account whose state is unknown keeps its fields and only a definite "no" shows the note.
    return account && account->hasRecovery == false;
}

void RecoveryDialog::refresh()
{
    const bool noKey = chosenHasNoKey();
    m_noKey->setVisible(noKey);
    m_fields->setVisible(!noKey);
    // chosen() can't be null here, as chosenHasNoKey() is true only with an account.
    if (noKey)
        m_noKeyText->setText(
            firstNameOf(chosen()->name) +
            QStringLiteral(" doesn't have a recovery key yet, so this password can't be reset "
                           "here. Recovery keys are personal: each adult creates their own from "
                           "Lock & Security while they can still sign in. One member's key can "
                           "never reset another's password."));
    m_errorText->setText(m_error.value_or(QString()));
    m_errorText->setVisible(m_error.has_value());
    m_cancel->setEnabled(!m_busy);
    m_reset->setEnabled(!m_busy && !noKey);
    // Doubled: a single "&" would mark a shortcut letter.
    showButtonBusy(m_reset, m_busy, QStringLiteral("Reset && sign in"));
    if (m_picker)
        m_picker->setEnabled(!m_busy);
    updateGeometry();
}

void RecoveryDialog::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    refresh();
}

void RecoveryDialog::setBusy(bool busy)
{
    m_busy = busy;
    refresh();
}

QCoro::Task<> RecoveryDialog::submit()
{
    if (m_busy)
        co_return;
    const RecoveryAccount* account = chosen();
    if (!account) {
        setError(QStringLiteral("Choose which account to recover."));
        co_return;
    }
    // No error text is needed: the note is already showing in place of the fields.
    if (chosenHasNoKey())
        co_return;
    const QString code = m_code->text().trimmed();
    if (code.isEmpty()) {
        setError(QStringLiteral("Enter your recovery code."));
        co_return;
    }
    // Unlike the code, the password isn't trimmed, so spaces at its ends count. By code points,
    // six letters and an emoji such as U+1F600 make 7 and are refused, though they take 8 UTF-16
    // units.
    const QString password = m_password->text();
    // Characters, not UTF-16 units: an emoji is one.
    if (password.toUcs4().size() < 8) {
        setError(QStringLiteral("Use a new password of at least 8 characters."));
        co_return;
    }
    if (password != m_confirm->text()) {
        setError(QStringLiteral("Those passwords don't match."));
        co_return;
    }
    const QString userId = account->id;
    // Set before the first wait, so that a second press or Return meanwhile ends at the check on
    // top.
    m_busy = true;
    m_error.reset();
    refresh();

    std::optional<QString> failure;
    try {
        // The code and the new password go only to a server that proves itself.
        auto proving = awaitFor(this, m_state.confirmRealServer());
        // Two layers: the outer one is empty when the dialog went away during the wait, and then
        // no member may be touched. The inner one holds the reason the server wasn't proved, or
        // nothing when it was.
        auto proof = co_await std::move(proving);
        if (!proof)
            co_return;
        if (*proof) {
            failure = **proof;
        } else {
            auto recovering = awaitFor(this, m_state.client().recover(userId, code, password));
            auto result = co_await std::move(recovering);
            if (!result)
                co_return;
            m_busy = false;
            if (m_modal)
                m_modal->close(loginResultValue(*result));
            co_return;
        }
    } catch (const OruNeedsCodeError& e) {
        failure = e.forADialog();
    } catch (const OruAuthError& e) {
        failure = e.detail();
    } catch (const OruConnectionError& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        // The last handler catches what the ones above didn't; the details go to the log and the
        // person gets a fixed sentence.
        qWarning("setup: recovery failed: %s", e.what());
        failure = kRecoveryTryAgain;
    }
    // Every path to this point has set failure. setError() calls refresh(), which also enables the
    // buttons again.
    m_busy = false;
    setError(failure);
}

QCoro::Task<std::optional<LoginResult>> showRecoveryDialog(QWidget* context, QList<RecoveryAccount> accounts,
                                                           DesktopState& state, std::optional<QString> userId)
{
    if (!context)
        co_return std::nullopt;
    auto* dialog = new RecoveryDialog(std::move(accounts), state, std::move(userId));
    GlassModal* modal = GlassModal::open(context, dialog, false);
    // Must come before the wait: submit() and Cancel close the dialog through this pointer.
    dialog->setModal(modal);
    QCoro::Task<Value> closing = modal->result();
    const Value value = co_await std::move(closing);
    co_return loginResultFrom(value);
}

} // namespace oru
