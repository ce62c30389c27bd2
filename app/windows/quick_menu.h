#pragma once

#include "engine/clock.h"
#include "engine/method_channel.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace oru {

class HubClient;
class Press;

// What the quick menu reads and sends: the engine's hub client in the app, a recorder in tests.
struct QuickMenuLink {
    std::function<Value()> viewModel;
    std::function<void(const QString& name, const Value& args)> intent;
    std::function<void(const QString& cmd, const Value& args)> window;
};

// The panel's content under the tray item: who is signed in, the server's status and a few direct actions.
// It keeps no state of the app: every change of the view model rebuilds it whole, and it acts only through
// intents and window commands.
class QuickMenu : public QWidget {
    Q_OBJECT
public:
    QuickMenu(QuickMenuLink link, Clock& clock, QWidget* parent = nullptr);

    // Wires the menu to a hub client: rebuilds on each new view model, asks for fresh data when shown again.
    static QuickMenu* forHub(HubClient& hub, Clock& clock);

    // Rebuilds from the link's current view model.
    void rebuild();

    // The padded content column, whose natural height is what the panel is sized to.
    QWidget* content() const { return m_content; }
    std::optional<double> reportedHeight() const { return m_reported; }
    // The content's natural height at the panel's width.
    double naturalHeight() const;

    static constexpr int kWidth = 360;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* header(bool signedIn, const class VmReader& vm);
    QWidget* signedInBody(const VmReader& vm);
    QWidget* signedOutBody(const VmReader& vm);
    QWidget* footer(const VmReader& vm);
    void send(const QString& name, const Value& args = Value::object());
    void command(const QString& cmd, const Value& args = Value::object());
    // The arguments of an intent that opens a page: whether a key opened it.
    Value keysArgs() const;
    void reportHeightLater();
    void reportHeight();

    QuickMenuLink m_link;
    Clock& m_clock;
    QWidget* m_holder = nullptr;
    QPointer<QWidget> m_content;
    std::optional<double> m_reported;
    bool m_reportQueued = false;
};

} // namespace oru
