/*
 * Runs the fixed script through osascript under a time limit and reduces the outcome to nothing or
 * one of two sentences for the user.
 */
#include "power_fix.h"

#include "app/core/command_runner.h"
#include "engine/timings.h"

#include <QDebug>

namespace oru {

QCoro::Task<std::optional<QString>> PowerFix::keepAwakeOnPower(CommandRunner& commands,
                                                               const Timings& timings)
{
    auto running =
        commands.run(QStringLiteral("osascript"), {QStringLiteral("-e"), kScript}, timings.powerFixLimit);
    const CommandResult result = co_await std::move(running);
    if (!result.started) {
        qInfo().noquote() << QStringLiteral("power fix failed: ") + result.error;
        co_return kRefusedText;
    }
    if (result.succeeded())
        co_return std::nullopt;
    // osascript reports a dismissed prompt as "User canceled" with error -128, so the number
    // covers localized wording; other errors count as refused.
    const QString error = QString::fromUtf8(result.standardError);
    if (error.contains(QLatin1String("canceled")) || error.contains(QLatin1String("cancelled")) ||
        error.contains(QLatin1String("-128")))
        co_return kCancelledText;
    co_return kRefusedText;
}

} // namespace oru
