/*
 * Answers the HTTP API of a pretend household server out of one JSON document, m_state. The table
 * in routes() ties an HTTP method, a path pattern and an access level to a handler, which takes a
 * Call, reads its body, query or path parts, and returns a Reply. A handler that edits m_state
 * calls changed() before it answers; sessions, wrong-try counters and pairing codes live in
 * separate maps beside it. Record builders such as adminStatusRecord() and remoteStatus() feed
 * both the single endpoints and the combined glance() reply, so the two views agree. Bad input
 * leaves a handler as a returned Reply::detail or as a thrown HttpError.
 */
#include "standin/launch_contract.h"
#include "standin/standin_crypto.h"
#include "standin/standin_impl.h"

#include <algorithm>
#include <ctime>
#include <set>

namespace oru::standin {

namespace {

// Default length of a sign-in pause, 60000 ms. The "pause_ms" flag in the state replaces it, but
// the reply text goes on saying "in a minute".
constexpr std::int64_t kPauseMs = 60 * 1000;
// Wrong passwords and wrong recovery codes for one account add up towards this same limit.
constexpr int kWrongTriesBeforePause = 5;
// Measured on the whole data URL, not on the decoded picture. Base64 turns 3 bytes into 4
// characters, so 262144 characters hold a PNG of about 196000 bytes.
constexpr std::size_t kMaxAvatarBytes = 256 * 1024;

// "2026-03-05T15:07:00Z", with optional fraction and offset; none when it is not such a text.
std::optional<std::int64_t> parseIso(const std::string& value)
{
    // Works in three steps: a fixed 19-character date and time, then an optional fraction, then an
    // optional zone. The result is milliseconds since 1970 in UTC, and text left over at the end
    // makes it none.
    std::tm tm{};
    int consumed = 0;
    // %n stores how many characters were read and does not add to the count of six. Asking for
    // exactly 19 refuses short fields: "2026-3-05T15:07:00" fills all six numbers but ends at 18.
    if (std::sscanf(value.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &consumed) != 6 ||
        consumed != 19)
        return std::nullopt;
    // struct tm counts years from 1900 and months from 0, so 2026-03 becomes 126 and 2.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // timegm reads the fields as UTC; mktime would apply the machine's own time zone. It also
    // carries over days that don't exist, so 2026-02-30 becomes 2 March instead of failing.
    std::int64_t ms = std::int64_t(::timegm(&tm)) * 1000;
    std::size_t pos = 19;
    if (pos < value.size() && value[pos] == '.') {
        ++pos;
        // Each digit is worth a tenth of the one before: ".25" adds 2*100 + 5*10 = 250 ms. After
        // three digits the scale is 0, so finer digits are read past but add nothing.
        std::int64_t scale = 100;
        while (pos < value.size() && std::isdigit(static_cast<unsigned char>(value[pos]))) {
            ms += (value[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
    }
    // A time with no zone is taken as UTC, the same as one ending in Z.
    if (pos == value.size() || (value[pos] == 'Z' && pos + 1 == value.size()))
        return ms;
    int hours = 0;
    int minutes = 0;
    // Here %n counts from the character after the sign, hence the pos + 1 when checking that the
    // offset reaches the end of the text.
    if ((value[pos] == '+' || value[pos] == '-') &&
        std::sscanf(value.c_str() + pos + 1, "%2d:%2d%n", &hours, &minutes, &consumed) == 2 &&
        pos + 1 + consumed == value.size()) {
        // The offset says how far local time runs ahead of UTC, so a plus is subtracted:
        // 15:07+02:00 has an offset of 7200000 ms and gives 13:07 UTC.
        const std::int64_t offset = (hours * 60 + minutes) * 60 * 1000;
        return value[pos] == '+' ? ms - offset : ms + offset;
    }
    return std::nullopt;
}

// Draws one random byte for each character and maps it onto the alphabet by remainder. An alphabet
// of 32 characters divides 256 exactly, so each of them answers to 8 byte values.
std::string shortCode(std::size_t length, const char* alphabet)
{
    const std::string bytes = randomBytes(length);
    const std::size_t n = std::strlen(alphabet);
    std::string out;
    for (unsigned char c : bytes)
        out.push_back(alphabet[c % n]);
    return out;
}

// Tells "absent" from "wrong": a missing parameter gives none, so the caller can put in its own
// default, while one that is present but unusable throws a 400.
std::optional<std::int64_t> queryNumber(const httplib::Request& req, const char* key)
{
    if (!req.has_param(key))
        return std::nullopt;
    const std::string value = req.get_param_value(key);
    try {
        // stoll stops at the first character it can't use, so "12abc" would pass as 12. Comparing
        // used (2) with the length (5) catches that.
        std::size_t used = 0;
        const long long n = std::stoll(value, &used);
        if (used == value.size() && n >= 0)
            return n;
    } catch (const std::exception&) {
    }
    // Reached by three routes: stoll threw for text without digits or a number out of range,
    // characters were left over, or the number was negative.
    throw HttpError(400, std::string("\"") + key + "\" must be a whole number.");
}

} // namespace

// Treats a value of the wrong type like a missing one, so null, a number or an object gives the
// fallback and never throws. Callers lean on this for fields that are null until they are set.
std::string text(const Json& object, const char* key, const std::string& fallback)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Strict on purpose of type: just a JSON true counts. A missing key, null, 1 or "true" all read as
// false.
bool flag(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// ---------------------------------------------------------------------------------------------------------------
// routes

const std::vector<StandinServer::Impl::Route>& StandinServer::Impl::routes()
{
    using I = Impl;
    // Built once, on the first call, and then shared by reference. The part of the path that
    // stands at {} reaches the handler in call.params, counted from 0. Keep literal paths above
    // patterns they would also fit, as /devices/family stands above /devices/{}.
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
    // Missing fields get a neutral value (false, null or 0), so the reply has the same keys
    // however little of the onboarding record is filled in. admin_exists is worked out from
    // adminExists() and is not read from this record.
    const Json& o = m_state["onboarding"];
    return Reply::json(200, Json{{"admin_exists", adminExists()},
                                 {"onboarded", flag(o, "onboarded")},
                                 {"relaunch_required", flag(o, "relaunch_required")},
                                 {"retired", flag(o, "retired")},
                                 {"restore_pending", flag(o, "restore_pending")},
                                 {"household_key_words", o.value("household_key_words", Json(nullptr))},
                                 {"server_build", o.value("server_build", std::int64_t(0))}});
}

// A constant reply that reads no state: the pretend computer reports an empty problem list on
// every call.
Reply StandinServer::Impl::onboardingHardware(Call&)
{
    return Reply::json(200, Json{{"requirements", Json{{"problems", Json::array()}}},
                                 {"machine", "Stand-in computer, 16 GB memory"},
                                 {"recommended_tier", "standard"},
                                 {"filevault_on", false}});
}

// Creates the first admin and refuses once there is one, so a second call can't add another. It
// does not sign the new admin in: the reply has no token, and authLogin() is the next step.
Reply StandinServer::Impl::onboardingAdmin(Call& call)
{
    if (adminExists())
        return Reply::detail(409, "This household already has an admin.");
    std::string name = requireString(call.body, "full_name");
    const auto first = name.find_first_not_of(" \t\r\n");
    const auto last = name.find_last_not_of(" \t\r\n");
    // A name of nothing but blanks leaves first at npos, and substr would throw on that, so it
    // becomes an empty name and gets the 400 below. "  Ann \n" becomes "Ann".
    name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    const std::string password = requireString(call.body, "password", true);
    if (name.empty())
        return Reply::detail(400, "Enter your name.");
    // size() counts bytes, so a name with accented or non-Latin letters in UTF-8 reaches 200
    // sooner than its letter count suggests. The password length below is counted in the same way.
    if (name.size() > 200)
        return Reply::detail(400, "That name is too long.");
    if (password.size() < 8)
        return Reply::detail(400, "Choose a password of at least 8 characters.");
    // Six random bytes give 12 hex digits after the "u-".
    const std::string id = "u-" + toHex(randomBytes(6));
    // recovery_hash and login_avatar start as explicit nulls, and later code asks is_string() to
    // learn whether they have been set. The password is stored just as the result of hashSecret().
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

// Lets a caller check that this server holds the shared key without the key being sent. The caller
// picks a challenge, works out the same HMAC on its side and compares it with the 64 hex digits
// returned here.
Reply StandinServer::Impl::launchProve(Call& call)
{
    const std::string challenge = requireString(call.body, "challenge");
    // Bounds the work of hashing, as this route is open to callers without a session.
    if (challenge.size() > 1024)
        return Reply::detail(400, "That challenge is too long.");
    // An impostor knows the label but not the key.
    const std::string key = flag(m_state["flags"], "impostor") ? std::string(32, 'x') : m_key;
    // The label in front ties the proof to this one purpose. A checker must put the same label
    // before its challenge, or the two results will differ.
    const std::string message = std::string(launch::kProofLabel) + challenge;
    return Reply::json(200, Json{{"proof", toHex(hmacSha256(key, message))}});
}

// Feeds the sign-in screen, so it answers before anyone has a session. Each entry is built field
// by field, not copied from the user record, which keeps password_hash and recovery_hash out of
// the reply. A new user field stays private until it is added here.
Reply StandinServer::Impl::authUsers(Call&)
{
    Json users = Json::array();
    for (const auto& user : m_state["users"]) {
        Json entry{{"id", user["id"]},
                   {"name", user["name"]},
                   {"role", user["role"]},
                   {"has_login", flag(user, "has_login")},
                   {"has_photo", flag(user, "has_photo")}};
        // Says whether a recovery key exists, never its hash. Accounts without a login don't get
        // the key "has_recovery" at all.
        if (flag(user, "has_login"))
            entry["has_recovery"] = user.value("recovery_hash", Json(nullptr)).is_string();
        if (user.value("login_avatar", Json(nullptr)).is_string())
            entry["login_avatar"] = user["login_avatar"];
        users.push_back(entry);
    }
    return Reply::json(200, Json{{"users", users}});
}

// Opens a session once a caller has proved who it is. It checks nothing itself, and userId must
// name an existing user because the record is used straight away. Earlier tokens stay in
// m_sessions, so one account can be signed in at several places.
Json StandinServer::Impl::loginReply(const std::string& userId)
{
    const Json* user = findUser(userId);
    const std::string token = toHex(randomBytes(32));
    m_sessions[token] = userId;
    // Success wipes the wrong-try count and any pause. passwordCheck() leaves this to its callers,
    // so a right password that ends in no login does not reset the count.
    m_tries.erase(userId);
    return Json{{"token", token},
                {"user", Json{{"id", userId}, {"name", (*user)["name"]}, {"role", (*user)["role"]}}}};
}

// The checks every sign-in style call shares. Gives an answer when the caller must stop with it.
Reply StandinServer::Impl::passwordCheck(const std::string& userId, const std::string& password, bool* ok)
{
    *ok = false;
    // Comes before the account lookup, so the answer is the same for known and unknown accounts
    // and no try is counted while the gate is closed.
    if (m_state["flags"].value("device_gate", std::string()) == "code") {
        Reply reply = Reply::detail(403, "This device needs a code first.");
        reply.headers.emplace_back("x-oru-device-gate", "code");
        return reply;
    }
    const Json* user = findUser(userId);
    // Unknown users, users without a login and users without a stored hash get one and the same
    // answer. Returning here also keeps made-up ids from adding entries to m_tries below.
    if (!user || !flag(*user, "has_login") || !(*user)["password_hash"].is_string())
        return Reply::detail(401, "That account can't sign in here.");
    SignInTries& tries = m_tries[userId];
    // Tested before the password is, so during a pause even the right password is refused, and
    // further tries neither count nor lengthen the pause.
    if (tries.pausedUntilMs > monoMs())
        return Reply::json(429, Json{{"code", "sign_in_paused"},
                                     {"detail", "Too many wrong tries. Try again in a minute."}});
    if (secretMatches(password, (*user)["password_hash"].get<std::string>())) {
        *ok = true;
        // The empty reply is a filler: callers look at *ok first and use the reply just when that
        // is false.
        return {};
    }
    // Someone who types the password from before a recorded change is told of the change, when it
    // happened and who made it. This returns ahead of the counter below, so the old password is
    // not a wrong try. In this answer "detail" is an object, elsewhere it is plain text.
    const Json& change = m_state["password_change"];
    if (change.is_object() && text(change, "user_id") == userId &&
        secretMatches(password, text(change, "old_hash")))
        return Reply::json(401, Json{{"detail", Json{{"code", "password_changed"},
                                                     {"changed_at", change["changed_at"]},
                                                     {"changed_by", change["changed_by"]},
                                                     {"expires_at", change["expires_at"]},
                                                     {"self_change", flag(change, "self_change")}}}});
    // Wrong tries 1 to 4 get the 401 at the end; the fifth starts the pause and gets the 429
    // itself.
    if (++tries.wrong >= kWrongTriesBeforePause) {
        // Gives five new tries after the pause. If the count stayed at 5, the first slip
        // afterwards would make it 6 and pause the account again at once.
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
    // A refusal is handed on whole, so its status, code and device-gate header reach the client
    // unchanged.
    Reply refusal = passwordCheck(userId, password, &ok);
    if (!ok)
        return refusal;
    return Reply::json(200, loginReply(userId));
}

// Succeeds with no token or an unknown one too, so signing out twice does no harm. Other sessions
// of the same account go on.
Reply StandinServer::Impl::authLogout(Call& call)
{
    if (!call.token.empty())
        m_sessions.erase(call.token);
    return Reply::json(200, Json{{"ok", true}});
}

// Trades a recovery key for a new password and signs the user in. It repeats the gate and pause
// tests of passwordCheck(), because the secret to compare here is recovery_hash and not the
// password.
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
    // The same counter as for passwords: three wrong passwords and then two wrong recovery codes
    // make five and pause both ways in.
    SignInTries& tries = m_tries[userId];
    if (tries.pausedUntilMs > monoMs())
        return Reply::json(429, Json{{"code", "sign_in_paused"},
                                     {"detail", "Too many wrong tries. Try again in a minute."}});
    if (!secretMatches(code, (*user)["recovery_hash"].get<std::string>())) {
        // Unlike in passwordCheck(), the fifth wrong code still gets the 401 below; the 429 shows
        // from the next call on.
        if (++tries.wrong >= kWrongTriesBeforePause) {
            tries.wrong = 0;
            tries.pausedUntilMs = monoMs() + m_state["flags"].value("pause_ms", kPauseMs);
        }
        return Reply::detail(401, "That recovery key didn't work.");
    }
    // Checked after the code matches but before anything is written. A password that is too short
    // therefore doesn't use up the one-time recovery key, and the user can try again with it.
    if (newPassword.size() < 8)
        return Reply::detail(400, "Choose a password of at least 8 characters.");
    (*user)["password_hash"] = hashSecret(newPassword);
    // A recovery key works once.
    (*user)["recovery_hash"] = nullptr;
    // A recorded change for this user is now out of date. If it stayed, resetReject() could put
    // back the hash from before the recovery.
    if (m_state["password_change"].is_object() && text(m_state["password_change"], "user_id") == userId)
        m_state["password_change"] = nullptr;
    changed();
    return Reply::json(200, loginReply(userId));
}

// Confirms a password change that is already in force. The caller must know both passwords: the
// new one is checked against the account, the old one against the hash kept in the change record.
Reply StandinServer::Impl::resetAccept(Call& call)
{
    const std::string userId = requireString(call.body, "user_id");
    const std::string oldPassword = requireString(call.body, "old_password", true);
    const std::string newPassword = requireString(call.body, "new_password", true);
    const Json& change = m_state["password_change"];
    if (!change.is_object() || text(change, "user_id") != userId)
        return Reply::detail(409, "There is no password change to accept.");
    bool ok = false;
    // The account already holds the new hash, so the new password goes through the normal sign-in
    // checks, including the wrong-try count. Of the refusals, just the pause (429) and the device
    // gate (403) pass as they are. The rest become one plain message, as the "password_changed"
    // answer would make no sense here.
    Reply refusal = passwordCheck(userId, newPassword, &ok);
    if (!ok)
        return refusal.status == 429 || refusal.status == 403
                   ? refusal
                   : Reply::detail(401, "The new password isn't right.");
    if (!secretMatches(oldPassword, text(change, "old_hash")))
        return Reply::detail(401, "The old password isn't right.");
    // Drops the record and leaves the password as it is. change refers to this very value, so
    // nothing may read its fields after this line.
    m_state["password_change"] = nullptr;
    changed();
    return Reply::json(200, loginReply(userId));
}

// Undoes a recorded password change for someone who proves knowledge of the old password. No
// session is opened, so the user signs in afterwards with the old password.
Reply StandinServer::Impl::resetReject(Call& call)
{
    const std::string userId = requireString(call.body, "user_id");
    const std::string oldPassword = requireString(call.body, "old_password", true);
    const Json& change = m_state["password_change"];
    if (!change.is_object() || text(change, "user_id") != userId)
        return Reply::detail(409, "There is no password change to freeze.");
    if (!secretMatches(oldPassword, text(change, "old_hash")))
        return Reply::detail(401, kWrongPassword);
    // The old hash must be copied before the record is set to null below, because change points
    // into that record. A user who has since gone is skipped, and the record is still cleared.
    if (Json* user = findUser(userId))
        (*user)["password_hash"] = change["old_hash"];
    m_state["password_change"] = nullptr;
    changed();
    return Reply::json(200, Json{{"ok", true}});
}

// Makes a new recovery key for the signed-in admin and shows it this once. The state keeps just
// its hash, and any earlier key stops working because its hash is overwritten.
Reply StandinServer::Impl::recoveryGenerate(Call& call)
{
    // 32 characters, without I, O, 0 and 1, which are easy to misread when copying a code by hand.
    static const char* alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    // Four groups of four, such as "ABCD-EFGH-JKLM-NPQR". 16 characters out of 32 make 80 random
    // bits. The dashes are part of the text that is hashed.
    const std::string code = shortCode(4, alphabet) + "-" + shortCode(4, alphabet) + "-" +
                             shortCode(4, alphabet) + "-" + shortCode(4, alphabet);
    // call.userId must name an existing account, as the record is used without a further test.
    Json* user = findUser(call.userId);
    (*user)["recovery_hash"] = hashSecret(code);
    changed();
    return Reply::json(200, Json{{"code", code}});
}

Reply StandinServer::Impl::loginAvatar(Call& call)
{
    // The account comes from the path and not from the session, so an admin can set another
    // person's picture.
    Json* user = findUser(call.params[0]);
    if (!user)
        return Reply::detail(404, "No such account.");
    const std::string dataUrl = requireString(call.body, "data_url");
    // rfind with position 0 can match at the very start and nowhere else, which makes it a prefix
    // test. What follows the prefix is not decoded; the text is stored as sent and given back by
    // authUsers().
    if (dataUrl.rfind("data:image/png;base64,", 0) != 0)
        return Reply::detail(400, "The picture must be a PNG data URL.");
    if (dataUrl.size() > kMaxAvatarBytes)
        return Reply::detail(413, "That picture is too large.");
    (*user)["login_avatar"] = dataUrl;
    changed();
    return Reply::json(200, Json{{"ok", true}});
}

// The state holds a has_photo flag but no picture, so each user with that flag gets the same
// built-in PNG.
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
    // m_state is const in this method, so operator[] can't add a missing key. "model", its
    // "tiers", "runtime", "settings" and "power" have to be in the state already.
    const Json& model = m_state["model"];
    std::string displayName;
    for (const auto& tier : model["tiers"])
        if (text(tier, "tier") == text(model, "active_tier"))
            displayName = text(tier, "display_name");
    // The runtime state reads "ready" when none is recorded. Uptime is whole seconds with the rest
    // dropped, so 61999 ms gives 61.
    return Json{{"server_name", "Oru Server"},
                {"model_display_name", displayName},
                {"runtime", Json{{"state", text(m_state["runtime"], "state", "ready")}}},
                {"safety_check_off", flag(m_state["settings"], "safety_check_off")},
                {"power", m_state["settings"]["power"]},
                {"uptime_seconds", (monoMs() - m_startMonoMs) / 1000}};
}

// The 410 for a retired server is given here and not in adminStatusRecord(), so glance() still
// gets the record for such a server.
Reply StandinServer::Impl::adminStatus(Call&)
{
    if (flag(m_state["onboarding"], "retired"))
        return Reply::detail(410, "This Mac is no longer the household's server.");
    return Reply::json(200, adminStatusRecord());
}

Reply StandinServer::Impl::adminShutdown(Call&)
{
    // Called before the reply is made, so it has to return for the answer to exist.
    requestExit(0);
    return Reply::json(200, Json{{"ok", true}});
}

Reply StandinServer::Impl::adminHealth(Call&)
{
    const Json model = modelInfo();
    const Json& last = m_state["backups"]["last_result"];
    // "ok" has three values: true, false, and null for "nothing to judge". No model chosen, no
    // backup so far and away access switched off all give null, so they don't show up as failures.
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

// Fixed figures, used by both the metrics endpoint and glance(), so the two show the same numbers.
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
    // Takes the first five entries in stored order. Unlike adminLog(), it does not sort by time.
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

// Works in the order sort, filter, page. The choice lists and the total are gathered on the way,
// before paging cuts the result down.
Reply StandinServer::Impl::adminLog(Call& call)
{
    // 60 entries by default and 500 at most, so limit=9999 acts as 500. queryNumber() refuses
    // negative numbers, so neither value can be below 0. A limit of 0 gives no entries but still
    // the lists and the total.
    const std::int64_t limit = std::min<std::int64_t>(queryNumber(call.req, "limit").value_or(60), 500);
    const std::int64_t offset = queryNumber(call.req, "offset").value_or(0);
    std::optional<std::int64_t> since;
    if (call.req.has_param("since")) {
        since = parseIso(call.req.get_param_value("since"));
        if (!since)
            return Reply::detail(400, "\"since\" must be an ISO-8601 time.");
    }
    // An absent parameter comes back as empty text, and each of these three filters is skipped
    // when its text is empty.
    const std::string type = call.req.get_param_value("type");
    const std::string actor = call.req.get_param_value("actor");
    std::string query = call.req.get_param_value("q");
    // The search ignores case by lowering both sides. The lambda takes unsigned char because
    // tolower is undefined for negative char values, which bytes of non-ASCII text can be.
    std::transform(query.begin(), query.end(), query.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });

    // Sorts a copy, so that reading the log leaves its stored order alone.
    std::vector<Json> all(m_state["log"].begin(), m_state["log"].end());
    // Newest first. A timestamp that can't be read counts as 0, that is 1970, and so sinks to the
    // end. The stable sort keeps entries of equal time in stored order.
    std::stable_sort(all.begin(), all.end(), [](const Json& a, const Json& b) {
        return parseIso(text(a, "timestamp")).value_or(0) > parseIso(text(b, "timestamp")).value_or(0);
    });
    std::set<std::string> actors;
    std::set<std::string> types;
    Json matching = Json::array();
    for (const auto& entry : all) {
        // Collected before the filters, so the lists of actors and types keep offering every
        // choice even when the page is filtered to one. The sets also remove duplicates and sort
        // by name.
        actors.insert(text(entry, "device_name"));
        types.insert(text(entry, "request_type"));
        // An entry exactly at "since" is kept. One with an unreadable time counts as 0 and drops
        // out for any "since" after 1970.
        if (since && parseIso(text(entry, "timestamp")).value_or(0) < *since)
            continue;
        if (!type.empty() && text(entry, "request_type") != type)
            continue;
        if (!actor.empty() && text(entry, "device_name") != actor)
            continue;
        if (!query.empty()) {
            // The three fields are joined with spaces and searched as one text, so a query may run
            // from the end of one field into the start of the next.
            std::string hay =
                text(entry, "detail") + " " + text(entry, "device_name") + " " + text(entry, "request_type");
            std::transform(hay.begin(), hay.end(), hay.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            if (hay.find(query) == std::string::npos)
                continue;
        }
        matching.push_back(entry);
    }
    // With 130 matches, offset=60 and limit=60 give entries 60 to 119. An offset past the end
    // gives an empty page, not an error.
    Json page = Json::array();
    for (std::int64_t i = offset; i < std::int64_t(matching.size()) && std::int64_t(page.size()) < limit; ++i)
        page.push_back(matching[std::size_t(i)]);
    // "total" counts the matches before paging, so a client can tell how many more pages there
    // are.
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
    // The counts and the one device listed are fixed sample data. The times move with the clock,
    // so the sample never looks stale: last seen 26 hours before now, grace until 14 days after.
    // Those are ISO text, whereas "since" is the start time in seconds.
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

// Can switch the check on but not off, and takes no body. The stored flag is the inverse of what
// users see, so false means on; securityReadiness() turns it round again.
Reply StandinServer::Impl::safetyCheck(Call&)
{
    m_state["settings"]["safety_check_off"] = false;
    changed();
    return Reply::json(200, Json{{"ok", true}});
}

Reply StandinServer::Impl::startAtLogin(Call& call)
{
    // Just records the wish; glance() reads it back.
    m_state["settings"]["start_at_login"] = requireBool(call.body, "enabled");
    changed();
    return Reply::json(200, Json{{"ok", true}});
}

// Gathers what a small overview needs into one reply. It calls the same builders as the single
// endpoints, so a change to one of those records shows here as well.
Reply StandinServer::Impl::glance(Call&)
{
    Json today = Json::array();
    // "Today" is the last 24 hours and not the calendar day: at 09:00 it still includes yesterday
    // from 09:00 on.
    const std::int64_t dayAgo = epochNowMs() - 24LL * 3600 * 1000;
    // Entries with an unreadable time count as 1970 and fall out. Just three fields are copied, so
    // the log's "detail" text doesn't reach this open route.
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
// updates

Json StandinServer::Impl::updateStatusRecord() const
{
    const Json& u = m_state["updates"];
    // offline_mode belongs to the remote record, but is repeated here so that a client can see it
    // next to the update state.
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
    // Passed on just when it is text, while "notes" above may be any value except null. When the
    // key is missing, there is no text to show.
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
    // Read first, because a bad body throws: otherwise a refused request would still leave a
    // backup behind. The backup is added even when the channel stays the same.
    const bool beta = requireBool(call.body, "beta");
    // The real server keeps a backup before it changes channel.
    addBackup("channel-change");
    m_state["updates"]["beta_updates"] = beta;
    changed();
    return Reply::json(200, Json{{"ok", true}});
}

// Switches update checking on or off; it does not look for an update. The setting is kept in the
// privacy record, where updatesPending() and privacyRecord() read it.
Reply StandinServer::Impl::updateCheck(Call& call)
{
    m_state["privacy"]["update_check"] = requireBool(call.body, "enabled");
    changed();
    return Reply::json(200, Json{{"ok", true}});
}

Reply StandinServer::Impl::updatesPending(Call&)
{
    // update_check counts as on when it was never set, the same default as in privacyRecord().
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
    // Stages come from a fixed list, so a misspelt one is refused and not recorded.
    if (!stages.count(stage))
        return Reply::detail(400, "Unknown stage.");
    // The time is this server's own and is not taken from the caller.
    Json entry{{"stage", stage}, {"at", isoUtc(epochNowMs())}};
    if (call.body.contains("detail")) {
        const std::string detail = requireString(call.body, "detail", true);
        entry["detail"] = detail.substr(0, 1000);
    }
    Json& list = m_state["updates"]["stages"];
    // Keeps a sliding history. With 200 entries stored, the oldest goes before the new one is
    // added, so the list stays at 200 and the state can't grow without end.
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
        // A copy, so that user_name appears in the reply but is not written into the stored
        // device. It is looked up on each call and so follows a renamed user; it is null when the
        // user no longer exists.
        Json d = device;
        const Json* user = findUser(text(device, "user_id"));
        d["user_name"] = user ? (*user)["name"] : Json(nullptr);
        devices.push_back(d);
    }
    return Reply::json(200, Json{{"devices", devices}});
}

// Registers a pending device for the signed-in admin and gives it two codes: six letters or digits
// that go into the link and QR payload, and eight digits returned as pair_code.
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
    // Both maps are keyed by device id and kept apart from the stored device, so deviceGet() and
    // devicesFamily() never give out the codes. deviceDelete() has to clear the two maps along
    // with the device.
    m_pendingSince[id] = monoMs();
    m_pairCodes[id] = {pairCode, pairingCode};
    changed();
    // The .invalid ending is reserved and never resolves, so following this link can't reach a
    // real host.
    const std::string link = "https://pair.oru.invalid/p/" + pairingCode;
    // The expiry is one hour (3600000 ms) from now, worked out for this reply and not stored with
    // the device.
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
    // Erasing makes the loop's iterator invalid, so the method returns straight after it and does
    // not go on looping.
    for (auto it = devices.begin(); it != devices.end(); ++it) {
        if (text(*it, "id") == call.params[0]) {
            // Clears the pairing data first, so no code stays behind for a device that is gone.
            // For a device that isn't pending there may be nothing to erase, which is harmless.
            m_pendingSince.erase(call.params[0]);
            m_pairCodes.erase(call.params[0]);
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
        // Picks out the fields to show, so the password and recovery hashes stay out. "color" and
        // "photo_path" are left out when there is nothing to give, not sent as null.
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

// Returns a copy of the stored list. connections() and glance() both use it, under the names
// "connections" and "families".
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
    // Acceptance is needed when no whole number is stored or when it is below the current version:
    // null asks, 2 against 3 asks, 3 against 3 does not.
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
    // The accepted version just goes up. Accepting 2 after 3 leaves 3 in place, though accepted_at
    // below still moves to now.
    const Json previous = p.value("accepted_version", Json(nullptr));
    if (!previous.is_number_integer() || previous.get<std::int64_t>() < version)
        p["accepted_version"] = version;
    p["accepted_at"] = isoUtc(epochNowMs());
    // Without this field the earlier choice on usage counting stands.
    if (call.body.contains("usage_counting"))
        p["usage_counting"] = requireBool(call.body, "usage_counting");
    Json& u = m_state["updates"];
    // Accepting the terms also frees an update that waits for them, but just if the version sent
    // is new enough: with notice_version 4, accepting 3 leaves the gate closed. The flag and its
    // build number are cleared together.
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
    // Turns the stored switches into what a client sees. Offline mode overrides remote access
    // without changing that switch, so leaving offline mode brings back the earlier setting.
    const Json& r = m_state["remote"];
    const bool on = flag(r, "remote_access");
    const bool offline = flag(r, "offline_mode");
    // Just active devices count; one that devicesPair() has added is "pending" and is left out.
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
    // The address and fingerprint are present while the switch is on, even in offline mode, so
    // clients should look at remote_ready to learn whether the address can be used.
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
    // This and the next two methods each store one switch. Nothing else needs updating, because
    // remoteStatus() works out its values anew on each call.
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
    // Changes "enabled" alone; "rollout" and "available" beside it keep their values.
    m_state["remote"]["direct"]["enabled"] = requireBool(call.body, "enabled");
    changed();
    return Reply::json(200, Json{{"ok", true}});
}

} // namespace oru::standin
