#pragma once

// Inside of StandinServer, shared by its source files. Not for callers.

#include "standin/guarded_server.h"
#include "standin/standin_server.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <httplib.h>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace oru::standin {

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;

    static Reply json(int status, const Json& value);
    static Reply detail(int status, const std::string& text);
    static Reply bytes(std::string data, std::string contentType);
};

// Thrown by handlers; becomes {"detail": ...} with the status.
struct HttpError : std::runtime_error {
    HttpError(int status, Json detail)
        : std::runtime_error("http error"), status(status), detail(std::move(detail))
    {}
    int status;
    Json detail;
};

enum class Access {
    Open,      // anyone
    SetupOpen, // anyone while no admin exists, then an admin session
    Admin,     // an admin session
};

struct Call {
    const httplib::Request& req;
    std::string path;                // below /v1, without the query
    std::vector<std::string> params; // the {} parts of the route
    Json body = Json::object();
    std::string token;
    std::string userId; // signed-in user, or empty
};

struct Fault {
    std::string method; // empty = any
    std::string path;   // full path; ending in '*' = prefix
    std::optional<int> status;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string contentType = "application/json";
    std::int64_t delayMs = 0;
    int times = -1;    // -1 = every time
    bool hold = false; // answered only once a test lets held answers go (POST /_standin/faults/release)
};

struct PullRun {
    bool running = false;
    std::string tier;
    std::int64_t version = 0;
    bool setActive = false;
    std::int64_t startedMs = 0;
    std::int64_t durationMs = 0;
    std::string result = "complete"; // what the next pull ends in
    std::string error;
    std::optional<std::int64_t> nextDurationMs;
    bool held = false;          // a test watches the download: it doesn't end until the test lets it
    Json last = Json::object(); // the terminal status, kept until the next pull
};

struct SignInTries {
    int wrong = 0;
    std::int64_t pausedUntilMs = 0;
};

struct StandinServer::Impl {
    explicit Impl(StandinOptions options);

    // lifecycle (standin_server.cpp; the control interface in standin_control.cpp)
    bool start(std::string* error);
    void stop();
    void writeLaunchKey();
    void loadOrSeed();
    void save();
    void handle(const httplib::Request& req, httplib::Response& res);
    Reply handleV1(const httplib::Request& req, const std::string& path);
    Reply handleControl(const httplib::Request& req, const std::string& path);
    Reply changePasswordLocked(const Json& body);
    void steerPullLocked(const Json& body);
    Reply faultsLocked(const std::string& method, const Json& body);
    std::optional<Reply> refusal(const httplib::Request& req) const;
    std::optional<Reply> headRefusal(const std::string& method, const std::string& target,
                                     const GuardedServer::Headers& headers) const;
    std::optional<GuardedServer::HeadAnswer> answerFromHead(const std::string& method,
                                                            const std::string& target,
                                                            const GuardedServer::Headers& headers);
    void record(const httplib::Request& req, int status, bool unread);
    void recordRefusal(const std::string& method, const std::string& target, int status);
    void keep(Json entry);
    bool waitInterruptibly(std::int64_t ms);
    // Until the answers held so far are let go (true) or the server stops (false).
    bool waitForRelease(std::uint64_t ticket);
    void requestExit(int code, int signal = 0);

    // shared helpers (standin_server.cpp)
    std::int64_t monoMs() const;
    bool adminExists() const;
    Json* findUser(const std::string& id);
    Json* findDevice(const std::string& id);
    bool isAdmin(const std::string& userId);
    void tick();
    void changed() { m_dirty = true; }
    void joinLocked(Json& device);
    // The pending device a phone typing `code` joins (blanks in it ignored), if any.
    Json* pendingWithCodeLocked(const std::string& code);
    Json publicState() const;

    // seed data (standin_seed.cpp)
    Json seed(const std::string& profile) const;
    static const std::string& pngBytes();

    // /v1 endpoints (standin_api.cpp, by topic in standin_api_*.cpp)
    struct Route {
        const char* method;
        const char* pattern;
        Access access;
        Reply (Impl::*handler)(Call&);
    };
    static const std::vector<Route>& routes();
    static const Route* findRoute(const std::string& method, const std::string& path,
                                  bool* pathKnown = nullptr);
    std::vector<Fault>::iterator faultFor(const std::string& method, const std::string& path);
    std::optional<Reply> accessRefusal(const Route& route, const std::string& path,
                                       const std::function<std::string(const std::string&)>& header,
                                       std::string& token, std::string& userId);

    Reply onboardingStatus(Call&);
    Reply onboardingHardware(Call&);
    Reply onboardingAdmin(Call&);
    Reply launchProve(Call&);
    Reply authUsers(Call&);
    Reply authLogin(Call&);
    Reply authLogout(Call&);
    Reply authRecover(Call&);
    Reply resetAccept(Call&);
    Reply resetReject(Call&);
    Reply recoveryGenerate(Call&);
    Reply loginAvatar(Call&);
    Reply userPhoto(Call&);
    Reply adminStatus(Call&);
    Reply adminShutdown(Call&);
    Reply adminHealth(Call&);
    Reply adminMetrics(Call&);
    Reply adminHardware(Call&);
    Reply adminDiagnostics(Call&);
    Reply adminLog(Call&);
    Reply adminFlags(Call&);
    Reply securityReadiness(Call&);
    Reply safetyCheck(Call&);
    Reply startAtLogin(Call&);
    Reply glance(Call&);
    Reply modelInfoReply(Call&);
    Reply modelPull(Call&);
    Reply modelPullStatus(Call&);
    Reply modelSet(Call&);
    Reply modelRemove(Call&);
    Reply modelDreamSet(Call&);
    Reply modelKeepWarm(Call&);
    Reply runtimeRestart(Call&);
    Reply updateStatus(Call&);
    Reply updateChannel(Call&);
    Reply updateCheck(Call&);
    Reply updatesPending(Call&);
    Reply updatesProgress(Call&);
    Reply devicesFamily(Call&);
    Reply devicesPair(Call&);
    Reply deviceGet(Call&);
    Reply deviceDelete(Call&);
    Reply familyContext(Call&);
    Reply connections(Call&);
    Reply privacyStatus(Call&);
    Reply privacyAccept(Call&);
    Reply privacyUsageCounting(Call&);
    Reply vpnStatus(Call&);
    Reply vpnRemoteAccess(Call&);
    Reply vpnOfflineMode(Call&);
    Reply vpnDirect(Call&);
    Reply backupStatus(Call&);
    Reply backupRun(Call&);
    Reply backupSchedule(Call&);
    Reply backupExport(Call&);
    Reply backupRestore(Call&);
    Reply migrationStatus(Call&);
    Reply migrationKnock(Call&);
    Reply migrationComplete(Call&);
    Reply migrationReactivate(Call&);
    Reply nooksList(Call&);
    Reply nookIcon(Call&);
    Reply nookAction(Call&);
    void setNookAccess(Json& nook, const Json& body);

    // record builders (standin_api*.cpp)
    Json modelInfo();
    Json pullStatus();
    Json remoteStatus() const;
    Json adminStatusRecord() const;
    Json backupStatusRecord() const;
    Json nookListing() const;
    Json updateStatusRecord() const;
    Json privacyRecord() const;
    Json familiesList() const;
    Json metrics() const;
    Json hardware() const;
    Json loginReply(const std::string& userId);
    Reply passwordCheck(const std::string& userId, const std::string& password, bool* ok);
    void finishPull();
    void addBackup(const std::string& kind);

    StandinOptions m_options;
    std::string m_dataDir; // .../Oru/standin
    std::string m_key;     // raw 32 bytes
    std::string m_windowPass;
    std::int64_t m_startMonoMs = 0;
    std::int64_t m_startEpochMs = 0;
    Json m_launchEnv = Json::object();

    mutable std::mutex m_mutex;
    Json m_state;
    bool m_dirty = false;
    std::map<std::string, std::string> m_sessions; // token -> user id
    std::map<std::string, SignInTries> m_tries;
    std::map<std::string, std::int64_t> m_pendingSince; // device id -> mono ms
    // device id -> the codes a phone types to join it (typed code, pairing code); in memory only, never
    // in the state that is saved or shown.
    std::map<std::string, std::pair<std::string, std::string>> m_pairCodes;
    PullRun m_pull;
    std::int64_t m_wakingUntilMs = 0;
    std::vector<Fault> m_faults;
    std::uint64_t m_holdsMet = 0; // requests that met a held fault so far, each with its number
    std::vector<Json> m_requests;

    std::unique_ptr<GuardedServer> m_server;
    std::thread m_thread;
    int m_port = 0;

    std::mutex m_exitMutex;
    std::condition_variable m_exitCv;
    bool m_stopping = false;
    std::uint64_t m_holdsReleased = 0; // held requests numbered below it may answer
    std::optional<int> m_exitCode;
    int m_exitSignal = 0;
};

// Small shared helpers.
inline constexpr const char* kWrongPassword = "That password isn't right.";
// The text or flag at `key`; the fallback (false) when it is missing or of another type.
std::string text(const Json& object, const char* key, const std::string& fallback = {});
bool flag(const Json& object, const char* key);
// "/devices/{}" against the raw "/devices/abc"; "{...}" takes the rest of the path. Fills `params`.
bool matchPattern(const std::string& pattern, const std::string& path, std::vector<std::string>& params);
std::string isoUtc(std::int64_t epochMs);
std::int64_t epochNowMs();
std::string requireString(const Json& body, const char* key, bool allowEmpty = false);
bool requireBool(const Json& body, const char* key);
std::int64_t requireInt(const Json& body, const char* key);

} // namespace oru::standin
