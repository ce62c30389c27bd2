#pragma once

// Helpers the shell bridge's source files share; not part of its interface.

#include "app/core/bridge/refresh.h"
#include "app/core/bridge/shell_bridge.h"
#include "engine/lifetime.h"
#include "engine/method_channel.h"
#include "engine/one_shot.h"

#include <QString>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace oru {

class OruClient;

// "shell: " and the line.
void bridgeLog(const QString& line);

// The server's glance, read on behalf of `owner`: one it can't read gives nothing, and a log line while the
// owner lives.
QCoro::Task<std::optional<Value>> glanceOrNothing(Owner owner, OruClient& client);

// One server read of a refresh: an answer it can't read gives `fallback` and one log line, so the other reads
// of the same refresh still apply.
template <typename T> QCoro::Task<T> readOr(QCoro::Task<T> reading, T fallback, const char* what)
{
    try {
        co_return co_await std::move(reading);
    } catch (const WaitCancelled&) {
        throw; // the bridge is going: no default, no log line
    } catch (const std::exception& e) {
        bridgeLog(QStringLiteral("%1 unreadable: %2").arg(QLatin1String(what), QString::fromUtf8(e.what())));
    } catch (...) {
        bridgeLog(QStringLiteral("%1 unreadable").arg(QLatin1String(what)));
    }
    co_return fallback;
}

template <typename T> QCoro::Task<std::optional<T>> BridgeRefresh::changeThenRefresh(QCoro::Task<T> change)
{
    auto sending = awaitFor(m_links.life(), std::move(change));
    std::optional<T> answer = co_await std::move(sending);
    if (!answer)
        co_return std::nullopt;
    auto refreshing = refreshAfter();
    co_await std::move(refreshing);
    co_return answer;
}

} // namespace oru
