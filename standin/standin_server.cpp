#include "engine/json_bounds.h"
#include "engine/json_parse.h"
#include "standin/guarded_server.h"
#include "standin/launch_contract.h"
#include "standin/standin_crypto.h"
#include "standin/standin_impl.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ORU_BUILD_NUMBER
// Used for onboarding.server_build when the build sets no number and ORU_STANDIN_BUILD gives none
// either.
#define ORU_BUILD_NUMBER 0
#endif

namespace oru::standin {

namespace {

// Bounds the list in memory; keep() drops the oldest entry once it is full. The file on disk has
// its own limit in the options.
constexpr std::size_t kMaxRecordedRequests = 5000;
constexpr std::size_t kMaxNesting = 32;               // the app's bodies are a few levels deep
constexpr std::size_t kMaxBodyValues = 10'000;        // and hold a few dozen values
constexpr std::size_t kLoggedBodyBytes = 2048;        // of one body in the request log
constexpr std::size_t kParsedForLogBytes = 64 * 1024; // larger bodies are logged by size only
constexpr std::size_t kLoggedTextBytes = 512;         // of a path or a header value in the log
// What a request anyone may send (a sign-in, an unknown path) may carry: those bodies are a few short texts.
constexpr std::size_t kOpenBodyBytes = 64 * 1024;

// Set when our handler made the answer, so the error handler leaves its body (even an empty one) alone.
thread_local bool t_answered = false;

// getenv returns null for a name that isn't set, and a std::string must not be built from null.
// Unset and empty look the same to callers, who treat both as "keep the default".
std::string envText(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// An unset name gives nothing silently; a text that is not wholly a number gives nothing with a
// warning.
std::optional<long long> envNumber(const char* name)
{
    const std::string text = envText(name);
    if (text.empty())
        return std::nullopt;
    try {
        // stoll stops at the first character it can't use, so the count of used characters is
        // compared with the length: "8080x" reads 8080 but uses 4 of 5 and is refused. A number
        // too large for long long throws and ends in the same warning.
        std::size_t used = 0;
        const long long value = std::stoll(text, &used);
        if (used == text.size())
            return value;
    } catch (const std::exception&) {
    }
    std::fprintf(stderr, "oru-server: ignoring %s: not a whole number\n", name);
    return std::nullopt;
}

// The comparison is exact: "TRUE" or "on" count as false, like an unset name.
bool envFlag(const char* name)
{
    const std::string text = envText(name);
    return text == "1" || text == "true" || text == "yes";
}

// Creates every missing folder of `path` with mode 0700.
bool makeFolders(const std::string& path)
{
    // Grows by one part per round, because mkdir makes one level at a time. "/a//b/" leads to
    // mkdir("/a") and mkdir("/a/b"): empty parts are skipped, and the leading slash is put in
    // first so that the path stays absolute.
    std::string sofar;
    std::stringstream parts(path);
    std::string part;
    if (!path.empty() && path[0] == '/')
        sofar = "/";
    while (std::getline(parts, part, '/')) {
        if (part.empty())
            continue;
        sofar += part;
        // A folder that already exists is no failure, which also makes repeated starts work. On
        // any other error errno is left for the caller's message.
        if (::mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        sofar += '/';
    }
    return true;
}

// Writes a file with mode 0600 next to its final place and renames it there, so a reader never sees half of
// it.
bool writeAtomically(const std::string& path, const std::string& content)
{
    // In the same folder as the target, since rename can replace a file in one step only within a
    // file system. The ".tmp.<pid>" ending is what removeStaleTemps looks for, so the two must
    // agree.
    const std::string temp = path + ".tmp." + std::to_string(::getpid());
    // The mode given to open applies only to a new file and is narrowed by the umask. The fchmod
    // after it sets 0600 for a leftover file too.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0600);
    std::size_t done = 0;
    // write may take fewer bytes than it was given. If it takes 4,096 of 10,000, the next round
    // starts at byte 4,096. An interrupted call is repeated; other errors remove the temporary
    // file and leave the old target untouched.
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        done += std::size_t(n);
    }
    ::fsync(fd);
    ::close(fd);
    // The data is synced before the rename. The other way round, a crash could leave the final
    // name pointing at content that never reached the disk.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// The cast is needed because tolower is undefined for negative values, which a plain char can have
// for bytes from 0x80 on.
std::string lower(std::string text)
{
    for (auto& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Request bodies in the log never show a secret. Works in place: nesting is bounded before we get here, and
// nothing is copied per level.
void mask(Json& value)
{
    // Matched exactly against the key, at any depth. The value is replaced whole, whether it is a
    // text, an object or a list, so nothing below a secret key is visited.
    static const char* secrets[] = {"password", "new_password", "old_password", "passphrase", "code"};
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            bool secret = false;
            for (const char* key : secrets)
                secret = secret || it.key() == key;
            if (secret)
                it.value() = "***";
            else if (it.key() == "data_url" && it.value().is_string() &&
                     it.value().get_ref<const std::string&>().size() > 64)
                it.value() = it.value().get_ref<const std::string&>().substr(0, 64) + "…";
            else
                mask(it.value());
        }
    } else if (value.is_array()) {
        // Elements of a list have no key of their own, so a secret in one is found only when the
        // element is an object with such a key.
        for (auto& element : value)
            mask(element);
    }
}

// Strict check of one character at a time: the first byte says how many follow, the rest are
// collected into `code`, and the finished number is tested. An empty text is valid.
bool validUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The top bits of the first byte give the length: 110 means one more byte, 1110 two, 11110
        // three. A continuation byte in first place matches none of these and is refused.
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // Stops before reading past the end. For a lone 0xC3 at the end of a one-byte text, 0 + 1
        // >= 1 refuses it.
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            // Each following byte adds six bits. For C3 A9 the start is 0x03, and (0x03 << 6) |
            // 0x29 gives 0xE9.
            code = (code << 6) | (next & 0x3F);
        }
        // The smallest number that needs each length, indexed by `extra`. C0 AF would decode to
        // 0x2F, a slash, but two bytes must give at least 0x80, so this overlong form is refused.
        // Surrogates and numbers beyond 0x10FFFF are refused with it.
        static const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (code < least[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Decodes in a single pass, so "%252F" becomes "%2F" and not a slash. A percent sign without two
// hex digits behind it, as in "%zz" or a final "%4", stays as it stands.
std::string percentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
            hexDigit(text[i + 2]) >= 0) {
            // "%2F" gives 2 * 16 + 15 = 47, the slash. The index then skips the two digits, and
            // the loop itself steps past the percent sign.
            out += char(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A text that is safe to keep in JSON and short enough for the log.
std::string loggable(const std::string& text)
{
    // Cut first and checked afterwards, because cutting at 512 bytes can split a character and
    // make a valid text invalid.
    std::string cut = text.size() > kLoggedTextBytes ? text.substr(0, kLoggedTextBytes) + "…" : text;
    if (validUtf8(cut))
        return cut;
    // Dumping with `replace` swaps broken bytes for the replacement character, and parsing the
    // result turns the quoted JSON text back into a plain one.
    return Json::parse(Json(cut).dump(-1, ' ', false, Json::error_handler_t::replace)).get<std::string>();
}

// The stand-in's own temporary files (name.tmp.<pid>) whose writer is gone: a kill during a save leaves them.
void removeStaleTemps(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // The last mark counts, and 5 is its length. "state.json.tmp.4711" yields "4711"; a name
        // with nothing behind the mark is left alone.
        const auto mark = name.rfind(".tmp.");
        if (mark == std::string::npos || mark + 5 >= name.size())
            continue;
        const std::string digits = name.substr(mark + 5);
        // At most nine digits keeps the number below 1,000,000,000, so neither stol nor pid_t can
        // overflow. Names with other characters after the mark are not ours and are kept.
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
            continue;
        const pid_t pid = pid_t(std::stol(digits));
        // Signal 0 sends nothing and only asks whether the process exists; EPERM means that it
        // does but belongs to someone else. Our own pid counts as gone: this runs before we write
        // in the folder, so such a file comes from an earlier process with the same number.
        const bool alive = pid != ::getpid() && (::kill(pid, 0) == 0 || errno == EPERM);
        if (!alive)
            ::unlink((folder + "/" + name).c_str());
    }
    ::closedir(dir);
}

// Keeps empty parts: "/devices/abc" gives "", "devices", "abc", and "/devices/" gives "",
// "devices", "". That last empty part is what lets matchPattern refuse a missing id. The loop runs
// while start <= size so that it is not lost.
std::vector<std::string> splitPath(const std::string& path)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = path.find('/', start);
        const std::string part =
            path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        out.push_back(part);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// helpers

// "/devices/{}" against the raw "/devices/abc"; "{...}" takes the rest of the path, slashes included. Each
// segment is decoded only after the match, so an encoded "/" stays inside its segment.
bool matchPattern(const std::string& pattern, const std::string& path, std::vector<std::string>& params)
{
    const auto want = splitPath(pattern);
    const auto have = splitPath(path);
    // findRoute tries many patterns with one vector, so what an earlier attempt left must go.
    // After a false return the contents mean nothing.
    params.clear();
    for (std::size_t i = 0; i < want.size(); ++i) {
        // Ends the match at once, so it has to be the pattern's last segment. "/files/{...}"
        // against "/files/a/b" gives the one parameter "a/b"; with nothing behind "/files/" there
        // is no match.
        if (want[i] == "{...}") {
            if (i >= have.size())
                return false;
            std::string rest;
            for (std::size_t j = i; j < have.size(); ++j)
                rest += (j > i ? "/" : "") + percentDecoded(have[j]);
            if (rest.empty())
                return false;
            params.push_back(rest);
            return true;
        }
        if (i >= have.size())
            return false;
        // Takes exactly one segment, which must not be empty. Fixed segments are compared
        // undecoded, so an encoded spelling of a route's name doesn't match it.
        if (want[i] == "{}") {
            if (have[i].empty())
                return false;
            params.push_back(percentDecoded(have[i]));
        } else if (want[i] != have[i]) {
            return false;
        }
    }
    // The loop has used up the pattern; a path with further segments is a different path.
    return want.size() == have.size();
}

// Wall-clock time, for timestamps people see and for times that are kept in the state. Durations
// within one run are measured with monoMs instead.
std::int64_t epochNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Whole seconds in UTC; the division drops the milliseconds, so 1500 gives "1970-01-01T00:00:01Z".
// gmtime_r fills our own struct, where gmtime would share one between threads.
std::string isoUtc(std::int64_t epochMs)
{
    const std::time_t seconds = std::time_t(epochMs / 1000);
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// A missing key and a value of the wrong type get the same 400. The HttpError travels up to
// handle(), which turns it into the reply, so handlers can read fields without checking for
// failure.
std::string requireString(const Json& body, const char* key, bool allowEmpty)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        throw HttpError(400, std::string("\"") + key + "\" must be a text.");
    std::string value = it->get<std::string>();
    if (!allowEmpty && value.empty())
        throw HttpError(400, std::string("\"") + key + "\" must not be empty.");
    return value;
}

bool requireBool(const Json& body, const char* key)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_boolean())
        throw HttpError(400, std::string("\"") + key + "\" must be true or false.");
    return it->get<bool>();
}

// Numbers written with a fraction are refused, even 3.0, because the parser stores them as
// floating point.
std::int64_t requireInt(const Json& body, const char* key)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_number_integer())
        throw HttpError(400, std::string("\"") + key + "\" must be a whole number.");
    return it->get<std::int64_t>();
}

Reply Reply::json(int status, const Json& value)
{
    Reply reply;
    reply.status = status;
    // With the default handler dump throws on text that isn't valid UTF-8; `replace` makes sure
    // that an answer can still be sent.
    reply.body = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return reply;
}

Reply Reply::detail(int status, const std::string& text)
{
    return json(status, Json{{"detail", text}});
}

Reply Reply::bytes(std::string data, std::string contentType)
{
    Reply reply;
    reply.body = std::move(data);
    reply.contentType = std::move(contentType);
    return reply;
}

// ---------------------------------------------------------------------------------------------------------------
// options

StandinOptions StandinOptions::fromEnvironment()
{
    // Starts from the defaults and changes only what the environment sets to a usable value. A
    // port of 70000 or a negative delay is passed over and the default stays; a delay of 0 is
    // taken.
    StandinOptions options;
    options.home = envText("HOME");
    if (auto port = envNumber("ORU_STANDIN_PORT"); port && *port > 0 && *port < 65536)
        options.port = int(*port);
    if (const std::string profile = envText("ORU_STANDIN_PROFILE"); !profile.empty())
        options.profile = profile;
    options.control = envFlag("ORU_STANDIN_CONTROL");
    options.strictWindow = envFlag("ORU_STANDIN_STRICT");
    options.impostor = envFlag("ORU_STANDIN_IMPOSTOR");
    options.reset = envFlag("ORU_STANDIN_RESET");
    if (auto build = envNumber("ORU_STANDIN_BUILD"))
        options.build = *build;
    if (auto ms = envNumber("ORU_STANDIN_START_DELAY_MS"); ms && *ms >= 0)
        options.startDelay = std::chrono::milliseconds(*ms);
    if (auto ms = envNumber("ORU_STANDIN_PULL_MS"); ms && *ms >= 0)
        options.pullDuration = std::chrono::milliseconds(*ms);
    if (auto ms = envNumber("ORU_STANDIN_JOIN_MS"); ms && *ms >= 0)
        options.joinDelay = std::chrono::milliseconds(*ms);
    if (const std::string password = envText("ORU_STANDIN_ADMIN_PASSWORD"); !password.empty())
        options.adminPassword = password;
    return options;
}

// ---------------------------------------------------------------------------------------------------------------
// lifecycle

StandinServer::Impl::Impl(StandinOptions options) : m_options(std::move(options))
{
    // Only works out the path. Folders and files are not touched before start().
    m_dataDir = m_options.home + "/Library/Application Support/Oru/standin";
}

// The steady clock doesn't jump when the computer's time is set. Its values mean nothing after a
// restart, so they are kept out of m_state and must not be mixed with epochNowMs.
std::int64_t StandinServer::Impl::monoMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Each start makes a new key, and with it a new window pass, so a pass from an earlier run no
// longer matches. Failures throw, and start() reports them.
void StandinServer::Impl::writeLaunchKey()
{
    const std::string folder = m_options.home + "/Library/Application Support/Oru/support";
    if (!makeFolders(folder))
        throw std::runtime_error("cannot create " + folder + ": " + std::strerror(errno));
    ::chmod(folder.c_str(), 0700);
    removeStaleTemps(folder);
    m_key = randomBytes(32);
    // The pass is the HMAC of a fixed label under the key, so whoever can read the key file can
    // work out the same pass without it being stored anywhere.
    m_windowPass = toHex(hmacSha256(m_key, launch::kWindowLabel));
    if (!writeAtomically(folder + "/launch-key", toHex(m_key)))
        throw std::runtime_error("cannot write the launch key: " + std::string(std::strerror(errno)));
}

// Runs with m_mutex held. A readable state.json wins over the profile option; the profile counts
// only with a reset, without a file or when the file can't be used.
void StandinServer::Impl::loadOrSeed()
{
    if (!makeFolders(m_dataDir))
        throw std::runtime_error("cannot create " + m_dataDir + ": " + std::strerror(errno));
    removeStaleTemps(m_dataDir);
    bool loaded = false;
    if (!m_options.reset) {
        std::ifstream in(m_dataDir + "/state.json", std::ios::binary);
        if (in) {
            std::stringstream text;
            text << in.rdbuf();
            // With exceptions turned off, broken text gives a discarded value. That is not an
            // object, so it ends in the same branch as a file of another format.
            Json saved = Json::parse(text.str(), nullptr, false);
            if (saved.is_object() && saved.value("format", 0) == 1) {
                m_state = std::move(saved);
                loaded = true;
            } else {
                std::fprintf(stderr,
                             "oru-server: the saved state is unreadable; starting from the profile\n");
            }
        }
    }
    if (!loaded) {
        m_state = seed(m_options.profile);
        if (m_options.profile == "household" || m_options.profile == "retired" ||
            m_options.profile == "restore-pending") {
            // Only the documented default is worth saying; a password given to us is never printed.
            if (m_options.adminPassword == StandinOptions{}.adminPassword)
                std::printf(
                    "oru-server: household profile: sign in as \"Ada Park\" with the password \"%s\"\n",
                    m_options.adminPassword.c_str());
            else
                std::printf("oru-server: household profile: sign in as \"Ada Park\" with the password from "
                            "ORU_STANDIN_ADMIN_PASSWORD\n");
        }
    }
    // A relaunch request is answered by this very start; keeping it would restart the server after every
    // sign-in.
    m_state["onboarding"]["relaunch_required"] = false;
    // These come from this launch and replace what the file says. Otherwise a strict window from
    // the last run would stay on after its option was dropped.
    m_state["onboarding"]["server_build"] = m_options.build.value_or(std::int64_t(ORU_BUILD_NUMBER));
    m_state["flags"]["strict_window"] = m_options.strictWindow;
    m_state["flags"]["impostor"] = m_options.impostor;
    save();
}

void StandinServer::Impl::save()
{
    if (!writeAtomically(m_dataDir + "/state.json", m_state.dump(1)))
        std::fprintf(stderr, "oru-server: could not save the state: %s\n", std::strerror(errno));
    m_dirty = false;
}

// The order matters: clocks, state, launch key, server set-up, port, thread. Each step uses what
// the ones before it made, and an exception in any of them becomes a false return with its text in
// `error`.
bool StandinServer::Impl::start(std::string* error)
{
    try {
        m_startMonoMs = monoMs();
        m_startEpochMs = epochNowMs();
        // For these names the value is kept, and only when it is set. For the tool paths below
        // just the fact of being set is kept, as true or false. publicState() shows both under
        // launch_env.
        for (const char* name : {"ORU_HEADLESS", "ORU_MANAGE_OLLAMA", "ORU_MANAGE_SEARXNG"}) {
            if (const char* value = std::getenv(name))
                m_launchEnv[name] = value;
        }
        for (const char* name : {"OLLAMA_BIN", "SEARXNG_BIN", "FRPC_BIN"})
            m_launchEnv[name] = std::getenv(name) != nullptr;
        {
            std::lock_guard lock(m_mutex);
            loadOrSeed();
        }
        // The key goes to disk before the port answers, so the first proof after readiness uses this key.
        writeLaunchKey();

        // The callback brings refusals made by the guard itself into the same request log as the
        // answers from handle().
        m_server =
            std::make_unique<GuardedServer>(m_options.limits, m_options.connectionClock,
                                            [this](const std::string& method, const std::string& target,
                                                   int status) { recordRefusal(method, target, status); });
        m_server->set_payload_max_length(m_options.limits.bodyBytes);
        m_server->setHeadCheck([this](const std::string& method, const std::string& target,
                                      const GuardedServer::Headers& headers) {
            return answerFromHead(method, target, headers);
        });
        // One handler takes each path and method, because routing is done by our own table. That
        // way a known path with a wrong method can be told apart from an unknown path.
        const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            handle(req, res);
        };
        m_server->Get(".*", handler);
        m_server->Post(".*", handler);
        m_server->Delete(".*", handler);
        m_server->Patch(".*", handler);
        m_server->Put(".*", handler);
        // Only answers the library made itself (an unreadable request line, say) get a detail; ours, and a
        // test fault's empty body, go out as they are.
        m_server->set_error_handler([](const httplib::Request&, httplib::Response& res) {
            if (!t_answered && res.body.empty())
                res.set_content(Json{{"detail", "The request could not be read."}}.dump(),
                                "application/json");
        });
        m_server->set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
            // The library reuses its threads, so the flag may still be set from the request
            // before. Without this an answer made by the library could pass for ours.
            t_answered = false;
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // Answers the library made itself (a multipart body it could not read, say) are refusals too.
        m_server->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
            // If handle() never ran, nobody has recorded the request yet. The flag is cleared
            // afterwards as well, since a request the library can't read doesn't get as far as the
            // pre-routing handler.
            if (!t_answered)
                recordRefusal(req.method, req.target, res.status);
            t_answered = false;
        });
        // Binding is done here and not on the server thread, so a port already in use is reported
        // to the caller with its errno.
        if (!m_server->bindGuarded("127.0.0.1", m_options.port)) {
            if (error)
                *error = "cannot listen on 127.0.0.1:" + std::to_string(m_options.port) + ": " +
                         std::strerror(errno);
            return false;
        }
        m_port = m_options.port;
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        // stop() only reaches a server that is already running, so start() returns once it is.
        for (int i = 0; i < 5000 && !m_server->is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return false;
    }
}

// Also called by the destructor, so it has to bear a second call and a start that failed: the
// server pointer, the thread and the state are each checked before use.
void StandinServer::Impl::stop()
{
    {
        std::lock_guard lock(m_exitMutex);
        // Set and announced before the server is stopped. Handlers waiting on a held or delayed
        // fault would otherwise keep the join below waiting for them.
        m_stopping = true;
    }
    m_exitCv.notify_all();
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    if (m_server)
        m_server->shutdownGuarded();
    // Taken once the server thread is gone. A null state means that start() failed before loading,
    // and saving it would overwrite a good file.
    std::lock_guard lock(m_mutex);
    if (!m_state.is_null())
        save();
}

// True when the full time has passed, false when stopping cut it short. The predicate also covers
// a stop that was announced before the wait began.
bool StandinServer::Impl::waitInterruptibly(std::int64_t ms)
{
    std::unique_lock lock(m_exitMutex);
    return !m_exitCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

// Tickets count up from the first held request, and m_holdsReleased says how many are free to go:
// with 2, tickets 0 and 1 continue and ticket 2 waits. Stopping ends the wait too, but returns
// false even for a released ticket.
bool StandinServer::Impl::waitForRelease(std::uint64_t ticket)
{
    std::unique_lock lock(m_exitMutex);
    m_exitCv.wait(lock, [&] { return m_stopping || ticket < m_holdsReleased; });
    return !m_stopping;
}

// The first request decides. Later ones change neither code nor signal, so a second signal during
// shutdown can't replace the reason for it.
void StandinServer::Impl::requestExit(int code, int signal)
{
    {
        std::lock_guard lock(m_exitMutex);
        if (!m_exitCode) {
            m_exitCode = code;
            m_exitSignal = signal;
        }
    }
    m_exitCv.notify_all();
}

// ---------------------------------------------------------------------------------------------------------------
// dispatch

// Decides whether a request may be looked at at all: readable text in its head, a body of bounded nesting
// and size.
std::optional<Reply> StandinServer::Impl::refusal(const httplib::Request& req) const
{
    // headRefusal is shared with the early check, which has headers as a plain list of pairs, so
    // the library's map is copied into that form.
    GuardedServer::Headers headers;
    for (const auto& [name, value] : req.headers)
        headers.emplace_back(name, value);
    if (auto unreadable = headRefusal(req.method, req.target, headers))
        return unreadable;
    // A multipart body isn't JSON, so its shape is not checked. For others the raw text is checked
    // before it is parsed, which bounds the depth that parsing, masking and dumping have to
    // follow.
    if (!req.is_multipart_form_data()) {
        switch (jsonShape(req.body, kMaxNesting, kMaxBodyValues)) {
        case JsonShape::tooDeep:
            return Reply::detail(400, "The request body is nested too deeply.");
        case JsonShape::tooWide:
            return Reply::detail(400, "The request body holds too many values.");
        case JsonShape::fits:
            break;
        }
    }
    return std::nullopt;
}

std::optional<Reply> StandinServer::Impl::headRefusal(const std::string& method, const std::string& target,
                                                      const GuardedServer::Headers& headers) const
{
    // The target is tested in decoded form, because "%FF" is plain ASCII until it is decoded. An
    // encoded zero byte is valid UTF-8 and therefore needs a test of its own.
    bool readable =
        validUtf8(method) && validUtf8(percentDecoded(target)) && target.find("%00") == std::string::npos;
    for (const auto& [name, value] : headers)
        readable = readable && validUtf8(name) && validUtf8(value);
    if (!readable)
        return Reply::detail(400, "The request isn't valid UTF-8.");
    return std::nullopt;
}

// The answers a request's head decides alone, given before its body is read: a method nobody serves, text
// that can't be read, and a /v1 request that lacks the sign-in its route wants. Anything a test fault or
// the start delay would answer goes on as usual.
std::optional<GuardedServer::HeadAnswer>
StandinServer::Impl::answerFromHead(const std::string& method, const std::string& target,
                                    const GuardedServer::Headers& headers)
{
    const auto asHead = [](const Reply& reply) {
        return GuardedServer::HeadAnswer{reply.status, reply.body, reply.headers};
    };
    static const char* const served[] = {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE"};
    static const char* const known[] = {"OPTIONS", "TRACE", "CONNECT"};
    const auto among = [&method](const auto& list) {
        return std::any_of(std::begin(list), std::end(list),
                           [&method](const char* m) { return method == m; });
    };
    // Known methods that aren't served get 405 with the list of those that are; other words get
    // 501. "TRACE" takes the first way, "BREW" the second.
    if (!among(served)) {
        const bool isKnown = among(known);
        Reply reply = Reply::detail(isKnown ? 405 : 501, isKnown ? "That method isn't allowed here."
                                                                 : "That method isn't known here.");
        if (isKnown)
            reply.headers.emplace_back("Allow", "GET, HEAD, POST, PUT, PATCH, DELETE");
        return asHead(reply);
    }
    if (auto unreadable = headRefusal(method, target, headers))
        return asHead(*unreadable);
    // Compares names as they stand, so the list must carry lower-case names and callers must ask
    // in lower case. A missing header reads as an empty text.
    const auto header = [&headers](const std::string& lowerName) {
        for (const auto& [name, value] : headers)
            if (name == lowerName)
                return value;
        return std::string();
    };
    // The guard has already refused a length it can't read.
    const std::string length = header("content-length");
    // The length of the text is tested first: seven digits or more count as large without being
    // converted, so stoull can't overflow. Of the shorter ones, 65536 passes and 65537 is large.
    const bool largeBody = length.size() > 6 || (!length.empty() && std::stoull(length) > kOpenBodyBytes);
    const auto tooLarge = [&asHead] { return asHead(Reply::detail(413, "The request body is too large.")); };
    const std::string rawPath = target.substr(0, target.find('?'));
    // Outside /v1 no sign-in applies, so only the size can be refused here. Control requests are
    // exempt while control is switched on.
    if (rawPath.rfind("/v1/", 0) != 0) {
        const bool control = rawPath.rfind("/_standin/", 0) == 0 && m_options.control;
        return largeBody && !control ? std::optional(tooLarge()) : std::nullopt;
    }
    // Dropping three characters keeps the slash: "/v1/devices" becomes "/devices", the form that
    // the patterns in routes() have.
    const std::string path = rawPath.substr(3);
    const Route* route = findRoute(method, path);
    if (!route)
        return largeBody ? std::optional(tooLarge()) : std::nullopt;
    std::lock_guard lock(m_mutex);
    // The fault is only looked up, not used up; handleV1 takes it and does the counting.
    if (faultFor(method, path) != m_faults.end() || monoMs() < m_startMonoMs + m_options.startDelay.count())
        return std::nullopt;
    tick();
    std::string token;
    std::string userId;
    // Token and user are thrown away here. handleV1 asks again after the body has arrived, since a
    // session or a flag may have changed in the meantime.
    if (auto refused = accessRefusal(*route, path, header, token, userId))
        return asHead(*refused);
    if (route->access == Access::Open && largeBody)
        return tooLarge();
    return std::nullopt;
}

// The first entry that fits path and method wins. After a wrong method the search goes on, because
// the same path may be listed again for another one. pathKnown is only ever set to true, so the
// caller has to start it at false.
const StandinServer::Impl::Route* StandinServer::Impl::findRoute(const std::string& method,
                                                                 const std::string& path, bool* pathKnown)
{
    std::vector<std::string> params;
    for (const auto& candidate : routes()) {
        if (!matchPattern(candidate.pattern, path, params))
            continue;
        if (pathKnown)
            *pathKnown = true;
        if (method == candidate.method)
            return &candidate;
    }
    return nullptr;
}

// The first fault that fits is used, so their order matters. The iterator points into m_faults and
// holds only while m_mutex is held and nothing is added or removed.
std::vector<Fault>::iterator StandinServer::Impl::faultFor(const std::string& method, const std::string& path)
{
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        // An empty method fits each method. A path ending in "*" is compared by its beginning:
        // "/v1/devices*" fits "/v1/devices/abc", while "/v1/devices" without the star fits that
        // path alone.
        const bool methodOk = it->method.empty() || it->method == method;
        const bool prefix = !it->path.empty() && it->path.back() == '*';
        const std::string full = "/v1" + path;
        const bool pathOk =
            prefix ? full.rfind(it->path.substr(0, it->path.size() - 1), 0) == 0 : full == it->path;
        if (methodOk && pathOk)
            return it;
    }
    return m_faults.end();
}

// The refusals of a /v1 route that come before its body: away access, the device gate, the window pass and
// the session the route wants. Fills the session's token and user when there is one. Holds m_mutex.
std::optional<Reply>
StandinServer::Impl::accessRefusal(const Route& route, const std::string& path,
                                   const std::function<std::string(const std::string&)>& header,
                                   std::string& token, std::string& userId)
{
    // These two paths are answered even with away access off or the device refused. Signing out is
    // added to them for the window pass only; the two gates still apply to it.
    const bool probeOrProof = path == "/onboarding/status" || path == "/launch/prove";
    const bool noWindow = probeOrProof || path == "/auth/logout";
    const Json& flags = m_state["flags"];
    if (!probeOrProof) {
        if (flags.value("away_access_off", false)) {
            Reply reply =
                Reply::json(403, Json{{"detail", "Away access is off."}, {"away_access_off", true}});
            reply.headers.emplace_back("x-oru-away-access", "off");
            return reply;
        }
        if (flags.value("device_gate", std::string()) == "refused") {
            Reply reply = Reply::detail(403, "This device isn't paired.");
            reply.headers.emplace_back("x-oru-device-gate", "refused");
            return reply;
        }
    }
    // Compared in constant time, so how long a refusal takes doesn't tell how much of a guessed
    // pass was right.
    if (!noWindow && flags.value("strict_window", false) &&
        !equalConstantTime(header("x-oru-window"), m_windowPass))
        return Reply::detail(403, "This request didn't come from Oru Server's own window.");

    const std::string auth = header("authorization");
    if (auth.rfind("Bearer ", 0) == 0) {
        // 7 is the length of "Bearer ". The token is handed back even when no session has it; the
        // user is filled in only when the session exists and its user is still in the state, so
        // removing a user ends their sessions in effect.
        token = auth.substr(7);
        if (const auto it = m_sessions.find(token); it != m_sessions.end() && findUser(it->second))
            userId = it->second;
    }
    // A SetupOpen route is open while the household has no admin and needs one from then on. With
    // the fresh profile the first call passes without a session; once an admin exists the same
    // call gets 401.
    const bool needsAdmin =
        route.access == Access::Admin || (route.access == Access::SetupOpen && adminExists());
    if (needsAdmin) {
        if (userId.empty())
            return Reply::detail(401, "Sign in first.");
        if (!isAdmin(userId))
            return Reply::detail(403, "That account can't manage this server.");
    }
    return std::nullopt;
}

void StandinServer::Impl::handle(const httplib::Request& req, httplib::Response& res)
{
    // Routing looks at the raw path: a decoded "%2F" must not reach another route.
    const std::string rawPath = req.target.substr(0, req.target.find('?'));
    // With control switched off these paths fall through to the plain 404, as if they didn't
    // exist.
    const bool control = rawPath.rfind("/_standin/", 0) == 0 && m_options.control;
    const std::optional<Reply> refused = refusal(req);
    Reply reply;
    try {
        // Dropping nine characters from "/_standin/..." keeps the slash, as with the three for
        // /v1.
        if (refused)
            reply = *refused;
        else if (rawPath.rfind("/v1/", 0) == 0)
            reply = handleV1(req, rawPath.substr(3));
        else if (control)
            reply = handleControl(req, rawPath.substr(9));
        else
            reply = Reply::detail(404, "Not found.");
    } catch (const HttpError& e) {
        reply = Reply::json(e.status, Json{{"detail", e.detail}});
    } catch (const std::exception& e) {
        // The reason goes to our own error output only; the client gets a fixed text. Method and
        // path pass through loggable because they come from outside.
        std::fprintf(stderr, "oru-server: %s %s failed: %s\n", loggable(req.method).c_str(),
                     loggable(rawPath).c_str(), e.what());
        reply = Reply::detail(500, "Something went wrong inside the stand-in.");
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers)
        res.set_header(name.c_str(), value);
    // A fault without a body and without a type sends neither.
    if (!reply.body.empty() || !reply.contentType.empty())
        res.set_content(reply.body, reply.contentType.c_str());
    // Set before control returns to the library, whose error handler and logger both read it.
    t_answered = true;
    // Control requests stay out of the log, so a test that reads it doesn't find its own questions
    // there.
    if (rawPath.rfind("/_standin/", 0) != 0)
        record(req, reply.status, refused.has_value());
}

// Works in a fixed order: fault, start delay, route, access, body, handler, save. The waits come
// before m_mutex is taken for good, so a held or slow request doesn't block the others.
Reply StandinServer::Impl::handleV1(const httplib::Request& req, const std::string& path)
{
    // Test faults come first: they stand for what a broken or slow server would do.
    std::optional<Fault> fault;
    std::uint64_t holdTicket = 0;
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = faultFor(req.method, path); it != m_faults.end()) {
            // Copied because the entry may be erased in the next lines and is needed after the
            // lock is gone.
            fault = *it;
            // A positive count is used up: with 2, the first request leaves 1 and the second
            // removes the fault. A count of 0 is never lowered, so such a fault stays.
            if (it->times > 0 && --it->times == 0)
                m_faults.erase(it);
            // Numbered while the fault is taken: a release that follows the fault's going covers it.
            if (fault->hold)
                holdTicket = m_holdsMet++;
        }
    }
    if (fault && fault->hold && !waitForRelease(holdTicket))
        return Reply::detail(503, "Oru Server is stopping.");
    if (fault && fault->delayMs > 0 && !waitInterruptibly(fault->delayMs))
        return Reply::detail(503, "Oru Server is stopping.");
    // A fault without a status only holds or delays; the request then goes on to its normal
    // answer.
    if (fault && fault->status) {
        Reply reply;
        reply.status = *fault->status;
        reply.body = fault->body;
        reply.contentType = fault->contentType;
        reply.headers = fault->headers;
        return reply;
    }

    if (monoMs() < m_startMonoMs + m_options.startDelay.count())
        return Reply::detail(503, "Oru Server is starting.");

    bool pathKnown = false;
    const Route* route = findRoute(req.method, path, &pathKnown);
    if (!route)
        return pathKnown ? Reply::detail(405, "That method isn't allowed here.")
                         : Reply::detail(404, "Not found.");
    std::vector<std::string> params;
    matchPattern(route->pattern, path, params);

    Call call{req, path, params, Json::object(), {}, {}};
    // Held until the reply is ready, so handlers run one at a time and can use the helpers that
    // expect the lock. A handler must not call something that takes m_mutex again, such as keep().
    std::lock_guard lock(m_mutex);
    tick();
    const auto header = [&req](const std::string& name) { return req.get_header_value(name.c_str()); };
    if (auto refused = accessRefusal(*route, path, header, call.token, call.userId))
        return *refused;

    // Parsed only after access is granted. Without a body the handler gets the empty object from
    // above, so its require calls report the missing key.
    if (!req.body.empty() && !req.is_multipart_form_data()) {
        call.body = parseOrderedJson(req.body);
        if (call.body.is_discarded())
            return Reply::detail(400, "The request body isn't valid JSON.");
        if (!call.body.is_object())
            return Reply::detail(400, "The request body must be a JSON object.");
    }

    Reply reply = (this->*(route->handler))(call);
    // Handlers mark changes and the file is written once, before the reply goes out. What a client
    // has been told is therefore already saved. A handler that throws skips this step.
    if (m_dirty)
        save();
    return reply;
}

void StandinServer::Impl::record(const httplib::Request& req, int status, bool unread)
{
    Json entry;
    entry["method"] = loggable(req.method);
    entry["path"] = loggable(req.path);
    entry["target"] = loggable(req.target);
    Json headers = Json::object();
    // Of the headers only content-type and those beginning with "x-oru-" are kept, and the window
    // pass is masked. The authorization header shows up only as true or false under "auth".
    for (const auto& [name, value] : req.headers) {
        const std::string key = lower(name);
        if (key == "x-oru-window")
            headers[loggable(key)] = "***";
        else if (key.rfind("x-oru-", 0) == 0 || key == "content-type")
            headers[loggable(key)] = loggable(value);
    }
    entry["headers"] = headers;
    entry["auth"] = req.has_header("Authorization");
    entry["window"] = req.has_header("X-Oru-Window");
    // m_windowPass is set before the server thread exists and not changed afterwards, so it can be
    // read without the lock.
    entry["window_ok"] = equalConstantTime(req.get_header_value("X-Oru-Window"), m_windowPass);
    if (req.is_multipart_form_data()) {
        Json parts = Json::object();
        for (const auto& [name, file] : req.files)
            parts[loggable(name)] = name == "passphrase" ? Json("***")
                                                         : Json{{"filename", loggable(file.filename)},
                                                                {"size", file.content.size()}};
        entry["body"] = parts;
    } else if (req.body.empty()) {
        entry["body"] = nullptr;
    } else {
        const std::string size = std::to_string(req.body.size()) + " bytes";
        // A discarded value stands for "not read" and covers three cases: a request that was
        // refused, a body above 65,536 bytes and text that isn't JSON. A refused body must not be
        // parsed here, since it may be the one that is nested too deeply.
        Json body = unread || req.body.size() > kParsedForLogBytes ? Json(Json::value_t::discarded)
                                                                   : parseOrderedJson(req.body);
        if (body.is_discarded()) {
            entry["body"] = "<not read, " + size + ">";
        } else {
            mask(body);
            // Dumped after masking, so neither the stored value nor the shortened text can show a
            // secret. Up to 2,048 bytes the body stays JSON; a larger one becomes a shortened text
            // with its size.
            std::string text = body.dump(-1, ' ', false, Json::error_handler_t::replace);
            if (text.size() <= kLoggedBodyBytes)
                entry["body"] = std::move(body);
            else
                entry["body"] = loggable(text.substr(0, kLoggedBodyBytes)) + "… (" + size + ")";
        }
    }
    entry["status"] = status;
    keep(std::move(entry));
}

// For requests that never became a parsed one. It fills the same keys as record(), so a reader of
// the log needs no special case.
void StandinServer::Impl::recordRefusal(const std::string& method, const std::string& target, int status)
{
    keep(Json{{"method", loggable(method)},
              {"path", loggable(target.substr(0, target.find('?')))},
              {"target", loggable(target)},
              {"headers", Json::object()},
              {"auth", false},
              {"window", false},
              {"window_ok", false},
              {"body", "<not read>"},
              {"status", status}});
}

// Takes m_mutex itself, so it must be called without it; handle() does so after handleV1 has
// returned. The line is put together before locking to keep the locked part short.
void StandinServer::Impl::keep(Json entry)
{
    const std::string line = entry.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::lock_guard lock(m_mutex);
    if (m_requests.size() >= kMaxRecordedRequests)
        m_requests.erase(m_requests.begin());
    m_requests.push_back(std::move(entry));
    const std::string logPath = m_dataDir + "/requests.jsonl";
    // Rotates before writing. With a limit of 1,000 bytes, a file of 950 and a line of 80 give
    // 1,030, so the file is renamed to ".1", replacing the one before it, and a new one begins. At
    // most two files remain.
    struct stat info {};
    if (::stat(logPath.c_str(), &info) == 0 &&
        std::size_t(info.st_size) + line.size() > m_options.logFileBytes)
        ::rename(logPath.c_str(), (logPath + ".1").c_str());
    const int fd = ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // A failed write is let go, and the entry is still in m_requests.
        [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
        ::close(fd);
    }
}

// Works on a copy, so the added keys don't end up in state.json. The caller holds m_mutex.
// Sessions are given as a count, without their tokens.
Json StandinServer::Impl::publicState() const
{
    Json out = m_state;
    out["sessions"] = m_sessions.size();
    out["launch_env"] = m_launchEnv;
    out["pull_run"] = Json{{"running", m_pull.running}, {"last", m_pull.last}};
    out["port"] = m_port;
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// state helpers

bool StandinServer::Impl::adminExists() const
{
    // On a const Json, operator[] needs the key to exist, so "users" has to stay in the state even
    // when it is empty.
    for (const auto& user : m_state["users"])
        if (user.value("is_admin", false))
            return true;
    return false;
}

// The pointer leads into the array itself, so changes through it reach the state. Adding or
// removing users can make it invalid.
Json* StandinServer::Impl::findUser(const std::string& id)
{
    for (auto& user : m_state["users"])
        if (user.value("id", std::string()) == id)
            return &user;
    return nullptr;
}

Json* StandinServer::Impl::findDevice(const std::string& id)
{
    for (auto& device : m_state["devices"])
        if (device.value("id", std::string()) == id)
            return &device;
    return nullptr;
}

// An unknown or empty id gives false, so callers needn't check that the user exists.
bool StandinServer::Impl::isAdmin(const std::string& userId)
{
    const Json* user = findUser(userId);
    return user && user->value("is_admin", false);
}

void StandinServer::Impl::joinLocked(Json& device)
{
    // The first admin becomes the owner, but only of a device with no user_id; one that was
    // already assigned keeps its user.
    std::string owner;
    for (const auto& user : m_state["users"])
        if (user.value("is_admin", false)) {
            owner = user.value("id", std::string());
            break;
        }
    device["status"] = "active";
    device["last_seen_at"] = isoUtc(epochNowMs());
    if (!device.contains("user_id") || device["user_id"].is_null() || device["user_id"] == "")
        device["user_id"] = owner;
    // Forgetting the waiting time and the codes ends the pairing: tick() won't join the device
    // again, and its codes no longer find it.
    m_pendingSince.erase(device.value("id", std::string()));
    m_pairCodes.erase(device.value("id", std::string()));
    // The first phone that joins finishes the household's setup.
    m_state["onboarding"]["onboarded"] = true;
    changed();
}

Json* StandinServer::Impl::pendingWithCodeLocked(const std::string& code)
{
    // Spaces are dropped, so "123 456" and "123456" are the same. If nothing is left, no device is
    // looked for.
    std::string typed;
    for (char c : code)
        if (c != ' ')
            typed += c;
    if (typed.empty())
        return nullptr;
    // Each device has two codes and either will do. A code whose device is gone or no longer
    // pending is passed over and the search continues.
    for (const auto& [id, codes] : m_pairCodes)
        if (typed == codes.first || typed == codes.second)
            if (Json* device = findDevice(id); device && device->value("status", std::string()) == "pending")
                return device;
    return nullptr;
}

// Time moves the canned world on: downloads finish, phones join, the runtime wakes.
void StandinServer::Impl::tick()
{
    // The caller holds m_mutex. Nothing happens between calls, so a download that ended an hour
    // ago finishes at the next request.
    const std::int64_t now = monoMs();
    // A pull started at 1,000 with a duration of 5,000 finishes at the first tick from 6,000 on,
    // unless it is held.
    if (m_pull.running && !m_pull.held && now >= m_pull.startedMs + m_pull.durationMs)
        finishPull();
    // A delay of 0 means that devices don't join by themselves. joinLocked erases the entry
    // `since` points to, so the iterator must not be used after it.
    if (m_options.joinDelay.count() > 0) {
        for (auto& device : m_state["devices"]) {
            const auto since = m_pendingSince.find(device.value("id", std::string()));
            if (since != m_pendingSince.end() && device.value("status", std::string()) == "pending" &&
                now >= since->second + m_options.joinDelay.count())
                joinLocked(device);
        }
    }
    // 0 stands for "nothing is waking", and setting it back keeps this from running again on the
    // next tick.
    if (m_wakingUntilMs != 0 && now >= m_wakingUntilMs) {
        m_wakingUntilMs = 0;
        m_state["runtime"]["state"] = "ready";
        changed();
    }
    auto& change = m_state["password_change"];
    // Measured by the wall clock, because the expiry is kept in the state and has to hold after a
    // restart. An object without expires_ms reads as 0 and is dropped at once.
    if (change.is_object() && epochNowMs() >= change.value("expires_ms", std::int64_t(0))) {
        change = nullptr;
        changed();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// public face

StandinServer::StandinServer(StandinOptions options) : m_impl(std::make_unique<Impl>(std::move(options))) {}

StandinServer::~StandinServer()
{
    stop();
}

bool StandinServer::start(std::string* error)
{
    return m_impl->start(error);
}

void StandinServer::stop()
{
    m_impl->stop();
}

int StandinServer::port() const
{
    return m_impl->m_port;
}

// Must name the same file that writeLaunchKey writes; the path is put together separately in both
// places.
std::string StandinServer::launchKeyPath() const
{
    return m_impl->m_options.home + "/Library/Application Support/Oru/support/launch-key";
}

std::string StandinServer::statePath() const
{
    return m_impl->m_dataDir + "/state.json";
}

std::string StandinServer::windowPass() const
{
    return m_impl->m_windowPass;
}

// Blocks until requestExit has been called; stop() alone doesn't end this wait, because only the
// exit code is tested. A request made before the call is seen at once.
int StandinServer::waitForExitRequest()
{
    std::unique_lock lock(m_impl->m_exitMutex);
    m_impl->m_exitCv.wait(lock, [this] { return m_impl->m_exitCode.has_value(); });
    return *m_impl->m_exitCode;
}

int StandinServer::exitSignal() const
{
    std::lock_guard lock(m_impl->m_exitMutex);
    return m_impl->m_exitSignal;
}

void StandinServer::requestExit(int code)
{
    m_impl->requestExit(code);
}

Json StandinServer::state() const
{
    std::lock_guard lock(m_impl->m_mutex);
    // Catches up first, so the caller sees downloads and joins that have become due even if no
    // request came in between.
    m_impl->tick();
    return m_impl->publicState();
}

// A JSON merge patch: {"flags": {"strict_window": true}} changes that one flag, null removes a
// key, and a list replaces the old list whole. Saved at once, so handlers and the file both have
// it when this returns.
void StandinServer::patchState(const Json& mergePatch)
{
    std::lock_guard lock(m_impl->m_mutex);
    m_impl->m_state.merge_patch(mergePatch);
    m_impl->save();
}

// Joins the device without waiting for the delay and whatever its status is. An unknown id returns
// false and changes nothing.
bool StandinServer::joinDevice(const std::string& deviceId)
{
    std::lock_guard lock(m_impl->m_mutex);
    Json* device = m_impl->findDevice(deviceId);
    if (!device)
        return false;
    m_impl->joinLocked(*device);
    m_impl->save();
    return true;
}

Json StandinServer::requests() const
{
    std::lock_guard lock(m_impl->m_mutex);
    // Copied while the lock is held, so the caller can read it while new requests are being
    // recorded.
    return m_impl->m_requests;
}

} // namespace oru::standin
