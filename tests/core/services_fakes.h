#pragma once

#include "app/core/preference_store.h"
#include "app/core/update_framework.h"
#include "engine/engine_context.h"
#include "engine/method_channel.h"
#include "engine/timings.h"
#include "support/fake_clock.h"

#include <QUrl>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

namespace oru::test {

// What the host registers on every engine (clock, timings, preferences), as fakes.
inline void registerEngineBasics(EngineContext& engine)
{
    engine.setService<Clock>(std::make_shared<FakeClock>());
    engine.setService<Timings>(std::make_shared<Timings>());
    engine.setService<PreferenceStore>(std::make_shared<MemoryPreferenceStore>());
}

// An update layer that records what it was asked and lets the test fire every event.
class FakeUpdateFramework final : public UpdateFramework {
public:
    void setFeedUrl(const QUrl& feed) override
    {
        // Recorded ahead of the failure check, so a refused feed still appears in calls while the
        // feed field keeps its earlier value.
        calls.push_back("feed");
        if (failFeed)
            throw std::runtime_error("feed refused");
        this->feed = feed;
    }
    void setScheduledCheckInterval(std::chrono::milliseconds interval) override
    {
        calls.push_back("interval");
        this->interval = interval;
    }
    void checkForUpdates(bool inBackground) override
    {
        // onCheck runs last, so a callback that fires events finds the check already in calls. A
        // refused check throws before reaching it.
        calls.push_back(inBackground ? "check in background" : "check");
        if (failCheck)
            throw std::runtime_error("check refused");
        if (onCheck)
            onCheck();
    }
    void setListener(Listener listener) override
    {
        calls.push_back("listener");
        this->listener = std::move(listener);
    }

    void fire(UpdateEvent::Kind kind, std::optional<QString> displayVersion = std::nullopt,
              std::optional<QString> text = std::nullopt)
    {
        // With no listener the event is dropped. The event takes its text before the version, the
        // reverse of this method's parameters, so a single string passed to fire becomes the
        // version.
        if (listener)
            listener(UpdateEvent{kind, std::move(text), std::move(displayVersion)});
    }

    std::vector<std::string> calls;
    QUrl feed;
    std::chrono::milliseconds interval{0};
    Listener listener;
    std::function<void()> onCheck;
    bool failFeed = false;
    bool failCheck = false;
};

// The host's end of "oru/desktop": records every call with its argument and answers as told.
struct FakeDesktopHost {
    struct Call {
        QString method;
        Value args;
    };
    FakeDesktopHost()
    {
        auto [hostEnd, appEnd] = MethodChannel::createPair(QStringLiteral("oru/desktop"));
        host = std::move(hostEnd);
        app = std::move(appEnd);
        // The handler captures this, so the object has to stay at the address it was built at
        // while calls can arrive.
        host->setHandler([this](const MethodCall& call, const MethodReply& reply) {
            calls.push_back({call.method, call.args});
            // Looked at first, so a method listed in failWith fails even if it is appVersion.
            if (failWith.contains(call.method))
                reply.error(QStringLiteral("host-failed"), QStringLiteral("it broke"));
            else if (call.method == QStringLiteral("appVersion"))
                reply.success(version);
            else
                reply.success(nullptr);
        });
    }
    // "method(arg)" for each call, for compact comparisons.
    std::vector<std::string> log() const
    {
        std::vector<std::string> out;
        // A null argument gives "appVersion()", while a text argument keeps its JSON quotes, as in
        // loginItem("register").
        for (const Call& c : calls)
            out.push_back(c.method.toStdString() + "(" + (c.args.is_null() ? std::string() : c.args.dump()) +
                          ")");
        return out;
    }

    std::unique_ptr<MethodChannel> host;
    std::unique_ptr<MethodChannel> app;
    std::vector<Call> calls;
    QStringList failWith;
    Value version = Value{{"version", "1.4.0"}, {"build", "412"}};
};

} // namespace oru::test

#include <QtGlobal>

namespace oru::test {

// Collects the app's log lines while it lives (tests run on one thread).
class LogCapture {
public:
    LogCapture()
    {
        m_previous = qInstallMessageHandler(&LogCapture::handle);
        current() = this;
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    bool has(const QString& line) const { return lines.contains(line); }
    bool hasPrefix(const QString& prefix) const
    {
        for (const QString& l : lines)
            if (l.startsWith(prefix))
                return true;
        return false;
    }
    QStringList lines;

private:
    // Qt's handler is a plain function with no context argument, so the live capture is reached
    // through this static pointer.
    static LogCapture*& current()
    {
        static LogCapture* capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        if (current())
            current()->lines << message;
    }
    QtMessageHandler m_previous = nullptr;
};

} // namespace oru::test
