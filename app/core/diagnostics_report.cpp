/*
 * Turns collected facts into a plain text report, saves it to the Downloads folder, and builds the
 * support mail. diagnosticsReportText only formats what it is given, and writeReportToDownloads
 * takes the finished text, so the two can be used separately. Saving reports its failures to the
 * log and answers with no path. The mail is a mailto link with an encoded subject and body; the
 * report is not attached, the body asks the user to do that.
 */
#include "diagnostics_report.h"

#include "app/core/opener.h"
#include "app/core/product_settings.h"
#include "app/core/replace_file.h"
#include "engine/detach.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace oru {

namespace {

// Values as plain text: texts as sent, numbers as JSON writes them (3.0 stays "3.0"), true, false, null.
QString plainText(const Value& value)
{
    // Strings are taken directly because dump would put them in quotes and escape them.
    if (value.is_string())
        return toQString(value.get_ref<const std::string&>());
    return toQString(value.dump());
}

void logSaveFailure(const QString& error)
{
    qInfo().noquote() << QStringLiteral("shell: diagnostics save failed: ") + error;
}

// Encodes every UTF-8 byte except letters, digits and - _ . ! ~ * ' ( ).
QString percentEncoded(const QString& text)
{
    static const QByteArray kKeep = QByteArrayLiteral("-_.!~*'()");
    const QByteArray bytes = text.toUtf8();
    QString out;
    for (const char c : bytes) {
        // char may be signed, so a byte such as 0xC3 could be negative and break the range checks
        // and the hex output.
        const auto byte = static_cast<unsigned char>(c);
        const bool keep = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || kKeep.contains(c);
        // Other bytes become a percent sign and two upper-case hex digits: a space gives %20, a
        // line feed %0A, and é, two bytes in UTF-8, gives %C3%A9.
        if (keep)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("%%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

} // namespace

QString diagnosticsReportText(const DiagnosticsFacts& facts)
{
    QString out;
    const auto line = [&out](const QString& text) { out += text + QLatin1Char('\n'); };

    line(QStringLiteral("Oru Server diagnostics report"));
    line(QStringLiteral("Generated: ") + facts.generated.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    QString app = QStringLiteral("App: ") + facts.version;
    if (!facts.build.isEmpty())
        app += QStringLiteral(" (build ") + facts.build + QLatin1Char(')');
    line(app);
    line(QString());

    line(QStringLiteral("== Health checks =="));
    const Value& checks = member(facts.health, "checks");
    if (checks.is_array()) {
        // Entries that are not objects are skipped, so one odd entry doesn't cost the rest of the
        // list.
        for (const Value& check : checks) {
            if (!check.is_object())
                continue;
            const Value& ok = member(check, "ok");
            // Three outcomes, padded to four characters so the labels line up: true gives [OK  ],
            // false gives [FAIL], and anything that is not a boolean gives [OFF ].
            const QString mark = ok.is_boolean()
                                     ? (ok.get<bool>() ? QStringLiteral("OK  ") : QStringLiteral("FAIL"))
                                     : QStringLiteral("OFF ");
            line(QLatin1Char('[') + mark + QStringLiteral("] ") + plainText(member(check, "label")) +
                 QStringLiteral(": ") + plainText(member(check, "detail")));
        }
    }
    line(QString());

    line(QStringLiteral("== Server =="));
    // This list fixes both the order and the choice of lines. A key the server didn't send is left
    // out, one sent as null prints "null", and a new server field stays out of this section until
    // it is added here.
    static const char* const kKeys[] = {
        "server_name",    "version",         "build",        "uptime_seconds",
        "python",         "platform",        "model_tier",   "inference_reachable",
        "runtime_wedged", "push_configured", "remote_access"};
    if (facts.diagnostics.is_object()) {
        for (const char* key : kKeys) {
            const auto it = facts.diagnostics.find(key);
            if (it != facts.diagnostics.end())
                line(QString::fromLatin1(key) + QStringLiteral(": ") + plainText(*it));
        }
    }
    line(QString());

    line(QStringLiteral("== Recent server log (metadata only, no message content) =="));
    const Value& tail = member(facts.diagnostics, "log_tail");
    if (tail.is_array()) {
        for (const Value& entry : tail)
            line(plainText(entry));
    }
    return out;
}

QString diagnosticsFileName(const QDateTime& localTime)
{
    // Precise to the minute: 4 March 2025, 09:07 gives oru-diagnostics-2025-03-04T09.07.txt. A
    // second save within that minute has the same name and replaces the first.
    return QStringLiteral("oru-diagnostics-") + localTime.toString(QStringLiteral("yyyy-MM-dd'T'HH.mm")) +
           QStringLiteral(".txt");
}

namespace {
// Takes the task by value, so the coroutine owns it for as long as the wait lasts.
QCoro::Task<> noteUnshown(QCoro::Task<bool> showing)
{
    if (!co_await std::move(showing))
        qInfo().noquote() << QStringLiteral("shell: could not show the Downloads folder");
}
} // namespace

std::optional<QString> writeReportToDownloads(const QString& text, const QString& home,
                                              const QDateTime& savedAt, Opener* opener)
{
    if (home.isEmpty()) {
        logSaveFailure(QStringLiteral("no home folder"));
        return std::nullopt;
    }
    const QString folder = home + QStringLiteral("/Downloads");
    // A missing folder is a failure; it is not created here.
    if (!QFileInfo(folder).isDir()) {
        logSaveFailure(QStringLiteral("no Downloads folder at ") + folder);
        return std::nullopt;
    }
    const QString path = folder + QLatin1Char('/') + diagnosticsFileName(savedAt);
    // The name is predictable: whatever was planted at it is replaced, never written through.
    QString error;
    // It names the household's people, devices and addresses: for the person who saved it only.
    if (!replaceFile(path, text.toUtf8(), &error, 0600)) {
        logSaveFailure(error);
        return std::nullopt;
    }
    // The report is saved; a file manager that does not open changes nothing about that.
    if (opener)
        detach(noteUnshown(opener->openUrl(QUrl::fromLocalFile(folder))), "shell");
    // Returned without waiting for the folder to be shown, as that runs detached.
    return path;
}

QUrl supportEmailUrl(const QString& address)
{
    const QString subject = QStringLiteral("Oru Server problem report");
    const QString body =
        QStringLiteral("What happened:\n\n\n(Please attach the diagnostics report saved from "
                       "Troubleshooting.)");
    // Only subject and body are encoded; the address goes in as given. StrictMode makes QUrl
    // reject a malformed link instead of repairing it, and openSupportEmail then answers false.
    return QUrl(QStringLiteral("mailto:") + address + QStringLiteral("?subject=") + percentEncoded(subject) +
                    QStringLiteral("&body=") + percentEncoded(body),
                QUrl::StrictMode);
}

QUrl supportEmailUrl()
{
    return supportEmailUrl(settings::kSupportEmailAddress);
}

QCoro::Task<bool> openSupportEmail(Opener& opener)
{
    const QUrl url = supportEmailUrl();
    if (!url.isValid())
        co_return false;
    auto opening = opener.openUrl(url);
    co_return co_await std::move(opening);
}

} // namespace oru
