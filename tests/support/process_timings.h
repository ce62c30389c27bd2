#pragma once

#include "engine/timings.h"

namespace oru::test {

// Timings for tests that let real timers run against real processes: polls, steps and intervals come four
// times sooner, but every deadline stays the product's own, so a busy machine can't make a slow answer or
// a slow exit look like a dead server.
inline Timings processTimings()
{
    const Timings product;
    Timings t = product.shrunk(4);
    for (milliseconds Timings::*deadline :
         {&Timings::connectTimeout,         &Timings::receiveTimeout,
          &Timings::pinRejectionWindow,     &Timings::logoutTimeout,
          &Timings::shutdownReceiveTimeout, &Timings::migrationKnockTimeout,
          &Timings::backupReceiveTimeout,   &Timings::restoreSendTimeout,
          &Timings::restoreReceiveTimeout,  &Timings::runtimeRestartTimeout,
          &Timings::offlineModeTimeout,     &Timings::nookActionTimeout,
          &Timings::readinessLimit,         &Timings::readinessExtraAfterRestart,
          &Timings::childExitAfterTerm,     &Timings::childExitBeforeRelaunch,
          &Timings::wholeStopLimit,         &Timings::stopUntilSilentLimit,
          &Timings::stopAfterKillLimit,     &Timings::portCommandLimit,
          &Timings::updateCheckLimit,       &Timings::unlockLogoutLimit,
          &Timings::quitReplyLimit,         &Timings::powerFixLimit,
          &Timings::setupModelSilence,      &Timings::diskCheckLimit,
          &Timings::backupSearchPerFolder,  &Timings::singleInstanceConnect,
          &Timings::singleInstanceIdle,     &Timings::mainViewWait})
        t.*deadline = product.*deadline;
    return t;
}

} // namespace oru::test
