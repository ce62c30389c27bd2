/*
 * Answers the setup and consent views by passing their calls on to the desktop state and its
 * client. The state is held weakly, so a call that needs it first tests that it still exists and
 * otherwise gives a fixed fallback. Server reads, the model download and the migration calls also
 * turn a standard exception into a fallback, while the remaining calls leave exceptions to the
 * caller. Finding a backup, reading its header, picking a file and loading the legal texts work
 * without the state.
 */
#include "setup_backend.h"

#include "app/core/desktop_opener.h"
#include "app/core/desktop_state.h"
#include "app/pairing/pairing_client.h"
#include "app/setup/account/password_changed_dialog.h"
#include "app/setup/disk_encryption.h"
#include "app/shell/glass/window_dialog.h"
#include "engine/timings.h"

#include <QFileDialog>
#include <QPointer>
#include <QTimeZone>

namespace oru {

namespace {

// One existing .obx file, without a nested loop; any way of closing the dialog but choosing is "cancelled".
QCoro::Task<std::optional<QString>> askForBackupFile(QWidget* parent)
{
    // Asked for the wizard: it sits on the window (away from the wizard's form theme) and goes with the
    // wizard.
    auto* dialog = new QFileDialog(parent);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // The filter goes by file name only; whether the chosen file really is a backup shows when
    // readBackupHeader() reads it.
    dialog->setNameFilter(QStringLiteral("Oru backup (*.obx)"));
    // Not a coroutine itself: it sets the dialog up at once and hands on the task that waits for
    // the choice.
    return askFileDialog(dialog);
}

// The asynchronous calls share one shape: test m_state, start the operation, await it. None of
// them touches m_state after the wait, so the state may go away meanwhile without being
// dereferenced here. A new method that needs it after a co_await has to test it again.
class DesktopSetupBackend final : public SetupBackend {
public:
    // The clock and timings are taken from the state once and stay usable through their getters
    // without a test of m_state, so both must outlive this object.
    explicit DesktopSetupBackend(DesktopState& state)
        : m_state(&state), m_clock(state.clock()), m_timings(state.timings()), m_opener(m_clock, m_timings)
    {}

    Clock& clock() override { return m_clock; }
    const Timings& timings() override { return m_timings; }
    Opener& opener() override { return m_opener; }
    // Null once the state is gone, so callers have to test it.
    OruClient* client() override { return m_state ? &m_state->client() : nullptr; }
    std::shared_ptr<PairingClient> pairingClient() override
    {
        // Made on the first request and then shared by later callers. One that exists is still
        // returned after the state has gone; if none was made by then, the answer is null.
        if (!m_pairing && m_state)
            m_pairing = std::make_shared<OruPairingClient>(m_state->client());
        return m_pairing;
    }

    // With the state gone these flags read false. For the consent gate that means it isn't
    // deferred, but privacyStatus() then gives nothing, so no notice appears.
    bool restorePending() const override { return m_state && m_state->restorePending; }
    bool needsOnboarding() const override { return m_state && m_state->needsOnboarding; }
    bool privacyNoticeDeferred() const override { return m_state && m_state->privacyNoticeDeferred; }
    void deferPrivacyNotice() override
    {
        // The flag lives on the desktop state, not in this object, so another backend over the
        // same state sees it too.
        if (m_state)
            m_state->privacyNoticeDeferred = true;
    }

    QCoro::Task<std::optional<QString>> confirmRealServer() override
    {
        // An empty answer means success here, so a lost state has to return a text; nullopt would
        // let the caller go on as if the server were confirmed.
        if (!m_state)
            co_return gone();
        auto confirming = m_state->confirmRealServer();
        co_return co_await std::move(confirming);
    }
    QCoro::Task<std::optional<QString>> setupCreateAccount(QString fullName, QString password) override
    {
        if (!m_state)
            co_return gone();
        auto creating = m_state->setupCreateAccount(std::move(fullName), std::move(password));
        co_return co_await std::move(creating);
    }
    QCoro::Task<std::optional<QString>> finishSetup() override
    {
        if (!m_state)
            co_return gone();
        auto finishing = m_state->finishSetup();
        co_return co_await std::move(finishing);
    }
    QCoro::Task<std::optional<QString>> finishRestore() override
    {
        if (!m_state)
            co_return gone();
        auto finishing = m_state->finishRestore();
        co_return co_await std::move(finishing);
    }

    QCoro::Task<Value> onboardingHardware() override
    {
        if (!m_state)
            co_return Value::object();
        try {
            auto reading = m_state->client().onboardingHardware();
            Value map = co_await std::move(reading);
            // An answer that isn't an object, such as a list or null, becomes an empty object, so
            // callers can look up keys without testing the type first.
            co_return map.is_object() ? map : Value::object();
        } catch (const std::exception&) {
            co_return Value::object();
        }
    }
    QCoro::Task<std::optional<OruModelInfo>> modelInfo() override
    {
        if (!m_state)
            co_return std::nullopt;
        try {
            auto reading = m_state->client().modelInfo();
            co_return co_await std::move(reading);
        } catch (const std::exception&) {
            // A lost state and a failed read look the same to the caller: no record.
            co_return std::nullopt;
        }
    }
    QCoro::Task<QList<LoginUser>> loginUsers() override
    {
        QList<LoginUser> kept;
        if (!m_state)
            co_return kept;
        try {
            auto reading = m_state->client().listLoginUsers();
            const QList<LoginUser> users = co_await std::move(reading);
            // Keeps the order received. Given a parent with a login, a child with a login and an
            // adult without one, only the parent stays.
            for (const LoginUser& user : users)
                if (user.hasLogin && user.role != QStringLiteral("child"))
                    kept.push_back(user);
        } catch (const std::exception&) {
            // A failure gives an empty list, never a partial one, and the caller can't tell it
            // from a household without matching accounts.
            kept.clear();
        }
        co_return kept;
    }
    QCoro::Task<std::optional<OruPrivacyStatus>> privacyStatus() override
    {
        if (!m_state)
            co_return std::nullopt;
        try {
            auto reading = m_state->client().privacyStatus();
            co_return co_await std::move(reading);
        } catch (const std::exception&) {
            // PrivacyNoticeGate::check() takes this as nothing to ask and leaves the dashboard up.
            co_return std::nullopt;
        }
    }

    QCoro::Task<Value> pullModel(QString tier) override
    {
        if (!m_state)
            co_return Value::object();
        try {
            auto pulling = m_state->client().pullModel(true, std::move(tier));
            Value map = co_await std::move(pulling);
            co_return map.is_object() ? map : Value::object();
        } catch (const std::exception&) {
            co_return Value::object();
        }
    }
    // Answers like pullModel(), so a view that starts the download and then polls it handles one
    // kind of failure, the empty object.
    QCoro::Task<Value> modelPullStatus() override
    {
        if (!m_state)
            co_return Value::object();
        try {
            auto reading = m_state->client().modelPullStatus();
            Value map = co_await std::move(reading);
            co_return map.is_object() ? map : Value::object();
        } catch (const std::exception&) {
            co_return Value::object();
        }
    }
    QCoro::Task<std::optional<OnboardingStatus>> onboardingStatus() override
    {
        if (!m_state)
            co_return std::nullopt;
        try {
            auto reading = m_state->client().onboardingStatus();
            co_return co_await std::move(reading);
        } catch (const std::exception&) {
            // Nothing means the status is unknown, which isn't the same as a setup that is
            // unfinished.
            co_return std::nullopt;
        }
    }

    // Exceptions aren't caught here; PrivacyNoticePanel::agree() catches them and shows its own
    // text. An empty answer means the acceptance was stored, anything else is the text to show.
    QCoro::Task<std::optional<QString>> acceptPrivacy(qint64 version, bool usageCounting) override
    {
        if (!m_state)
            co_return gone();
        auto accepting = m_state->client().acceptPrivacy(version, usageCounting);
        co_return co_await std::move(accepting);
    }
    QCoro::Task<RecoveryKeyResult> generateRecoveryKey() override
    {
        // The key stays empty and the text goes in the second field, so the caller has something
        // to show.
        if (!m_state)
            co_return RecoveryKeyResult{std::nullopt, gone()};
        auto generating = m_state->client().generateRecoveryKey();
        co_return co_await std::move(generating);
    }

    // Failures to load pass through as exceptions, unlike in the server reads above, since there
    // is no empty set of texts to return. The consent gate catches them and shows no notice.
    QCoro::Task<LegalDocs> legalDocs() override
    {
        auto loading = loadLegalDocs();
        co_return co_await std::move(loading);
    }
    QCoro::Task<DiskEncryption> homeEncryption() override
    {
        // Unknown rather than off: a lost state says nothing about the disk, and off would be a
        // claim about it.
        if (!m_state)
            co_return DiskEncryption::unknown;
        auto checking = checkHomeEncryption(m_state->localServer().commands(), m_state->localServer().home(),
                                            m_timings.diskCheckLimit);
        co_return co_await std::move(checking);
    }

    QCoro::Task<std::optional<FoundBackup>> findBackup() override
    {
        BackupSearchOptions options;
        // The one option that differs from the defaults.
        options.readableOnly = true;
        auto finding = findNewestBackup(m_clock, m_timings, std::move(options));
        co_return co_await std::move(finding);
    }
    QCoro::Task<std::optional<ObxHeader>> readBackupHeader(QString path) override
    {
        auto reading = ObxHeader::readFile(std::move(path), QTimeZone::systemTimeZone());
        co_return co_await std::move(reading);
    }
    QCoro::Task<std::optional<QString>> pickBackupFile(QWidget* parent) override
    {
        return askForBackupFile(parent);
    }
    QCoro::Task<OruRestoreResult> restoreBackup(QString passphrase, QString path) override
    {
        // Reported as a failed restore with a text, in the same record a real attempt returns.
        if (!m_state)
            co_return OruRestoreResult{false, gone(), std::nullopt};
        auto restoring = m_state->client().restoreBackup(std::move(passphrase), std::move(path));
        co_return co_await std::move(restoring);
    }
    QCoro::Task<> restartServer() override
    {
        // There is no result to carry a failure, so with the state gone this ends quietly and the
        // caller can't tell that nothing was restarted.
        if (!m_state)
            co_return;
        auto restarting = m_state->restartServer();
        co_await std::move(restarting);
    }

    // Has no catch, because OruPasswordChangedError must reach the caller: it goes into
    // passwordChanged() together with the old password, and the LoginResult that comes back goes
    // to adoptRecoveredSession().
    QCoro::Task<std::optional<QString>> login(QString userId, QString password) override
    {
        if (!m_state)
            co_return gone();
        auto signingIn = m_state->login(std::move(userId), std::move(password));
        co_return co_await std::move(signingIn);
    }
    QCoro::Task<std::optional<LoginResult>> passwordChanged(QWidget* parent, OruPasswordChangedError error,
                                                            QString oldPassword, QString userId) override
    {
        // The same answer as a cancelled dialog, so the caller needs no extra case.
        if (!m_state)
            co_return std::nullopt;
        auto asking = showPasswordChangedDialog(parent, *m_state, std::move(error), std::move(oldPassword),
                                                std::move(userId), m_clock);
        co_return co_await std::move(asking);
    }
    QCoro::Task<std::optional<QString>> adoptRecoveredSession(LoginResult result) override
    {
        if (!m_state)
            co_return gone();
        auto adopting = m_state->adoptRecoveredSession(std::move(result));
        co_return co_await std::move(adopting);
    }
    // A lost state counts as not retired, since only the phase itself can say so.
    bool retired() const override { return m_state && m_state->phase() == DeskPhase::retired; }
    QCoro::Task<Value> migrationStatus() override
    {
        if (!m_state)
            co_return Value::object();
        try {
            auto reading = m_state->client().migrationStatus();
            Value map = co_await std::move(reading);
            co_return map.is_object() ? map : Value::object();
        } catch (const std::exception&) {
            co_return Value::object();
        }
    }
    QCoro::Task<Value> migrationKnock() override
    {
        // One value serves both a lost state and a failed call. It names an outcome instead of
        // being empty, so the caller can read "outcome" in these cases too. Other answers pass
        // through as they came, without the object test that migrationStatus() makes.
        const Value unreachable{{"outcome", "unreachable"}};
        if (!m_state)
            co_return unreachable;
        try {
            auto knocking = m_state->client().migrationKnock();
            co_return co_await std::move(knocking);
        } catch (const std::exception&) {
            co_return unreachable;
        }
    }

private:
    // The same sentence that the consent panel shows after an exception, so a lost state reads
    // like any other failed call.
    static QString gone() { return QStringLiteral("That didn't work. Please try again."); }

    // Becomes null by itself when the desktop state is destroyed; the two references below have no
    // such guard.
    QPointer<DesktopState> m_state;
    Clock& m_clock;
    const Timings& m_timings;
    // Built from m_clock and m_timings, so it has to stay declared after them.
    DesktopOpener m_opener;
    std::shared_ptr<PairingClient> m_pairing;
};

} // namespace

// The caller owns the backend, while the state stays with its own owner and is not kept alive by
// it.
std::unique_ptr<SetupBackend> desktopSetupBackend(DesktopState& state)
{
    return std::make_unique<DesktopSetupBackend>(state);
}

} // namespace oru
