#pragma once

#include "app/core/opener.h"
#include "app/pairing/pairing_client.h"
#include "app/setup/setup_backend.h"
#include "engine/one_shot.h"
#include "engine/timings.h"
#include "support/fake_clock.h"

#include <QCoreApplication>
#include <QObject>
#include <chrono>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

namespace oru::test {

// A tier as the server lists it.
inline OruModelTier sampleTier(const char* id, const char* name, double gb, bool supported = true,
                               std::optional<QString> reason = std::nullopt)
{
    OruModelTier t;
    t.tier = QString::fromLatin1(id);
    t.displayName = QString::fromLatin1(name);
    t.description = QStringLiteral("Good for everyday questions.");
    t.sizeGb = gb;
    t.supported = supported;
    t.unsupportedReason = std::move(reason);
    return t;
}

// What a fake backend answers, what it was asked, and which answers it holds back until the test releases
// them. Shared with the backend's coroutines, so an answer released after the wizard is gone is safe.
class SetupScript {
public:
    std::map<QString, int> calls;
    std::set<QString> held;

    bool restorePending = false;
    bool needsOnboarding = false;
    bool deferred = false;

    std::optional<QString> confirmAnswer;
    std::optional<QString> createAnswer;
    std::optional<QString> finishAnswer;
    std::optional<QString> acceptAnswer;
    Value hardware = Value::object();
    std::optional<OruModelInfo> model;
    QList<LoginUser> users;
    std::optional<OruPrivacyStatus> privacy;
    std::vector<RecoveryKeyResult> recoveryAnswers{{QStringLiteral("ORU-7QK2M-PX4DA-N8RWE-3HTZB-YC6FJ"), {}}};
    bool legalFails = false;
    LegalDocs docs = sampleDocs();
    DiskEncryption disk = DiskEncryption::unknown;

    // The model download: the pull's answer, then the status reads in order (the last one repeats).
    Value pullAnswer = Value{{"status", "pulling"}};
    std::vector<Value> statusAnswers{Value{{"status", "pulling"}}};
    std::vector<QString> pulled; // tiers asked for
    std::chrono::milliseconds modelSilence = Timings().setupModelSilence;
    std::optional<OnboardingStatus> onboarding = OnboardingStatus{};
    // The phone step's pairing: what a pairing request answers and what the device reads.
    std::optional<OruPairing> pairing;
    std::optional<QString> deviceStatus = QStringLiteral("pending");

    // The restore way.
    std::optional<FoundBackup> found;
    std::map<QString, ObxHeader> headers; // by path; other paths are no backup
    std::vector<QString> headerReads;
    std::optional<QString> picked;
    OruRestoreResult restoreAnswer{true, QStringLiteral("Restore complete."), std::nullopt};
    bool restoreThrows = false;                        // the upload fails outright instead of answering
    std::vector<std::pair<QString, QString>> restores; // password, path
    // The restored sign-in: the sign-in's answer (it may throw), the changed-password dialog's, the
    // adoption's.
    std::function<std::optional<QString>()> loginAnswer = [] { return std::optional<QString>(); };
    std::vector<std::pair<QString, QString>> logins; // user id, password
    std::optional<LoginResult> changedAnswer;
    std::optional<QString> adoptAnswer;
    std::vector<LoginResult> adopted;
    bool retired = false;
    std::optional<QString> finishRestoreAnswer;
    Value migration = Value::object();
    Value knockAnswer = Value{{"outcome", "unreachable"}};

    std::vector<std::pair<qint64, bool>> accepted;
    std::vector<std::pair<QString, QString>> created; // name, password

    int count(const QString& method) const
    {
        const auto it = calls.find(method);
        return it == calls.end() ? 0 : it->second;
    }
    void hold(const QString& method) { held.insert(method); }
    // Resumes the held callers on a later turn of the event loop, as a real answer would arrive.
    void release(const QString& method)
    {
        held.erase(method);
        std::vector<std::coroutine_handle<>> ready;
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (it->first == method) {
                ready.push_back(it->second);
                it = waiting.erase(it);
            } else {
                ++it;
            }
        }
        for (auto handle : ready)
            QMetaObject::invokeMethod(
                qApp,
                [handle, answered = m_answered, method] {
                    handle.resume();
                    ++(*answered)[method];
                },
                Qt::QueuedConnection);
    }
    // How many held callers of `method` have taken their released answer and run on to their next wait:
    // the point after which a fault in what they do next would show.
    int answered(const QString& method) const
    {
        const auto it = m_answered->find(method);
        return it == m_answered->end() ? 0 : it->second;
    }
    // Ends the held callers' waits without an answer, as a server client that shuts down does.
    void cancel(const QString& method)
    {
        cancelled.insert(method);
        release(method);
    }
    std::vector<std::pair<QString, std::coroutine_handle<>>> waiting;
    std::set<QString> cancelled;

private:
    // Shared with the queued resumptions, which may run after the script is replaced.
    std::shared_ptr<std::map<QString, int>> m_answered = std::make_shared<std::map<QString, int>>();

public:
    static LegalDocs sampleDocs()
    {
        LegalDocs d;
        d.privacy =
            LegalDoc(QStringLiteral("Privacy Policy"), QStringLiteral("3"), QStringLiteral("1 March 2026"),
                     {}, QStringLiteral("We keep your data on your Mac.\n\n## What we count\n\nOnly totals."),
                     {{QStringLiteral("What stays home"),
                       {QStringLiteral("Your photos and chats"), QStringLiteral("Your models")}},
                      {QStringLiteral("What we count"), {QStringLiteral("How many households run Oru")}}});
        d.terms = LegalDoc(QStringLiteral("Terms of Service"), QStringLiteral("2"),
                           QStringLiteral("1 March 2026"), {}, QStringLiteral("Be kind to your server."), {});
        return d;
    }
};

// Suspends a fake's answer while its method is held.
struct HeldAnswer {
    std::shared_ptr<SetupScript> script;
    QString method;
    bool await_ready() const { return !script->held.count(method); }
    void await_suspend(std::coroutine_handle<> handle) { script->waiting.emplace_back(method, handle); }
    void await_resume() const
    {
        if (script->cancelled.count(method))
            throw WaitCancelled{};
    }
};

class FakeWizardPairing final : public PairingClient {
public:
    explicit FakeWizardPairing(std::shared_ptr<SetupScript> script) : m_script(std::move(script)) {}
    QCoro::Task<std::optional<OruPairing>> startPairing() override
    {
        auto script = m_script;
        script->calls[QStringLiteral("startPairing")]++;
        co_return script->pairing;
    }
    QCoro::Task<std::optional<QString>> deviceStatus(QString) override
    {
        auto script = m_script;
        co_return script->deviceStatus;
    }
    QCoro::Task<bool> revokeDevice(QString) override { co_return true; }

private:
    std::shared_ptr<SetupScript> m_script;
};

class FakeSetupBackend final : public SetupBackend {
public:
    explicit FakeSetupBackend(std::shared_ptr<SetupScript> script) : m_script(std::move(script)) {}

    Clock& clock() override { return m_clock; }
    const Timings& timings() override
    {
        m_timings.setupModelSilence = m_script->modelSilence;
        return m_timings;
    }
    Opener& opener() override { return *m_opener; }
    OruClient* client() override { return nullptr; }
    std::shared_ptr<PairingClient> pairingClient() override
    {
        return std::make_shared<FakeWizardPairing>(m_script);
    }

    bool restorePending() const override { return m_script->restorePending; }
    bool needsOnboarding() const override { return m_script->needsOnboarding; }
    bool privacyNoticeDeferred() const override { return m_script->deferred; }
    void deferPrivacyNotice() override { m_script->deferred = true; }

    QCoro::Task<std::optional<QString>> confirmRealServer() override
    {
        return answer<std::optional<QString>>(m_script, "confirmRealServer",
                                              [](SetupScript& s) { return s.confirmAnswer; });
    }
    QCoro::Task<std::optional<QString>> setupCreateAccount(QString name, QString password) override
    {
        m_script->created.emplace_back(name, password);
        return answer<std::optional<QString>>(m_script, "setupCreateAccount",
                                              [](SetupScript& s) { return s.createAnswer; });
    }
    QCoro::Task<std::optional<QString>> finishSetup() override
    {
        return answer<std::optional<QString>>(m_script, "finishSetup",
                                              [](SetupScript& s) { return s.finishAnswer; });
    }
    QCoro::Task<std::optional<QString>> finishRestore() override
    {
        return answer<std::optional<QString>>(m_script, "finishRestore",
                                              [](SetupScript& s) { return s.finishRestoreAnswer; });
    }
    QCoro::Task<Value> onboardingHardware() override
    {
        return answer<Value>(m_script, "onboardingHardware", [](SetupScript& s) { return s.hardware; });
    }
    QCoro::Task<std::optional<OruModelInfo>> modelInfo() override
    {
        return answer<std::optional<OruModelInfo>>(m_script, "modelInfo",
                                                   [](SetupScript& s) { return s.model; });
    }
    QCoro::Task<QList<LoginUser>> loginUsers() override
    {
        return answer<QList<LoginUser>>(m_script, "loginUsers", [](SetupScript& s) { return s.users; });
    }
    QCoro::Task<std::optional<OruPrivacyStatus>> privacyStatus() override
    {
        return answer<std::optional<OruPrivacyStatus>>(m_script, "privacyStatus",
                                                       [](SetupScript& s) { return s.privacy; });
    }
    QCoro::Task<Value> pullModel(QString tier) override
    {
        m_script->pulled.push_back(tier);
        return answer<Value>(m_script, "pullModel", [](SetupScript& s) { return s.pullAnswer; });
    }
    QCoro::Task<Value> modelPullStatus() override
    {
        return answer<Value>(m_script, "modelPullStatus", [](SetupScript& s) {
            Value v = s.statusAnswers.front();
            if (s.statusAnswers.size() > 1)
                s.statusAnswers.erase(s.statusAnswers.begin());
            return v;
        });
    }
    QCoro::Task<std::optional<OnboardingStatus>> onboardingStatus() override
    {
        return answer<std::optional<OnboardingStatus>>(m_script, "onboardingStatus",
                                                       [](SetupScript& s) { return s.onboarding; });
    }
    QCoro::Task<std::optional<QString>> acceptPrivacy(qint64 version, bool counting) override
    {
        m_script->accepted.emplace_back(version, counting);
        return answer<std::optional<QString>>(m_script, "acceptPrivacy",
                                              [](SetupScript& s) { return s.acceptAnswer; });
    }
    QCoro::Task<RecoveryKeyResult> generateRecoveryKey() override
    {
        return answer<RecoveryKeyResult>(m_script, "generateRecoveryKey", [](SetupScript& s) {
            RecoveryKeyResult r = s.recoveryAnswers.front();
            if (s.recoveryAnswers.size() > 1)
                s.recoveryAnswers.erase(s.recoveryAnswers.begin());
            return r;
        });
    }
    QCoro::Task<LegalDocs> legalDocs() override
    {
        return answer<LegalDocs>(m_script, "legalDocs", [](SetupScript& s) {
            if (s.legalFails)
                throw std::runtime_error("missing asset");
            return s.docs;
        });
    }
    QCoro::Task<DiskEncryption> homeEncryption() override
    {
        return answer<DiskEncryption>(m_script, "homeEncryption", [](SetupScript& s) { return s.disk; });
    }

    // Held per call too ("findBackup#1", "#2"...), so searches can answer out of order.
    QCoro::Task<std::optional<FoundBackup>> findBackup() override
    {
        auto script = m_script;
        const int call = ++script->calls[QStringLiteral("findBackup")];
        HeldAnswer all{script, QStringLiteral("findBackup")};
        co_await all;
        HeldAnswer one{script, QStringLiteral("findBackup#") + QString::number(call)};
        co_await one;
        std::optional<FoundBackup> found = script->found; // a copy: the script keeps its own
        co_return found;
    }
    // Held per file too ("readBackupHeader:" + path), so a slow volume can answer after a later pick.
    QCoro::Task<std::optional<ObxHeader>> readBackupHeader(QString path) override
    {
        auto script = m_script;
        script->headerReads.push_back(path);
        script->calls[QStringLiteral("readBackupHeader")]++;
        HeldAnswer all{script, QStringLiteral("readBackupHeader")};
        co_await all;
        HeldAnswer one{script, QStringLiteral("readBackupHeader:") + path};
        co_await one;
        const auto it = script->headers.find(path);
        co_return it == script->headers.end() ? std::nullopt : std::optional(it->second);
    }
    QCoro::Task<std::optional<QString>> pickBackupFile(QWidget*) override
    {
        return answer<std::optional<QString>>(m_script, "pickBackupFile",
                                              [](SetupScript& s) { return s.picked; });
    }
    QCoro::Task<OruRestoreResult> restoreBackup(QString passphrase, QString path) override
    {
        m_script->restores.emplace_back(passphrase, path);
        return answer<OruRestoreResult>(m_script, "restoreBackup", [](SetupScript& s) {
            if (s.restoreThrows)
                throw std::runtime_error("the connection broke");
            return s.restoreAnswer;
        });
    }
    QCoro::Task<> restartServer() override
    {
        auto script = m_script;
        script->calls[QStringLiteral("restartServer")]++;
        co_return;
    }
    QCoro::Task<std::optional<QString>> login(QString userId, QString password) override
    {
        m_script->logins.emplace_back(userId, password);
        return answer<std::optional<QString>>(m_script, "login",
                                              [](SetupScript& s) { return s.loginAnswer(); });
    }
    QCoro::Task<std::optional<LoginResult>> passwordChanged(QWidget*, OruPasswordChangedError, QString,
                                                            QString) override
    {
        return answer<std::optional<LoginResult>>(m_script, "passwordChanged",
                                                  [](SetupScript& s) { return s.changedAnswer; });
    }
    QCoro::Task<std::optional<QString>> adoptRecoveredSession(LoginResult result) override
    {
        m_script->adopted.push_back(result);
        return answer<std::optional<QString>>(m_script, "adoptRecoveredSession",
                                              [](SetupScript& s) { return s.adoptAnswer; });
    }
    bool retired() const override { return m_script->retired; }
    QCoro::Task<Value> migrationStatus() override
    {
        return answer<Value>(m_script, "migrationStatus", [](SetupScript& s) { return s.migration; });
    }
    QCoro::Task<Value> migrationKnock() override
    {
        return answer<Value>(m_script, "migrationKnock", [](SetupScript& s) { return s.knockAnswer; });
    }

    std::shared_ptr<RecordingOpener> openerRecord() const { return m_opener; }
    void shareOpener(std::shared_ptr<RecordingOpener> opener) { m_opener = std::move(opener); }

private:
    // Counts the call now; answers once the method is no longer held. Touches only the shared script.
    template <typename T, typename F>
    // The name goes in as a plain pointer: GCC 12 mishandles a converted QString parameter of a coroutine.
    static QCoro::Task<T> answer(std::shared_ptr<SetupScript> script, const char* name, F value)
    {
        const QString method = QString::fromLatin1(name);
        script->calls[method]++;
        HeldAnswer held{script, method}; // named: GCC 12 mishandles temporaries inside co_await
        co_await held;
        co_return value(*script);
    }

    std::shared_ptr<SetupScript> m_script;
    FakeClock m_clock;
    Timings m_timings;
    std::shared_ptr<RecordingOpener> m_opener = std::make_shared<RecordingOpener>();
};

} // namespace oru::test
