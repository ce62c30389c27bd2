#pragma once

// OruClient: the one client of the local server's HTTP interface.
//
// Adding an endpoint method:
// 1. Declare it below as `QCoro::Task<Result> name(args)`; implement it in the .cpp file of its topic
//    (oru_client_<topic>.cpp, listed in sources.cmake). Records go in their own header (<topic>_records.h).
// 2. Build the request with HttpRequest::get / post / postEmpty / withMethod. Paths begin with "/" and lie
//    under the base (which already ends in "/v1"). Ids go in as pathSegment(id), query values through
//    queryString(...). Options: withReceiveTimeout, withSendTimeout (durations from Timings), withoutAuth,
//    asRawBytes, withHeader; a form goes in `request.form` (streamed from its file).
// 3. Pick the shape and let its helper do the rest:
//      map read      co_await readMap(request)                     -> the JSON object or an empty map
//      flag write    co_await writeFlag(request)                   -> true only on status 200
//      text write    co_await writeText(request, fixedText[, okKey]) -> nothing on success, else a sentence
//      result write  co_await writeResult(request, success, fixedText) -> MessageResult
//      throwing call HttpAnswer a = co_await answerOrThrow(request) -> the answer; a transport failure has
//                    already become OruConnectionError(describe(...)); throw your own error for refusals.
//    Anything else: HttpResult r = co_await send(request); r.answer or r.failure; describe(*r.failure) gives
//    the one sentence for a failure.
// 4. Name the awaitable before co_await (GCC 12): `auto pending = readMap(std::move(r)); co_await pending;`.
//    Never log a request body, header or answer that may hold a secret.

#include "app/client/account_records.h"
#include "app/client/certificate_pin.h"
#include "app/client/oru_errors.h"
#include "app/client/reach.h"
#include "app/client/server_transport.h"
// Records of further topics are included below this line.
#include "app/client/oru_activity.h"
#include "app/client/oru_backup_records.h"
#include "app/client/oru_connected_family.h"
#include "app/client/oru_family_records.h"
#include "app/client/oru_model_records.h"
#include "app/client/oru_nook_records.h"
#include "app/client/oru_status_records.h"
#include "app/client/oru_update_records.h"
#include "engine/clock.h"
#include "engine/timings.h"
#include "engine/value.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace oru {

class OruClient : public QObject {
    Q_OBJECT
public:
    // Yields the current session token; none or empty when signed out. The client never keeps it.
    using TokenGetter = std::function<std::optional<QString>()>;

    OruClient(TokenGetter tokenGetter, Clock& clock, const Timings& timings, QObject* parent = nullptr);
    ~OruClient() override;

    // --- address and identity
    // ------------------------------------------------------------------------------- Scheme, host and port
    // of a base address; a bare host gets http on loopback and https elsewhere.
    static QString normalizeBaseUrl(const QString& text);
    static bool isLoopbackHost(const QString& host);
    void setBaseUrl(const QString& text);
    QString homeBase() const { return m_homeBase; }
    // homeBase followed by "/v1", or empty while no base is set.
    QString baseAddress() const;

    void setDeviceId(std::optional<QString> id) { m_deviceId = std::move(id); }
    std::optional<QString> deviceId() const { return m_deviceId; }
    void setDeviceName(std::optional<QString> name) { m_deviceName = std::move(name); }
    std::optional<QString> deviceName() const { return m_deviceName; }
    void setWindowPass(std::optional<QString> pass) { m_windowPass = std::move(pass); }
    std::optional<QString> windowPass() const { return m_windowPass; }

    // --- certificate pin and failure wording
    // ----------------------------------------------------------------
    const CertificatePin& pin() const { return m_pin; }
    // What kind of reach failure a transport failure is (the stored kind is not consulted).
    ReachFailure failureKind(const TransportFailure& failure) const;
    // The one sentence for a failed request.
    QString describe(const TransportFailure& failure) const;

    // --- sign-in -------------------------------------------------------------------------------------------
    // Each gives the session or throws OruAuthError (or a kind of it) or OruConnectionError.
    QCoro::Task<LoginResult> login(QString userId, QString password);
    QCoro::Task<LoginResult> recover(QString userId, QString code, QString newPassword);
    QCoro::Task<LoginResult> acceptPasswordReset(QString userId, QString oldPassword, QString newPassword);
    // Nothing when the change was frozen, else the sentence to show. Never throws.
    QCoro::Task<std::optional<QString>> rejectPasswordReset(QString userId, QString oldPassword);
    // Signs the given session out; sends nothing for an empty token; ignores every outcome.
    QCoro::Task<> logout(QString token);

    // --- accounts, onboarding and server control
    // ------------------------------------------------------------
    QCoro::Task<QList<LoginUser>> listLoginUsers();   // throws OruConnectionError
    QCoro::Task<OnboardingStatus> onboardingStatus(); // throws OruConnectionError; the probe of the address
    QCoro::Task<Value> adminStatus();                 // map read
    QCoro::Task<Value> onboardingHardware();          // map read
    QCoro::Task<QString> createAdmin(QString fullName, QString password); // the new id; throws
    QCoro::Task<RecoveryKeyResult> generateRecoveryKey();
    QCoro::Task<bool> setLoginAvatar(QString userId, QString dataUrl);
    // Bytes of a server photo path ("/v1/..."); nothing (and no request) for a path that could leave it.
    QCoro::Task<std::optional<QByteArray>> fetchPhotoBytes(QString path);
    // The server's proof for a launch challenge, unchecked; sent without token or window pass.
    QCoro::Task<std::optional<QString>> proveLaunch(QString challenge);
    QCoro::Task<bool> shutdownServer();

    // --- further topics are declared below this line -------------------------------------------------------

public:
    // --- machinery shared by every endpoint method
    // ---------------------------------------------------------- The request hook, the transport, then the
    // response and error hooks.
    QCoro::Task<HttpResult> send(HttpRequest request);

    // The five shapes (see the top of this file).
    QCoro::Task<Value> readMap(HttpRequest request);
    QCoro::Task<bool> writeFlag(HttpRequest request);
    // `okKey`: success also needs this key of a JSON object answer to be exactly true.
    QCoro::Task<std::optional<QString>> writeText(HttpRequest request, QString fixedText,
                                                  std::optional<std::string> okKey = std::nullopt);
    QCoro::Task<MessageResult> writeResult(HttpRequest request, QString successMessage, QString fixedText);
    QCoro::Task<HttpAnswer> answerOrThrow(HttpRequest request);

    ServerTransport& transport() { return m_transport; }
    const Timings& timings() const { return m_timings; }

private:
    QCoro::Task<LoginResult> auth(QString path, Value body);
    HeaderList hookHeaders(const HttpRequest& request) const;
    void responseHook(HttpResult& result, const HttpRequest& request) const;
    bool recentPinRejection() const;

    TokenGetter m_tokenGetter;
    Clock& m_clock;
    const Timings& m_timings;
    CertificatePin m_pin;
    ServerTransport m_transport;
    std::optional<QString> m_deviceId;
    std::optional<QString> m_windowPass;
    std::optional<QString> m_deviceName;
    QString m_homeBase;

public:
    // =======================================================================================================
    // Backup, updates, diagnostics, models, family, status, switches and Nooks.
    // None of these throws for an HTTP status or a transport failure; a wrong JSON type under a key that a
    // method reads throws OruFormatError.

    // --- migration and backup (oru_client_backup.cpp) ------------------------------------------------------
    QCoro::Task<Value> migrationStatus();  // map read
    QCoro::Task<Value> migrationKnock();   // the answer, or {"outcome": "unreachable"}
    QCoro::Task<bool> migrationComplete(); // flag write
    QCoro::Task<MessageResult> reactivateServer(QString password);
    QCoro::Task<MessageResult> runBackup();
    QCoro::Task<ExportResult> exportBackup(QString passphrase);
    // Streams the file at `path` to the server; sends nothing when it cannot be read.
    QCoro::Task<OruRestoreResult> restoreBackup(QString passphrase, QString path);

    // --- updates (oru_client_updates.cpp) ------------------------------------------------------------------
    QCoro::Task<Value> updateStatus();          // map read
    QCoro::Task<PendingUpdate> updatePending(); // the default record (fromServer false) without an answer
    // Fire and forget: the answer and any failure are ignored. `detail` goes along only when non-empty.
    QCoro::Task<> postUpdateProgress(QString stage, std::optional<QString> detail = std::nullopt);
    // Nothing on success, else the sentence to show.
    QCoro::Task<std::optional<QString>> setBetaUpdates(bool betaUpdates);

    // --- diagnostics and activity (oru_client_diagnostics.cpp) ---------------------------------------------
    QCoro::Task<Value> adminHealth();                     // map read
    QCoro::Task<Value> adminMetrics();                    // map read
    QCoro::Task<Value> adminHardware();                   // map read
    QCoro::Task<std::optional<Value>> adminDiagnostics(); // nothing (not an empty map) without diagnostics
    QCoro::Task<ActivityBatch> adminActivity(ActivityQuery query);

    // --- models (oru_client_models.cpp) --------------------------------------------------------------------
    QCoro::Task<OruModelInfo> modelInfo(); // the default record without an answer
    QCoro::Task<Value> pullModel(bool setActive, QString tier, std::optional<qint64> version = std::nullopt);
    QCoro::Task<Value> modelPullStatus(); // map read
    QCoro::Task<SetModelResult> setModelTier(QString tier, std::optional<qint64> version);
    QCoro::Task<RemoveModelResult> removeModel(QString tier, qint64 version);
    QCoro::Task<Value> setDreamMode(QString mode); // map read
    QCoro::Task<bool> restartRuntime();

    // --- family, devices, pairing and connected families (oru_client_family.cpp) ---------------------------
    QCoro::Task<QList<OruDevice>> listFamilyDevices();
    // The same read, but nothing when it failed (no answer, or no device list in it): not an empty list.
    QCoro::Task<std::optional<QList<OruDevice>>> readFamilyDevices();
    QCoro::Task<OruFamilyContext> familyContext();                    // the default context without an answer
    QCoro::Task<std::optional<OruFamilyContext>> readFamilyContext(); // nothing when it failed
    QCoro::Task<std::optional<OruPairing>> startPairing();
    QCoro::Task<std::optional<QString>> deviceStatus(QString id);
    QCoro::Task<bool> revokeDevice(QString id);
    QCoro::Task<QList<OruConnectedFamily>> listConnectedFamilies(); // every state, "disconnected" included
    QCoro::Task<std::optional<QList<OruConnectedFamily>>> readConnectedFamilies(); // nothing when it failed

    // --- status reads (oru_client_status.cpp) --------------------------------------------------------------
    QCoro::Task<OruRemoteStatus> vpnStatus(); // loaded false without an answer
    QCoro::Task<std::optional<OruPrivacyStatus>> privacyStatus();
    QCoro::Task<std::optional<Value>> glance();
    QCoro::Task<QList<Value>> adminLog(); // the three newest entries
    QCoro::Task<Value> backupStatus();    // map read
    QCoro::Task<std::optional<Value>> adminFlags();
    QCoro::Task<std::optional<OruSecurityReadiness>> securityReadiness();

    // --- settings switches and server actions (oru_client_switches.cpp) ------------------------------------
    // Each sends {"enabled": enabled} and is true exactly on status 200.
    QCoro::Task<bool> setKeepWarm(bool enabled);
    QCoro::Task<bool> setStartAtLogin(bool enabled);
    QCoro::Task<bool> setNightlyBackup(bool enabled);
    QCoro::Task<bool> setUsageCounting(bool enabled);
    QCoro::Task<bool> setOfflineMode(bool enabled);
    QCoro::Task<bool> setRemoteAccess(bool enabled);
    QCoro::Task<bool> setUpdateCheck(bool enabled);
    QCoro::Task<bool> setDirectConnections(bool enabled);
    // Nothing on success, else the sentence to show. Runs no launch proof of its own.
    QCoro::Task<std::optional<QString>> acceptPrivacy(qint64 version,
                                                      std::optional<bool> usageCounting = std::nullopt);
    QCoro::Task<bool> turnSafetyCheckOn();

    // --- Nooks (oru_client_nooks.cpp) ----------------------------------------------------------------------
    QCoro::Task<std::optional<Value>> nooks(); // the listing, a copy the caller may keep
    QCoro::Task<std::optional<QByteArray>> nookIcon(QString id);
    // `action` as the pages name it (see nookActionPath); `data` is the JSON body, none when absent.
    QCoro::Task<NookActionResult> nookAct(QString id, QString action,
                                          std::optional<Value> data = std::nullopt);

private:
    QCoro::Task<bool> writeSwitch(QString path, bool enabled,
                                  std::optional<std::chrono::milliseconds> receiveTimeout = std::nullopt);
    // =======================================================================================================
};

} // namespace oru
