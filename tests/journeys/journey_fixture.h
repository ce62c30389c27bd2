#pragma once

// The whole program as a person meets it: the real host with App in every engine, the stand-in executable
// on a free port, a temporary HOME, the offscreen platform. Journeys drive it only by accessible names,
// clicks and keys, and read what the windows show. A journey starts the app with the stand-in's profile
// ("household", "fresh", "restore-pending"), adds any secret it meets on screen (a recovery code) to
// `secrets`, and ends with expectNothingSecretLeaked().

#include "engine/timings.h"
#include "engine/value.h"
#include "host/host_defaults.h"
#include "host/hub.h"
#include "host/notifier.h"
#include "host/quit_protocol.h"
#include "journey_clock.h"
#include "output_capture.h"
#include "support/test_env.h"

#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

namespace oru {
class DesktopState;
class EngineContext;
class ShellBridge;
namespace host {
class ShellHost;
}
} // namespace oru

namespace oru::test {

// The seeded admins' password in every journey; never the stand-in's default, so a scan can't miss it.
inline const QString kJourneyPassword = QStringLiteral("Tide-pool lantern 42");

using EnvList = std::vector<std::pair<QString, QString>>;

// A running process (an exited child not yet reaped counts as gone).
bool processRunning(qint64 pid);

class JourneyExit final : public host::ProcessExit {
public:
    void exit(int code) override
    {
        codes.push_back(code);
        if (onExit)
            onExit();
    }
    std::vector<int> codes;
    // Looks at the world at the moment the host ends the process.
    std::function<void()> onExit;
};

// Notices the host would post, kept for the secret scan.
class JourneyNotifier final : public host::Notifier {
public:
    using Notifier::Notifier;
    QStringList posted;

protected:
    void deliver(const QString& id, const QString& title, const QString& body) override
    {
        posted << id << title << body;
    }
};

class JourneyTest : public ::testing::Test {
protected:
    JourneyTest();
    ~JourneyTest() override;

    // --- the program
    // The stand-in's environment as the app passes it on: our port, our HOME, the control interface, and
    // the window pass required on every call.
    QProcessEnvironment serverEnvironment(const QString& profile, const EnvList& more = {}) const;
    // The host as main() builds it, its server settings pointing at the stand-in with `profile`.
    void startApp(const QString& profile = QStringLiteral("household"), const EnvList& more = {});
    // A stand-in the journey starts itself (something already on the port); waits until it answers.
    bool startOwnServer(const QProcessEnvironment& environment);
    host::ShellHost& shell() const { return *m_shell; }
    EngineContext* engine(const QString& role) const;
    ShellBridge& bridge() const;
    DesktopState& desktop() const;
    // The process id of the server the app holds, if any.
    qint64 serverPid() const;
    // Quits through the program's own way (the server stops first) and forgets the host, so a journey can
    // start the app again, e.g. on a new Mac.
    void quitApp();

    // --- a person
    // The visible windows of the host: main window, quick panel, pop-outs.
    QList<QWidget*> windows() const;
    // The first shown widget any window names `name` (controls only when `control`).
    QWidget* find(const QString& name, bool control = true) const;
    // The first shown control whose name starts with `prefix` (a name that carries a date or file name).
    QWidget* findStarting(const QString& prefix) const;
    // The text a shown widget named `name` reads out (an OruText or a label).
    QString readText(const QString& name) const;
    bool waitFor(const std::function<bool()>& done, int ms = 30000);
    // How the person reaches controls: the pointer, the keyboard alone (Tab, Shift+Tab, Space) or assistive
    // technology alone (accessible actions).
    enum class Reach { pointer, keys, assistive };
    Reach reach = Reach::pointer;
    // Waits for a shown, enabled control named `name`, then uses it the way `reach` says: clicks its middle,
    // tabs to it and presses Space, or runs its accessible press or toggle.
    bool click(const QString& name);
    // Reaches the text field named `name` as `reach` says (a click, Tab, or the accessible focus) and types.
    bool type(const QString& name, const QString& text);
    // A key to the field last typed into (else to the focus widget).
    void pressKey(Qt::Key key);
    // Presses Tab in `target`'s window until it has the focus; false (and a failure) when it never does.
    bool tabTo(QWidget* target);
    // Every text shown in a window (all windows when none).
    QStringList shownTexts(QWidget* window = nullptr) const;
    bool shows(const QString& text, QWidget* window = nullptr) const;
    bool waitShows(const QString& text, QWidget* window = nullptr, int ms = 30000);
    // PNGs of every shown window, light and dark:
    // <build>/screenshots/journey-<journey>-<step>-<window>-<mode>.
    void shoot(const QString& step);
    QString journey = QStringLiteral("journey");
    // The session from the sign-in view to the dashboard.
    void signIn();
    void openQuickMenu();

    // --- the stand-in
    std::optional<Value> control(const std::string& method, const std::string& path, const Value& body = {});
    std::vector<Value> requestLog();
    // What the journey has seen of the secrets so far (token, launch keys, window passes).
    void noteSecrets();

    // --- the end of every journey
    // Nothing printed, written under HOME or posted as a notice holds a secret.
    void expectNothingSecretLeaked();

    // First, so it sees everything printed from here on: <build>/journeys/<test>.log.
    OutputCapture output{capturePath()};
    TempHome home;
    int port = freePort();
    // One clock and one set of durations for the whole process: a task the app leaves waiting when a
    // journey ends may still wake in a later one, and must find them.
    JourneyClock& clock = sharedClock();
    std::shared_ptr<Timings> timings = sharedTimings();
    host::HostDefaults defaults{home.path() + QStringLiteral("/.config/Oru/OruServer.ini")};
    JourneyNotifier notifier{defaults};
    // Set before startApp: the host posts its notices here instead (a real notification service).
    std::unique_ptr<host::Notifier> realNotifier;
    JourneyExit exits;
    std::unique_ptr<host::QuitProtocol> quit;
    host::Hub hub;
    QSet<QString> secrets;
    QSet<qint64> serverPids;

private:
    static QString capturePath();
    static JourneyClock& sharedClock();
    static std::shared_ptr<Timings> sharedTimings();
    void stopEverything();

    std::unique_ptr<host::ShellHost> m_shell;
    QPointer<QWidget> m_typedInto;
    std::vector<std::unique_ptr<QProcess>> m_ownServers;
};

} // namespace oru::test
