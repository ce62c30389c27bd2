#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace oru {

class CommandRunner;
struct Timings;

// Keeps the computer awake while it is on mains power, which a home server needs: the system's
// administrator prompt asks for permission, then the sleep timer for mains power is set to never.
class PowerFix {
public:
    // The fixed script handed to osascript; nothing from outside goes into it.
    static inline const QString kScript = QStringLiteral(
        "do shell script \"pmset -c sleep 0\" with prompt \"Oru Server wants to keep this Mac awake while it "
        "is plugged in.\" with administrator privileges");
    static inline const QString kCancelledText = QStringLiteral("No changes made.");
    static inline const QString kRefusedText =
        QStringLiteral("macOS would not apply the change. Use the Battery settings button instead.");

    // Nothing when the setting was changed, else the sentence for the user.
    static QCoro::Task<std::optional<QString>> keepAwakeOnPower(CommandRunner& commands,
                                                                const Timings& timings);
};

} // namespace oru
