#pragma once

#include "engine/timings.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace oru::test {

// Every duration of Timings, each said to be a deadline (how long the product waits for something outside
// it, a server's answer or a process's exit, before it gives up) or not (a poll, a step, an interval, an
// animation). The compiler holds the list to the struct: a duration added to Timings fails the build here
// until it is sorted, so a new deadline is never shrunk unnoticed.
struct TimingKind {
    milliseconds Timings::*field;
    std::string_view name;
    bool deadline;
};

#define ORU_DEADLINE(f)                                                                                      \
    TimingKind                                                                                               \
    {                                                                                                        \
        &Timings::f, #f, true                                                                                \
    }
#define ORU_PACE(f)                                                                                          \
    TimingKind                                                                                               \
    {                                                                                                        \
        &Timings::f, #f, false                                                                               \
    }
inline constexpr std::array kTimingKinds{
    ORU_DEADLINE(connectTimeout),
    ORU_DEADLINE(receiveTimeout),
    ORU_DEADLINE(pinRejectionWindow),
    ORU_DEADLINE(logoutTimeout),
    ORU_DEADLINE(shutdownReceiveTimeout),
    ORU_PACE(keptConnectionIdle),
    ORU_DEADLINE(migrationKnockTimeout),
    ORU_DEADLINE(backupReceiveTimeout),
    ORU_DEADLINE(restoreSendTimeout),
    ORU_DEADLINE(restoreReceiveTimeout),
    ORU_DEADLINE(runtimeRestartTimeout),
    ORU_DEADLINE(offlineModeTimeout),
    ORU_DEADLINE(nookActionTimeout),
    ORU_PACE(readinessProbeInterval),
    ORU_DEADLINE(readinessLimit),
    ORU_DEADLINE(readinessExtraAfterRestart),
    ORU_PACE(stopStep),
    ORU_DEADLINE(childExitAfterTerm),
    ORU_DEADLINE(childExitBeforeRelaunch),
    ORU_DEADLINE(wholeStopLimit),
    ORU_DEADLINE(stopUntilSilentLimit),
    ORU_DEADLINE(stopAfterKillLimit),
    ORU_DEADLINE(portCommandLimit),
    ORU_PACE(dashboardRefresh),
    ORU_PACE(updatePoll),
    ORU_PACE(idleCheck),
    ORU_PACE(idleLockAfter),
    ORU_PACE(modelPullWatch),
    ORU_PACE(updatingFlagClear),
    ORU_DEADLINE(updateCheckLimit),
    ORU_PACE(activityReportMin),
    ORU_DEADLINE(unlockLogoutLimit),
    ORU_DEADLINE(quitReplyLimit),
    ORU_PACE(quitGrace),
    ORU_PACE(updateCheckInterval),
    ORU_PACE(autoInstallSpacing),
    ORU_DEADLINE(powerFixLimit),
    ORU_DEADLINE(openAnswerLimit),
    ORU_PACE(clipboardClear),
    ORU_PACE(quickReopenGuard),
    ORU_PACE(troubleshootingRefresh),
    ORU_PACE(activitySearchDebounce),
    ORU_DEADLINE(backupSearchPerFolder),
    ORU_PACE(pairingRemint),
    ORU_PACE(pairingRemintTypedCode),
    ORU_PACE(pairingRetry),
    ORU_PACE(pairingCheck),
    ORU_PACE(setupModelPoll),
    ORU_DEADLINE(setupModelSilence),
    ORU_PACE(setupOnboardedPoll),
    ORU_PACE(setupRebuild),
    ORU_DEADLINE(diskCheckLimit),
    ORU_PACE(pressFade),
    ORU_PACE(switchSlide),
    ORU_PACE(themeChange),
    ORU_PACE(loaderPeriod),
    ORU_PACE(toastLife),
    ORU_PACE(updateQuitHold),
    ORU_DEADLINE(singleInstanceConnect),
    ORU_DEADLINE(singleInstanceIdle),
    ORU_PACE(secureCopyDefaultTtl),
    ORU_DEADLINE(mainViewWait),
    ORU_PACE(caretBlinkFor),
    ORU_DEADLINE(pictureWallLimit),
    ORU_DEADLINE(pictureStartLimit),
    ORU_PACE(pictureWorkerIdle),
    ORU_PACE(pictureWatchInterval),
};
#undef ORU_DEADLINE
#undef ORU_PACE

namespace detail {
constexpr bool endsWith(std::string_view name, std::string_view end)
{
    return name.size() >= end.size() && name.substr(name.size() - end.size()) == end;
}

// Each duration once, and every one named as a deadline (…Timeout, …Limit) sorted as one.
constexpr bool sortedLikeTimings()
{
    for (std::size_t i = 0; i < kTimingKinds.size(); ++i) {
        const TimingKind& kind = kTimingKinds[i];
        for (std::size_t j = i + 1; j < kTimingKinds.size(); ++j)
            if (kind.field == kTimingKinds[j].field)
                return false;
        if ((endsWith(kind.name, "Timeout") || endsWith(kind.name, "Limit")) && !kind.deadline)
            return false;
    }
    return true;
}

// Stands in for any member when counting them: `T{AnyMember{}, …}` compiles with up to as many as T has.
struct AnyMember {
    template <typename T> constexpr operator T() const;
};

template <typename T, typename... Given> constexpr std::size_t memberCount()
{
    if constexpr (requires { T{Given{}..., AnyMember{}}; })
        return memberCount<T, Given..., AnyMember>();
    else
        return sizeof...(Given);
}
} // namespace detail

// Every member of Timings held to the list: the durations kTimingKinds names, then the answer limits, last.
static_assert(detail::memberCount<Timings>() == kTimingKinds.size() + 1 &&
                  kTimingKinds.size() * sizeof(milliseconds) == offsetof(Timings, answerLimits) &&
                  offsetof(Timings, answerLimits) + sizeof(AnswerLimits) == sizeof(Timings),
              "a member was added to or taken from Timings: sort a duration in kTimingKinds as a deadline or "
              "not, before the answer limits");
static_assert(detail::sortedLikeTimings(),
              "kTimingKinds lists a duration twice, or a …Timeout or …Limit that is not kept as a deadline");

// Timings for tests that let real timers run against real processes: polls, steps and intervals come four
// times sooner, but every deadline stays the product's own, so a busy machine can't make a slow answer or
// a slow exit look like a dead server.
inline Timings processTimings()
{
    const Timings product;
    Timings t = product.shrunk(4);
    for (const TimingKind& kind : kTimingKinds)
        if (kind.deadline)
            t.*kind.field = product.*kind.field;
    return t;
}

} // namespace oru::test
