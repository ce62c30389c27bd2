#pragma once

#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

namespace oru {

class DesktopState;
class WindowErrorLine;
class Hero;
class PasswordField;
class TextLink;
class WideButton;

// The main window while the dashboard is locked: the signed-in admin types the password again, or signs out.
class UnlockView : public QWidget {
    Q_OBJECT
public:
    explicit UnlockView(DesktopState& state, QWidget* parent = nullptr);

    bool isBusy() const { return m_busy; }
    std::optional<QString> error() const { return m_error; }
    PasswordField* passwordField() const { return m_field; }

    // "Welcome back, " and the first word of the trimmed name, or "Welcome back".
    static QString greeting(const QString& name);

    QCoro::Task<> submit();

private:
    void refresh();

    DesktopState& m_state;
    bool m_busy = false;
    std::optional<QString> m_error;

    Hero* m_hero;
    QWidget* m_pillRow;
    PasswordField* m_field;
    WindowErrorLine* m_errorLine;
    WideButton* m_unlock;
    TextLink* m_signOut;
    QString m_pillKey;
};

} // namespace oru
