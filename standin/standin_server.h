#pragma once

// The stand-in household server: the whole /v1 interface the app uses, canned but consistent data kept in one
// JSON state that is saved after every change, the launch key, and a control interface for tests.

#include "standin/server_limits.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace oru::standin {

using Json = nlohmann::ordered_json;

struct StandinOptions {
    int port = 49152;
    std::string home;                        // $HOME: the launch key and the saved state live under it
    std::string profile = "fresh";           // fresh, household, retired, restore-pending
    bool control = false;                    // the /_standin interface for tests
    bool strictWindow = false;               // also require the right X-Oru-Window
    bool impostor = false;                   // answer the probe but give a wrong proof
    std::optional<std::int64_t> build;       // server_build; none = the build this tree was compiled with
    std::chrono::milliseconds startDelay{0}; // /v1 answers 503 until it has passed
    std::chrono::milliseconds pullDuration{5000};  // a model download takes this long
    std::chrono::milliseconds joinDelay{8000};     // a paired phone joins by itself after this; 0 = never
    std::string adminPassword = "oru-household";   // the household profile's admin password
    bool reset = false;                            // ignore a saved state and seed the profile again
    std::size_t logFileBytes = 4 * 1024 * 1024;    // requests.jsonl moves to requests.jsonl.1 beyond this
    ServerLimits limits;                           // sizes, times and connections a client may take
    std::function<std::int64_t()> connectionClock; // monotonic ms for connection deadlines; empty = steady

    // Reads ORU_STANDIN_* and HOME.
    static StandinOptions fromEnvironment();
};

class StandinServer {
public:
    explicit StandinServer(StandinOptions options);
    ~StandinServer();
    StandinServer(const StandinServer&) = delete;
    StandinServer& operator=(const StandinServer&) = delete;

    // Loads (or seeds) the state, writes a fresh launch key, then listens. False with a reason when it can't.
    bool start(std::string* error = nullptr);
    // Saves and stops listening; waits for requests in flight.
    void stop();
    int port() const;

    std::string launchKeyPath() const;
    std::string statePath() const;
    std::string windowPass() const;

    // Blocks until a shutdown was accepted or an exit was asked for; gives the exit code.
    int waitForExitRequest();
    // A signal to end with instead of the exit code (a crash on demand); 0 for none.
    int exitSignal() const;
    void requestExit(int code);

    // The control operations, also reachable under /_standin when control is on.
    Json state() const;
    void patchState(const Json& mergePatch);
    bool joinDevice(const std::string& deviceId);
    Json requests() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace oru::standin
