#pragma once

#include "app/client/account_records.h"
#include "app/client/oru_model_records.h"
#include "app/client/oru_status_records.h"
#include "app/core/legal_docs.h"
#include "engine/value.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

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
};

// The real backend over the main engine's desktop state.
std::unique_ptr<SetupBackend> desktopSetupBackend(DesktopState& state);

} // namespace oru
