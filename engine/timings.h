#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace oru {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

// How much of an answer we read before giving up on it: anything on the port may answer, and a JSON map
// has no business being larger than a few megabytes. Sizes, not durations, so shrunk() leaves them alone.
struct AnswerLimits {
    std::int64_t headBytes = 64 * 1024;                // status line and headers
    std::int64_t jsonBodyBytes = 8 * 1024 * 1024;      // every answer read as JSON (or as an error page)
    std::int64_t byteBodyBytes = 1024LL * 1024 * 1024; // answers asked for as bytes, such as an export
    std::int64_t imageBodyBytes = 16 * 1024 * 1024;    // pictures and icons
    // The probe and the launch proof: whatever listens on the address answers them before it has proved
    // itself, and their answers are a few short fields, read on the window's thread.
    std::int64_t probeBodyBytes = 64 * 1024;
};

// Every duration the system waits for, in one place, so tests can shrink them. Product code reads them
// from the engine's Timings service and never writes a duration literal of its own.
// Fields are grouped by area; each area adds its own below its heading. Durations first: the answer
// limits stay last.
struct Timings {
    // --- server client ---
    milliseconds connectTimeout = 3s;
    milliseconds receiveTimeout = 30s;
    milliseconds pinRejectionWindow = 5s; // a TLS failure this soon after a refused pin is worded as one
    milliseconds logoutTimeout = 5s;      // send and receive
    milliseconds shutdownReceiveTimeout = 4s;
    // A connection kept for the next request is closed after this long unused: below the keep-alive of
    // the servers we talk to, so they never close one under a request.
    milliseconds keptConnectionIdle = 1500ms;
    // server client, further topics:
    milliseconds migrationKnockTimeout = 60s; // receive
    milliseconds backupReceiveTimeout = 300s; // export and back up now: the server makes the backup first
    milliseconds restoreSendTimeout = 900s;
    milliseconds restoreReceiveTimeout = 1800s;
    milliseconds runtimeRestartTimeout = 60s; // receive
    milliseconds offlineModeTimeout = 60s;    // receive
    milliseconds nookActionTimeout = 90s;     // receive

    // --- local server process ---
    milliseconds readinessProbeInterval = 600ms;
    milliseconds readinessLimit = 150s;
    milliseconds readinessExtraAfterRestart = 90s;
    milliseconds stopStep = 400ms;
    milliseconds childExitAfterTerm = 10s;
    milliseconds childExitBeforeRelaunch = 20s;
    milliseconds wholeStopLimit = 25s;
    milliseconds stopUntilSilentLimit = 8s; // probing after a stop until nothing answers
    milliseconds stopAfterKillLimit = 4s;   // the same after SIGKILL by port
    milliseconds portCommandLimit = 10s;    // one run of lsof or kill

    // --- desktop state and shell bridge ---
    milliseconds dashboardRefresh = 60s;
    milliseconds updatePoll = 45s;
    milliseconds idleCheck = 30s;
    milliseconds idleLockAfter = 300s;
    milliseconds modelPullWatch = 1200ms;
    milliseconds updatingFlagClear = 180s;
    milliseconds updateCheckLimit = 60s; // "Check for updates now" waits this long for what the check found
    milliseconds activityReportMin = 2s;
    milliseconds unlockLogoutLimit = 3s;       // signing the replaced token out after an unlock
    milliseconds quitReplyLimit = 2s;          // the host's answer to performQuit
    milliseconds quitGrace = 3s;               // between that answer and ending the process
    milliseconds updateCheckInterval = 21600s; // the self-update layer's own scheduled checks
    milliseconds autoInstallSpacing = 3600s;   // at least this long between two automatic installs
    milliseconds powerFixLimit = 300s; // the administrator prompt of the keep-awake fix waits on the user
    // An address or folder the desktop has not answered for by then is taken as opened: xdg-open may wait
    // for the browser it started until that is closed.
    milliseconds openAnswerLimit = 10s;

    // --- secure clipboard ---
    milliseconds clipboardClear = 30s;

    // --- quick panel ---
    // A hide this recent means the tray click that follows is the one that caused it: don't reopen.
    milliseconds quickReopenGuard = 300ms;

    // --- pop-outs ---
    milliseconds troubleshootingRefresh = 5s;
    milliseconds activitySearchDebounce = 350ms;

    // --- setup flows ---
    milliseconds backupSearchPerFolder = 4s;
    milliseconds pairingRemint = 480s;           // a fresh pairing before the code lapses
    milliseconds pairingRemintTypedCode = 3000s; // the same when the pairing has a typed code
    milliseconds pairingRetry = 30s;             // after a pairing request got nothing
    milliseconds pairingCheck = 2s;              // how often minted devices are checked
    milliseconds setupModelPoll = 1s;            // the wizard's model-download status
    milliseconds setupModelSilence = 600s; // a download without news this long shows its error and ways on
    milliseconds setupOnboardedPoll = 3s;  // the wizard's phone step asks whether setup finished
    milliseconds setupRebuild = 30s;       // moves the pairing code's time-left line
    milliseconds diskCheckLimit = 5s;      // one run of lsblk for the disk-encryption nudge

    // --- shell kit ---
    milliseconds pressFade = 80ms;
    milliseconds switchSlide = 160ms;
    milliseconds themeChange = 200ms;
    milliseconds loaderPeriod = 1100ms;
    milliseconds toastLife = 4s;

    // --- host ---
    milliseconds updateQuitHold = 40s;
    milliseconds singleInstanceConnect = 2s; // a second launch waits this long for the first to answer
    milliseconds singleInstanceIdle = 5s;    // the first drops a connection that said nothing for this long
    milliseconds secureCopyDefaultTtl = 30s; // "copyEphemeral" without a whole-number time-to-live
    milliseconds mainViewWait = 3s;   // the main window waits this long for its first view, then shows anyway
    milliseconds caretBlinkFor = 10s; // a text caret blinks this long after the last input, then stays lit

    // --- pictures from outside (the picture worker) ---
    milliseconds pictureWallLimit = 5s;   // one picture, sent to answered
    milliseconds pictureStartLimit = 10s; // a worker, started to ready (its readers loaded, its filter set)
    milliseconds pictureWorkerIdle = 4s;  // a worker with nothing to do is ended after this
    // A worker decoding has its processor time and memory read this often.
    milliseconds pictureWatchInterval = 50ms;

    // --- not durations ---
    AnswerLimits answerLimits;

    // Every duration divided by `factor` (at least 1 ms), for tests that let real timers run.
    Timings shrunk(int factor) const;
};

} // namespace oru
