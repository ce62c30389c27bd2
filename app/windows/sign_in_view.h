/*
 * Declares a widget in which the coroutines submit, forgot and adopt work beside one chosen
 * account, one busy flag and one optional error message. The public accessors only read that
 * state; changes go through the private setters or the coroutines.
 */
#pragma once

#include "app/client/account_records.h"

#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QScrollArea;
class QVBoxLayout;

namespace oru {

class AccountChip;
class Clock;
class DesktopState;
class WindowErrorLine;
class FlowLayout;
class Hero;
class OruText;
class PasswordField;
class TextLink;
class WideButton;

// The main window while nobody is signed in: pick an account, type its password, or reset a forgotten one.
class SignInView : public QWidget {
    Q_OBJECT
public:
    SignInView(DesktopState& state, const Clock& clock, QWidget* parent = nullptr);

    std::optional<LoginUser> selected() const { return m_selected; }
    bool isBusy() const { return m_busy; }
    std::optional<QString> error() const { return m_error; }
    PasswordField* passwordField() const { return m_field; }

    QCoro::Task<> submit();
    QCoro::Task<> forgot();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitChips();
    void refresh();
    void rebuildChips();
    void select(const LoginUser& user);
    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    QCoro::Task<> adopt(LoginResult result);

    // Both references are held, not owned, so the state and the clock must outlive the view.
    DesktopState& m_state;
    const Clock& m_clock;
    // Empty while no account is chosen, so a caller must test selected() before using it.
    std::optional<LoginUser> m_selected;
    bool m_busy = false;
    std::optional<QString> m_error;
    QList<QString> m_shownIds;

    // These pointers have no initial value; the constructor has to set each one before anything
    // reads it.
    Hero* m_hero;
    OruText* m_empty;
    QWidget* m_form;
    QWidget* m_chips;
    QScrollArea* m_chipScroll;
    FlowLayout* m_chipFlow;
    PasswordField* m_field;
    WindowErrorLine* m_errorLine;
    WideButton* m_signIn;
    TextLink* m_forgot;
};

} // namespace oru
