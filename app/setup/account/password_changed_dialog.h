#pragma once

#include "app/client/account_records.h"
#include "app/client/oru_errors.h"
#include "app/shell/glass/form_dialog_card.h"
#include "app/shell/glass/glass_modal.h"

#include <QPointer>
#include <optional>
#include <qcoro/qcorotask.h>

class QLineEdit;
class QPushButton;

namespace oru {

class Clock;
class DesktopState;

class OruText;

// "Was this you?": after a sign-in refused because the password changed recently, accept the change with the
// new password or freeze it; either way it ends in a sign-in. Proves the local server before it sends a
// password.
class PasswordChangedDialog : public FormDialogCard {
    Q_OBJECT
public:
    enum class Phase { ask, accept, freeze };

    PasswordChangedDialog(DesktopState& state, const OruPasswordChangedError& error, QString oldPassword,
                          QString userId, const Clock& clock, QWidget* parent = nullptr);

    void setModal(GlassModal* modal) { m_modal = modal; }
    Phase phase() const { return m_phase; }
    bool isBusy() const { return m_busy; }
    std::optional<QString> error() const { return m_error; }

    // "March 5" in local time, or "recently" for a text that is not a date.
    static QString friendlyDate(const QString& iso, const Clock& clock);
    static QString headline(const OruPasswordChangedError& error, const Clock& clock);

    QCoro::Task<> accept();
    QCoro::Task<> freeze();

private:
    void setPhase(Phase phase);
    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    void refresh();
    void finish(const LoginResult& result);

    DesktopState& m_state;
    QString m_oldPassword;
    QString m_userId;
    Phase m_phase = Phase::ask;
    bool m_busy = false;
    std::optional<QString> m_error;
    QPointer<GlassModal> m_modal;

    QWidget* m_ask;
    QWidget* m_accept;
    QWidget* m_freeze;
    QLineEdit* m_newPassword;
    OruText* m_errorText;
    QPushButton* m_cancel;
    QPushButton* m_notMe;
    QPushButton* m_yes;
    QPushButton* m_back;
    QPushButton* m_unlock;
    QPushButton* m_freezeButton;
};

// Shows the dialog over the window of `context` (a tap outside does not close it) and answers the sign-in it
// ended in, or nothing when it was cancelled.
QCoro::Task<std::optional<LoginResult>> showPasswordChangedDialog(QWidget* context, DesktopState& state,
                                                                  OruPasswordChangedError error,
                                                                  QString oldPassword, QString userId,
                                                                  const Clock& clock);

} // namespace oru
