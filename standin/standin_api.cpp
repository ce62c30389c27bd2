#include "standin/launch_contract.h"
#include "standin/standin_backup.h"
#include "standin/standin_crypto.h"
#include "standin/standin_impl.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <dirent.h>
#include <set>
#include <sys/stat.h>

namespace oru::standin {

namespace {

constexpr std::int64_t kPauseMs = 60 * 1000;
constexpr int kWrongTriesBeforePause = 5;
constexpr std::size_t kMaxAvatarBytes = 256 * 1024;
constexpr int kMaxListedFiles = 50;

const char* const kWrongPassword = "That password isn't right.";

std::string text(const Json& object, const char* key, const std::string& fallback = {})
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool flag(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// "2026-03-05T15:07:00Z", with optional fraction and offset; none when it is not such a text.
std::optional<std::int64_t> parseIso(const std::string& value)
{
    std::tm tm{};
    int consumed = 0;
    if (std::sscanf(value.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &consumed) != 6 ||
        consumed != 19)
        return std::nullopt;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    std::int64_t ms = std::int64_t(::timegm(&tm)) * 1000;
    std::size_t pos = 19;
    if (pos < value.size() && value[pos] == '.') {
        ++pos;
        std::int64_t scale = 100;
        while (pos < value.size() && std::isdigit(static_cast<unsigned char>(value[pos]))) {
            ms += (value[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
    }
    if (pos == value.size() || (value[pos] == 'Z' && pos + 1 == value.size()))
        return ms;
    int hours = 0;
    int minutes = 0;
    if ((value[pos] == '+' || value[pos] == '-') &&
        std::sscanf(value.c_str() + pos + 1, "%2d:%2d%n", &hours, &minutes, &consumed) == 2 &&
        pos + 1 + consumed == value.size()) {
        const std::int64_t offset = (hours * 60 + minutes) * 60 * 1000;
        return value[pos] == '+' ? ms - offset : ms + offset;
    }
    return std::nullopt;
}

std::string shortCode(std::size_t length, const char* alphabet)
{
    const std::string bytes = randomBytes(length);
    const std::size_t n = std::strlen(alphabet);
    std::string out;
    for (unsigned char c : bytes)
        out.push_back(alphabet[c % n]);
    return out;
}

// Errors of the Nook actions come as {"detail": {"message": ...}}.
[[noreturn]] void nookError(int status, const std::string& message)
{
    throw HttpError(status, Json{{"message", message}});
}

std::optional<std::int64_t> queryNumber(const httplib::Request& req, const char* key)
{
    if (!req.has_param(key))
        return std::nullopt;
    const std::string value = req.get_param_value(key);
    try {
        std::size_t used = 0;
        const long long n = std::stoll(value, &used);
        if (used == value.size() && n >= 0)
            return n;
    } catch (const std::exception&) {
    }
    throw HttpError(400, std::string("\"") + key + "\" must be a whole number.");
}

Json* findTier(Json& model, const std::string& tier)
{
    for (auto& t : model["tiers"])
        if (text(t, "tier") == tier)
            return &t;
    return nullptr;
}

Json* findVersion(Json& tier, std::int64_t version)
{
    for (auto& v : tier["versions"])
        if (v.value("version", std::int64_t(0)) == version)
            return &v;
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// routes

const std::vector<StandinServer::Impl::Route>& StandinServer::Impl::routes()
{
    using I = Impl;
    static const std::vector<Route> table = {
        {"GET", "/onboarding/status", Access::Open, &I::onboardingStatus},
        {"GET", "/onboarding/hardware", Access::Open, &I::onboardingHardware},
        {"POST", "/onboarding/admin", Access::SetupOpen, &I::onboardingAdmin},
        {"POST", "/launch/prove", Access::Open, &I::launchProve},
        {"GET", "/auth/users", Access::Open, &I::authUsers},
        {"POST", "/auth/login", Access::Open, &I::authLogin},
        {"POST", "/auth/logout", Access::Open, &I::authLogout},
        {"POST", "/auth/recover", Access::Open, &I::authRecover},
        {"POST", "/auth/password-reset/accept", Access::Open, &I::resetAccept},
        {"POST", "/auth/password-reset/reject", Access::Open, &I::resetReject},
        {"POST", "/auth/recovery/generate", Access::Admin, &I::recoveryGenerate},
        {"POST", "/users/{}/login-avatar", Access::Admin, &I::loginAvatar},
        {"GET", "/users/{}/photo", Access::Admin, &I::userPhoto},
        {"GET", "/admin/status", Access::Admin, &I::adminStatus},
        {"POST", "/admin/shutdown", Access::Admin, &I::adminShutdown},
        {"GET", "/admin/health", Access::Admin, &I::adminHealth},
        {"GET", "/admin/metrics", Access::Admin, &I::adminMetrics},
        {"GET", "/admin/hardware", Access::Admin, &I::adminHardware},
        {"GET", "/admin/diagnostics", Access::Admin, &I::adminDiagnostics},
        {"GET", "/admin/log", Access::Admin, &I::adminLog},
        {"GET", "/admin/flags", Access::Admin, &I::adminFlags},
        {"GET", "/admin/security-readiness", Access::Admin, &I::securityReadiness},
        {"POST", "/admin/safety-check", Access::Admin, &I::safetyCheck},
        {"POST", "/admin/start-at-login", Access::Admin, &I::startAtLogin},
        {"GET", "/glance", Access::Open, &I::glance},
        {"GET", "/admin/model", Access::Admin, &I::modelInfoReply},
        {"POST", "/admin/model/pull", Access::Admin, &I::modelPull},
        {"GET", "/admin/model/pull/status", Access::Admin, &I::modelPullStatus},
        {"POST", "/admin/model/set", Access::Admin, &I::modelSet},
        {"POST", "/admin/model/remove", Access::Admin, &I::modelRemove},
        {"POST", "/admin/model/dream-set", Access::Admin, &I::modelDreamSet},
        {"POST", "/admin/model/keep-warm", Access::Admin, &I::modelKeepWarm},
        {"POST", "/admin/runtime/restart", Access::Admin, &I::runtimeRestart},
        {"GET", "/admin/update-status", Access::Admin, &I::updateStatus},
        {"POST", "/admin/update-channel", Access::Admin, &I::updateChannel},
        {"POST", "/admin/update-check", Access::Admin, &I::updateCheck},
        {"GET", "/updates/pending", Access::Open, &I::updatesPending},
        {"POST", "/updates/progress", Access::Open, &I::updatesProgress},
        {"GET", "/devices/family", Access::Admin, &I::devicesFamily},
        {"POST", "/devices/pair", Access::Admin, &I::devicesPair},
        {"GET", "/devices/{}", Access::Admin, &I::deviceGet},
        {"DELETE", "/devices/{}", Access::Admin, &I::deviceDelete},
        {"GET", "/family/context", Access::Admin, &I::familyContext},
        {"GET", "/connections", Access::Admin, &I::connections},
        {"GET", "/privacy/status", Access::Admin, &I::privacyStatus},
        {"POST", "/privacy/accept", Access::SetupOpen, &I::privacyAccept},
        {"POST", "/privacy/usage-counting", Access::Admin, &I::privacyUsageCounting},
        {"GET", "/vpn/status", Access::Admin, &I::vpnStatus},
        {"POST", "/vpn/remote-access", Access::Admin, &I::vpnRemoteAccess},
        {"POST", "/vpn/offline-mode", Access::Admin, &I::vpnOfflineMode},
        {"POST", "/vpn/direct-connections", Access::Admin, &I::vpnDirect},
        {"GET", "/backup/status", Access::Admin, &I::backupStatus},
        {"POST", "/backup/run", Access::Admin, &I::backupRun},
        {"POST", "/backup/schedule", Access::Admin, &I::backupSchedule},
        {"POST", "/backup/export", Access::Admin, &I::backupExport},
        {"POST", "/backup/restore", Access::SetupOpen, &I::backupRestore},
        {"GET", "/migration/status", Access::Open, &I::migrationStatus},
        {"POST", "/migration/knock", Access::Admin, &I::migrationKnock},
        {"POST", "/migration/complete", Access::Admin, &I::migrationComplete},
        {"POST", "/migration/reactivate", Access::Open, &I::migrationReactivate},
        {"GET", "/nooks", Access::Admin, &I::nooksList},
        {"GET", "/nooks/{}/icon", Access::Admin, &I::nookIcon},
        {"POST", "/nooks/{}/{...}", Access::Admin, &I::nookAction},
    };
    return table;
}

// ---------------------------------------------------------------------------------------------------------------
// onboarding, launch, accounts

Reply StandinServer::Impl::onboardingStatus(Call&)
{
    const Json& o = m_state["onboarding"];
    return Reply::json(200, Json{{"admin_exists", adminExists()},
                                 {"onboarded", flag(o, "onboarded")},
                                 {"relaunch_required", flag(o, "relaunch_required")},
                                 {"retired", flag(o, "retired")},
                                 {"restore_pending", flag(o, "restore_pending")},
                                 {"household_key_words", o.value("household_key_words", Json(nullptr))},
                                 {"server_build", o.value("server_build", std::int64_t(0))}});
}

Reply StandinServer::Impl::onboardingHardware(Call&)
{
    return Reply::json(200, Json{{"requirements", Json{{"problems", Json::array()}}},
                                 {"machine", "Stand-in computer, 16 GB memory"},
                                 {"recommended_tier", "standard"},
                                 {"filevault_on", false}});
}

Reply StandinServer::Impl::onboardingAdmin(Call& call)
{
    if (adminExists())
        return Reply::detail(409, "This household already has an admin.");
    std::string name = requireString(call.body, "full_name");
    const auto first = name.find_first_not_of(" \t\r\n");
    const auto last = name.find_last_not_of(" \t\r\n");
    name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    const std::string password = requireString(call.body, "password", true);
    if (name.empty())
        return Reply::detail(400, "Enter your name.");
    if (name.size() > 200)
        return Reply::detail(400, "That name is too long.");
    if (password.size() < 8)
        return Reply::detail(400, "Choose a password of at least 8 characters.");
    const std::string id = "u-" + toHex(randomBytes(6));
    m_state["users"].push_back(Json{{"id", id},
                                    {"name", name},
                                    {"role", "adult"},
                                    {"has_login", true},
                                    {"is_admin", true},
                                    {"password_hash", hashSecret(password)},
                                    {"recovery_hash", nullptr},
                                    {"login_avatar", nullptr},
                                    {"has_photo", false},
                                    {"color", "FF5B8D6A"}});
    changed();
    return Reply::json(201, Json{{"user", Json{{"id", id}, {"name", name}}}});
}

Reply StandinServer::Impl::launchProve(Call& call)
{
    const std::string challenge = requireString(call.body, "challenge");
    if (challenge.size() > 1024)
        return Reply::detail(400, "That challenge is too long.");
    // An impostor knows the label but not the key.
    const std::string key = flag(m_state["flags"], "impostor") ? std::string(32, 'x') : m_key;
    const std::string message = std::string(launch::kProofLabel) + challenge;
    return Reply::json(200, Json{{"proof", toHex(hmacSha256(key, message))}});
}

Reply StandinServer::Impl::authUsers(Call&)
{
    Json users = Json::array();
    for (const auto& user : m_state["users"]) {
        Json entry{{"id", user["id"]},
                   {"name", user["name"]},
                   {"role", user["role"]},
                   {"has_login", flag(user, "has_login")},
                   {"has_photo", flag(user, "has_photo")}};
        if (flag(user, "has_login"))
            entry["has_recovery"] = user.value("recovery_hash", Json(nullptr)).is_string();
        if (user.value("login_avatar", Json(nullptr)).is_string())
            entry["login_avatar"] = user["login_avatar"];
        users.push_back(entry);
    }
    return Reply::json(200, Json{{"users", users}});
}

Json StandinServer::Impl::loginReply(const std::string& userId)
{
    const Json* user = findUser(userId);
    const std::string token = toHex(randomBytes(32));
    m_sessions[token] = userId;
    m_tries.erase(userId);
    return Json{{"token", token},
                {"user", Json{{"id", userId}, {"name", (*user)["name"]}, {"role", (*user)["role"]}}}};
}

// The checks every sign-in style call shares. Gives an answer when the caller must stop with it.
Reply StandinServer::Impl::passwordCheck(const std::string& userId, const std::string& password, bool* ok)
{
    *ok = false;
    if (m_state["flags"].value("device_gate", std::string()) == "code") {
        Reply reply = Reply::detail(403, "This device needs a code first.");
        reply.headers.emplace_back("x-oru-device-gate", "code");
        return reply;
    }
    const Json* user = findUser(userId);
    if (!user || !flag(*user, "has_login") || !(*user)["password_hash"].is_string())
        return Reply::detail(401, "That account can't sign in here.");
    SignInTries& tries = m_tries[userId];
    if (tries.pausedUntilMs > monoMs())
        return Reply::json(429, Json{{"code", "sign_in_paused"},
                                     {"detail", "Too many wrong tries. Try again in a minute."}});
    if (secretMatches(password, (*user)["password_hash"].get<std::string>())) {
        *ok = true;
        return {};
    }
    const Json& change = m_state["password_change"];
    if (change.is_object() && text(change, "user_id") == userId &&
        secretMatches(password, text(change, "old_hash")))
        return Reply::json(401, Json{{"detail", Json{{"code", "password_changed"},
                                                     {"changed_at", change["changed_at"]},
                                                     {"changed_by", change["changed_by"]},
                                                     {"expires_at", change["expires_at"]},
                                                     {"self_change", flag(change, "self_change")}}}});
    if (++tries.wrong >= kWrongTriesBeforePause) {
        tries.wrong = 0;
        tries.pausedUntilMs = monoMs() + m_state["flags"].value("pause_ms", kPauseMs);
        return Reply::json(429, Json{{"code", "sign_in_paused"},
                                     {"detail", "Too many wrong tries. Try again in a minute."}});
    }
    return Reply::detail(401, kWrongPassword);
}

Reply StandinServer::Impl::authLogin(Call& call)
{
    const std::string userId = requireString(call.body, "user_id");
    const std::string password = requireString(call.body, "password", true);
    bool ok = false;
    Reply refusal = passwordCheck(userId, password, &ok);
    if (!ok)
        return refusal;
    return Reply::json(200, loginReply(userId));
}

Reply StandinServer::Impl::authLogout(Call& call)
{
    if (!call.token.empty())
        m_sessions.erase(call.token);
    return Reply::json(200, Json{{"ok", true}});
}

Reply StandinServer::Impl::authRecover(Call& call)
{
    const std::string userId = requireString(call.body, "user_id");
    std::string code = requireString(call.body, "code");
    const std::string newPassword = requireString(call.body, "new_password", true);
    if (m_state["flags"].value("device_gate", std::string()) == "code") {
        Reply reply = Reply::detail(403, "This device needs a code first.");
        reply.headers.emplace_back("x-oru-device-gate", "code");
        return reply;
    }
    Json* user = findUser(userId);
    if (!user || !(*user)["recovery_hash"].is_string())
        return Reply::detail(401, "That account has no recovery key.");
    SignInTries& tries = m_tries[userId];
    if (tries.pausedUntilMs > monoMs())
        return Reply::json(429, Json{{"code", "sign_in_paused"},
                                     {"detail", "Too many wrong tries. Try again in a minute."}});
    if (!secretMatches(code, (*user)["recovery_hash"].get<std::string>())) {
        if (++tries.wrong >= kWrongTriesBeforePause) {
            tries.wrong = 0;
            tries.pausedUntilMs = monoMs() + m_state["flags"].value("pause_ms", kPauseMs);
        }
        return Reply::detail(401, "That recovery key didn't work.");
    }
    if (newPassword.size() < 8)
        return Reply::detail(400, "Choose a password of at least 8 characters.");
    (*user)["password_hash"] = hashSecret(newPassword);
    // A recovery key works once.
    (*user)["recovery_hash"] = nullptr;
    if (m_state["password_change"].is_object() && text(m_state["password_change"], "user_id") == userId)
        m_state["password_change"] = nullptr;
    changed();
    return Reply::json(200, loginReply(userId));
}

Reply StandinServer::Impl::resetAccept(Call& call)
{
    const std::string userId = requireString(call.body, "user_id");
    const std::string oldPassword = requireString(call.body, "old_password", true);
    const std::string newPassword = requireString(call.body, "new_password", true);
    const Json& change = m_state["password_change"];
    if (!change.is_object() || text(change, "user_id") != userId)
        return Reply::detail(409, "There is no password change to accept.");
    bool ok = false;
    Reply refusal = passwordCheck(userId, newPassword, &ok);
    if (!ok)
        return refusal.status == 429 || refusal.status == 403
                   ? refusal
                   : Reply::detail(401, "The new password isn't right.");
    if (!secretMatches(oldPassword, text(change, "old_hash")))
        return Reply::detail(401, "The old password isn't right.");
    m_state["password_change"] = nullptr;
    changed();
    return Reply::json(200, loginReply(userId));
}

Reply StandinServer::Impl::resetReject(Call& call)
{
    const std::string userId = requireString(call.body, "user_id");
    const std::string oldPassword = requireString(call.body, "old_password", true);
    const Json& change = m_state["password_change"];
    if (!change.is_object() || text(change, "user_id") != userId)
        return Reply::detail(409, "There is no password change to freeze.");
    if (!secretMatches(oldPassword, text(change, "old_hash")))
        return Reply::detail(401, kWrongPassword);
    if (Json* user = findUser(userId))
        (*user)["password_hash"] = change["old_hash"];
    m_state["password_change"] = nullptr;
    changed();
    return Reply::json(200, Json{{"ok", true}});
}

Reply StandinServer::Impl::recoveryGenerate(Call& call)
{
    static const char* alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    const std::string code = shortCode(4, alphabet) + "-" + shortCode(4, alphabet) + "-" +
                             shortCode(4, alphabet) + "-" + shortCode(4, alphabet);
    Json* user = findUser(call.userId);
    (*user)["recovery_hash"] = hashSecret(code);
    changed();
    return Reply::json(200, Json{{"code", code}});
}

Reply StandinServer::Impl::loginAvatar(Call& call)
{
    Json* user = findUser(call.params[0]);
    if (!user)
        return Reply::detail(404, "No such account.");
    const std::string dataUrl = requireString(call.body, "data_url");
    if (dataUrl.rfind("data:image/png;base64,", 0) != 0)
        return Reply::detail(400, "The picture must be a PNG data URL.");
    if (dataUrl.size() > kMaxAvatarBytes)
        return Reply::detail(413, "That picture is too large.");
    (*user)["login_avatar"] = dataUrl;
    changed();
    return Reply::json(200, Json{{"ok", true}});
}

Reply StandinServer::Impl::userPhoto(Call& call)
{
    const Json* user = findUser(call.params[0]);
    if (!user || !flag(*user, "has_photo"))
        return Reply::detail(404, "No photo.");
    return Reply::bytes(pngBytes(), "image/png");
}

// ---------------------------------------------------------------------------------------------------------------
// server control, status, diagnostics

Json StandinServer::Impl::adminStatusRecord() const
{
    const Json& model = m_state["model"];
    std::string displayName;
    for (const auto& tier : model["tiers"])
        if (text(tier, "tier") == text(model, "active_tier"))
            displayName = text(tier, "display_name");
    return Json{{"server_name", "Oru Server"},
                {"model_display_name", displayName},
                {"runtime", Json{{"state", text(m_state["runtime"], "state", "ready")}}},
                {"safety_check_off", flag(m_state["settings"], "safety_check_off")},
                {"power", m_state["settings"]["power"]},
                {"uptime_seconds", (monoMs() - m_startMonoMs) / 1000}};
}

Reply StandinServer::Impl::adminStatus(Call&)
{
    if (flag(m_state["onboarding"], "retired"))
        return Reply::detail(410, "This Mac is no longer the household's server.");
    return Reply::json(200, adminStatusRecord());
}

Reply StandinServer::Impl::adminShutdown(Call&)
{
    requestExit(0);
    return Reply::json(200, Json{{"ok", true}});
}

Reply StandinServer::Impl::adminHealth(Call&)
{
    const Json model = modelInfo();
    const Json& last = m_state["backups"]["last_result"];
    Json checks = Json::array();
    checks.push_back(Json{{"label", "Server"}, {"ok", true}, {"detail", "Running"}});
    checks.push_back(Json{
        {"label", "Model"},
        {"ok", text(model, "active_tier").empty() ? Json(nullptr) : Json(flag(model, "active_downloaded"))},
        {"detail",
         text(model, "active_tier").empty() ? "No model chosen" : text(model, "active_display_name")}});
    checks.push_back(Json{{"label", "Backups"},
                          {"ok", last.is_object() ? Json(flag(last, "ok")) : Json(nullptr)},
                          {"detail", last.is_object() ? text(last, "at", "Never") : "No backup yet"}});
    checks.push_back(Json{{"label", "Away access"},
                          {"ok", flag(m_state["remote"], "remote_access") ? Json(true) : Json(nullptr)},
                          {"detail", flag(m_state["remote"], "remote_access") ? "On" : "Off"}});
    return Reply::json(200, Json{{"checks", checks}});
}

Json StandinServer::Impl::metrics() const
{
    return Json{{"cpu_percent", 12.5}, {"ram_used_gb", 9.2}, {"ram_total_gb", 16.0}, {"tok_per_sec", 38.4}};
}

Json StandinServer::Impl::hardware() const
{
    return Json{{"chip", "Apple Stand-in Chip"}, {"cpu_cores", 8}};
}

Reply StandinServer::Impl::adminMetrics(Call&)
{
    return Reply::json(200, metrics());
}

Reply StandinServer::Impl::adminHardware(Call&)
{
    return Reply::json(200, hardware());
}

Reply StandinServer::Impl::adminDiagnostics(Call&)
{
    Json tail = Json::array();
    for (const auto& entry : m_state["log"]) {
        if (tail.size() >= 5)
            break;
        tail.push_back(text(entry, "timestamp") + " " + text(entry, "request_type") + " " +
                       text(entry, "device_name"));
    }
    return Reply::json(200, Json{{"server_name", "Oru Server (stand-in)"},
                                 {"version", "1.0.0"},
                                 {"build", m_state["onboarding"]["server_build"]},
                                 {"uptime_seconds", (monoMs() - m_startMonoMs) / 1000},
                                 {"python", "none"},
                                 {"platform", "linux"},
                                 {"model_tier", m_state["model"]["active_tier"]},
                                 {"inference_reachable", true},
                                 {"runtime_wedged", false},
                                 {"push_configured", false},
                                 {"remote_access", flag(m_state["remote"], "remote_access")},
                                 {"log_tail", tail}});
}

Reply StandinServer::Impl::adminLog(Call& call)
{
    const std::int64_t limit = std::min<std::int64_t>(queryNumber(call.req, "limit").value_or(60), 500);
    const std::int64_t offset = queryNumber(call.req, "offset").value_or(0);
    std::optional<std::int64_t> since;
    if (call.req.has_param("since")) {
        since = parseIso(call.req.get_param_value("since"));
        if (!since)
            return Reply::detail(400, "\"since\" must be an ISO-8601 time.");
    }
    const std::string type = call.req.get_param_value("type");
    const std::string actor = call.req.get_param_value("actor");
    std::string query = call.req.get_param_value("q");
    std::transform(query.begin(), query.end(), query.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });

    std::vector<Json> all(m_state["log"].begin(), m_state["log"].end());
    std::stable_sort(all.begin(), all.end(), [](const Json& a, const Json& b) {
        return parseIso(text(a, "timestamp")).value_or(0) > parseIso(text(b, "timestamp")).value_or(0);
    });
    std::set<std::string> actors;
    std::set<std::string> types;
    Json matching = Json::array();
    for (const auto& entry : all) {
        actors.insert(text(entry, "device_name"));
        types.insert(text(entry, "request_type"));
        if (since && parseIso(text(entry, "timestamp")).value_or(0) < *since)
            continue;
        if (!type.empty() && text(entry, "request_type") != type)
            continue;
        if (!actor.empty() && text(entry, "device_name") != actor)
            continue;
        if (!query.empty()) {
            std::string hay =
                text(entry, "detail") + " " + text(entry, "device_name") + " " + text(entry, "request_type");
            std::transform(hay.begin(), hay.end(), hay.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            if (hay.find(query) == std::string::npos)
                continue;
        }
        matching.push_back(entry);
    }
    Json page = Json::array();
    for (std::int64_t i = offset; i < std::int64_t(matching.size()) && std::int64_t(page.size()) < limit; ++i)
        page.push_back(matching[std::size_t(i)]);
    return Reply::json(200, Json{{"entries", page},
                                 {"actors", Json(std::vector<std::string>(actors.begin(), actors.end()))},
                                 {"types", Json(std::vector<std::string>(types.begin(), types.end()))},
                                 {"total", matching.size()}});
}

Reply StandinServer::Impl::adminFlags(Call&)
{
    return Reply::json(200, Json{{"home_code", flag(m_state["settings"], "home_code")}});
}

Reply StandinServer::Impl::securityReadiness(Call&)
{
    const std::int64_t now = epochNowMs();
    return Reply::json(
        200, Json{{"counts",
                   Json{{"device_gate", Json{{"unknown_device", 2}, {"bad_pass", 1}}},
                        {"links", Json{{"opened", 3}, {"blocked", 1}}},
                        {"web_search", Json{{"family_detail", 0}}},
                        {"pairing", Json{{"new_device_at_home_refused", 0}, {"new_device_at_home", 1}}}}},
                  {"since", double(m_startEpochMs) / 1000.0},
                  {"devices", Json{{"need_update",
                                    Json::array({Json{{"device_name", "Mia's tablet"},
                                                      {"person", "Mia Park"},
                                                      {"last_seen_at", isoUtc(now - 26 * 3600 * 1000)}}})},
                                   {"enforcing", false},
                                   {"grace_until", isoUtc(now + 14LL * 24 * 3600 * 1000)}}},
                  {"safety_check", Json{{"on", !flag(m_state["settings"], "safety_check_off")}}}});
}

Reply StandinServer::Impl::safetyCheck(Call&)
{
    m_state["settings"]["safety_check_off"] = false;
    changed();
    return Reply::json(200, Json{{"ok", true}});
}

Reply StandinServer::Impl::startAtLogin(Call& call)
{
    m_state["settings"]["start_at_login"] = requireBool(call.body, "enabled");
    changed();
    return Reply::json(200, Json{{"ok", true}});
}

Reply StandinServer::Impl::glance(Call&)
{
    Json today = Json::array();
    const std::int64_t dayAgo = epochNowMs() - 24LL * 3600 * 1000;
    for (const auto& entry : m_state["log"])
        if (parseIso(text(entry, "timestamp")).value_or(0) >= dayAgo)
            today.push_back(Json{{"request_type", entry["request_type"]},
                                 {"device_name", entry["device_name"]},
                                 {"timestamp", entry["timestamp"]}});
    const Json& u = m_state["updates"];
    return Reply::json(200, Json{{"remote", remoteStatus()},
                                 {"status", adminStatusRecord()},
                                 {"model", modelInfo()},
                                 {"backup", backupStatusRecord()},
                                 {"families", familiesList()},
                                 {"update", Json{{"available", flag(u, "available")},
                                                 {"latest_version", u["latest_version"]},
                                                 {"latest_build", u["latest_build"]},
                                                 {"latest_channel", u["latest_channel"]}}},
                                 {"metrics", metrics()},
                                 {"hardware", hardware()},
                                 {"today", today},
                                 {"start_at_login", flag(m_state["settings"], "start_at_login")}});
}

// ---------------------------------------------------------------------------------------------------------------
// models

Json StandinServer::Impl::modelInfo()
{
    Json& model = m_state["model"];
    const std::string active = text(model, "active_tier");
    const std::int64_t activeVersion = model.value("active_version", std::int64_t(0));
    Json out{{"active_tier", active},
             {"active_display_name", ""},
             {"active_version", activeVersion},
             {"active_downloaded", false}};
    Json tiersOut = Json::array();
    for (const auto& tier : model["tiers"]) {
        const bool isActive = !active.empty() && text(tier, "tier") == active;
        Json t{{"tier", tier["tier"]},
               {"display_name", tier["display_name"]},
               {"description", tier["description"]},
               {"size_gb", tier["size_gb"]},
               {"active", isActive},
               {"supported", tier.value("supported", true)}};
        if (tier.contains("unsupported_reason"))
            t["unsupported_reason"] = tier["unsupported_reason"];
        Json versions = Json::array();
        for (const auto& v : tier["versions"]) {
            const bool selected = isActive && v.value("version", std::int64_t(0)) == activeVersion;
            Json vo{{"version", v["version"]},
                    {"display_name", v["display_name"]},
                    {"size_gb", v["size_gb"]},
                    {"supported", v.value("supported", true)},
                    {"downloaded", flag(v, "downloaded")},
                    {"selected", selected}};
            if (flag(v, "downloaded"))
                vo["size_on_disk_gb"] = v["size_gb"];
            if (v.contains("unsupported_reason"))
                vo["unsupported_reason"] = v["unsupported_reason"];
            if (selected)
                out["active_downloaded"] = flag(v, "downloaded");
            versions.push_back(vo);
        }
        t["versions"] = versions;
        if (isActive)
            out["active_display_name"] = tier["display_name"];
        tiersOut.push_back(t);
    }
    // The pull shows only while it runs; a finished one would restart the app's watch at every refresh.
    if (m_pull.running) {
        Json* tier = findTier(model, m_pull.tier);
        out["pull"] = Json{{"tier", m_pull.tier},
                           {"display_name", tier ? (*tier)["display_name"] : Json("")},
                           {"version", m_pull.version}};
    }
    out["disk_free_gb"] = model.value("disk_free_gb", 100.0);
    out["keep_warm"] = flag(model, "keep_warm");
    out["dream_model_tier"] = text(model, "dream_model_tier", "auto");
    if (text(model, "dream_model_tier", "auto") != "off" && !active.empty())
        out["resolved_dream_tier"] = active;
    out["tiers"] = tiersOut;
    return out;
}

// The bytes of a version's download: its size in GB counted as the app counts them (2^30 bytes), so the
// progress ("1.5 GB of 4.7 GB") ends at the size the model's card announces.
static double pullTotal(const Json* version)
{
    return std::round((version ? (*version)["size_gb"].get<double>() : 1.0) * 1073741824.0);
}

Json StandinServer::Impl::pullStatus()
{
    if (!m_pull.running)
        return m_pull.last.empty() ? Json{{"status", "idle"}} : m_pull.last;
    Json* tier = findTier(m_state["model"], m_pull.tier);
    Json* version = tier ? findVersion(*tier, m_pull.version) : nullptr;
    const double total = pullTotal(version);
    const double elapsed = double(monoMs() - m_pull.startedMs);
    const double pct =
        m_pull.durationMs > 0 ? std::min(99.0, elapsed * 100.0 / double(m_pull.durationMs)) : 99.0;
    return Json{{"status", "pulling"},
                {"tier", m_pull.tier},
                {"version", m_pull.version},
                {"pct", std::floor(pct * 10) / 10},
                {"completed", std::floor(total * pct / 100.0)},
                {"total", total},
                {"detail", "Downloading " + (tier ? text(*tier, "display_name") : m_pull.tier)}};
}

void StandinServer::Impl::finishPull()
{
    Json* tier = findTier(m_state["model"], m_pull.tier);
    Json* version = tier ? findVersion(*tier, m_pull.version) : nullptr;
    const double total = pullTotal(version);
    m_pull.running = false;
    if (m_pull.result == "error" || !version) {
        m_pull.last =
            Json{{"status", "error"},
                 {"tier", m_pull.tier},
                 {"version", m_pull.version},
                 {"pct", 0},
                 {"error", m_pull.error.empty() ? "The download stopped before it finished." : m_pull.error}};
    } else {
        (*version)["downloaded"] = true;
        if (m_pull.setActive) {
            m_state["model"]["active_tier"] = m_pull.tier;
            m_state["model"]["active_version"] = m_pull.version;
        }
        m_pull.last = Json{{"status", "complete"}, {"tier", m_pull.tier}, {"version", m_pull.version},
                           {"pct", 100},           {"completed", total},  {"total", total}};
    }
    m_pull.result = "complete";
    m_pull.error.clear();
    m_pull.nextDurationMs.reset();
    changed();
}

Reply StandinServer::Impl::modelInfoReply(Call&)
{
    return Reply::json(200, modelInfo());
}

Reply StandinServer::Impl::modelPull(Call& call)
{
    const std::string tierName = requireString(call.body, "tier");
    const bool setActive = call.body.contains("set_active") ? requireBool(call.body, "set_active") : false;
    Json* tier = findTier(m_state["model"], tierName);
    if (!tier)
        return Reply::detail(404, "There is no such model.");
    if (!tier->value("supported", true))
        return Reply::detail(409, text(*tier, "unsupported_reason", "This computer can't run that model."));
    std::int64_t versionNumber = 0;
    if (call.body.contains("version"))
        versionNumber = requireInt(call.body, "version");
    else
        for (const auto& v : (*tier)["versions"])
            versionNumber = std::max(versionNumber, v.value("version", std::int64_t(0)));
    Json* version = findVersion(*tier, versionNumber);
    if (!version)
        return Reply::detail(404, "There is no such version.");
    if (m_pull.running) {
        if (m_pull.tier == tierName && m_pull.version == versionNumber)
            return Reply::json(200, pullStatus());
        return Reply::detail(409, "Another download is running.");
    }
    if (flag(*version, "downloaded")) {
        if (setActive) {
            m_state["model"]["active_tier"] = tierName;
            m_state["model"]["active_version"] = versionNumber;
            changed();
        }
        m_pull.last =
            Json{{"status", "complete"}, {"tier", tierName}, {"version", versionNumber}, {"pct", 100}};
        return Reply::json(200, m_pull.last);
    }
    m_pull.running = true;
    m_pull.tier = tierName;
    m_pull.version = versionNumber;
    m_pull.setActive = setActive;
    m_pull.startedMs = monoMs();
    m_pull.durationMs = m_pull.nextDurationMs.value_or(m_options.pullDuration.count());
    m_pull.last = Json::object();
    if (m_pull.durationMs <= 0 && !m_pull.held) {
        finishPull();
        return Reply::json(200, m_pull.last);
    }
    return Reply::json(200, pullStatus());
}

Reply StandinServer::Impl::modelPullStatus(Call&)
{
    return Reply::json(200, pullStatus());
}

Reply StandinServer::Impl::modelSet(Call& call)
{
    const std::string tierName = requireString(call.body, "tier");
    Json* tier = findTier(m_state["model"], tierName);
    if (!tier)
        return Reply::json(404, Json{{"ok", false}, {"detail", "There is no such model."}});
    std::int64_t versionNumber = 0;
    if (call.body.contains("version")) {
        versionNumber = requireInt(call.body, "version");
    } else {
        for (const auto& v : (*tier)["versions"])
            if (flag(v, "downloaded"))
                versionNumber = std::max(versionNumber, v.value("version", std::int64_t(0)));
    }
    Json* version = findVersion(*tier, versionNumber);
    if (!version || !flag(*version, "downloaded"))
        return Reply::json(409, Json{{"ok", false}, {"detail", "Download that model first."}});
    m_state["model"]["active_tier"] = tierName;
    m_state["model"]["active_version"] = versionNumber;
    changed();
    return Reply::json(200, Json{{"ok", true}});
}

Reply StandinServer::Impl::modelRemove(Call& call)
{
    const std::string tierName = requireString(call.body, "tier");
    const std::int64_t versionNumber = requireInt(call.body, "version");
    Json* tier = findTier(m_state["model"], tierName);
    Json* version = tier ? findVersion(*tier, versionNumber) : nullptr;
    if (!version)
        return Reply::json(404, Json{{"ok", false}, {"detail", "There is no such model."}});
    if (text(m_state["model"], "active_tier") == tierName &&
        m_state["model"].value("active_version", std::int64_t(0)) == versionNumber)
        return Reply::json(
            409, Json{{"ok", false}, {"detail", "That model is in use. Switch to another one first."}});
    if (!flag(*version, "downloaded"))
        return Reply::json(409, Json{{"ok", false}, {"detail", "That model isn't on this computer."}});
    (*version)["downloaded"] = false;
    changed();
    return Reply::json(200, Json{{"ok", true}, {"freed_gb", (*version)["size_gb"]}});
}

Reply StandinServer::Impl::modelDreamSet(Call& call)
{
    const std::string mode = requireString(call.body, "mode");
    if (mode != "auto" && mode != "off")
        return Reply::detail(400, "\"mode\" must be \"auto\" or \"off\".");
    m_state["model"]["dream_model_tier"] = mode;
    changed();
    return Reply::json(200, modelInfo());
}

Reply StandinServer::Impl::modelKeepWarm(Call& call)
{
    m_state["model"]["keep_warm"] = requireBool(call.body, "enabled");
    changed();
    return Reply::json(200, Json{{"ok", true}});
}

Reply StandinServer::Impl::runtimeRestart(Call&)
{
    m_state["runtime"]["state"] = "waking";
    m_wakingUntilMs = monoMs() + 2000;
    changed();
    return Reply::json(200, Json{{"ok", true}});
}

// ---------------------------------------------------------------------------------------------------------------
// updates

Json StandinServer::Impl::updateStatusRecord() const
{
    const Json& u = m_state["updates"];
    Json out{{"available", flag(u, "available")},
             {"terms_gate", flag(u, "terms_gate")},
             {"offline_mode", flag(m_state["remote"], "offline_mode")},
             {"notice_version", u.value("notice_version", 0)},
             {"current_notes_summary", u["current_notes_summary"]},
             {"current_notes_points", u["current_notes_points"]},
             {"beta_updates", flag(u, "beta_updates")},
             {"latest_version", u["latest_version"]},
             {"latest_build", u["latest_build"]},
             {"latest_channel", u["latest_channel"]}};
    // Absent rather than null: any value of "notes" shows the link.
    if (!u.value("notes", Json(nullptr)).is_null())
        out["notes"] = u["notes"];
    if (u.value("notes_text", Json(nullptr)).is_string())
        out["notes_text"] = u["notes_text"];
    return out;
}

Reply StandinServer::Impl::updateStatus(Call&)
{
    return Reply::json(200, updateStatusRecord());
}

Reply StandinServer::Impl::updateChannel(Call& call)
{
    const bool beta = requireBool(call.body, "beta");
    // The real server keeps a backup before it changes channel.
    addBackup("channel-change");
    m_state["updates"]["beta_updates"] = beta;
    changed();
    return Reply::json(200, Json{{"ok", true}});
}

Reply StandinServer::Impl::updateCheck(Call& call)
{
    m_state["privacy"]["update_check"] = requireBool(call.body, "enabled");
    changed();
    return Reply::json(200, Json{{"ok", true}});
}

Reply StandinServer::Impl::updatesPending(Call&)
{
    const Json& u = m_state["updates"];
    return Reply::json(200, Json{{"pending", flag(u, "pending")},
                                 {"auto_install", flag(u, "auto_install")},
                                 {"beta_updates", flag(u, "beta_updates")},
                                 {"terms_gate_build", u.value("terms_gate_build", 0)},
                                 {"update_check", m_state["privacy"].value("update_check", true)}});
}

Reply StandinServer::Impl::updatesProgress(Call& call)
{
    static const std::set<std::string> stages = {"requested",  "checking", "downloading", "installing",
                                                 "restarting", "none",     "error"};
    const std::string stage = requireString(call.body, "stage");
    if (!stages.count(stage))
        return Reply::detail(400, "Unknown stage.");
    Json entry{{"stage", stage}, {"at", isoUtc(epochNowMs())}};
    if (call.body.contains("detail")) {
        const std::string detail = requireString(call.body, "detail", true);
        entry["detail"] = detail.substr(0, 1000);
    }
    Json& list = m_state["updates"]["stages"];
    if (list.size() >= 200)
        list.erase(list.begin());
    list.push_back(entry);
    changed();
    return Reply::json(200, Json{{"ok", true}});
}

// ---------------------------------------------------------------------------------------------------------------
// devices, pairing, family

Reply StandinServer::Impl::devicesFamily(Call&)
{
    Json devices = Json::array();
    for (const auto& device : m_state["devices"]) {
        Json d = device;
        const Json* user = findUser(text(device, "user_id"));
        d["user_name"] = user ? (*user)["name"] : Json(nullptr);
        devices.push_back(d);
    }
    return Reply::json(200, Json{{"devices", devices}});
}

Reply StandinServer::Impl::devicesPair(Call& call)
{
    std::string name = "Phone";
    if (call.body.contains("device_name")) {
        name = requireString(call.body, "device_name");
        if (name.size() > 100)
            return Reply::detail(400, "That name is too long.");
    }
    static const char* alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    const std::string id = "dev-" + toHex(randomBytes(6));
    const std::string pairingCode = shortCode(6, alphabet);
    const std::string pairCode = shortCode(8, "0123456789");
    Json device{{"id", id}, {"device_name", name}, {"status", "pending"}, {"user_id", call.userId}};
    m_state["devices"].push_back(device);
    m_pendingSince[id] = monoMs();
    changed();
    const std::string link = "https://pair.oru.invalid/p/" + pairingCode;
    return Reply::json(201, Json{{"device", device},
                                 {"pairing_code", pairingCode},
                                 {"pair_code", pairCode},
                                 {"pair_code_expires_at", isoUtc(epochNowMs() + 3600 * 1000)},
                                 {"pair_link", link},
                                 {"qr_payload", Json{{"v", 1}, {"link", link}}}});
}

Reply StandinServer::Impl::deviceGet(Call& call)
{
    const Json* device = findDevice(call.params[0]);
    if (!device)
        return Reply::detail(404, "No such device.");
    return Reply::json(200, Json{{"device", *device}});
}

Reply StandinServer::Impl::deviceDelete(Call& call)
{
    Json& devices = m_state["devices"];
    for (auto it = devices.begin(); it != devices.end(); ++it) {
        if (text(*it, "id") == call.params[0]) {
            m_pendingSince.erase(call.params[0]);
            devices.erase(it);
            changed();
            return Reply::json(200, Json{{"ok", true}});
        }
    }
    return Reply::detail(404, "No such device.");
}

Reply StandinServer::Impl::familyContext(Call&)
{
    const Json& family = m_state["family"];
    Json members = Json::array();
    for (const auto& user : m_state["users"]) {
        Json m{{"id", user["id"]}, {"name", user["name"]}, {"role", user["role"]}};
        if (user.contains("color"))
            m["color"] = user["color"];
        if (flag(user, "has_photo"))
            m["photo_path"] = "/v1/users/" + text(user, "id") + "/photo";
        members.push_back(m);
    }
    Json out{{"name", family["name"]},
             {"city", family["city"]},
             {"family_vision", family["family_vision"]},
             {"family_prompt", family["family_prompt"]},
             {"members", members},
             {"attachment_count", family.value("attachment_count", 0)}};
    return Reply::json(200, out);
}

Json StandinServer::Impl::familiesList() const
{
    return m_state["families"];
}

Reply StandinServer::Impl::connections(Call&)
{
    return Reply::json(200, Json{{"connections", familiesList()}});
}

// ---------------------------------------------------------------------------------------------------------------
// privacy

Json StandinServer::Impl::privacyRecord() const
{
    const Json& p = m_state["privacy"];
    const Json accepted = p.value("accepted_version", Json(nullptr));
    const std::int64_t current = p.value("current_version", std::int64_t(1));
    return Json{{"accepted_version", accepted},
                {"accepted_at", p.value("accepted_at", Json(nullptr))},
                {"needs_acceptance", !accepted.is_number_integer() || accepted.get<std::int64_t>() < current},
                {"usage_counting", p.value("usage_counting", true)},
                {"update_check", p.value("update_check", true)}};
}

Reply StandinServer::Impl::privacyStatus(Call&)
{
    return Reply::json(200, privacyRecord());
}

Reply StandinServer::Impl::privacyAccept(Call& call)
{
    const std::int64_t version = requireInt(call.body, "version");
    if (version < 1)
        return Reply::detail(400, "\"version\" must be at least 1.");
    Json& p = m_state["privacy"];
    const Json previous = p.value("accepted_version", Json(nullptr));
    if (!previous.is_number_integer() || previous.get<std::int64_t>() < version)
        p["accepted_version"] = version;
    p["accepted_at"] = isoUtc(epochNowMs());
    if (call.body.contains("usage_counting"))
        p["usage_counting"] = requireBool(call.body, "usage_counting");
    Json& u = m_state["updates"];
    if (version >= u.value("notice_version", std::int64_t(0))) {
        u["terms_gate"] = false;
        u["terms_gate_build"] = 0;
    }
    changed();
    return Reply::json(200, Json{{"ok", true}});
}

Reply StandinServer::Impl::privacyUsageCounting(Call& call)
{
    m_state["privacy"]["usage_counting"] = requireBool(call.body, "enabled");
    changed();
    return Reply::json(200, Json{{"ok", true}});
}

// ---------------------------------------------------------------------------------------------------------------
// remote access

Json StandinServer::Impl::remoteStatus() const
{
    const Json& r = m_state["remote"];
    const bool on = flag(r, "remote_access");
    const bool offline = flag(r, "offline_mode");
    int activeDevices = 0;
    for (const auto& device : m_state["devices"])
        activeDevices += text(device, "status") == "active" ? 1 : 0;
    const Json& d = r["direct"];
    Json out{{"remote_access", on},
             {"relay_configured", flag(r, "relay_configured")},
             {"remote_ready", on && !offline && flag(r, "relay_configured")},
             {"offline_mode", offline},
             {"relay_state", on && !offline ? "connected" : "off"},
             {"lan_url", "http://192.168.1.20:49152"},
             {"device_count", activeDevices},
             {"direct_connections", Json{{"rollout", flag(d, "rollout")},
                                         {"enabled", flag(d, "enabled")},
                                         {"available", flag(d, "available")},
                                         {"active_sessions", flag(d, "enabled") ? 1 : 0},
                                         {"stun", "ok"}}}};
    if (on) {
        out["remote_url"] = "https://parks.oru.invalid";
        out["cert_fingerprint"] = "SHA256:3F:9A:11:C4:7B:20:5E:88";
    }
    return out;
}

Reply StandinServer::Impl::vpnStatus(Call&)
{
    return Reply::json(200, remoteStatus());
}

Reply StandinServer::Impl::vpnRemoteAccess(Call& call)
{
    m_state["remote"]["remote_access"] = requireBool(call.body, "enabled");
    changed();
    return Reply::json(200, Json{{"ok", true}});
}

Reply StandinServer::Impl::vpnOfflineMode(Call& call)
{
    m_state["remote"]["offline_mode"] = requireBool(call.body, "enabled");
    changed();
    return Reply::json(200, Json{{"ok", true}});
}

Reply StandinServer::Impl::vpnDirect(Call& call)
{
    m_state["remote"]["direct"]["enabled"] = requireBool(call.body, "enabled");
    changed();
    return Reply::json(200, Json{{"ok", true}});
}

// ---------------------------------------------------------------------------------------------------------------
// backups and migration

Json StandinServer::Impl::backupStatusRecord() const
{
    const Json& b = m_state["backups"];
    Json out{{"nightly_enabled", flag(b, "nightly_enabled")}, {"count", b["list"].size()}};
    if (!b["list"].empty())
        out["last"] = Json{{"created_at", b["list"].back()["created_at"]}};
    if (b.value("last_result", Json(nullptr)).is_object())
        out["last_result"] = b["last_result"];
    return out;
}

void StandinServer::Impl::addBackup(const std::string& kind)
{
    const std::string at = isoUtc(epochNowMs());
    Json& b = m_state["backups"];
    b["list"].push_back(Json{{"created_at", at}, {"kind", kind}});
    if (b["list"].size() > 30)
        b["list"].erase(b["list"].begin());
    b["last_result"] = Json{{"ok", true}, {"at", at}, {"kind", kind}};
    changed();
}

Reply StandinServer::Impl::backupStatus(Call&)
{
    return Reply::json(200, backupStatusRecord());
}

Reply StandinServer::Impl::backupRun(Call&)
{
    Json& b = m_state["backups"];
    if (flag(b, "fail_next")) {
        b["fail_next"] = false;
        const std::string reason = text(b, "fail_reason", "The backup didn't finish.");
        b["last_result"] =
            Json{{"ok", false}, {"at", isoUtc(epochNowMs())}, {"kind", "manual"}, {"reason", reason}};
        changed();
        return Reply::detail(500, reason);
    }
    addBackup("manual");
    return Reply::json(200, Json{{"ok", true}, {"created_at", b["list"].back()["created_at"]}});
}

Reply StandinServer::Impl::backupSchedule(Call& call)
{
    m_state["backups"]["nightly_enabled"] = requireBool(call.body, "enabled");
    changed();
    return Reply::json(200, Json{{"ok", true}});
}

Reply StandinServer::Impl::backupExport(Call& call)
{
    const std::string passphrase = requireString(call.body, "passphrase", true);
    const Json* user = findUser(call.userId);
    if (passphrase.empty() || !user || !(*user)["password_hash"].is_string() ||
        !secretMatches(passphrase, (*user)["password_hash"].get<std::string>()))
        return Reply::detail(403, kWrongPassword);
    Json household;
    for (const char* key :
         {"users", "family", "families", "devices", "nooks", "privacy", "log", "settings", "remote"})
        household[key] = m_state[key];
    household["backups"] = Json{{"nightly_enabled", m_state["backups"]["nightly_enabled"]}};
    household["model"] = Json{{"active_tier", m_state["model"]["active_tier"]},
                              {"active_version", m_state["model"]["active_version"]}};
    household["household_key_words"] = m_state["onboarding"]["household_key_words"];
    const Json payload{{"format", 1}, {"household", household}};
    return Reply::bytes(sealBackup(isoUtc(epochNowMs()), passphrase, payload.dump()),
                        "application/octet-stream");
}

Reply StandinServer::Impl::backupRestore(Call& call)
{
    if (!call.req.is_multipart_form_data() || !call.req.has_file("archive") ||
        !call.req.has_file("passphrase"))
        return Reply::detail(400, "Send the backup as a form with \"archive\" and \"passphrase\".");
    const std::string archive = call.req.get_file_value("archive").content;
    const std::string passphrase = call.req.get_file_value("passphrase").content;
    if (passphrase.empty())
        return Reply::detail(400, "Enter the password that encrypts this backup.");
    auto opened = openBackup(archive, passphrase);
    if (std::holds_alternative<BackupFailure>(opened)) {
        return std::get<BackupFailure>(opened) == BackupFailure::Foreign
                   ? Reply::detail(400, "That file isn't a Oru backup.")
                   : Reply::detail(
                         400,
                         "That password doesn't unlock this backup. Use the Oru password from your old Mac.");
    }
    const auto& backup = std::get<OpenedBackup>(opened);
    const Json payload = Json::parse(backup.payload, nullptr, false);
    if (!payload.is_object() || !payload.value("household", Json(nullptr)).is_object())
        return Reply::detail(400, "That file isn't a Oru backup.");
    const Json& household = payload["household"];
    for (const char* key :
         {"users", "family", "families", "devices", "nooks", "privacy", "log", "settings", "remote"})
        if (household.contains(key))
            m_state[key] = household[key];
    if (household.contains("backups") && household["backups"].is_object())
        m_state["backups"]["nightly_enabled"] = household["backups"].value("nightly_enabled", false);
    // The models themselves are not in the backup: the restored household downloads its model again.
    Json& model = m_state["model"];
    for (auto& tier : model["tiers"])
        for (auto& v : tier["versions"])
            v["downloaded"] = false;
    if (household.contains("model") && household["model"].is_object()) {
        model["active_tier"] = household["model"].value("active_tier", std::string());
        model["active_version"] = household["model"].value("active_version", std::int64_t(0));
    }
    Json& o = m_state["onboarding"];
    o["household_key_words"] = household.value("household_key_words", Json(nullptr));
    o["onboarded"] = true;
    o["retired"] = false;
    o["restore_pending"] = true;
    m_state["migration"]["retired_at"] = nullptr;
    m_state["migration"]["last_standdown"] = nullptr;
    m_state["password_change"] = nullptr;
    m_sessions.clear();
    m_tries.clear();
    changed();
    Json answer{{"restored", true}, {"message", "Restore complete."}};
    if (backup.header.value("created_at", Json(nullptr)).is_string())
        answer["created_at"] = backup.header["created_at"];
    return Reply::json(200, answer);
}

Reply StandinServer::Impl::migrationStatus(Call&)
{
    const Json& m = m_state["migration"];
    Json out = Json::object();
    if (flag(m_state["onboarding"], "retired") && m.value("retired_at", Json(nullptr)).is_string())
        out["retired_at"] = m["retired_at"];
    if (m.value("last_standdown", Json(nullptr)).is_object())
        out["last_standdown"] = m["last_standdown"];
    return Reply::json(200, out);
}

Reply StandinServer::Impl::migrationKnock(Call&)
{
    Json& m = m_state["migration"];
    const std::string outcome = text(m, "knock_outcome", "standdown_sent");
    m["last_standdown"] = Json{{"outcome", outcome}, {"at", isoUtc(epochNowMs())}};
    changed();
    return Reply::json(200, Json{{"outcome", outcome}});
}

Reply StandinServer::Impl::migrationComplete(Call&)
{
    m_state["onboarding"]["restore_pending"] = false;
    changed();
    return Reply::json(200, Json{{"ok", true}});
}

Reply StandinServer::Impl::migrationReactivate(Call& call)
{
    const std::string password = requireString(call.body, "password", true);
    bool matches = false;
    for (const auto& user : m_state["users"])
        if (flag(user, "is_admin") && user["password_hash"].is_string())
            matches = matches || secretMatches(password, user["password_hash"].get<std::string>());
    if (!matches)
        return Reply::detail(403, kWrongPassword);
    if (!flag(m_state["onboarding"], "retired"))
        return Reply::detail(409, "This Mac is already the active server.");
    m_state["onboarding"]["retired"] = false;
    m_state["migration"]["retired_at"] = nullptr;
    changed();
    return Reply::json(200, Json{{"ok", true}, {"message", "This Mac is the active server again."}});
}

// ---------------------------------------------------------------------------------------------------------------
// Vozur

Json StandinServer::Impl::nookListing() const
{
    const bool beta = flag(m_state["updates"], "beta_updates");
    Json yours = Json::array();
    Json discover = Json::array();
    for (const auto& item : m_state["nooks"]["catalogue"]) {
        Json out = item;
        out.erase("added");
        if (!flag(item, "added")) {
            out.erase("people");
            out.erase("folders");
            out.erase("reason");
            out["state"] = "off";
            discover.push_back(out);
            continue;
        }
        Json people = Json::array();
        for (const auto& person : item["people"]) {
            const std::string id = text(person, "id");
            const Json* user = nullptr;
            for (const auto& u : m_state["users"])
                if (text(u, "id") == id)
                    user = &u;
            if (!user)
                continue;
            Json p{{"id", id},
                   {"name", (*user)["name"]},
                   {"role", (*user)["role"]},
                   {"state", person["state"]},
                   {"can_log_in", flag(*user, "has_login")},
                   {"passes", person.value("passes", 0)}};
            if (flag(*user, "has_photo"))
                p["photo_path"] = "/v1/users/" + id + "/photo";
            people.push_back(p);
        }
        out["people"] = people;
        Json folders = Json::array();
        for (const auto& folder : item["folders"]) {
            Json f = folder;
            const std::string path = text(folder, "path");
            struct stat st {};
            int files = 0;
            bool more = false;
            if (!path.empty() && path[0] == '/' && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                f["state"] = "ok";
                if (DIR* dir = ::opendir(path.c_str())) {
                    while (dirent* entry = ::readdir(dir)) {
                        struct stat fs {};
                        const std::string full = path + "/" + entry->d_name;
                        if (entry->d_name[0] == '.' || ::stat(full.c_str(), &fs) != 0 || !S_ISREG(fs.st_mode))
                            continue;
                        if (files == kMaxListedFiles) {
                            more = true;
                            break;
                        }
                        ++files;
                    }
                    ::closedir(dir);
                }
            } else {
                f["state"] = "missing";
            }
            f["files"] = files;
            f["more"] = more;
            folders.push_back(f);
        }
        out["folders"] = folders;
        if (out.value("reason", Json(nullptr)).is_null())
            out.erase("reason");
        yours.push_back(out);
    }
    Json listing{{"yours", yours}, {"discover", discover}, {"can_add", beta}, {"beta", beta}};
    if (!beta)
        listing["cant_add"] =
            Json{{"message", "Adding Vozur is part of the beta for now. Turn on beta updates to try it."}};
    const Json wontHear = m_state["nooks"].value("wont_hear", Json(nullptr));
    listing["notices"] = wontHear.is_string() ? Json{{"wont_hear", wontHear}} : Json::object();
    return listing;
}

Reply StandinServer::Impl::nooksList(Call&)
{
    return Reply::json(200, nookListing());
}

Reply StandinServer::Impl::nookIcon(Call& call)
{
    for (const auto& item : m_state["nooks"]["catalogue"])
        if (text(item, "id") == call.params[0])
            return Reply::bytes(pngBytes(), "image/png");
    return Reply::detail(404, "No such Nook.");
}

namespace {

// "folders/f-1/relink" -> {"folders", "f-1", "relink"}.
std::vector<std::string> actionParts(const std::string& action)
{
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const auto slash = action.find('/', start);
        parts.push_back(action.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

// The folder a Nook action names: a full path on this computer.
std::string chosenFolder(const Json& body)
{
    const std::string path = requireString(body, "path");
    if (path[0] != '/')
        nookError(400, "Choose a folder on this Mac.");
    return path;
}

void addNookFolder(Json& nook, const Json& body)
{
    if (!flag(nook, "takes_folders"))
        nookError(409, "This Nook doesn't show folders.");
    const std::string path = chosenFolder(body);
    const std::string name = path.substr(path.find_last_of('/') + 1);
    nook["folders"].push_back(Json{{"id", "f-" + toHex(randomBytes(3))},
                                   {"kind", "added"},
                                   {"connected", true},
                                   {"name", name.empty() ? "Folder" : name},
                                   {"path", path}});
}

// `change` is "relink" (point the folder at another path) or "remove".
void changeNookFolder(Json& nook, const std::string& folderId, const std::string& change, const Json& body)
{
    Json& folders = nook["folders"];
    auto it = std::find_if(folders.begin(), folders.end(),
                           [&](const Json& f) { return text(f, "id") == folderId; });
    if (it == folders.end())
        nookError(404, "Folder not found");
    if (change == "relink") {
        (*it)["path"] = chosenFolder(body);
    } else {
        if (text(*it, "kind") == "own")
            nookError(409, "A Nook's own folder stays with it.");
        folders.erase(it);
    }
}

} // namespace

// Lets a member of the family use a Nook, or stops them; stopping takes back their passes.
void StandinServer::Impl::setNookAccess(Json& nook, const Json& body)
{
    const std::string userId = requireString(body, "user_id");
    const bool on = requireBool(body, "on");
    if (!findUser(userId))
        nookError(404, "That person isn't in the family.");
    Json& people = nook["people"];
    auto it =
        std::find_if(people.begin(), people.end(), [&](const Json& p) { return text(p, "id") == userId; });
    if (it == people.end())
        people.push_back(Json{{"id", userId}, {"state", on ? "on" : "off"}, {"passes", 0}});
    else {
        (*it)["state"] = on ? "on" : "off";
        if (!on)
            (*it)["passes"] = 0;
    }
}

Reply StandinServer::Impl::nookAction(Call& call)
{
    Json* item = nullptr;
    for (auto& candidate : m_state["nooks"]["catalogue"])
        if (text(candidate, "id") == call.params[0])
            item = &candidate;
    if (!item)
        nookError(404, "That Nook isn't here any more.");
    const std::string action = call.params[1];
    const std::vector<std::string> parts = actionParts(action);
    if (action == "add") {
        if (flag(*item, "added"))
            nookError(409, "That Nook is already added.");
        if (!flag(m_state["updates"], "beta_updates"))
            nookError(409, "Adding Vozur is part of the beta for now.");
        (*item)["added"] = true;
        (*item)["state"] = "on";
        (*item)["reason"] = nullptr;
    } else if (!flag(*item, "added")) {
        nookError(409, "Add that Nook first.");
    } else if (action == "remove") {
        (*item)["added"] = false;
    } else if (action == "new-address") {
        const std::string open = text(*item, "open");
        (*item)["open"] = open.substr(0, open.rfind('/') + 1) + toHex(randomBytes(2));
    } else if (action == "folders") {
        addNookFolder(*item, call.body);
    } else if (parts.size() == 3 && parts[0] == "folders" && (parts[2] == "relink" || parts[2] == "remove")) {
        changeNookFolder(*item, parts[1], parts[2], call.body);
    } else if (action == "access") {
        setNookAccess(*item, call.body);
    } else if (action == "keep") {
        const bool keep = requireBool(call.body, "keep");
        const std::string state = text(*item, "state");
        if (state != "off" && state != "kept")
            nookError(409, "This Nook is running normally.");
        (*item)["state"] = keep ? "kept" : "off";
    } else {
        nookError(404, "That isn't something a Nook can do.");
    }
    changed();
    return Reply::json(200, nookListing());
}

} // namespace oru::standin
