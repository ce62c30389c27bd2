#include "standin/standin_crypto.h"
#include "standin/standin_impl.h"

#include <cstdio>
#include <fstream>
#include <sys/stat.h>

namespace oru::standin {

namespace {

// Milliseconds, to match epochNowMs and isoUtc. The 64-bit type matters for the longer spans: 40 *
// kDay is 3,456,000,000, which no longer fits in 32 bits.
constexpr std::int64_t kMinute = 60 * 1000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// One entry of a tier's "versions" list. The downloaded flag is set per version, so a tier can be
// offered without anything of it being on disk.
Json version(int number, const char* name, double sizeGb, bool downloaded)
{
    return Json{{"version", number}, {"display_name", name}, {"size_gb", sizeGb}, {"downloaded", downloaded}};
}

// The flag reaches only the two versions of the standard tier; the small and large ones are not
// downloaded in any profile. With true, "Standard 1" and "Standard 2" both count as present, so
// there is an older version beside the active one.
Json tiers(bool downloaded)
{
    // Built apart from the list because it needs two extra keys. The same "supported" and reason
    // appear on the tier itself, so a reader of either level gets the answer; keep the two texts
    // alike.
    Json large = version(1, "Large 1", 38.0, false);
    large["supported"] = false;
    large["unsupported_reason"] = "Needs a computer with at least 64 GB of memory.";
    // Json::array says outright that a list is meant. A bare brace list is turned into an object
    // when each of its elements is a pair that begins with a string, and a list of one element is
    // easy to misread as that element.
    return Json::array({
        Json{{"tier", "small"},
             {"display_name", "Oru Small"},
             {"description", "Quick answers, light on memory."},
             {"size_gb", 2.0},
             {"versions", Json::array({version(1, "Small 1", 2.0, false)})}},
        Json{{"tier", "standard"},
             {"display_name", "Oru Standard"},
             {"description", "The everyday model for a family."},
             {"size_gb", 4.7},
             {"versions", Json::array({version(1, "Standard 1", 4.4, downloaded),
                                       version(2, "Standard 2", 4.7, downloaded)})}},
        Json{{"tier", "large"},
             {"display_name", "Oru Large"},
             {"description", "The deepest answers, for big machines."},
             {"size_gb", 38.0},
             {"supported", false},
             {"unsupported_reason", "Needs a computer with at least 64 GB of memory."},
             {"versions", Json::array({large})}},
    });
}

// The three nooks exist in each profile; `household` decides whether the first two are added and
// whether the second is switched off. ownFolder is only written into the JSON here, while
// seedNookFolder makes the folder itself, so both have to be given the same path.
Json nookCatalogue(const std::string& ownFolder, bool household)
{
    // The people listed here use ids from seedMembers and differ on purpose in state and passes:
    // one is on with 1, one is waiting with 0, one is on with 2.
    Json stories{{"id", "nk-stories"},
                 {"name", "Story Corner"},
                 {"version", "1.4.0"},
                 {"made_by", "Oru Labs"},
                 {"added", household},
                 {"state", "on"},
                 {"open", "https://nooks.oru.invalid/stories/7f3a"},
                 {"takes_folders", true},
                 {"space", "private"},
                 {"cap_tripped", false},
                 {"people", Json::array({Json{{"id", "u-ada"}, {"state", "on"}, {"passes", 1}},
                                         Json{{"id", "u-ben"}, {"state", "waiting"}, {"passes", 0}},
                                         Json{{"id", "u-mia"}, {"state", "on"}, {"passes", 2}}})},
                 {"folders", Json::array({Json{{"id", "f-own"},
                                               {"kind", "own"},
                                               {"connected", true},
                                               {"name", "Story Corner's own folder"},
                                               {"path", ownFolder}}})}};
    // The state and its reason go together: "off" carries a text, "on" carries null. Both arms of
    // the choice are wrapped in Json because a conditional expression needs one common type, which
    // a text and nullptr don't have.
    Json homework{{"id", "nk-homework"},
                  {"name", "Homework Helper"},
                  {"version", "2.0.1"},
                  {"made_by", "Bright Desk"},
                  {"added", household},
                  {"state", household ? "off" : "on"},
                  {"reason", household ? Json("The maker switched this Nook off while they fix a problem.")
                                       : Json(nullptr)},
                  {"open", "https://nooks.oru.invalid/homework/91c2"},
                  {"takes_folders", false},
                  {"space", "family"},
                  {"cap_tripped", false},
                  {"people", Json::array({Json{{"id", "u-mia"}, {"state", "on"}, {"passes", 0}}})},
                  {"folders", Json::array()}};
    // Never added, whatever the profile, so the catalogue has an entry still to be chosen, with no
    // people and no folders.
    Json garden{{"id", "nk-garden"},
                {"name", "Garden Journal"},
                {"version", "0.9.3"},
                {"made_by", "Oru Labs"},
                {"added", false},
                {"state", "on"},
                {"open", "https://nooks.oru.invalid/garden/02be"},
                {"takes_folders", true},
                {"space", "private"},
                {"cap_tripped", false},
                {"people", Json::array()},
                {"folders", Json::array()}};
    // Copies the three objects into the list in the order in which they are shown.
    return Json::array({stories, homework, garden});
}

// Turns offsets into timestamps against `now`, so the history looks recent whenever it is seeded.
// The first row, 4 minutes, becomes now - 240,000 ms.
Json logEntries(std::int64_t now)
{
    // Each row stores how long ago the request happened, not when. That is what lets the table be
    // a static constant.
    struct Seed {
        std::int64_t ago;
        const char* type;
        const char* device;
        const char* detail;
        int tokens;
    };
    // Ordered from newest to oldest, and the loop below keeps that order without sorting. A new
    // row belongs at the place its age gives it. Rows with 0 tokens stand for requests that used
    // no model.
    static const Seed seeds[] = {
        {4 * kMinute, "chat", "Ada's phone", "Asked for a dinner idea", 412},
        {35 * kMinute, "search", "Ben's phone", "Looked up bus times", 128},
        {2 * kHour, "chat", "Mia's tablet", "Homework question about volcanoes", 655},
        {5 * kHour, "connections", "Ada's phone", "Sent a photo to Grandma Rosa", 0},
        {9 * kHour, "daydream", "Oru", "Tidied up this week's notes", 2210},
        {26 * kHour, "chat", "Ben's phone", "Planned the weekend", 530},
        {50 * kHour, "other", "Ada's phone", "Changed a setting", 0},
        {75 * kHour, "chat", "Mia's tablet", "Story about a dragon", 980},
    };
    Json list = Json::array();
    for (const auto& s : seeds)
        list.push_back(Json{{"timestamp", isoUtc(now - s.ago)},
                            {"request_type", s.type},
                            {"device_name", s.device},
                            {"detail", s.detail},
                            {"token_count", s.tokens}});
    return list;
}

// The household's three members; the admin's password signs in both adults.
Json seedMembers(const std::string& adminPassword)
{
    // The order counts: joinLocked gives a device without an owner to the first admin it finds in
    // this list.
    Json users = Json::array();
    // Hashed once and stored for both adults, so the two records hold the same value. The plain
    // password does not enter the state.
    const std::string hash = hashSecret(adminPassword);
    users.push_back(Json{{"id", "u-ada"},
                         {"name", "Ada Park"},
                         {"role", "adult"},
                         {"has_login", true},
                         {"is_admin", true},
                         {"password_hash", hash},
                         {"recovery_hash", nullptr},
                         {"login_avatar", nullptr},
                         {"has_photo", true},
                         {"color", "FF5B8D6A"}});
    // The second adult shares the admin's password so tests can sign in as a non-admin.
    users.push_back(Json{{"id", "u-ben"},
                         {"name", "Ben Park"},
                         {"role", "adult"},
                         {"has_login", true},
                         {"is_admin", false},
                         {"password_hash", hash},
                         {"recovery_hash", nullptr},
                         {"login_avatar", nullptr},
                         {"has_photo", false},
                         {"color", "FF3D6FB6"}});
    // A member without a login: has_login is false and password_hash is null, so there is nothing
    // to compare a password with. Keep the two in step.
    users.push_back(Json{{"id", "u-mia"},
                         {"name", "Mia Park"},
                         {"role", "child"},
                         {"has_login", false},
                         {"is_admin", false},
                         {"password_hash", nullptr},
                         {"recovery_hash", nullptr},
                         {"login_avatar", nullptr},
                         {"has_photo", true},
                         {"color", "FFC8743A"}});
    return users;
}

// One device for each member, tied by user_id to the ids in seedMembers. The last-seen times are
// spread out, from 2 minutes to 26 hours ago, so a list of them shows both fresh and stale
// devices. They are all "active", so the automatic joining in tick() passes them by.
Json seedDevices(std::int64_t now)
{
    Json devices = Json::array();
    devices.push_back(Json{{"id", "dev-ada-phone"},
                           {"device_name", "Ada's phone"},
                           {"status", "active"},
                           {"user_id", "u-ada"},
                           {"last_seen_at", isoUtc(now - 2 * kMinute)}});
    devices.push_back(Json{{"id", "dev-ben-phone"},
                           {"device_name", "Ben's phone"},
                           {"status", "active"},
                           {"user_id", "u-ben"},
                           {"last_seen_at", isoUtc(now - 3 * kHour)}});
    devices.push_back(Json{{"id", "dev-mia-tablet"},
                           {"device_name", "Mia's tablet"},
                           {"status", "active"},
                           {"user_id", "u-mia"},
                           {"last_seen_at", isoUtc(now - 26 * kHour)}});
    return devices;
}

// Families connected to this one, one of them out of touch and one disconnected.
Json seedFamilies(std::int64_t now)
{
    Json families = Json::array();
    // Carries no last_error, last_error_at or photo_path key at all. Readers have to cope with a
    // missing key here, not just with a null.
    families.push_back(Json{{"id", "fam-okafor"},
                            {"state", "active"},
                            {"family_name", "The Okafors"},
                            {"last_contact_at", isoUtc(now - kHour)},
                            {"undelivered", 0},
                            {"path", "direct"},
                            {"offline_mode", false}});
    // The family out of touch. Its times fit the error text: last contact was 3 days ago, while
    // the latest failed attempt was 2 hours ago, and 4 messages are still undelivered.
    families.push_back(Json{{"id", "fam-rosa"},
                            {"state", "active"},
                            {"family_name", "Grandma Rosa"},
                            {"last_contact_at", isoUtc(now - 3 * kDay)},
                            {"last_error", "Their Oru hasn't answered for three days."},
                            {"last_error_at", isoUtc(now - 2 * kHour)},
                            {"undelivered", 4},
                            {"path", "relay"},
                            {"offline_mode", false},
                            {"photo_path", "/v1/users/u-ada/photo"}});
    // A disconnected family stays in the list with its state changed, and its last contact lies 40
    // days back.
    families.push_back(Json{{"id", "fam-lind"},
                            {"state", "disconnected"},
                            {"family_name", "The Lindqvists"},
                            {"last_contact_at", isoUtc(now - 40 * kDay)},
                            {"undelivered", 0},
                            {"path", "relay"},
                            {"offline_mode", false}});
    return families;
}

// Without a household there is no backup history: nightly backups are off, the list is empty and
// last_result is null.
Json seedBackups(std::int64_t now, bool household)
{
    Json backups = Json::array();
    if (household) {
        // Oldest first. The second entry and last_result below both use now - kDay, so the
        // reported result belongs to the newest backup in the list; move one and the other has to
        // follow.
        backups.push_back(Json{{"created_at", isoUtc(now - 2 * kDay)}, {"kind", "nightly"}});
        backups.push_back(Json{{"created_at", isoUtc(now - kDay)}, {"kind", "nightly"}});
    }
    // fail_reason is filled in even though fail_next is false, so switching that one flag on is
    // enough to have a reason at hand.
    return Json{{"nightly_enabled", household},
                {"list", backups},
                {"last_result", household
                                    ? Json{{"ok", true}, {"at", isoUtc(now - kDay)}, {"kind", "nightly"}}
                                    : Json(nullptr)},
                {"fail_next", false},
                {"fail_reason", "The backup disk is full."}};
}

// Takes no arguments: each profile starts with the same answer, no update available and no stages.
Json seedUpdates()
{
    return Json{{"available", false},
                {"pending", false},
                {"auto_install", false},
                {"terms_gate", false},
                {"terms_gate_build", 0},
                {"notice_version", 1},
                {"latest_version", "1.0.0"},
                {"latest_build", 0},
                {"latest_channel", "stable"},
                {"beta_updates", false},
                {"notes", nullptr},
                {"notes_text", nullptr},
                {"current_notes_summary", "Steadier downloads and clearer messages."},
                {"current_notes_points",
                 Json::array({"Model downloads resume after a restart.", "Clearer backup messages."})},
                {"stages", Json::array()}};
}

// The Story Corner Nook's own folder, with one story in it.
void seedNookFolder(const std::string& dataDir, const std::string& ownFolder)
{
    ::mkdir((dataDir + "/nooks").c_str(), 0700);
    ::mkdir((dataDir + "/nooks/nk-stories").c_str(), 0700);
    ::mkdir(ownFolder.c_str(), 0700);
    // The folders above are made one level at a time because mkdir creates no parents; dataDir
    // itself must already be there, which loadOrSeed sees to. Folders that exist are left as they
    // are. The stream truncates, so seeding again puts this story back to its one line and leaves
    // other files in the folder alone.
    std::ofstream(ownFolder + "/first-story.txt") << "Once upon a time, a family set up their own server.\n";
}

} // namespace

// Returns a reference to a function-local static: it is built on the first call, also when several
// threads arrive together, and lives until the program ends, so callers may keep the reference.
const std::string& StandinServer::Impl::pngBytes()
{
    // The length has to be given because the data contains zero bytes. Without it the string would
    // end at the first one, after 8 bytes instead of 79. Change the data and the count must change
    // with it.
    static const std::string png(
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x10\x00\x00\x00\x10\x08"
        "\x02\x00\x00\x00\x90\x91\x68\x36\x00\x00\x00\x16\x49\x44\x41\x54\x78\xda\x63\x88\xee\xcd\x22\x09\x31"
        "\x8c\x6a\x18\xd5\x30\x7c\x35\x00\x00\xa2\x5b\x52\x10\x2a\x26\x18\xc1\x00\x00\x00\x00\x49\x45\x4e\x44"
        "\xae\x42\x60\x82",
        79);
    return png;
}

// Builds the whole state and leaves m_state alone; loadOrSeed stores the result. That caller then
// overwrites relaunch_required, server_build, strict_window and impostor, so the values given to
// those four here are placeholders.
Json StandinServer::Impl::seed(const std::string& profile) const
{
    const std::int64_t now = epochNowMs();
    // Everything except "fresh" is a household. "retired" and "restore-pending" are the same
    // household with a few fields changed, and an unknown name gets the plain household after a
    // warning, though state["profile"] still records the name as given.
    const bool household = profile != "fresh";
    if (profile != "fresh" && profile != "household" && profile != "retired" && profile != "restore-pending")
        std::fprintf(stderr, "oru-server: unknown profile \"%s\"; using household\n", profile.c_str());

    // Used twice, for the folder on disk and for the path shown in the catalogue. Its parents must
    // be the ones seedNookFolder creates.
    const std::string ownFolder = m_dataDir + "/nooks/nk-stories/own";
    if (household)
        seedNookFolder(m_dataDir, ownFolder);

    Json state;
    // loadOrSeed accepts a saved state only when this is 1. A new number has to be changed in both
    // places, and it makes older saved files fall back to the profile.
    state["format"] = 1;
    state["profile"] = profile;
    state["onboarding"] =
        Json{{"onboarded", household},
             {"retired", profile == "retired"},
             {"restore_pending", profile == "restore-pending"},
             {"relaunch_required", false},
             {"household_key_words", household ? Json("amber otter meadow") : Json(nullptr)},
             {"server_build", 0}};
    // The fresh profile has no users, so adminExists() is false and the routes marked SetupOpen
    // can be used without signing in. That is how the first admin can be made.
    state["users"] = household ? seedMembers(m_options.adminPassword) : Json::array();
    // Consent follows the household: version 1 accepted 30 days ago, or null for both version and
    // time when nobody has been asked yet.
    state["privacy"] = Json{{"current_version", 1},
                            {"accepted_version", household ? Json(1) : Json(nullptr)},
                            {"accepted_at", household ? Json(isoUtc(now - 30 * kDay)) : Json(nullptr)},
                            {"usage_counting", true},
                            {"update_check", true}};
    // Version 2 of "standard" must exist in tiers(). For restore-pending the same model is named
    // as active while nothing is marked as downloaded, which is the state of a household whose
    // data is back before its models are.
    state["model"] = Json{{"active_tier", household ? "standard" : ""},
                          {"active_version", household ? 2 : 0},
                          {"keep_warm", false},
                          {"dream_model_tier", "auto"},
                          {"disk_free_gb", 182.5},
                          {"tiers", tiers(household && profile != "restore-pending")}};
    // Begins as "ready"; tick() returns it to this value when a waking period ends.
    state["runtime"] = Json{{"state", "ready"}};
    state["devices"] = household ? seedDevices(now) : Json::array();
    state["family"] = Json{{"name", household ? "The Parks" : ""},
                           {"city", household ? "Portland" : ""},
                           {"family_vision", household ? "A calm, curious home." : ""},
                           {"family_prompt", ""},
                           {"attachment_count", household ? 3 : 0}};
    state["families"] = household ? seedFamilies(now) : Json::array();
    state["remote"] = Json{{"remote_access", household},
                           {"relay_configured", household},
                           {"offline_mode", false},
                           {"direct", Json{{"rollout", true}, {"enabled", false}, {"available", true}}}};
    state["backups"] = seedBackups(now, household);
    // Only the retired profile has a time and an outcome here, and it goes together with
    // onboarding.retired above. Its time, 2 days ago, comes from the same `now` as the rest.
    state["migration"] =
        Json{{"retired_at", profile == "retired" ? Json(isoUtc(now - 2 * kDay)) : Json(nullptr)},
             {"last_standdown", profile == "retired" ? Json{{"outcome", "retired_self"}} : Json(nullptr)},
             {"knock_outcome", "standdown_sent"}};
    state["updates"] = seedUpdates();
    state["settings"] = Json{{"power", Json{{"supported", true}, {"sleep_minutes", 0}}},
                             {"safety_check_off", false},
                             {"start_at_login", true},
                             {"home_code", false}};
    // Switches that accessRefusal reads on each /v1 request, so changing one in the state takes
    // effect with the next request and needs no restart.
    state["flags"] =
        Json{{"away_access_off", false}, {"device_gate", ""}, {"strict_window", false}, {"impostor", false}};
    // Null means that no change is under way. tick() looks at this key each time and acts only
    // when it holds an object with an expiry.
    state["password_change"] = nullptr;
    state["log"] = household ? logEntries(now) : Json::array();
    state["nooks"] = Json{{"catalogue", nookCatalogue(ownFolder, household)}, {"wont_hear", nullptr}};
    return state;
}

} // namespace oru::standin
