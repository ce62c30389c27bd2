#pragma once

#include "engine/value.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

namespace oru {

class Opener;
class OruClient;

// What goes into a diagnostics report. Metadata only: health checks, server facts and the log tail as the
// server prepares it, never message content.
struct DiagnosticsFacts {
    QDateTime generated;                 // local time of writing
    QString version;                     // the application's version
    QString build;                       // the application's build; left out when empty
    Value health = Value::object();      // GET /admin/health
    Value diagnostics = Value::object(); // GET /admin/diagnostics
};

// The report's text: UTF-8 lines, each ending in a line feed.
QString diagnosticsReportText(const DiagnosticsFacts& facts);

// "oru-diagnostics-YYYY-MM-DDTHH.MM.txt" for the given local time.
QString diagnosticsFileName(const QDateTime& localTime);

// Reads the server's health and diagnostics and builds the report; a read that gives nothing counts as an
// empty map, so a silent server still gives a report.
QCoro::Task<QString> collectDiagnosticsReport(OruClient& client, QString version, QString build,
                                              QDateTime generated);

// Saves the report as <home>/Downloads/<diagnosticsFileName(savedAt)>, replacing a file of that name, and
// then shows the Downloads folder through `opener` (when given). Answers the file's path, or nothing when
// it could not be written (no home, no Downloads folder, a write error), logged under "shell: ". Showing the
// folder is a courtesy: a report that was written is answered even when no file manager opens.
std::optional<QString> writeReportToDownloads(const QString& text, const QString& home,
                                              const QDateTime& savedAt, Opener* opener);

// "mailto:<support address>?subject=...&body=..." with the fixed subject and body.
QUrl supportEmailUrl(const QString& address);
QUrl supportEmailUrl();
// Opens the support mail in the user's mail application; false when it could not be opened.
QCoro::Task<bool> openSupportEmail(Opener& opener);

} // namespace oru
