/*
 * Coroutines that each build one POST request, hand it to the caller's client, which must not be
 * null, and wait for it to finish, keeping no state between calls.
 */
#pragma once
// Stop-gap until the client's migration and update calls land; removed on that merge.

#include "app/client/oru_client.h"

namespace oru::pending {

// Gives back no result, so a caller learns of a failure only when sending throws.
inline QCoro::Task<> postUpdateProgress(OruClient* client, QString stage, std::optional<QString> detail)
{
    Value body{{"stage", toStd(stage)}};
    // An empty detail counts as none: stage "error" with detail "" sends the stage field alone.
    if (detail && !detail->isEmpty())
        body["detail"] = toStd(*detail);
    auto sending = client->send(HttpRequest::post(QStringLiteral("/updates/progress"), body));
    co_await std::move(sending);
}

inline QCoro::Task<bool> migrationComplete(OruClient* client)
{
    auto writing = client->writeFlag(HttpRequest::postEmpty(QStringLiteral("/migration/complete")));
    co_return co_await std::move(writing);
}

inline QCoro::Task<MessageResult> reactivateServer(OruClient* client, QString password)
{
    Value body{{"password", toStd(password)}};
    // The client gets both texts with the request and makes the result, which is passed on
    // unchanged.
    auto writing = client->writeResult(HttpRequest::post(QStringLiteral("/migration/reactivate"), body),
                                       QStringLiteral("This Mac is the active server again."),
                                       QStringLiteral("That didn't work. Try again."));
    co_return co_await std::move(writing);
}

} // namespace oru::pending
