#pragma once

#include "app/core/desktop_state.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <utility>

class QBoxLayout;
class QVBoxLayout;

namespace oru {

class Clock;
class SecureClipboard;
class ShellBridge;

// The main window's content: one view for the desktop state's phase (and lock), drawn on the window's
// glass. A view stays while its phase and lock stay, keeping what was typed and its busy state; another
// phase replaces it (deleteLater: a click handler of the old view may still be running).
class MainWindow : public QWidget {
    Q_OBJECT
public:
    MainWindow(ShellBridge& bridge, const Clock& clock, QWidget* parent = nullptr);

    QWidget* currentView() const { return m_view; }

    // Where the setup wizard's recovery card copies its code; none gives the plain card.
    void setSecureClipboard(std::function<SecureClipboard*()> clipboard)
    {
        m_secureClipboard = std::move(clipboard);
    }

    // What decides the view: the phase, and the lock while ready.
    using ViewKey = std::pair<DeskPhase, bool>;
    static ViewKey keyFor(DeskPhase phase, bool locked)
    {
        return {phase, phase == DeskPhase::ready && locked};
    }

signals:
    void viewReplaced(QWidget* view);

private:
    void follow();
    QWidget* makeView(const ViewKey& key);

    ShellBridge& m_bridge;
    const Clock& m_clock;
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_view;
    std::optional<ViewKey> m_key;
    std::function<SecureClipboard*()> m_secureClipboard;
};

// Until the setup wizard and the dashboard frame take their places: plain placeholders, each made here only.
QWidget* makeSetupView(ShellBridge& bridge);
QWidget* makeDashboardView(ShellBridge& bridge);

// Puts `view` into `layout` in place of `old` (none: added), shown and laid out at once, so the next frame
// draws it whole. `old` goes with deleteLater.
void putInPlace(QBoxLayout* layout, QWidget* view, QWidget* old);

} // namespace oru
