#pragma once

#include <QString>
#include <exception>

namespace oru {

// What a caught failure says, for the log.
inline QString exceptionText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        // not around a wait: only a failure already kept is read here
        return QStringLiteral("unknown failure");
    }
}

} // namespace oru
