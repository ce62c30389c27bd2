/*
 * Runs the whole app inside the test process against a server in a process of its own, and acts
 * and looks only through the app's windows. startApp() builds the shell host; the finders search
 * what windows() returns, and clicking, typing and waiting are built on them. shoot() pictures
 * every window in both appearances. Two sets grow along the way: secrets, searched for at the end
 * in output, notices and files, and serverPids, from which leftovers are killed. startApp() has to
 * run before desktop() or bridge(), which dereference the shell's engine without a check.
 */
#include "journey_fixture.h"

#include "app/core/bridge/desktop_settings.h"
#include "app/core/bridge/shell_bridge.h"
#include "app/core/desktop_state.h"
#include "app/core/host_facilities.h"
#include "app/core/launch_proof.h"
#include "app/core/opener.h"
#include "app/core/preference_store.h"
#include "app/entry.h"
#include "app/shell/look/oru_text.h"
#include "app/shell/look/shell_theme.h"
#include "engine/engine_context.h"
#include "host/engine_services.h"
#include "host/glass_window.h"
#include "host/host_fakes.h"
#include "host/main_window.h"
#include "host/shell_host.h"
#include "support/view_check.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTcpSocket>
#include <QTest>
#include <csignal>
#include <httplib.h>

namespace oru::test {

namespace {

// Journeys look controls up by the name assistive technology reads. A widget with no accessible
// interface gives an empty name, so it matches no real one.
QString spokenName(QWidget* w)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
    return face ? face->text(QAccessible::Name) : QString();
}

// Plain buttons and fields are settled by type; widgets that draw themselves are known only by
// their accessible role. A caption with the same name as a button has none of these roles, so
// find() passes over it.
bool isControl(QWidget* w)
{
    if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w))
        return true;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
    if (!face)
        return false;
    const QAccessible::Role role = face->role();
    return role == QAccessible::Button || role == QAccessible::CheckBox || role == QAccessible::RadioButton ||
           role == QAccessible::PageTab || role == QAccessible::Link || role == QAccessible::EditableText;
}

bool shownIn(QWidget* w, QWidget* window)
{
    // isVisibleTo() ignores whether the window itself is hidden, hence the second test.
    return w->isVisibleTo(window) && window->isVisible();
}

} // namespace

bool processRunning(qint64 pid)
{
    // Signal 0 delivers nothing and only asks whether the process exists. Zero and negative ids go
    // first, because kill() takes them as process groups; a serverPid() of 0 therefore reads as
    // not running.
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return false;
    // A child that exited but was not reaped yet is gone for every purpose here.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // The process can vanish between the signal and this open, and that counts as gone too.
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The program name stands in parentheses and may hold spaces or a ')' itself, so the last ')'
    // is the one that ends it. In "42 (srv) Z 1" it is at index 7 and the state letter at 9: Z, a
    // zombie, so the answer is false. Text without a ')' counts as running, which keeps a wait for
    // the end from passing too early.
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) != "Z";
}

// One log per test, named by the test alone without its suite, so test names have to differ across
// suites. Outside a running test the name is "journey".
QString JourneyTest::capturePath()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QStringLiteral(ORU_JOURNEY_LOG_DIR "/%1.log")
        .arg(info ? QString::fromLatin1(info->name()) : QStringLiteral("journey"));
}

JourneyClock& JourneyTest::sharedClock()
{
    // Never deleted, so it outlives whatever static objects are destroyed at exit. Skipped time
    // adds up over the life of the process and is never taken back.
    static auto* clock = new JourneyClock;
    return *clock;
}

std::shared_ptr<Timings> JourneyTest::sharedTimings()
{
    // Default durations, so the journeys meet the program's own waits; only the kit's animations are
    // instant, so a picture never catches a half-finished fade.
    static const auto timings = [] {
        auto t = std::make_shared<Timings>();
        t->pressFade = t->switchSlide = t->themeChange = milliseconds(0);
        return t;
    }();
    // The same object goes to every caller, so a duration changed through this pointer stays
    // changed for later ones.
    return timings;
}

JourneyTest::JourneyTest()
{
    // Made before any shell, since startApp() hands the object itself to the host.
    quit = std::make_unique<host::QuitProtocol>(clock, *timings, exits);
    secrets.insert(kJourneyPassword);
}

JourneyTest::~JourneyTest()
{
    // Runs too when a failed ASSERT ended the test body early, so a broken journey still takes its
    // servers down.
    stopEverything();
}

QProcessEnvironment JourneyTest::serverEnvironment(const QString& profile, const EnvList& more) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // What the server writes under its home lands in the journey's own folder, where the leak
    // search goes through it.
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("ORU_STANDIN_PORT"), QString::number(port));
    env.insert(QStringLiteral("ORU_STANDIN_PROFILE"), profile);
    env.insert(QStringLiteral("ORU_STANDIN_CONTROL"), QStringLiteral("1"));
    env.insert(QStringLiteral("ORU_STANDIN_STRICT"), QStringLiteral("1"));
    env.insert(QStringLiteral("ORU_STANDIN_ADMIN_PASSWORD"), kJourneyPassword);
    env.insert(QStringLiteral("ORU_STANDIN_PULL_MS"), QStringLiteral("300"));
    env.insert(QStringLiteral("ORU_STANDIN_JOIN_MS"), QStringLiteral("0"));
    // Last, so a journey can replace any value set above as well as add new ones.
    for (const auto& [name, value] : more)
        env.insert(name, value);
    return env;
}

// A failed ASSERT in here returns from this helper only; the test body carries on to its own next
// check.
void JourneyTest::startApp(const QString& profile, const EnvList& more)
{
    host::HostConfig config;
    config.home = home.path();
    config.configHome = home.path() + QStringLiteral("/.config");
    config.dataDirs = {home.path() + QStringLiteral("/.local/share")};
    config.executable = QCoreApplication::applicationFilePath();

    host::EngineServices services;
    services.clock = std::shared_ptr<Clock>(&clock, [](Clock*) {}); // lives as long as the process
    services.timings = timings;
    services.preferences =
        std::make_shared<SettingsPreferenceStore>(SettingsPreferenceStore::defaultPath(home.path()));
    services.opener = std::make_shared<RecordingOpener>();
    services.fileDialogs = std::make_shared<NotImplementedFileDialogs>();
    services.dropTarget = std::make_shared<NotImplementedDropTarget>();
    services.server = std::make_shared<ServerSettings>();
    // control() talks to this same port, so it reaches whichever server holds it, the app's own or
    // one the journey started.
    services.server->port = port;
    services.server->executable = QStringLiteral(ORU_STANDIN_EXE);
    services.server->environment = serverEnvironment(profile, more);

    m_shell = std::make_unique<host::ShellHost>(config, std::move(services), appEntryPoints(), defaults,
                                                realNotifier ? *realNotifier : notifier, *quit, hub);
    // The offscreen platform has no tray: a stand-in item at the top right, clicked as a person would.
    m_shell->setTrayItem(std::make_unique<host::test::FakeTray>(true, QRect(1200, 0, 24, 24)));
    m_shell->start(false);
    // bridge() and desktop() dereference what of() returns, so nothing may use them until it stops
    // being null.
    ASSERT_TRUE(waitFor([this] { return ShellBridge::of(*engine(QStringLiteral("main"))) != nullptr; }))
        << "the main engine never met the hub";
    // A token can be replaced mid-journey, and a killed server is followed by one with a new pid.
    // Noting them at each change keeps the earlier ones in the sets as well. With the shell as
    // context, the connection ends when the shell does.
    QObject::connect(&desktop(), &DesktopState::changed, m_shell.get(), [this] { noteSecrets(); });
}

// Starts a server that is no child of the app, for journeys where the address is already taken
// when the app comes up. True means it answered: any HTTP reply will do, whatever its status.
bool JourneyTest::startOwnServer(const QProcessEnvironment& environment)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(QStringLiteral(ORU_STANDIN_EXE), {});
    if (!process->waitForStarted(10000))
        return false;
    // Noted before the probe, so stopEverything() can kill it even if it never answers.
    serverPids.insert(process->processId());
    // A QProcess kills its running child when destroyed, so the member has to own it past this
    // function.
    m_ownServers.push_back(std::move(process));
    httplib::Client probe("127.0.0.1", port);
    // Each try blocks the event loop, so it is kept short.
    probe.set_connection_timeout(1, 0);
    return waitFor([&] { return bool(probe.Get("/v1/onboarding/status")); });
}

EngineContext* JourneyTest::engine(const QString& role) const
{
    return m_shell ? m_shell->engine(role) : nullptr;
}

ShellBridge& JourneyTest::bridge() const
{
    return *ShellBridge::of(*engine(QStringLiteral("main")));
}

DesktopState& JourneyTest::desktop() const
{
    return bridge().state();
}

// Gives 0 both without a shell and without a child process, so callers test for more than 0 before
// they rely on it.
qint64 JourneyTest::serverPid() const
{
    ChildProcess* child = m_shell ? desktop().serverProcess() : nullptr;
    return child ? child->pid() : 0;
}

// The order matters: find() returns the first match, so a name shown in both the main window and
// the quick menu resolves to the main window.
QList<QWidget*> JourneyTest::windows() const
{
    QList<QWidget*> out;
    if (!m_shell)
        return out;
    auto add = [&out](QWidget* w) {
        // A window faded to nothing can still be visible to Qt, though a person sees none of it.
        if (w && w->isVisible() && w->windowOpacity() > 0)
            out << w;
    };
    add(m_shell->mainWindow());
    add(static_cast<QWidget*>(m_shell->quickPanel()));
    for (const char* kind : {"activity", "troubleshooting"})
        add(static_cast<QWidget*>(m_shell->popout(QString::fromLatin1(kind))));
    return out;
}

// The pointer is good only until the widgets are next rebuilt, so waits call this again at each
// poll instead of keeping an earlier result.
QWidget* JourneyTest::find(const QString& name, bool control) const
{
    for (QWidget* window : windows()) {
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (shownIn(w, window) && (!control || isControl(w)) && spokenName(w) == name)
                return w;
        }
    }
    return nullptr;
}

// For names whose end varies. An empty prefix would match the first control shown.
QWidget* JourneyTest::findStarting(const QString& prefix) const
{
    for (QWidget* window : windows()) {
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (shownIn(w, window) && isControl(w) && spokenName(w).startsWith(prefix))
                return w;
        }
    }
    return nullptr;
}

// Finds the widget by its accessible name and returns the text it draws, which may differ. Empty
// means not found, of another type, or really empty.
QString JourneyTest::readText(const QString& name) const
{
    QWidget* w = find(name, false);
    if (auto* text = qobject_cast<OruText*>(w))
        return text->text();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    return {};
}

bool JourneyTest::waitFor(const std::function<bool()>& done, int ms)
{
    // Runs the event loop between polls, so the app moves on while the test waits. The limit is
    // real time, which JourneyClock::skip() does not shorten. A condition may act as well as look:
    // the hung journey moves the clock inside its own.
    return QTest::qWaitFor(done, ms);
}

bool JourneyTest::click(const QString& name)
{
    QWidget* target = nullptr;
    const bool ready = waitFor([&] {
        target = find(name);
        // A control that is shown but disabled is waited for as well, and fails the click if it
        // stays so.
        return target && target->isEnabled();
    });
    if (!ready)
        return false;
    switch (reach) {
    case Reach::pointer:
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        return true;
    case Reach::keys:
        if (!tabTo(target))
            return false;
        QTest::keyClick(target, Qt::Key_Space);
        return true;
    case Reach::assistive: {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(target);
        QAccessibleActionInterface* actions = face ? face->actionInterface() : nullptr;
        if (!actions)
            return false;
        // Only the first action on offer is run; a switch offering both press and toggle could
        // otherwise flip twice and end where it began.
        for (const QString& action :
             {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::toggleAction()})
            if (actions->actionNames().contains(action)) {
                actions->doAction(action);
                return true;
            }
        return false;
    }
    }
    return false;
}

bool JourneyTest::tabTo(QWidget* target)
{
    // Offscreen, windows are not made active, so the focus is followed in the target's own window.
    QWidget* window = target->window();
    // Tab goes round in a ring, so a target outside it would never come up; the count ends the
    // search. Focus is checked before each press, so a target that already has it gets no Tab at
    // all.
    for (int i = 0; i < 300; ++i) {
        QWidget* at = window->focusWidget();
        if (at == target)
            return true;
        QTest::keyClick(at ? at : window, Qt::Key_Tab);
    }
    ADD_FAILURE() << "Tab never reached " << spokenName(target).toStdString();
    return false;
}

// Types at the cursor without clearing, so text already in the field stays. The hung journey looks
// whether the field is empty before it types again.
bool JourneyTest::type(const QString& name, const QString& text)
{
    QLineEdit* field = nullptr;
    const bool ready = waitFor([&] {
        field = qobject_cast<QLineEdit*>(find(name));
        return field && field->isEnabled();
    });
    if (!ready)
        return false;
    switch (reach) {
    case Reach::pointer:
        QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
        field->setFocus();
        break;
    case Reach::keys:
        if (!tabTo(field))
            return false;
        break;
    case Reach::assistive: {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(field);
        QAccessibleActionInterface* actions = face ? face->actionInterface() : nullptr;
        if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::setFocusAction()))
            return false;
        actions->doAction(QAccessibleActionInterface::setFocusAction());
        break;
    }
    }
    QTest::keyClicks(field, text);
    // pressKey() sends its next key here, so a Return submits the form that was just filled in.
    m_typedInto = field;
    return true;
}

void JourneyTest::pressKey(Qt::Key key)
{
    // The field last typed into keeps the keyboard: offscreen, a click doesn't make its window the active
    // one.
    QWidget* focus = m_typedInto ? m_typedInto.data() : QApplication::focusWidget();
    // With nothing focused the first window takes the key; with no window open it is dropped.
    if (!focus && !windows().isEmpty())
        focus = windows().first();
    if (focus)
        QTest::keyClick(focus, key);
}

QStringList JourneyTest::shownTexts(QWidget* window) const
{
    QStringList out;
    // Without a window, every shown one is read. Within each, OruText pieces come before labels,
    // so the list does not follow the order on screen.
    const QList<QWidget*> from = window ? QList<QWidget*>{window} : windows();
    for (QWidget* root : from) {
        for (OruText* t : root->findChildren<OruText*>())
            if (shownIn(t, root))
                out << t->text();
        for (QLabel* l : root->findChildren<QLabel*>())
            if (shownIn(l, root))
                out << l->text();
    }
    return out;
}

bool JourneyTest::shows(const QString& text, QWidget* window) const
{
    // The text has to lie within one piece: a sentence split over two labels is not found.
    for (const QString& shown : shownTexts(window))
        if (shown.contains(text))
            return true;
    return false;
}

bool JourneyTest::waitShows(const QString& text, QWidget* window, int ms)
{
    return waitFor([&] { return shows(text, window); }, ms);
}

void JourneyTest::shoot(const QString& step)
{
    // Through the appearance setting, as a person switches it: the host's glass and every engine follow.
    auto themesAre = [this](bool dark) {
        // Widgets that carry no theme are passed over. One still animating counts as not there
        // yet, even if its colours already name the right appearance.
        for (QWidget* window : windows()) {
            if (auto* glass = qobject_cast<host::GlassWindow*>(window); glass && glass->isDark() != dark)
                return false;
            for (QWidget* w : window->findChildren<QWidget*>())
                if (auto* theme = qobject_cast<ShellTheme*>(w->property("oruShellTheme").value<QObject*>()))
                    if (theme->isDark() != dark || theme->isAnimating())
                        return false;
        }
        return true;
    };
    // Kept so that the pictures leave the person's own setting as it was.
    const QString before = bridge().settings().appearance();
    for (const bool dark : {false, true}) {
        ASSERT_TRUE(await(
            bridge().settings().setAppearance(dark ? QStringLiteral("dark") : QStringLiteral("light"))));
        ASSERT_TRUE(waitFor([&] { return themesAre(dark); }, 10000))
            << "the windows never took the appearance";
        // processEvents() alone does not carry out deferLater deletions, so they are sent by hand;
        // otherwise replaced widgets could still be in the picture.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        // Settled: two pictures a few turns apart agree and the window's parts have all taken the
        // appearance (the check passes). A spinner never stands still and a real fault never clears, so the
        // wait is bounded; the check then reports what is still wrong.
        for (QWidget* window : windows()) {
            // The first look only sets the picture to compare with: two pictures taken in one turn of the
            // event loop agree even while a part still waits to be shown, and the check finds nothing wrong
            // with a panel that shows nothing.
            QImage last;
            (void)waitFor(
                [&] {
                    // Pending layouts are applied before the grab, so the picture shows final
                    // positions.
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                    const QImage now = window->grab().toImage();
                    // The first pass has nothing to compare with and can't count as still, so at
                    // least two grabs are made.
                    const bool still = !last.isNull() && last == now;
                    last = now;
                    return still && waitingToShow(window).isEmpty() && checkView(window).faults.isEmpty();
                },
                5000);
        }
        // A second loop, so no picture is saved before every window has had its time to settle.
        for (QWidget* window : windows()) {
            QString which = QStringLiteral("main");
            if (window == static_cast<QWidget*>(m_shell->quickPanel()))
                which = QStringLiteral("quick");
            else if (auto* popout = qobject_cast<host::PopoutWindow*>(window))
                which = popout->kind();
            // The step "not-running" in the "killed" journey gives
            // "journey-killed-not-running-main-light", then the same ending in "dark". Pop-outs
            // use their kind, so two open at once don't overwrite each other.
            viewPng(window,
                    QStringLiteral("journey-%1-%2-%3-%4")
                        .arg(journey, step, which, dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
    }
    ASSERT_TRUE(await(bridge().settings().setAppearance(before)));
}

void JourneyTest::signIn()
{
    ASSERT_TRUE(waitFor([this] { return desktop().phase() == DeskPhase::needsLogin; }, 60000))
        << "phase " << phaseName(desktop().phase()).toStdString();
    ASSERT_TRUE(type(QStringLiteral("Password"), kJourneyPassword));
    ASSERT_TRUE(click(QStringLiteral("Sign in")));
    ASSERT_TRUE(waitFor([this] { return desktop().phase() == DeskPhase::ready && !desktop().locked(); }))
        << shownTexts().join(QStringLiteral(" | ")).toStdString();
    // The session token exists from here on and has to be among the secrets looked for.
    noteSecrets();
}

// Leaves the menu open whether or not it was open before; if it is already on screen, no click is
// sent.
void JourneyTest::openQuickMenu()
{
    QWidget* panel = m_shell->quickPanel();
    // Visible but fully transparent is neither shown nor gone, and that is the state waited out
    // below.
    const auto shown = [&] { return panel->isVisible() && panel->windowOpacity() > 0; };
    // A hide under way ends first: the panel is either on screen or gone.
    ASSERT_TRUE(waitFor([&] { return shown() || !panel->isVisible(); })) << "the quick menu never went";
    if (!shown()) {
        // A click right after the panel hid is taken as the one that hid it: a person's next one comes later.
        clock.skip(timings->quickReopenGuard);
        m_shell->trayClicked();
    }
    // One click at most: the panel shows and draws its menu, or the journey fails here.
    ASSERT_TRUE(waitFor([&] { return shown() && find(QStringLiteral("Open Oru")); }))
        << "the quick menu never drew: visible " << panel->isVisible() << ", texts "
        << shownTexts(panel).join(QStringLiteral(" | ")).toStdString();
}

// Blocks the test's thread, so the app stands still until the answer comes. No answer, or a status
// of 300 and up, gives nullopt. A good status whose body doesn't parse gives an empty object, so
// callers can still take it as success.
std::optional<Value> JourneyTest::control(const std::string& method, const std::string& path,
                                          const Value& body)
{
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2, 0);
    client.set_read_timeout(10, 0);
    // A null value would dump as the word "null", so it is sent as an empty body instead.
    const std::string text = body.is_null() ? std::string() : body.dump();
    httplib::Result res = method == "GET"      ? client.Get(path)
                          : method == "DELETE" ? client.Delete(path)
                          : method == "PATCH"  ? client.Patch(path, text, "application/json")
                                               : client.Post(path, text, "application/json");
    if (!res || res->status >= 300)
        return std::nullopt;
    return parseJson(QByteArray::fromStdString(res->body)).value_or(Value::object());
}

// Empty also when the server doesn't answer, so an empty log alone doesn't prove that nothing was
// asked.
std::vector<Value> JourneyTest::requestLog()
{
    std::vector<Value> out;
    if (const auto log = control("GET", "/_standin/requests"))
        for (const Value& entry : member(*log, "requests"))
            out.push_back(entry);
    return out;
}

void JourneyTest::noteSecrets()
{
    if (!m_shell)
        return;
    // Asked first, because desktop() would dereference a null bridge.
    if (ShellBridge::of(*engine(QStringLiteral("main")))) {
        if (const auto& token = desktop().token(); token && !token->isEmpty())
            secrets.insert(*token);
        if (const qint64 pid = serverPid())
            serverPids.insert(pid);
    }
    if (const auto proof = LaunchProof::read(LaunchProof::keyFilePath(home.path()))) {
        QFile key(LaunchProof::keyFilePath(home.path()));
        // Trimmed, since a line end in the needle would hide a leak of the bare key. The window
        // pass is a separate string and is noted beside it.
        if (key.open(QIODevice::ReadOnly))
            secrets.insert(QString::fromLatin1(key.readAll().trimmed()));
        secrets.insert(proof->windowPass());
    }
}

void JourneyTest::expectNothingSecretLeaked()
{
    noteSecrets();
    // Password, launch key and window pass already make three in a journey that never signs in;
    // the password and one token make only two.
    ASSERT_GE(secrets.size(), 3) << "the journey never saw a launch key";
    struct Source {
        QString name;
        QByteArray text;
    };
    std::vector<Source> sources{{QStringLiteral("printed output"), output.text()},
                                {QStringLiteral("notices"), notifier.posted.join(u'\n').toUtf8()}};
    const QString keyFile = LaunchProof::keyFilePath(home.path());
    // Hidden entries are included because the app's settings and data folders, .config and .local,
    // begin with a dot.
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // The server's own copy of its key is where the key has to be.
        if (path == keyFile)
            continue;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            sources.push_back({path, file.readAll()});
    }
    for (const QString& secret : std::as_const(secrets)) {
        // So short a string could turn up by chance.
        if (secret.size() < 8)
            continue;
        const QByteArray needle = secret.toUtf8();
        for (const Source& source : sources) {
            // The message gives the secret's length, not its text, so a failure doesn't print the
            // secret itself.
            EXPECT_FALSE(source.text.contains(needle))
                << "a secret of " << needle.size() << " characters is in " << source.name.toStdString();
            EXPECT_FALSE(source.text.contains(needle.toUpper()) || source.text.contains(needle.toBase64()))
                << "a secret in another form is in " << source.name.toStdString();
        }
    }
}

void JourneyTest::quitApp()
{
    ASSERT_TRUE(m_shell);
    noteSecrets();
    // Taken now, while the child is still there to ask. If there is none the pid is 0 and the wait
    // for its end passes at once.
    const qint64 pid = serverPid();
    quit->requestTerminateWithoutAsking();
    ASSERT_TRUE(waitFor([this] { return !exits.codes.empty(); }, 45000)) << "the app never quit";
    ASSERT_TRUE(waitFor([pid] { return !processRunning(pid); }, 10000)) << "the server outlived the app";
    m_shell.reset();
    // Widgets left for later deletion go now, so none of the old host's remain when a journey
    // starts the app again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_typedInto = nullptr;
    // A new host gets a quit protocol that has not ended yet.
    exits.codes.clear();
    // Only after the host built on the old protocol is gone.
    quit = std::make_unique<host::QuitProtocol>(clock, *timings, exits);
}

void JourneyTest::stopEverything()
{
    // The program's own way out first: App stops the server it runs and tells the host to quit.
    if (m_shell && exits.codes.empty()) {
        // The last chance to learn the running server's pid, which the kill loop below works from.
        noteSecrets();
        quit->requestTerminateWithoutAsking();
        // The result is not checked: if the app doesn't quit in time, the loop below kills its
        // server anyway.
        waitFor([this] { return !exits.codes.empty(); }, 45000);
    }
    // Whatever the journey left behind (a frozen server, one it started itself) never outlives it.
    for (const qint64 pid : std::as_const(serverPids)) {
        if (processRunning(pid)) {
            ::kill(pid_t(pid), SIGCONT);
            ::kill(pid_t(pid), SIGKILL);
        }
    }
    // Collects the killed children before their QProcess objects are destroyed.
    for (auto& process : m_ownServers)
        process->waitForFinished(5000);
    m_ownServers.clear();
    m_shell.reset();
}

} // namespace oru::test
