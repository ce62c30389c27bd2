#pragma once

#include "app/core/command_runner.h"
#include "app/core/desktop_state.h"
#include "app/core/launch_proof.h"
#include "app/core/preference_store.h"
#include "core_fakes.h"
#include "engine/method_channel.h"
#include "engine/timings.h"
#include "support/clock_driver.h"
#include "support/fake_clock.h"
#include "support/pictures_owed.h"
#include "support/scripted_http_server.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace oru::test {

// A desktop state against a scripted server that knows the launch key (unless told to be an impostor),
// a fake host on the desktop channel, fake children and a clock that moves only when the test says so.
class DesktopTest : public ::testing::Test {
protected:
    DesktopTest()
    {
        // The clock moves in steps while answers travel; the client's own time-outs are not under test here.
        timings.connectTimeout = timings.receiveTimeout = timings.logoutTimeout =
            timings.shutdownReceiveTimeout = std::chrono::hours(1);
        keyHex = LaunchProof::challenge(); // any 64 hexadecimal characters make a key
        const QString keyPath = LaunchProof::keyFilePath(home.path());
        QDir().mkpath(QFileInfo(keyPath).path());
        QFile key(keyPath);
        key.open(QIODevice::WriteOnly);
        key.write(keyHex.toLatin1());
        key.close();

        serverBin = home.path() + QStringLiteral("/oru-server");
        QFile bin(serverBin);
        bin.open(QIODevice::WriteOnly);
        bin.close();

        const std::string keyText = keyHex.toStdString();
        http.onAny([this, keyText](const RecordedRequest& r) {
            if (r.path == "/v1/launch/prove") {
                const auto body = parseJson(QByteArray::fromStdString(r.body));
                const QString challenge = body ? textOf(member(*body, "challenge")) : QString();
                auto proof = LaunchProof::fromHex(QString::fromStdString(keyText));
                QString answer = proof->expected(challenge);
                if (impostor)
                    answer = LaunchProof::fromHex(QString(64, u'7'))->expected(challenge);
                return ScriptedAnswer::json(200, Value{{"proof", toStd(answer)}}.dump());
            }
            return ScriptedAnswer::json(404, R"({"detail":"not scripted"})");
        });

        auto [hostEnd, appEnd] = MethodChannel::createPair(QStringLiteral("oru/desktop"));
        host = std::move(hostEnd);
        desktop = std::move(appEnd);
        host->setHandler([this](const MethodCall& call, const MethodReply& reply) {
            hostCalls.push_back(call.method);
            if (call.method == QStringLiteral("appVersion"))
                reply.success(Value{{"version", "1.0"}, {"build", toStd(appBuild)}});
            else
                reply.success(nullptr);
        });
        helpers = std::make_unique<DesktopHelpers>(clock, timings, desktop.get(),
                                                   [this](int code) { exits.push_back(code); });
    }

    ~DesktopTest() override
    {
        http.release();
        state.reset();
    }

    ServerSettings settings(bool withServer = true)
    {
        ServerSettings s;
        s.port = http.port();
        s.executable = withServer ? serverBin : home.path() + QStringLiteral("/missing/oru-server");
        s.environment = QProcessEnvironment();
        s.environment.insert(QStringLiteral("HOME"), home.path());
        return s;
    }

    void makeState(bool withServer = true)
    {
        DesktopDeps deps{clock,         timings,      prefs, commands, launcher, settings(withServer),
                         desktop.get(), helpers.get()};
        state = std::make_unique<DesktopState>(std::move(deps));
    }

    void onboarding(Value status)
    {
        http.on("GET", "/v1/onboarding/status", ScriptedAnswer::json(200, status.dump()));
    }
    // What answers is not a server: the probe gives nothing.
    void silence()
    {
        http.on("GET", "/v1/onboarding/status", ScriptedAnswer::json(404, R"({"detail":"no"})"));
    }
    void accounts(Value users)
    {
        http.on("GET", "/v1/auth/users",
                ScriptedAnswer::json(200, Value{{"users", std::move(users)}}.dump()));
    }
    void adminStatus(Value status)
    {
        http.on("GET", "/v1/admin/status", ScriptedAnswer::json(200, status.dump()));
    }
    void signInAs(const std::string& token, const std::string& id = "u1")
    {
        http.on("POST", "/v1/auth/login",
                ScriptedAnswer::json(
                    200, Value{{"token", token}, {"user", {{"id", id}, {"name", "Ada"}}}}.dump()));
    }

    static constexpr std::chrono::milliseconds kStep{100};
    static constexpr int kMaxSteps = 4000;

    // Lets HTTP answers arrive and moves the clock by `step` at a time until `done` holds.
    bool drive(const std::function<bool()>& done, std::chrono::milliseconds step = kStep,
               int maxSteps = kMaxSteps)
    {
        return clockDriver.drive(done, step, maxSteps);
    }
    // Requests of the desktop's client that are on their way: sent and not held by the server on purpose
    // for a call still waiting, or taken in and not yet written by the server.
    bool answersInFlight() const
    {
        const size_t calls = state ? size_t(state->client().transport().phases().size()) : 0;
        return calls > http.holding() || http.answering() > 0;
    }
    // Where the product decodes pictures besides the windows: the fixtures that make a bridge name it.
    virtual std::vector<const QObject*> pictureHosts() const { return {}; }
    // Answers on their way or pictures being decoded: anything whose end would resume the product's code.
    bool workInFlight() const { return answersInFlight() || picturesOwed(pictureHosts()) > 0; }

    // Waits until every answer on its way has been written, read and taken, every picture asked for has been
    // decoded or dropped, and the callers they resumed have run on: the point after which a request that
    // should not be made would be in flight. False when an answer never came.
    bool answersLanded() { return clockDriver.landed(); }

    // Runs an operation to its end, moving the clock as needed.
    template <typename T> std::optional<T> run(QCoro::Task<T>&& task)
    {
        auto out = clockDriver.run(std::move(task), kStep, kMaxSteps);
        EXPECT_TRUE(out.has_value()) << "the operation did not end";
        return out;
    }
    bool run(QCoro::Task<>&& task)
    {
        const bool ok = clockDriver.run(std::move(task), kStep, kMaxSteps);
        EXPECT_TRUE(ok) << "the operation did not end";
        return ok;
    }

    // A household server that answers and proves itself, with one admin signed out.
    void household()
    {
        onboarding({{"admin_exists", true}, {"onboarded", true}, {"server_build", 0}});
        accounts(Value::array({{{"id", "u1"}, {"name", "Ada"}, {"role", "admin"}, {"has_login", true}}}));
    }

    // Signs in on a household server and reaches the dashboard.
    void toDashboard(const std::string& token = "tok-1")
    {
        household();
        makeState();
        ASSERT_TRUE(run(state->initialize()));
        ASSERT_EQ(state->phase(), DeskPhase::needsLogin);
        signInAs(token);
        adminStatus({{"runtime", {{"state", "ready"}}}});
        auto error = run(state->login("u1", "correct horse"));
        ASSERT_TRUE(error.has_value());
        ASSERT_FALSE(error->has_value()) << error->value().toStdString();
        ASSERT_EQ(state->phase(), DeskPhase::ready);
    }

    size_t countOf(const std::string& method, const std::string& path) const
    {
        return http.countFor(method, path);
    }

    TempHome home;
    FakeClock clock;
    Timings timings;
    MemoryPreferenceStore prefs;
    RecordingCommandRunner commands;
    FakeChildLauncher launcher;
    ScriptedHttpServer http;
    std::unique_ptr<MethodChannel> host;
    std::unique_ptr<MethodChannel> desktop;
    std::unique_ptr<DesktopHelpers> helpers;
    std::unique_ptr<DesktopState> state;

    QString keyHex;
    QString serverBin;
    QString appBuild = QStringLiteral("0");
    std::atomic<bool> impostor{false};
    std::vector<QString> hostCalls;
    std::vector<int> exits;
    ClockDriver clockDriver{clock, [this] { return workInFlight(); }};
};

} // namespace oru::test
