#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace oru::test {

struct RecordedFile {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
};

struct RecordedRequest {
    std::string method;
    std::string path;                                // without the query
    std::string target;                              // exactly as sent, query included
    std::multimap<std::string, std::string> headers; // names in lower case
    std::string body;
    std::vector<RecordedFile> files; // multipart parts

    bool hasHeader(const std::string& lowerName) const { return headers.count(lowerName) > 0; }
    std::string header(const std::string& lowerName) const;
};

struct ScriptedAnswer {
    int status = 200;
    std::string body = "{}";
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};
    bool hold = false; // answer only after release() (or when the server stops)

    static ScriptedAnswer json(int status, std::string body);
    static ScriptedAnswer text(int status, std::string body);
};

// The steps of an answer on the server's thread, in order; `held` and `woken` only for one held on purpose.
enum class AnswerStep {
    held,    // about to wait for release()
    woken,   // released (or stopping): the thread woke, before it did anything about it
    writing, // made, about to be written
    written, // the response has gone, or its connection failed
};

struct TlsFiles {
    std::string certPath;
    std::string keyPath;
};

// An in-process HTTP(S) server on 127.0.0.1 that answers what the test scripts and records every request.
// One request per connection, so stopping it never waits for idle keep-alive connections.
class ScriptedHttpServer {
public:
    explicit ScriptedHttpServer(const TlsFiles* tls = nullptr);
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    int port() const { return m_port; }
    QString baseUrl() const; // http(s)://127.0.0.1:<port>

    // Answers every request to method + path (query ignored) with `answer`; replaces an earlier script.
    void on(const std::string& method, const std::string& path, ScriptedAnswer answer);
    // Answers the next request to method + path once; queued answers win over `on`.
    void once(const std::string& method, const std::string& path, ScriptedAnswer answer);
    // Decides the answer in code (runs on a server thread).
    void onAny(std::function<ScriptedAnswer(const RecordedRequest&)> handler);
    // What unscripted requests get; 404 {"detail":"not scripted"} unless changed.
    void setFallback(ScriptedAnswer answer);

    // Lets every held answer go; from here on none is held, and each counts in answering() until it has
    // been written.
    void release();
    // Called on the server's thread at each step of every answer, outside the server's lock: a test may
    // stop the thread there and read holding() and answering().
    void onStep(std::function<void(AnswerStep)> hook);
    // Answers held right now for an asker that still listens: a call that held answer belongs to is not on
    // its way. One whose asker has hung up belongs to no call any more.
    size_t holding() const;
    // Requests taken in whose answer has not been written yet, held answers aside: the server is still
    // working on them, so they are on their way.
    size_t answering() const;

    std::vector<RecordedRequest> requests() const;
    size_t requestCount() const;
    size_t countFor(const std::string& method, const std::string& path) const;
    // Answers to method + path whose response has gone (or whose connection failed).
    size_t writtenFor(const std::string& method, const std::string& path) const;
    RecordedRequest lastRequest() const;

    // Runs the Qt event loop until `n` requests have arrived; false on time-out.
    bool waitForRequests(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    void stop();

private:
    ScriptedAnswer answerFor(const RecordedRequest& request);
    size_t heldForLiveCalls() const; // under m_mutex
    bool stillHeld() const;          // under m_mutex: whether answers waiting in m_held are held
    void step(AnswerStep at) const;  // not under m_mutex

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    bool m_tls = false;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false;
    // The server's end of each connection whose answer is held (-1 when it could not be found).
    std::vector<int> m_held;
    size_t m_answering = 0; // taken in, answer not yet written (held ones included)
    bool m_stopping = false;
    std::vector<RecordedRequest> m_requests;
    std::map<std::pair<std::string, std::string>, size_t> m_written;
    std::function<void(AnswerStep)> m_step;
    std::map<std::pair<std::string, std::string>, ScriptedAnswer> m_scripts;
    std::map<std::pair<std::string, std::string>, std::deque<ScriptedAnswer>> m_onceScripts;
    std::function<ScriptedAnswer(const RecordedRequest&)> m_handler;
    ScriptedAnswer m_fallback;
};

// A throw-away self-signed certificate for 127.0.0.1 written into `dir`; `sha256Hex` is the lowercase hex
// SHA-256 of the certificate's DER form.
struct SelfSignedCertificate {
    TlsFiles files;
    std::string sha256Hex;
};
SelfSignedCertificate makeSelfSignedCertificate(const QString& dir,
                                                const std::string& commonName = "127.0.0.1");

} // namespace oru::test
