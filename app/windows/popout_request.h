#pragma once

#include "engine/lifetime.h"
#include "engine/value.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace oru {

class HubClient;

// How a pop-out's views ask the main engine: a request name and its arguments in, a map with text keys out.
// It never throws; a failure answers {"ok": false, "error": text}. Tests pass their own.
using PopoutRequest = std::function<QCoro::Task<Value>(QString name, Value args)>;

// Sends the request through the engine's hub. A reply that is not a map answers an empty map.
QCoro::Task<Value> hubRequest(QPointer<HubClient> hub, QString name, Value args);
PopoutRequest hubRequestFor(HubClient& hub);

// The reply of a request that did not get through.
Value failedReply(const QString& error);

// Asks through `request` on behalf of `owner`: the reply, or a failed reply when the request throws; nothing
// once the owner is gone, and the caller returns at once.
QCoro::Task<std::optional<Value>> askFor(Owner owner, PopoutRequest request, QString name, Value args);

} // namespace oru
