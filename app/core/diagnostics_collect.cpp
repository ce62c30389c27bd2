/*
 * Reads health and then diagnostics through the client, one after the other, and passes both to
 * diagnosticsReportText.
 */
#include "app/client/oru_client.h"
#include "diagnostics_report.h"

namespace oru {

QCoro::Task<QString> collectDiagnosticsReport(OruClient& client, QString version, QString build,
                                              QDateTime generated)
{
    DiagnosticsFacts facts;
    facts.generated = std::move(generated);
    facts.version = std::move(version);
    facts.build = std::move(build);
    auto healthRead = client.adminHealth();
    facts.health = co_await std::move(healthRead);
    auto diagnosticsRead = client.adminDiagnostics();
    const std::optional<Value> diagnostics = co_await std::move(diagnosticsRead);
    // With an empty object the report keeps its headings and leaves out the server lines.
    facts.diagnostics = diagnostics.value_or(Value::object());
    co_return diagnosticsReportText(facts);
}

} // namespace oru
