#pragma once

#include "app/client/account_records.h"
#include "app/client/oru_backup_records.h"
#include "app/client/oru_errors.h"
#include "app/client/oru_model_records.h"
#include "app/client/oru_status_records.h"
#include "app/core/legal_docs.h"
#include "app/setup/backup_search.h"
#include "engine/value.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace oru {

class Clock;
class DesktopState;
class Opener;
class OruClient;
class PairingClient;
struct Timings;

// Whether the user's home folder lives on an encrypted block device; unknown when it can't be told.
enum class DiskEncryption { on, off, unknown };

// Everything the setup wizard and the consent views ask of the desktop state and the server. The real one
// goes through the desktop state and its client; tests give a fake that holds answers and counts calls.
// No method throws: a failure becomes the documented "nothing" answer.
class SetupBackend {
public:
    virtual ~SetupBackend() = default;

    virtual Clock& clock() = 0;
    virtual const Timings& timings() = 0;
    virtual Opener& opener() = 0;
    // The server client, for views that talk to it through their own seams (pairing). None in tests.
    virtual OruClient* client() = 0;
    // The pairing calls for the phone step's session.
    virtual std::shared_ptr<PairingClient> pairingClient() = 0;

    // Flags of the desktop state.
    virtual bool restorePending() const = 0;
    virtual bool needsOnboarding() const = 0;
    virtual bool privacyNoticeDeferred() const = 0;
    virtual void deferPrivacyNotice() = 0;

    // Desktop-state operations: nothing on success, else the text to show.
    virtual QCoro::Task<std::optional<QString>> confirmRealServer() = 0;
    virtual QCoro::Task<std::optional<QString>> setupCreateAccount(QString fullName, QString password) = 0;
    virtual QCoro::Task<std::optional<QString>> finishSetup() = 0;
    virtual QCoro::Task<std::optional<QString>> finishRestore() = 0;

    // Server reads: an empty map, no record or an empty list on failure.
    virtual QCoro::Task<Value> onboardingHardware() = 0;
    virtual QCoro::Task<std::optional<OruModelInfo>> modelInfo() = 0;
    // Accounts that have a login and are not a child's, in the server's order.
    virtual QCoro::Task<QList<LoginUser>> loginUsers() = 0;
    virtual QCoro::Task<std::optional<OruPrivacyStatus>> privacyStatus() = 0;

    // The model download: the status map, an empty map on any failure.
    virtual QCoro::Task<Value> pullModel(QString tier) = 0;
    virtual QCoro::Task<Value> modelPullStatus() = 0;
    // Whether the household finished setting up on the phone; nothing when it can't be read.
    virtual QCoro::Task<std::optional<OnboardingStatus>> onboardingStatus() = 0;

    // Server writes.
    virtual QCoro::Task<std::optional<QString>> acceptPrivacy(qint64 version, bool usageCounting) = 0;
    virtual QCoro::Task<RecoveryKeyResult> generateRecoveryKey() = 0;

    // Local reads. The legal documents throw when they can't be loaded.
    virtual QCoro::Task<LegalDocs> legalDocs() = 0;
    virtual QCoro::Task<DiskEncryption> homeEncryption() = 0;

    // --- the restore way ---------------------------------------------------------------------------------
    // The newest backup in the usual folders, off the GUI thread; nothing when there is none.
    virtual QCoro::Task<std::optional<FoundBackup>> findBackup() = 0;
    // The header of a chosen file; nothing when it is no readable backup.
    virtual QCoro::Task<std::optional<ObxHeader>> readBackupHeader(QString path) = 0;
    // The open-file dialog over `parent` for one backup file; nothing when it was cancelled.
    virtual QCoro::Task<std::optional<QString>> pickBackupFile(QWidget* parent) = 0;
    virtual QCoro::Task<OruRestoreResult> restoreBackup(QString passphrase, QString path) = 0;
    // Restarts the local server; the desktop state routes the phase afterwards.
    virtual QCoro::Task<> restartServer() = 0;

    // --- the restored sign-in ----------------------------------------------------------------------------
    // Nothing on success, else the text to show. Throws OruPasswordChangedError, and may throw the other
    // sign-in errors of the client.
    virtual QCoro::Task<std::optional<QString>> login(QString userId, QString password) = 0;
    // The changed-password dialog over `parent`; the sign-in it ended in, or nothing when cancelled.
    virtual QCoro::Task<std::optional<LoginResult>>
    passwordChanged(QWidget* parent, OruPasswordChangedError error, QString oldPassword, QString userId) = 0;
    virtual QCoro::Task<std::optional<QString>> adoptRecoveredSession(LoginResult result) = 0;
    // The desktop phase is retired (this Mac stood down while signing in).
    virtual bool retired() const = 0;
    // GET /migration/status (an empty map on failure) and POST /migration/knock ({"outcome": "unreachable"}).
    virtual QCoro::Task<Value> migrationStatus() = 0;
    virtual QCoro::Task<Value> migrationKnock() = 0;
};

// The real backend over the main engine's desktop state.
std::unique_ptr<SetupBackend> desktopSetupBackend(DesktopState& state);

} // namespace oru
