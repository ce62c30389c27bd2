#pragma once

// A shell bridge as the main engine builds it: a real desktop state that adopts an in-process stand-in server
// (household profile, its own HOME, a free port), the real hub client over a channel pair whose other end is
// a small test host, and a clock that only moves when told. Shared by the bridge's tests and its benchmark.

#include "app/core/bridge/server_actions.h"
#include "app/core/bridge/shell_bridge.h"
#include "app/core/bridge/updates.h"
#include "app/core/command_runner.h"
#include "app/core/desktop_helpers.h"
#include "app/core/desktop_state.h"
#include "app/core/hub_client.h"
#include "app/core/preference_store.h"
#include "app/shell/frame/activity_reporter.h"
#include "core/core_fakes.h"
#include "engine/method_channel.h"
#include "engine/timings.h"
#include "standin/standin_server.h"
#include "support/clock_driver.h"
#include "support/fake_clock.h"
#include "support/pictures_owed.h"
#include "support/test_env.h"

#include <QTest>
#include <httplib.h>
#include <memory>
#include <vector>

namespace oru::test {

inline constexpr const char* kHouseholdPassword = "oru-household";

class BridgeRig {
public:
    BridgeRig()
    {
        // The clock moves in steps while answers travel; the client's own time-outs are not under test.
        timings.connectTimeout = timings.receiveTimeout = timings.logoutTimeout =
            timings.shutdownReceiveTimeout = std::chrono::hours(1);

        standin::StandinOptions options;
        options.home = home.path().toStdString();
        options.port = freePort();
        options.profile = "household";
        options.control = true;
        options.joinDelay = std::chrono::milliseconds(0);
        options.pullDuration = std::chrono::milliseconds(300);
        options.adminPassword = kHouseholdPassword;
        server = std::make_unique<standin::StandinServer>(options);
        std::string error;
        started = server->start(&error);
        startError = error;

        auto [desktopHost, desktopApp] = MethodChannel::createPair(QStringLiteral("oru/desktop"));
        desktopHostEnd = std::move(desktopHost);
        desktopEnd = std::move(desktopApp);
        desktopHostEnd->setHandler([this](const MethodCall& call, const MethodReply& reply) {
            desktopCalls.push_back({call.method, call.args});
            if (call.method == QLatin1String("appVersion"))
                reply.success(Value{{"version", "1.4.0"}, {"build", "0"}});
            else if (call.method == QLatin1String("loginItem") && holdNextLoginItem)
                holdNextLoginItem = false, heldLoginItem = reply;
            else if (call.method == QLatin1String("loginItem") && loginItemRefuses)
                reply.error(QStringLiteral("refused"), QStringLiteral("not now"));
            else if (call.method == QLatin1String("loginItem"))
                reply.success(textValue(loginItemWord));
            else if (call.method == QLatin1String("openOruForMac"))
                reply.success(false);
            else
                reply.success(nullptr);
        });

        auto [hubHost, hubApp] = MethodChannel::createPair(QStringLiteral("oru/hub"));
        hubHostEnd = std::move(hubHost);
        hubEnd = std::move(hubApp);
        hubHostEnd->setHandler([this](const MethodCall& call, const MethodReply& reply) {
            if (call.method == QLatin1String("hello")) {
                reply.success(Value{{"role", "main"}, {"viewModel", Value::object()}});
            } else if (call.method == QLatin1String("publish")) {
                published.push_back(call.args);
                reply.success(nullptr);
            } else if (call.method == QLatin1String("window")) {
                const QString cmd = textOf(member(call.args, "cmd"));
                windowCommands.push_back({cmd, call.args});
                if (cmd == QLatin1String("dock"))
                    reply.success(member(call.args, "on").is_boolean() ? member(call.args, "on")
                                                                       : Value(false));
                else if (cmd == QLatin1String("appearance"))
                    reply.success(member(call.args, "mode").is_string() ? member(call.args, "mode")
                                                                        : Value("system"));
                else if (cmd == QLatin1String("notify"))
                    reply.success(true);
                else
                    reply.success(nullptr);
            } else {
                reply.success(nullptr);
            }
        });

        helpers = std::make_unique<DesktopHelpers>(clock, timings, desktopEnd.get(), [](int) {});
        ServerSettings settings;
        settings.port = server->port();
        settings.executable = home.path() + QStringLiteral("/missing/oru-server");
        settings.environment.insert(QStringLiteral("HOME"), home.path());
        DesktopDeps deps{clock,    timings,          prefs,        commands, launcher,
                         settings, desktopEnd.get(), helpers.get()};
        state = std::make_unique<DesktopState>(std::move(deps));
        hub = std::make_unique<HubClient>(hubEnd.get());
        bridge = std::make_unique<ShellBridge>(*state, *hub);
        bridge->setActivityRelay(&relay); // no role set: reports go to the main engine's own callback
        bridge->actions().openUrl = [this](QUrl url) -> QCoro::Task<bool> {
            opened.push_back(url);
            co_return true;
        };
        bridge->actions().writeReport = [this](const QString& text) -> std::optional<QString> {
            reports.push_back(text);
            return home.path() + QStringLiteral("/Downloads/report.txt");
        };
        bridge->actions().openSupportMail = []() -> QCoro::Task<bool> { co_return true; };
        bridge->updates().applyUpdate = []() -> QCoro::Task<> { co_return; };
    }

    ~BridgeRig()
    {
        bridge.reset();
        state.reset();
        hub.reset();
        server.reset();
    }

    // Connects the hub, starts the bridge and lets initialisation adopt the stand-in (needsLogin).
    bool start()
    {
        if (!started || !await(hub->connect()))
            return false;
        bridge->start();
        return run(state->initialize()) && state->phase() == DeskPhase::needsLogin;
    }

    bool signIn()
    {
        auto result = run(state->login(QStringLiteral("u-ada"), QString::fromLatin1(kHouseholdPassword)));
        return result && !*result && state->phase() == DeskPhase::ready;
    }

    static constexpr std::chrono::milliseconds kStep{100};
    static constexpr int kMaxSteps = 600;

    // Lets answers arrive and moves the clock by `step` at a time until `done` holds.
    bool drive(const std::function<bool()>& done, std::chrono::milliseconds step = kStep,
               int maxSteps = kMaxSteps)
    {
        return clockDriver.drive(done, step, maxSteps);
    }

    // Waits until every answer on its way and every picture being decoded has been taken and the callers
    // they resumed have run on. False when one never came.
    bool answersLanded() { return clockDriver.landed(); }

    template <typename T> std::optional<T> run(QCoro::Task<T>&& task)
    {
        return clockDriver.run(std::move(task), kStep, kMaxSteps);
    }
    bool run(QCoro::Task<>&& task) { return clockDriver.run(std::move(task), kStep, kMaxSteps); }

    // What a pop-out (or another engine) asks through the host.
    MethodResult request(const QString& from, const QString& name, Value args = Value::object())
    {
        auto asked =
            run(hubHostEnd->invoke(QStringLiteral("onRequest"),
                                   Value{{"from", toStd(from)}, {"name", toStd(name)}, {"args", args}}));
        return asked.value_or(MethodResult::noHandler());
    }
    void intent(const QString& name, Value args = Value::object(),
                const QString& from = QStringLiteral("quick"))
    {
        hubHostEnd->send(QStringLiteral("onIntent"),
                         Value{{"from", toStd(from)}, {"name", toStd(name)}, {"args", std::move(args)}});
    }

    // A fault of the stand-in's control interface: {method, path (ending in * = prefix), status, body,
    // delay_ms}.
    bool fault(const Value& faults)
    {
        httplib::Client control("127.0.0.1", server->port());
        auto res = control.Post("/_standin/faults", faults.dump(), "application/json");
        return res && res->status == 200;
    }
    // Lets every request held by a fault with "hold" so far answer.
    bool releaseHeld()
    {
        httplib::Client control("127.0.0.1", server->port());
        auto res = control.Post("/_standin/faults/release", "", "application/json");
        return res && res->status == 200;
    }
    // Faults still armed: a one-time fault is gone once a request has met it.
    int faultsLeft()
    {
        httplib::Client control("127.0.0.1", server->port());
        auto res = control.Get("/_standin/faults");
        const auto body =
            res && res->status == 200 ? parseJson(QByteArray::fromStdString(res->body)) : std::nullopt;
        const Value* list = body ? asList(member(*body, "faults")) : nullptr;
        return list ? int(list->size()) : -1;
    }
    bool patch(const Value& mergePatch)
    {
        httplib::Client control("127.0.0.1", server->port());
        auto res = control.Patch("/_standin/state", mergePatch.dump(), "application/json");
        return res && res->status == 200;
    }

    const Value& lastPublished() const
    {
        static const Value none = Value::object();
        return published.empty() ? none : published.back();
    }
    std::vector<QString> commandsNamed(const QString& cmd) const
    {
        std::vector<QString> found;
        for (const auto& [name, args] : windowCommands)
            if (name == cmd)
                found.push_back(textOf(args));
        return found;
    }

    TempHome home;
    FakeClock clock;
    Timings timings;
    MemoryPreferenceStore prefs;
    RecordingCommandRunner commands;
    FakeChildLauncher launcher;
    std::unique_ptr<standin::StandinServer> server;
    bool started = false;
    std::string startError;
    std::unique_ptr<MethodChannel> desktopHostEnd;
    std::unique_ptr<MethodChannel> desktopEnd;
    std::unique_ptr<MethodChannel> hubHostEnd;
    std::unique_ptr<MethodChannel> hubEnd;
    std::unique_ptr<DesktopHelpers> helpers;
    ActivityRelay relay;
    std::unique_ptr<DesktopState> state;
    std::unique_ptr<HubClient> hub;
    std::unique_ptr<ShellBridge> bridge;

    QString loginItemWord = QStringLiteral("notRegistered");
    bool holdNextLoginItem = false;           // the next loginItem call waits in heldLoginItem
    std::optional<MethodReply> heldLoginItem; // answered by the test
    bool loginItemRefuses = false;
    std::vector<Value> published;
    std::vector<std::pair<QString, Value>> windowCommands;
    std::vector<std::pair<QString, Value>> desktopCalls;
    std::vector<QUrl> opened;
    std::vector<QString> reports;
    // Answers on their way and pictures being decoded hold the clock.
    ClockDriver clockDriver{clock, [this] {
                                return (state && !state->client().transport().phases().isEmpty()) ||
                                       picturesOwed({bridge.get()}) > 0;
                            }};
};

} // namespace oru::test
