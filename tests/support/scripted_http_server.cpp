/*
 * Runs an HTTP or HTTPS server on a loopback port inside the test process, so a test decides what
 * each request gets and sees what was sent. A request is recorded, given its scripted answer,
 * perhaps delayed or held, and counted as written once httplib is done with it. Handlers run on
 * the server's threads while the test asks from its own, so scripts, records and counters are
 * shared under one mutex, and one condition variable wakes waiting handlers. The last function
 * writes a self-signed certificate and key, whose paths the constructor can take for TLS.
 */
#include "scripted_http_server.h"

#include <QTest>
#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oru::test {

namespace {
std::string lower(std::string s)
{
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 can be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

int portOf(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    // Other socket families, such as Unix sockets, get -1, which equals no real port.
    return -1;
}

// The server's end of the connection between the two ports. Client and server share this process, so the
// socket is one of its own descriptors; -1 when none matches.
int serverSocket(int localPort, int remotePort)
{
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int found = -1;
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are not numbers, and the descriptor that opendir itself holds
        // open for this listing.
        if (end == entry->d_name || *end != '\0' || fd == dirfd(dir))
            continue;
        struct stat info {};
        if (fstat(int(fd), &info) != 0 || !S_ISSOCK(info.st_mode))
            continue;
        sockaddr_storage local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        // A listening socket has no peer, so getpeername fails and the server's own listener is
        // passed over here.
        if (getsockname(int(fd), reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
            getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
            continue;
        // The order of the ports tells the two ends apart. With the server on 8000 and the client
        // on 50000, the server's end has local 8000 and peer 50000, while the client's end has
        // them swapped and doesn't match.
        if (portOf(local) == localPort && portOf(peer) == remotePort) {
            found = int(fd);
            break;
        }
    }
    closedir(dir);
    return found;
}

// The other end has closed (or reset) the connection: nobody waits for its answer any more.
bool hungUp(int fd)
{
    // The zero timeout makes this a look at the present state, never a wait. POLLRDHUP has to be
    // asked for; POLLHUP and POLLERR are reported unasked.
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}
} // namespace

// The handler stores names in lower case, so a name with capitals finds nothing. An absent header
// and an empty one both give an empty string.
std::string RecordedRequest::header(const std::string& lowerName) const
{
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

ScriptedAnswer ScriptedAnswer::json(int status, std::string body)
{
    ScriptedAnswer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

ScriptedAnswer ScriptedAnswer::text(int status, std::string body)
{
    ScriptedAnswer a;
    a.status = status;
    a.body = std::move(body);
    a.contentType = "text/plain";
    return a;
}

// Throws when the TLS files can't be used or no port can be bound. Once it returns, the server is
// accepting connections and its port is known.
ScriptedHttpServer::ScriptedHttpServer(const TlsFiles* tls)
{
    m_fallback = ScriptedAnswer::json(404, R"({"detail":"not scripted"})");
    if (tls) {
        m_server = std::make_unique<httplib::SSLServer>(tls->certPath.c_str(), tls->keyPath.c_str());
        m_tls = true;
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    if (!m_server->is_valid())
        throw std::runtime_error("scripted server: invalid TLS setup");

    // One request per connection: a closed connection then speaks for exactly one call, which is
    // what the hang-up check on held answers relies on.
    m_server->set_keep_alive_max_count(1);
    // Routes, not a pre-routing handler: only routed requests have their body (and multipart files) read.
    const auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest rec;
        rec.method = req.method;
        rec.path = req.path;
        rec.target = req.target;
        for (const auto& [name, value] : req.headers)
            rec.headers.emplace(lower(name), value);
        rec.body = req.body;
        for (const auto& [name, file] : req.files)
            rec.files.push_back({file.name, file.filename, file.content_type, file.content});

        {
            // Recording and counting happen under one lock and before the answer is chosen, so a
            // request already seen by the test is also counted as being answered, even while it is
            // delayed or held.
            std::lock_guard lock(m_mutex);
            m_requests.push_back(rec);
            ++m_answering;
        }
        ScriptedAnswer answer = answerFor(rec);
        const int socket = answer.hold ? serverSocket(req.local_port, req.remote_port) : -1;
        {
            std::unique_lock lock(m_mutex);
            // Only stopping cuts a delay short. release() wakes this wait too, but the condition
            // is still false, so the rest of the delay is served before any hold is considered.
            if (answer.delay.count() > 0)
                m_wake.wait_for(lock, answer.delay, [this] { return m_stopping; });
            if (answer.hold && !m_released && !m_stopping) {
                m_held.push_back(socket);
                // The hook runs unlocked, because it may call holding() or another method that
                // takes the same mutex. The socket is listed first, so a hook told "held" already
                // finds this answer counted. The wait below checks its condition before sleeping,
                // so a release() made from within the hook isn't lost.
                lock.unlock();
                step(AnswerStep::held);
                lock.lock();
                m_wake.wait(lock, [this] { return m_released || m_stopping; });
                lock.unlock();
                step(AnswerStep::woken);
                lock.lock();
                // Removes one entry only. Several held answers may share the value -1, and then it
                // doesn't matter whose entry goes.
                m_held.erase(std::find(m_held.begin(), m_held.end(), socket));
            }
        }
        res.status = answer.status;
        for (const auto& [name, value] : answer.headers)
            res.headers.emplace(name, value);
        res.set_content(answer.body, answer.contentType.c_str());
        // The response goes once it has been written (or its connection failed): only then is the answer
        // no longer on its way.
        res.content_provider_resource_releaser_ = [this, key = std::make_pair(rec.method, rec.path)](bool) {
            {
                std::lock_guard lock(m_mutex);
                --m_answering;
                ++m_written[key];
            }
            m_wake.notify_all();
            step(AnswerStep::written);
        };
        step(AnswerStep::writing);
    };
    m_server->Get(".*", handle);
    m_server->Post(".*", handle);
    m_server->Put(".*", handle);
    m_server->Patch(".*", handle);
    m_server->Delete(".*", handle);
    m_server->Options(".*", handle);

    // The system picks a free port, so servers in parallel runs don't collide. Binding before the
    // thread starts lets baseUrl() be right from the start.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("scripted server: cannot bind");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() does nothing until the accept loop runs, so a server stopped straight away would never end.
    while (!m_server->is_running())
        std::this_thread::yield();
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    stop();
}

// May be called more than once, as the destructor does after an explicit call. The flag is set and
// the handlers woken before the join; otherwise a held handler would sleep on and the join would
// never return.
void ScriptedHttpServer::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

QString ScriptedHttpServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_port);
}

// Replaces any earlier standing answer for the same method and path, and serves every matching
// request from then on.
void ScriptedHttpServer::on(const std::string& method, const std::string& path, ScriptedAnswer answer)
{
    std::lock_guard lock(m_mutex);
    m_scripts[{method, path}] = std::move(answer);
}

// Answers queue up and are used in the order given, one request each. When the queue is empty, the
// standing answer for that method and path applies again.
void ScriptedHttpServer::once(const std::string& method, const std::string& path, ScriptedAnswer answer)
{
    std::lock_guard lock(m_mutex);
    m_onceScripts[{method, path}].push_back(std::move(answer));
}

void ScriptedHttpServer::onAny(std::function<ScriptedAnswer(const RecordedRequest&)> handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void ScriptedHttpServer::setFallback(ScriptedAnswer answer)
{
    std::lock_guard lock(m_mutex);
    m_fallback = std::move(answer);
}

bool ScriptedHttpServer::stillHeld() const
{
    // From release() on, an answer whose thread has not woken yet is on its way all the same.
    return !m_released && !m_stopping;
}

// The caller must hold m_mutex. A socket that couldn't be found (-1) counts as live, since nothing
// shows its caller has left. With held sockets -1, 12 and 15, of which 12 has hung up, the result
// is 2.
size_t ScriptedHttpServer::heldForLiveCalls() const
{
    if (!stillHeld())
        return 0;
    return size_t(std::count_if(m_held.begin(), m_held.end(), [](int fd) { return fd < 0 || !hungUp(fd); }));
}

size_t ScriptedHttpServer::holding() const
{
    std::lock_guard lock(m_mutex);
    return heldForLiveCalls();
}

size_t ScriptedHttpServer::answering() const
{
    std::lock_guard lock(m_mutex);
    // A held answer whose asker hung up is written to nobody: neither held for a call nor on its way.
    const size_t held = stillHeld() ? m_held.size() : 0;
    // Can't wrap below zero: a request is counted in m_answering before it enters m_held, and
    // leaves m_held before its write is counted off. With 5 being answered and 3 held, 2 are on
    // their way, even if one of the 3 has hung up.
    return m_answering - held;
}

// Lasts for the server's life: nothing sets m_released back, so answers marked hold that come
// later go straight through.
void ScriptedHttpServer::release()
{
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
    }
    m_wake.notify_all();
}

void ScriptedHttpServer::onStep(std::function<void(AnswerStep)> hook)
{
    std::lock_guard lock(m_mutex);
    m_step = std::move(hook);
}

// Calls a copy of the hook with the mutex free, on whichever server thread reached the step, so a
// hook must be fit to run off the test's thread.
void ScriptedHttpServer::step(AnswerStep at) const
{
    std::function<void(AnswerStep)> hook;
    {
        std::lock_guard lock(m_mutex);
        hook = m_step;
    }
    if (hook)
        hook(at);
}

// The first match wins: a queued one-time answer, the standing answer, the general handler, then
// the fallback. The handler is copied and called after the lock is dropped, so it may block or
// call this server's methods without a deadlock.
ScriptedAnswer ScriptedHttpServer::answerFor(const RecordedRequest& request)
{
    std::function<ScriptedAnswer(const RecordedRequest&)> handler;
    {
        std::lock_guard lock(m_mutex);
        const auto key = std::make_pair(request.method, request.path);
        if (auto it = m_onceScripts.find(key); it != m_onceScripts.end() && !it->second.empty()) {
            ScriptedAnswer a = std::move(it->second.front());
            it->second.pop_front();
            return a;
        }
        if (auto it = m_scripts.find(key); it != m_scripts.end())
            return it->second;
        handler = m_handler;
        if (!handler)
            return m_fallback;
    }
    return handler(request);
}

std::vector<RecordedRequest> ScriptedHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

size_t ScriptedHttpServer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

size_t ScriptedHttpServer::countFor(const std::string& method, const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    return size_t(std::count_if(m_requests.begin(), m_requests.end(), [&](const RecordedRequest& r) {
        return r.method == method && r.path == path;
    }));
}

// Counts finished answers, where countFor() counts arrivals, so a held request is in that count
// but not yet in this one. A write that failed is included.
size_t ScriptedHttpServer::writtenFor(const std::string& method, const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_written.find({method, path});
    return it == m_written.end() ? 0 : it->second;
}

RecordedRequest ScriptedHttpServer::lastRequest() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.empty() ? RecordedRequest{} : m_requests.back();
}

bool ScriptedHttpServer::waitForRequests(size_t n, std::chrono::milliseconds timeout) const
{
    // qWaitFor keeps the event loop turning, so a client living on the calling thread can send the
    // very requests awaited. False means the time ran out first.
    return QTest::qWaitFor([&] { return requestCount() >= n; }, int(timeout.count()));
}

SelfSignedCertificate makeSelfSignedCertificate(const QString& dir, const std::string& commonName)
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key)
        throw std::runtime_error("cannot make a key");
    X509* cert = X509_new();
    // The mask keeps the random serial within 31 bits and so never negative.
    ASN1_INTEGER_set(X509_get_serialNumber(cert), long(std::random_device{}() & 0x7fffffff));
    // Valid from an hour ago, so a small clock difference doesn't matter, until 30 days (2,592,000
    // seconds) from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 30);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    // Naming the subject as issuer and signing with its own key is what makes it self-signed.
    // Signing comes last because the signature covers the fields set above.
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());

    SelfSignedCertificate out;
    static int counter = 0; // test-only helper, single thread
    // The counter gives each certificate its own files, cert1.pem and cert1.key, then cert2, so
    // several can share a directory within one run.
    const std::string base = dir.toStdString() + "/cert" + std::to_string(++counter);
    out.files.certPath = base + ".pem";
    out.files.keyPath = base + ".key";
    if (FILE* f = std::fopen(out.files.certPath.c_str(), "wb")) {
        PEM_write_X509(f, cert);
        std::fclose(f);
    }
    if (FILE* f = std::fopen(out.files.keyPath.c_str(), "wb")) {
        PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(f);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    X509_digest(cert, EVP_sha256(), digest, &len);
    static const char* hex = "0123456789abcdef";
    for (unsigned int i = 0; i < len; ++i) {
        // High half first, then low: the byte 0xa7 becomes "a7", and the 32 bytes of SHA-256
        // become 64 lower-case digits without separators.
        out.sha256Hex.push_back(hex[digest[i] >> 4]);
        out.sha256Hex.push_back(hex[digest[i] & 15]);
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

} // namespace oru::test
