#pragma once

#include "app/client/account_records.h"
#include "app/shell/glass/form_dialog_card.h"
#include "app/shell/glass/glass_modal.h"

#include <QList>
#include <QPointer>
#include <optional>
#include <qcoro/qcorotask.h>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace oru {

class DesktopState;
class ErrorText;

class OruText;

// One account the recovery dialog offers.
struct RecoveryAccount {
    std::optional<bool> hasRecovery;
    QString id;
    QString name;
};

// "Reset with a recovery key": pick the account, type its recovery code and a new password; the server sets
// the password and signs the account in. Proves the local server before it sends anything.
class RecoveryDialog : public FormDialogCard {
    Q_OBJECT
public:
    RecoveryDialog(QList<RecoveryAccount> accounts, DesktopState& state, std::optional<QString> userId,
                   QWidget* parent = nullptr);

    // Closes its modal with the sign-in when the reset worked.
    void setModal(GlassModal* modal) { m_modal = modal; }
    bool isBusy() const { return m_busy; }
    std::optional<QString> error() const { return m_error; }

    // The first word of the trimmed name, or "This account" for a blank one.
    static QString firstNameOf(const QString& name);

    QCoro::Task<> submit();

private:
    const RecoveryAccount* chosen() const;
    bool chosenHasNoKey() const;
    void refresh();
    void setError(std::optional<QString> error);
    void setBusy(bool busy);

    QList<RecoveryAccount> m_accounts;
    DesktopState& m_state;
    std::optional<QString> m_chosenId;
    bool m_busy = false;
    std::optional<QString> m_error;
    QPointer<GlassModal> m_modal;

    QComboBox* m_picker = nullptr;
    QWidget* m_noKey;
    OruText* m_noKeyText;
    QWidget* m_fields;
    QLineEdit* m_code;
    QLineEdit* m_password;
    QLineEdit* m_confirm;
    OruText* m_errorText;
    QPushButton* m_cancel;
    QPushButton* m_reset;
};

// Shows the dialog over the window of `context` (a tap outside does not close it) and answers the sign-in
// of a successful reset, or nothing when it was cancelled.
QCoro::Task<std::optional<LoginResult>> showRecoveryDialog(QWidget* context, QList<RecoveryAccount> accounts,
                                                           DesktopState& state,
                                                           std::optional<QString> userId = std::nullopt);

} // namespace oru
