#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace oru {

// One column of a legal document's "At a glance" summary.
struct LegalColumn {
    QString heading;
    QStringList items; // in file order
};

// A privacy policy or terms of service as shipped in the app's assets. Values never change once parsed.
class LegalDoc {
public:
    LegalDoc() = default;
    LegalDoc(QString title, QString version, QString effective, QString status, QString body,
             QList<LegalColumn> columns);

    const QString& title() const { return m_title; }
    const QString& version() const { return m_version; }
    const QString& effective() const { return m_effective; }
    const QString& status() const { return m_status; }
    const QString& body() const { return m_body; }
    const QList<LegalColumn>& columns() const { return m_columns; }

    // The version as a whole decimal number (a sign allowed), 0 when it is not one. The privacy policy's is
    // what a privacy acceptance sends to the server.
    qint64 versionNumber() const;
    // The body with every "## At a glance" section taken out.
    QString bodyWithoutAtAGlance() const;

private:
    QString m_title;
    QString m_version;
    QString m_effective;
    QString m_status;
    QString m_body;
    QList<LegalColumn> m_columns;
};

struct LegalDocs {
    LegalDoc privacy;
    LegalDoc terms;
};

// The asset names, below the resource root.
inline constexpr const char* kPrivacyPolicyAsset = "assets/legal/privacy-policy.md";
inline constexpr const char* kTermsAsset = "assets/legal/terms-of-service.md";

// Reads any text; never fails. A "# " title, "Version:", "Effective:" and "Status:" lines before the first
// "---" line, the body after the first LF "---" LF, and the columns of the "## At a glance" section.
LegalDoc parseLegalDoc(const QString& text);

// Loading from the app's assets. A missing asset fails with std::runtime_error naming it.
QCoro::Task<LegalDoc> loadLegalDoc(QString assetName);
QCoro::Task<LegalDoc> loadPrivacyPolicy();
QCoro::Task<LegalDoc> loadTerms();
// Both documents; fails when either fails.
QCoro::Task<LegalDocs> loadLegalDocs();

// The documents read and parsed once per engine: every later ask gets the same ones. A failed read is tried
// again by the next ask.
class LegalDocsStore {
public:
    QCoro::Task<LegalDocs> docs();
    const std::optional<LegalDocs>& loaded() const { return m_docs; }

private:
    std::optional<LegalDocs> m_docs;
};

} // namespace oru
