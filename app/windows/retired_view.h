#pragma once

#include "app/shell/glass/form_dialog_card.h"
#include "app/shell/glass/glass_modal.h"

#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QLineEdit;

namespace oru {

class Clock;
class DesktopState;
class WindowErrorLine;

class Hero;
class PasswordField;
class Press;
class SoftButton;

// The main window of a server that stood down after the household moved to a new Mac: when it moved, and
// the way back (take over with an admin password).
class RetiredView : public QWidget {
    Q_OBJECT
public:
    RetiredView(DesktopState& state, const Clock& clock, QWidget* parent = nullptr);

    bool isBusy() const { return m_busy; }
    std::optional<QString> error() const { return m_error; }
    QString subtitle() const;

    // "It moved", the date part, then the rest of the explanation.
    static QString explanation(const QString& when);

    QCoro::Task<> load();
    QCoro::Task<> takeOver();

private:
    void refresh();

    DesktopState& m_state;
    const Clock& m_clock;
    QString m_when;
    bool m_busy = false;
    std::optional<QString> m_error;

    Hero* m_hero;
    WindowErrorLine* m_errorLine;
    SoftButton* m_button;
};

// "Make this Mac the active server again?": answers the typed password, or nothing when cancelled.
class TakeOverDialog : public FormDialogCard {
    Q_OBJECT
public:
    explicit TakeOverDialog(QWidget* parent = nullptr);
    void setModal(GlassModal* modal) { m_modal = modal; }
    PasswordField* passwordField() const { return m_field; }

private:
    void go();
    void refresh();

    QPointer<GlassModal> m_modal;
    PasswordField* m_field;
    Press* m_takeOver;
};

// Shows the take-over dialog over the window of `context`; a tap outside cancels it.
QCoro::Task<std::optional<QString>> askTakeOverPassword(QWidget* context);

} // namespace oru
