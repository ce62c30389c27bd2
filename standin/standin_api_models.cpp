// The /v1 endpoints of the model: its tiers and versions, downloads and the runtime.

#include "standin/standin_impl.h"

#include <algorithm>
#include <cmath>

namespace oru::standin {

namespace {

// Describes the model tiers and versions kept in m_state["model"] and plays out downloads by the
// clock, without fetching any bytes. modelPull fills m_pull, which holds one download at a time;
// pullStatus works out progress from the elapsed time, and finishPull turns the download into a
// completed or failed result. A version has to be marked as downloaded before modelSet can make it
// active, while modelPull can do both in one request. The active version can't be removed.
Json* findTier(Json& model, const std::string& tier)
{
    for (auto& t : model["tiers"])
        if (text(t, "tier") == tier)
            return &t;
    return nullptr;
}

// The pointer leads into the caller's tier, so a write through it, as in finishPull, changes the
// state itself. It is null when no version matches, and callers must test for that. An entry
// without "version" counts as 0.
Json* findVersion(Json& tier, std::int64_t version)
{
    for (auto& v : tier["versions"])
        if (v.value("version", std::int64_t(0)) == version)
            return &v;
    return nullptr;
}

} // namespace

Json StandinServer::Impl::modelInfo()
{
    Json& model = m_state["model"];
    const std::string active = text(model, "active_tier");
    const std::int64_t activeVersion = model.value("active_version", std::int64_t(0));
    // The name and "active_downloaded" start out blank and are filled in by the loop. If the
    // active tier or version isn't in the list, they stay "" and false.
    Json out{{"active_tier", active},
             {"active_display_name", ""},
             {"active_version", activeVersion},
             {"active_downloaded", false}};
    Json tiersOut = Json::array();
    for (const auto& tier : model["tiers"]) {
        // Without the test for an empty name, a tier lacking its "tier" text could pass for active
        // when nothing has been chosen.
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
            // Version numbers may repeat between tiers, so the number alone isn't enough: version
            // 2 of an inactive tier isn't selected when version 2 of the active one is.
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
    // "auto" resolves to the active tier. The field is left out when the mode is "off" or no tier
    // is active.
    if (text(model, "dream_model_tier", "auto") != "off" && !active.empty())
        out["resolved_dream_tier"] = active;
    out["tiers"] = tiersOut;
    return out;
}

// The bytes of a version's download: its size in GB counted as the app counts them (2^30 bytes), so the
// progress ("1.5 GB of 4.7 GB") ends at the size the model's card announces.
static double pullTotal(const Json* version)
{
    // For example, 4.7 GB gives 5046586572.8, rounded to 5046586573 bytes. A missing version
    // counts as 1 GB, so the total is still a usable number.
    return std::round((version ? (*version)["size_gb"].get<double>() : 1.0) * 1073741824.0);
}

Json StandinServer::Impl::pullStatus()
{
    // The last result, complete or failed, is repeated until another pull replaces it; "idle"
    // means there is none to repeat.
    if (!m_pull.running)
        return m_pull.last.empty() ? Json{{"status", "idle"}} : m_pull.last;
    Json* tier = findTier(m_state["model"], m_pull.tier);
    Json* version = tier ? findVersion(*tier, m_pull.version) : nullptr;
    const double total = pullTotal(version);
    const double elapsed = double(monoMs() - m_pull.startedMs);
    // Progress is the share of the planned time that has passed, capped at 99 so that 100 comes
    // only from a finished pull. A held pull may have a duration of 0; it shows 99, and the
    // division by zero is avoided.
    const double pct =
        m_pull.durationMs > 0 ? std::min(99.0, elapsed * 100.0 / double(m_pull.durationMs)) : 99.0;
    // The percentage is cut, not rounded, to one decimal, while the byte count uses the uncut
    // value. After 3000 of 7000 ms, pct is 42.8, and 1 GB shows 460175067 bytes completed.
    return Json{{"status", "pulling"},
                {"tier", m_pull.tier},
                {"version", m_pull.version},
                {"pct", std::floor(pct * 10) / 10},
                {"completed", std::floor(total * pct / 100.0)},
                {"total", total},
                {"detail", "Downloading " + (tier ? text(*tier, "display_name") : m_pull.tier)}};
}

// Ends the pull described by m_pull; whatever decides the outcome must be in "result" and "error"
// before the call. The outcome goes into m_pull.last, which pullStatus returns from then on.
void StandinServer::Impl::finishPull()
{
    Json* tier = findTier(m_state["model"], m_pull.tier);
    Json* version = tier ? findVersion(*tier, m_pull.version) : nullptr;
    const double total = pullTotal(version);
    m_pull.running = false;
    // A version that can't be found is treated as a failure too, since there is no entry to mark
    // as downloaded.
    if (m_pull.result == "error" || !version) {
        m_pull.last =
            Json{{"status", "error"},
                 {"tier", m_pull.tier},
                 {"version", m_pull.version},
                 {"pct", 0},
                 {"error", m_pull.error.empty() ? "The download stopped before it finished." : m_pull.error}};
    } else {
        (*version)["downloaded"] = true;
        // The active model changes only after a successful download that asked for it, so a failed
        // one leaves the model in use alone.
        if (m_pull.setActive) {
            m_state["model"]["active_tier"] = m_pull.tier;
            m_state["model"]["active_version"] = m_pull.version;
        }
        m_pull.last = Json{{"status", "complete"}, {"tier", m_pull.tier}, {"version", m_pull.version},
                           {"pct", 100},           {"completed", total},  {"total", total}};
    }
    // The outcome, error text and special duration apply to one pull only. Resetting them lets the
    // next one succeed and take its usual time.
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
    // Without a "version" the highest number is taken: from 1, 3 and 2 it picks 3. A tier with no
    // versions leaves 0, which finds nothing and ends in the 404 below.
    std::int64_t versionNumber = 0;
    if (call.body.contains("version"))
        versionNumber = requireInt(call.body, "version");
    else
        for (const auto& v : (*tier)["versions"])
            versionNumber = std::max(versionNumber, v.value("version", std::int64_t(0)));
    Json* version = findVersion(*tier, versionNumber);
    if (!version)
        return Reply::detail(404, "There is no such version.");
    // Asking again for the download that is already running returns its progress instead of
    // starting it over. Any other request is refused, because m_pull has room for just one.
    if (m_pull.running) {
        if (m_pull.tier == tierName && m_pull.version == versionNumber)
            return Reply::json(200, pullStatus());
        return Reply::detail(409, "Another download is running.");
    }
    // Nothing has to be fetched, so the pull is never started. The result is still stored in
    // m_pull.last, so that a client polling for the status finds it complete.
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
    // pullStatus and finishPull read these fields, so they are all set before either is called.
    m_pull.running = true;
    m_pull.tier = tierName;
    m_pull.version = versionNumber;
    m_pull.setActive = setActive;
    m_pull.startedMs = monoMs();
    m_pull.durationMs = m_pull.nextDurationMs.value_or(m_options.pullDuration.count());
    m_pull.last = Json::object();
    // With no duration the pull ends within this request, and the reply already holds the final
    // result; a failure also comes with status 200, told apart by its "status" field. A held pull
    // stays running instead.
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
        // Unlike modelPull, this counts only downloaded versions: with 1 and 2 downloaded and 3
        // not, it picks 2. With none downloaded the number stays 0 and the request ends in the 409
        // below.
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
    // Tier and version must both match, so another version of the active tier can still be
    // removed. This comes before the download check, so the active version is reported as in use
    // even when it isn't downloaded, as after a restore.
    if (text(m_state["model"], "active_tier") == tierName &&
        m_state["model"].value("active_version", std::int64_t(0)) == versionNumber)
        return Reply::json(
            409, Json{{"ok", false}, {"detail", "That model is in use. Switch to another one first."}});
    if (!flag(*version, "downloaded"))
        return Reply::json(409, Json{{"ok", false}, {"detail", "That model isn't on this computer."}});
    (*version)["downloaded"] = false;
    changed();
    // Only the flag was cleared: the version stays in the list and can be pulled again. The freed
    // size is the announced one, not a measurement.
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
    // The deadline lies 2000 ms ahead on the same clock that times the downloads.
    m_wakingUntilMs = monoMs() + 2000;
    changed();
    return Reply::json(200, Json{{"ok", true}});
}

} // namespace oru::standin
