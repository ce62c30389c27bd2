// The /v1 endpoints of the Nooks: the listing, their icons and what can be done to one.

#include "standin/standin_crypto.h"
#include "standin/standin_impl.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace oru::standin {

namespace {

// Builds the listing of Nooks from the catalogue in m_state and applies actions to a single Nook.
// nookListing splits the catalogue by the "added" flag, joins each person with their user record
// and looks at the folders on disk at every call. nookAction finds the entry, picks a branch from
// the action's text and lets the helpers edit the entry in place. A successful action is followed
// by changed() and answered with a fresh listing.
constexpr int kMaxListedFiles = 50;

// Errors of the Nook actions come as {"detail": {"message": ...}}.
[[noreturn]] void nookError(int status, const std::string& message)
{
    // Throwing lets a helper such as chosenFolder refuse from any depth, and it also skips the
    // changed() at the end of nookAction.
    throw HttpError(status, Json{{"message", message}});
}

} // namespace

Json StandinServer::Impl::nookListing() const
{
    const bool beta = flag(m_state["updates"], "beta_updates");
    Json yours = Json::array();
    Json discover = Json::array();
    for (const auto& item : m_state["nooks"]["catalogue"]) {
        // This is a copy, so the keys erased below stay in the stored catalogue.
        Json out = item;
        out.erase("added");
        // A Nook that isn't added is shown as "off" whatever its stored state, without its people
        // and folders. Those remain stored, so adding it again brings them back.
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
            // An entry for someone no longer among the users is left out of the listing but not
            // deleted.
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
            // The folder's state is worked out afresh and replaces any stored one. A relative or
            // empty path, a missing folder or a plain file all give "missing" with 0 files. stat()
            // follows links, so a link to a folder counts as a folder.
            if (!path.empty() && path[0] == '/' && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                f["state"] = "ok";
                // A folder that exists but can't be opened stays "ok" with 0 files.
                if (DIR* dir = ::opendir(path.c_str())) {
                    while (dirent* entry = ::readdir(dir)) {
                        struct stat fs {};
                        const std::string full = path + "/" + entry->d_name;
                        // Hidden names, which include "." and "..", are skipped, and so are
                        // subfolders and entries that stat() can't read.
                        if (entry->d_name[0] == '.' || ::stat(full.c_str(), &fs) != 0 || !S_ISREG(fs.st_mode))
                            continue;
                        // The limit is tested before counting, so exactly 50 files give "more"
                        // false, while a 51st sets it to true and leaves the count at 50. The
                        // break leaves only the inner loop, so closedir() still runs.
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
        // Adding a Nook stores a null reason; the listing drops the key rather than sending null.
        if (out.value("reason", Json(nullptr)).is_null())
            out.erase("reason");
        yours.push_back(out);
    }
    // One flag feeds both "can_add" and "beta". nookAction tests the same flag, so the listing and
    // the "add" action agree.
    Json listing{{"yours", yours}, {"discover", discover}, {"can_add", beta}, {"beta", beta}};
    if (!beta)
        listing["cant_add"] =
            Json{{"message", "Adding Vozur is part of the beta for now. Turn on beta updates to try it."}};
    const Json wontHear = m_state["nooks"].value("wont_hear", Json(nullptr));
    // "notices" is an object in either case, empty when there is nothing to tell.
    listing["notices"] = wontHear.is_string() ? Json{{"wont_hear", wontHear}} : Json::object();
    return listing;
}

Reply StandinServer::Impl::nooksList(Call&)
{
    return Reply::json(200, nookListing());
}

Reply StandinServer::Impl::nookIcon(Call& call)
{
    // The id only decides between a picture and a 404; the same picture is sent for each Nook.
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
    // Empty parts are kept: "folders//remove" gives {"folders", "", "remove"}. An action without a
    // slash gives a single part, so the result is never empty.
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
    // An empty path is refused here as well, since path[0] of an empty std::string is the null
    // character. Whether the folder exists isn't tested; nookListing shows that later.
    if (path[0] != '/')
        nookError(400, "Choose a folder on this Mac.");
    return path;
}

void addNookFolder(Json& nook, const Json& body)
{
    if (!flag(nook, "takes_folders"))
        nookError(409, "This Nook doesn't show folders.");
    const std::string path = chosenFolder(body);
    // "/home/Photos" gives "Photos". A path ending in a slash gives an empty name, which becomes
    // "Folder" below.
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
    // Relinking changes only the path; the id and name stay. Anything other than "relink" removes
    // the folder, so the caller must let only the two known words through, as nookAction does.
    if (change == "relink") {
        (*it)["path"] = chosenFolder(body);
    } else {
        // A folder of kind "own" can be relinked but not removed.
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
    // The body and the person are checked before the Nook is touched, so a refusal changes
    // nothing.
    if (!findUser(userId))
        nookError(404, "That person isn't in the family.");
    Json& people = nook["people"];
    auto it =
        std::find_if(people.begin(), people.end(), [&](const Json& p) { return text(p, "id") == userId; });
    // Someone without an entry gets one even when being switched off. Switching off an existing
    // entry keeps it, with its passes set to 0.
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
    // "add" comes first because it is the one action meant for a Nook that isn't added. The next
    // branch refuses the rest, so the branches after it can rely on an added Nook. An unknown
    // action on a Nook that isn't added therefore gets 409, not 404.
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
        // Only what follows the last slash is replaced, by two random bytes in hex: "/x/ab12"
        // keeps "/x/" and gets four new digits. Without a slash, npos + 1 wraps to 0 and the whole
        // text is replaced.
        const std::string open = text(*item, "open");
        (*item)["open"] = open.substr(0, open.rfind('/') + 1) + toHex(randomBytes(2));
    } else if (action == "folders") {
        addNookFolder(*item, call.body);
    } else if (parts.size() == 3 && parts[0] == "folders" && (parts[2] == "relink" || parts[2] == "remove")) {
        changeNookFolder(*item, parts[1], parts[2], call.body);
    } else if (action == "access") {
        setNookAccess(*item, call.body);
    } else if (action == "keep") {
        // This works only between "off" and "kept": true gives "kept", false gives "off". A Nook
        // in another state, such as the "on" set by adding it, is refused.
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
