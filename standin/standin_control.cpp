// The control interface for tests (/_standin/...): the state, joining phones, a password changed elsewhere,
// the download, faults, the request log and the exit.

#include "engine/json_parse.h"
#include "standin/standin_crypto.h"
#include "standin/standin_impl.h"

namespace oru::standin {

namespace {

// A fault as a test describes it; the caller has checked that it names a path.
Fault faultFrom(const Json& item)
{
    Fault fault;
    fault.method = item.value("method", std::string());
    fault.path = item["path"].get<std::string>();
    // A status that is missing or not an integer leaves the optional empty.
    if (item.contains("status") && item["status"].is_number_integer())
        fault.status = item["status"].get<int>();
    if (item.contains("headers") && item["headers"].is_object()) {
        // Header values that aren't strings go out as their JSON text, so the number 5 becomes
        // "5".
        for (const auto& [name, value] : item["headers"].items())
            fault.headers.emplace_back(name, value.is_string() ? value.get<std::string>() : value.dump());
    }
    if (item.contains("body")) {
        const Json& b = item["body"];
        // A string is sent raw only when the test also names a content type. Otherwise it is
        // dumped as JSON, quotes included, to match the default type chosen below.
        fault.body = b.is_string() && item.contains("content_type") ? b.get<std::string>() : b.dump();
    }
    // Without a body the default is an empty type, which replaces the "application/json" a new
    // Fault starts with.
    fault.contentType =
        item.value("content_type", std::string(item.contains("body") ? "application/json" : ""));
    fault.delayMs = item.value("delay_ms", std::int64_t(0));
    fault.times = item.value("times", -1);
    fault.hold = item.value("hold", false);
    return fault;
}

} // namespace

// Tries method and path pairs in turn and ends in a 404. The body is parsed before any route is
// looked at, so broken JSON gets a 400 even on an unknown path, and an empty body counts as an
// empty object. Branches that touch the shared state take m_mutex themselves, because the helpers
// named ...Locked don't take it.
Reply StandinServer::Impl::handleControl(const httplib::Request& req, const std::string& path)
{
    Json body = Json::object();
    if (!req.body.empty()) {
        body = parseOrderedJson(req.body);
        if (body.is_discarded())
            return Reply::detail(400, "The request body isn't valid JSON.");
    }
    std::vector<std::string> params;
    if (req.method == "GET" && path == "/state") {
        std::lock_guard lock(m_mutex);
        tick();
        return Reply::json(200, publicState());
    }
    if (req.method == "PATCH" && path == "/state") {
        // merge_patch would replace the whole state with a patch that isn't an object, so only
        // objects get through.
        if (!body.is_object())
            return Reply::detail(400, "A merge patch must be an object.");
        std::lock_guard lock(m_mutex);
        // JSON merge patch rules: a null removes its key, nested objects are merged, and arrays
        // are replaced as a whole.
        m_state.merge_patch(body);
        save();
        return Reply::json(200, publicState());
    }
    if (req.method == "POST" && matchPattern("/devices/{}/join", path, params)) {
        std::lock_guard lock(m_mutex);
        Json* device = findDevice(params[0]);
        if (!device)
            return Reply::detail(404, "No such device.");
        joinLocked(*device);
        save();
        return Reply::json(200, *device);
    }
    if (req.method == "POST" && path == "/phone/join") {
        // A phone types the code it was shown.
        if (!body.is_object() || !body.contains("code") || !body["code"].is_string())
            return Reply::detail(400, "Expected {code}.");
        std::lock_guard lock(m_mutex);
        // Lookup and join share one lock, so no other holder of m_mutex can change the device in
        // between.
        Json* device = pendingWithCodeLocked(body["code"].get<std::string>());
        if (!device)
            return Reply::detail(404, "No phone is waiting for that code.");
        joinLocked(*device);
        save();
        return Reply::json(200, *device);
    }
    if (req.method == "POST" && path == "/password-change") {
        if (!body.is_object())
            return Reply::detail(400, "Expected an object.");
        std::lock_guard lock(m_mutex);
        return changePasswordLocked(body);
    }
    if (req.method == "POST" && path == "/pull") {
        std::lock_guard lock(m_mutex);
        steerPullLocked(body);
        return Reply::json(200, Json{{"ok", true}});
    }
    if (path == "/faults/release" && req.method == "POST") {
        std::lock_guard lock(m_mutex);
        {
            std::lock_guard exitLock(m_exitMutex);
            // Lets go only the requests held up to now: with 3 met so far, those numbered below 3
            // may answer, and a later one waits for the next release. The two counters sit under
            // different mutexes, taken here in the order m_mutex, then m_exitMutex; taking them
            // the other way round elsewhere could deadlock.
            m_holdsReleased = m_holdsMet;
        }
        // Wakes every waiter, since one release can cover several held requests.
        m_exitCv.notify_all();
        return Reply::json(200, Json{{"ok", true}});
    }
    if (path == "/faults" && (req.method == "POST" || req.method == "DELETE" || req.method == "GET")) {
        std::lock_guard lock(m_mutex);
        return faultsLocked(req.method, body);
    }
    if (path == "/requests" && req.method == "GET") {
        std::lock_guard lock(m_mutex);
        return Reply::json(200, Json{{"requests", m_requests}});
    }
    if (path == "/requests" && req.method == "DELETE") {
        std::lock_guard lock(m_mutex);
        m_requests.clear();
        return Reply::json(200, Json{{"ok", true}});
    }
    if (req.method == "POST" && path == "/exit") {
        // An empty body asks for exit code 1 and no signal. m_mutex isn't taken on this path.
        requestExit(body.value("code", 1), body.value("signal", 0));
        return Reply::json(200, Json{{"ok", true}});
    }
    return Reply::detail(404, "Not found.");
}

// A password changed elsewhere, as another device of the family would change it.
Reply StandinServer::Impl::changePasswordLocked(const Json& body)
{
    const std::string userId = requireString(body, "user_id");
    Json* user = findUser(userId);
    if (!user)
        return Reply::detail(404, "No such user.");
    const std::string newPassword = requireString(body, "new_password");
    // In seconds. The default of 72 hours is 259200 s, so the expiry lies 259200000 ms after the
    // change.
    const std::int64_t expiresIn = body.value("expires_in", std::int64_t(72 * 3600));
    const std::int64_t now = epochNowMs();
    // Must be built before the new hash is stored, or old_hash would hold the new password's hash.
    // Both expiry fields come from the same `now` and so name the same moment.
    m_state["password_change"] = Json{{"user_id", userId},
                                      {"old_hash", (*user)["password_hash"]},
                                      {"changed_at", isoUtc(now)},
                                      {"changed_by", body.value("changed_by", std::string())},
                                      {"self_change", body.value("self_change", false)},
                                      {"expires_at", isoUtc(now + expiresIn * 1000)},
                                      {"expires_ms", now + expiresIn * 1000}};
    (*user)["password_hash"] = hashSecret(newPassword);
    save();
    return Reply::json(200, Json{{"ok", true}});
}

// How the current and the next model download go: their result, length and whether a test holds them.
void StandinServer::Impl::steerPullLocked(const Json& body)
{
    // Result and error fall back to their defaults when the body omits them, while duration and
    // hold keep their earlier values. A body of just {"hold": true} therefore also sets the result
    // back to "complete".
    m_pull.result = body.value("result", std::string("complete"));
    m_pull.error = body.value("error", std::string());
    if (body.contains("duration_ms") && body["duration_ms"].is_number_integer()) {
        // Kept for the next download; one that is already running gets the new length at once.
        m_pull.nextDurationMs = body["duration_ms"].get<std::int64_t>();
        if (m_pull.running)
            m_pull.durationMs = *m_pull.nextDurationMs;
    }
    // Only an explicit false ends the hold.
    if (body.contains("hold") && body["hold"].is_boolean())
        m_pull.held = body["hold"].get<bool>();
}

// GET lists the faults still armed, DELETE disarms all, POST arms one or a list of them.
Reply StandinServer::Impl::faultsLocked(const std::string& method, const Json& body)
{
    if (method == "GET") {
        // The faults still armed: a test sees that a request has met its fault (it is held there).
        Json list = Json::array();
        for (const Fault& fault : m_faults)
            list.push_back(Json{{"method", fault.method}, {"path", fault.path}, {"times", fault.times}});
        return Reply::json(200, Json{{"faults", list}});
    }
    if (method == "DELETE") {
        // This doesn't move m_holdsReleased, so requests already held still need /faults/release.
        m_faults.clear();
        return Reply::json(200, Json{{"ok", true}});
    }
    // A single object is wrapped into a list of one, so both forms take the same loop. An empty
    // list arms nothing and still answers ok.
    const Json list = body.is_array() ? body : Json::array({body});
    for (const auto& item : list) {
        // faultFrom reads "path" through a const operator[], which needs the key to exist.
        if (!item.is_object() || !item.contains("path") || !item["path"].is_string())
            return Reply::detail(400, "Each fault needs a \"path\".");
        // Appended in the order given; a second fault for the same path is added beside the first,
        // not in its place.
        m_faults.push_back(faultFrom(item));
    }
    return Reply::json(200, Json{{"ok", true}});
}

} // namespace oru::standin
