// The /v1 endpoints of backups, restores and the move to a new computer.

#include "engine/json_parse.h"
#include "standin/standin_backup.h"
#include "standin/standin_crypto.h"
#include "standin/standin_impl.h"

namespace oru::standin {

// Records backup runs, exports the household state as a sealed archive, replaces that state from
// such an archive, and tracks the handover between two computers. A backup run here only adds an
// entry to the list in m_state; archive bytes are made by the export and read back by the restore.
// Both of those walk the same set of top-level keys of m_state. The restore leaves
// "restore_pending" set until migrationComplete clears it, and the "retired" flag decides whether
// a reactivation is accepted.
Json StandinServer::Impl::backupStatusRecord() const
{
    const Json& b = m_state["backups"];
    Json out{{"nightly_enabled", flag(b, "nightly_enabled")}, {"count", b["list"].size()}};
    // back() must not be called on an empty array, so "last" is simply absent before the first
    // backup.
    if (!b["list"].empty())
        out["last"] = Json{{"created_at", b["list"].back()["created_at"]}};
    if (b.value("last_result", Json(nullptr)).is_object())
        out["last_result"] = b["last_result"];
    return out;
}

void StandinServer::Impl::addBackup(const std::string& kind)
{
    // One timestamp serves both the list entry and "last_result", so the two agree.
    const std::string at = isoUtc(epochNowMs());
    Json& b = m_state["backups"];
    b["list"].push_back(Json{{"created_at", at}, {"kind", kind}});
    // Each call adds one entry, so dropping one from the front is enough: the 31st backup pushes
    // out the oldest and the list stays at 30.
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
    // The failure happens once: the flag is cleared before replying, so the next run succeeds. No
    // list entry is added, so "count" and "last" still describe the backup before it.
    if (flag(b, "fail_next")) {
        b["fail_next"] = false;
        const std::string reason = text(b, "fail_reason", "The backup didn't finish.");
        b["last_result"] =
            Json{{"ok", false}, {"at", isoUtc(epochNowMs())}, {"kind", "manual"}, {"reason", reason}};
        changed();
        return Reply::detail(500, reason);
    }
    addBackup("manual");
    // b refers into m_state, so it already sees the entry addBackup has just pushed, and back()
    // has something to return.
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
    // The passphrase has to be the caller's own password, and it then seals the archive. The
    // is_string() test must come before get<std::string>(), which throws on a null hash; an
    // account without a hash gets the same 403 as a wrong password.
    if (passphrase.empty() || !user || !(*user)["password_hash"].is_string() ||
        !secretMatches(passphrase, (*user)["password_hash"].get<std::string>()))
        return Reply::detail(403, kWrongPassword);
    Json household;
    // These keys are copied whole and must match the list in backupRestore: a key added only here
    // would be exported but never restored.
    for (const char* key :
         {"users", "family", "families", "devices", "nooks", "privacy", "log", "settings", "remote"})
        household[key] = m_state[key];
    household["backups"] = Json{{"nightly_enabled", m_state["backups"]["nightly_enabled"]}};
    // Only the choice of model travels, not the tiers or what was downloaded.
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
    // The replies that refuse an archive all come before the first write to m_state, so a refused
    // file leaves the current household as it was.
    auto opened = openBackup(archive, passphrase);
    if (std::holds_alternative<BackupFailure>(opened)) {
        // Only Foreign means the file isn't a backup; another failure is reported as a wrong
        // password.
        return std::get<BackupFailure>(opened) == BackupFailure::Foreign
                   ? Reply::detail(400, "That file isn't a Oru backup.")
                   : Reply::detail(
                         400,
                         "That password doesn't unlock this backup. Use the Oru password from your old Mac.");
    }
    const auto& backup = std::get<OpenedBackup>(opened);
    const Json payload = parseOrderedJson(backup.payload);
    if (!payload.is_object() || !payload.value("household", Json(nullptr)).is_object())
        return Reply::detail(400, "That file isn't a Oru backup.");
    const Json& household = payload["household"];
    // Each key replaces the current value as a whole, without merging. A key the archive lacks
    // keeps what this computer had.
    for (const char* key :
         {"users", "family", "families", "devices", "nooks", "privacy", "log", "settings", "remote"})
        if (household.contains(key))
            m_state[key] = household[key];
    if (household.contains("backups") && household["backups"].is_object())
        m_state["backups"]["nightly_enabled"] = household["backups"].value("nightly_enabled", false);
    // The models themselves are not in the backup: the restored household downloads its model again.
    Json& model = m_state["model"];
    // This covers each tier and version, even one this computer had downloaded before. modelInfo
    // therefore reports "active_downloaded" as false until the active version is pulled again.
    for (auto& tier : model["tiers"])
        for (auto& v : tier["versions"])
            v["downloaded"] = false;
    if (household.contains("model") && household["model"].is_object()) {
        model["active_tier"] = household["model"].value("active_tier", std::string());
        model["active_version"] = household["model"].value("active_version", std::int64_t(0));
    }
    // From here this computer acts as the active server, whatever it was before.
    Json& o = m_state["onboarding"];
    o["household_key_words"] = household.value("household_key_words", Json(nullptr));
    o["onboarded"] = true;
    o["retired"] = false;
    o["restore_pending"] = true;
    m_state["migration"]["retired_at"] = nullptr;
    m_state["migration"]["last_standdown"] = nullptr;
    m_state["password_change"] = nullptr;
    // The users have just been replaced, so sessions opened under the old ones, the caller's
    // included, must not carry over.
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
    // Both the flag and the time are needed, so a time left behind without the flag isn't shown.
    if (flag(m_state["onboarding"], "retired") && m.value("retired_at", Json(nullptr)).is_string())
        out["retired_at"] = m["retired_at"];
    if (m.value("last_standdown", Json(nullptr)).is_object())
        out["last_standdown"] = m["last_standdown"];
    return Reply::json(200, out);
}

Reply StandinServer::Impl::migrationKnock(Call&)
{
    Json& m = m_state["migration"];
    // The outcome is read from the state rather than found by contacting the other computer. It is
    // stored so that migrationStatus can report it afterwards.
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
    // The password of any admin will do, whoever is calling. Once one matches, the || skips the
    // remaining hash checks.
    for (const auto& user : m_state["users"])
        if (flag(user, "is_admin") && user["password_hash"].is_string())
            matches = matches || secretMatches(password, user["password_hash"].get<std::string>());
    if (!matches)
        return Reply::detail(403, kWrongPassword);
    // This is tested after the password, so a wrong password gets 403 even when the computer is
    // already active.
    if (!flag(m_state["onboarding"], "retired"))
        return Reply::detail(409, "This Mac is already the active server.");
    m_state["onboarding"]["retired"] = false;
    m_state["migration"]["retired_at"] = nullptr;
    changed();
    return Reply::json(200, Json{{"ok", true}, {"message", "This Mac is the active server again."}});
}

} // namespace oru::standin
