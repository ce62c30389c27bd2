#pragma once

#include "app/core/opener.h"

#include <QDBusConnection>
#include <chrono>
#include <memory>
#include <optional>

class QObject;

namespace oru {

class Clock;
struct Timings;

// Opens addresses in the desktop's own applications and tells whether the desktop took them: a web or mail
// address through the desktop portal's OpenURI where the session bus has one (its answer says), anything
// else, or where there is no portal, through xdg-open, run with the address as its one argument (never
// through a shell) and judged by its exit status. Nothing is waited for on the UI thread. An opener that
// has not answered within `Timings::openAnswerLimit` is taken to have opened the address: xdg-open may
// stay until the browser it started is closed, and is left running.
class DesktopOpener final : public Opener {
public:
    // Looks for the portal on the session bus.
    DesktopOpener(Clock& clock, const Timings& timings);
    // Looks for it on `bus`: a bus of the test's own, or one not connected for none.
    DesktopOpener(Clock& clock, const Timings& timings, QDBusConnection bus);
    // Every open still under way ends as cancelled: its waiter unwinds.
    ~DesktopOpener() override;

    QCoro::Task<bool> openUrl(QUrl url) override;

private:
    Clock& m_clock;
    std::chrono::milliseconds m_limit;
    std::optional<QDBusConnection> m_bus;
    // Holds the opens under way.
    std::unique_ptr<QObject> m_runs;
};

} // namespace oru
