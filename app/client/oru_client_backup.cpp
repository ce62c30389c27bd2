// Migration to another machine, backups now, encrypted export and restore.
#include "app/client/oru_client.h"
#include "app/client/record_reader.h"

#include <QStringDecoder>

namespace oru {

namespace {

// The sentence for a failed export, whose body was asked for as bytes: the JSON "detail" of a strictly
// UTF-8 body, else the fixed sentence.
QString exportFailureText(const HttpAnswer& answer)
{
    const QString fixed = QStringLiteral("Couldn't create the backup. Check your password and try again.");
    // Read by the transport already (a refused answer that said JSON), however long.
    if (answer.jsonRead)
        return answer.detailText().value_or(fixed);
    const QByteArray& body = answer.body;
    // A reason is a sentence; a body of megabytes is read on this thread by nobody.
    if (body.size() > kJsonReadInPlace)
        return fixed;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(body);
    if (utf8.hasError())
        return fixed;
    const std::optional<Value> json = parseJson(text.toUtf8());
    if (!json)
        return fixed;
    return textIfString(member(*json, "detail")).value_or(fixed);
}

} // namespace

QCoro::Task<Value> OruClient::migrationStatus()
{
    auto pending = readMap(HttpRequest::get(QStringLiteral("/migration/status")));
    co_return co_await pending;
}

QCoro::Task<Value> OruClient::migrationKnock()
{
    auto pending = send(HttpRequest::postEmpty(QStringLiteral("/migration/knock"))
                            .withReceiveTimeout(m_timings.migrationKnockTimeout));
    const HttpResult result = co_await pending;
    if (result.answer && result.answer->status == 200 && result.answer->map())
        co_return *result.answer->map();
    co_return Value{{"outcome", "unreachable"}};
}

QCoro::Task<bool> OruClient::migrationComplete()
{
    auto pending = writeFlag(HttpRequest::postEmpty(QStringLiteral("/migration/complete")));
    co_return co_await pending;
}

QCoro::Task<MessageResult> OruClient::reactivateServer(QString password)
{
    auto pending = send(
        HttpRequest::post(QStringLiteral("/migration/reactivate"), Value{{"password", toStd(password)}}));
    const HttpResult result = co_await pending;
    if (!result.answer)
        co_return MessageResult{describe(*result.failure), false};
    const HttpAnswer& answer = *result.answer;
    const Value* body = answer.map();
    if (answer.status == 200 && body && isTrue(member(*body, "ok"))) {
        const RecordReader r(*body, "reactivate");
        co_return MessageResult{r.text("message", QStringLiteral("This Mac is the active server again.")),
                                true};
    }
    co_return MessageResult{answer.detailText().value_or(QStringLiteral("That didn't work. Try again.")),
                            false};
}

QCoro::Task<MessageResult> OruClient::runBackup()
{
    // Making a backup can take well over the usual wait before the server answers at all.
    auto pending =
        writeResult(HttpRequest::postEmpty(QStringLiteral("/backup/run"))
                        .withReceiveTimeout(m_timings.backupReceiveTimeout),
                    QStringLiteral("Backup complete."), QStringLiteral("Couldn't back up just now."));
    co_return co_await pending;
}

QCoro::Task<ExportResult> OruClient::exportBackup(QString passphrase)
{
    HttpRequest request =
        HttpRequest::post(QStringLiteral("/backup/export"), Value{{"passphrase", toStd(passphrase)}});
    request.asRawBytes().withReceiveTimeout(m_timings.backupReceiveTimeout);
    auto pending = send(std::move(request));
    const HttpResult result = co_await pending;
    if (!result.answer)
        co_return ExportResult{std::nullopt, describe(*result.failure), false};
    // An empty body is no backup: refused like a failed export, never saved as a 0-byte file.
    if (result.answer->status == 200 && !result.answer->body.isEmpty())
        co_return ExportResult{result.answer->body, QStringLiteral("ok"), true};
    co_return ExportResult{std::nullopt, exportFailureText(*result.answer), false};
}

QCoro::Task<OruRestoreResult> OruClient::restoreBackup(QString passphrase, QString path)
{
    MultipartForm form;
    form.fileField = "archive";
    form.filePath = path;
    form.fileName = path.section(QLatin1Char('/'), -1);
    form.fields.append({"passphrase", passphrase.toUtf8()});

    HttpRequest request = HttpRequest::withMethod("POST", QStringLiteral("/backup/restore"));
    request.form = std::move(form);
    request.withSendTimeout(m_timings.restoreSendTimeout).withReceiveTimeout(m_timings.restoreReceiveTimeout);
    auto pending = send(std::move(request));
    const HttpResult result = co_await pending;

    if (!result.answer) {
        using Type = TransportFailure::Type;
        const TransportFailure& failure = *result.failure;
        if (failure.cause == TransportFailure::Cause::unreadableFile)
            co_return OruRestoreResult{
                false,
                QStringLiteral("Oru couldn't read that file. Check that it is still there and try again."),
                std::nullopt};
        // The server may still finish a restore after we stop waiting for it.
        if (failure.type == Type::sendTimeout || failure.type == Type::receiveTimeout)
            co_return OruRestoreResult{
                false,
                QStringLiteral(
                    "The restore is taking longer than expected. Oru Server may still be finishing it. "
                    "Wait a minute, then quit and reopen Oru Server: if it asks you to log in, the "
                    "restore finished."),
                std::nullopt, true};
        co_return OruRestoreResult{false, describe(failure), std::nullopt};
    }

    const HttpAnswer& answer = *result.answer;
    const Value* body = answer.map();
    if (answer.status == 200 && body && isTrue(member(*body, "restored"))) {
        const RecordReader r(*body, "restore");
        co_return OruRestoreResult{true, r.text("message", QStringLiteral("Restore complete.")),
                                   r.optionalText("created_at")};
    }
    co_return OruRestoreResult{false,
                               answer.detailText().value_or(QStringLiteral(
                                   "The restore didn't finish. Check the file and try again.")),
                               std::nullopt};
}

} // namespace oru
