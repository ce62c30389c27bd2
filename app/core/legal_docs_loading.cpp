#include "legal_docs.h"

#include <QFile>
#include <stdexcept>

namespace oru {

QCoro::Task<LegalDoc> loadLegalDoc(QString assetName)
{
    QFile file(QStringLiteral(":/") + assetName);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            (QStringLiteral("cannot load ") + assetName + QStringLiteral(": ") + file.errorString())
                .toStdString());
    const QString text = QString::fromUtf8(file.readAll());
    co_return parseLegalDoc(text);
}

QCoro::Task<LegalDoc> loadPrivacyPolicy()
{
    auto loading = loadLegalDoc(QString::fromLatin1(kPrivacyPolicyAsset));
    co_return co_await std::move(loading);
}

QCoro::Task<LegalDoc> loadTerms()
{
    auto loading = loadLegalDoc(QString::fromLatin1(kTermsAsset));
    co_return co_await std::move(loading);
}

QCoro::Task<LegalDocs> loadLegalDocs()
{
    // Both start before either is awaited.
    auto privacy = loadPrivacyPolicy();
    auto terms = loadTerms();
    LegalDocs docs;
    docs.privacy = co_await std::move(privacy);
    docs.terms = co_await std::move(terms);
    co_return docs;
}

QCoro::Task<LegalDocs> LegalDocsStore::docs()
{
    if (m_docs)
        co_return *m_docs;
    // The assets are read without waiting on anything, so the store is still there when the answer is kept.
    auto loading = loadLegalDocs();
    LegalDocs docs = co_await std::move(loading);
    m_docs = docs;
    co_return docs;
}

} // namespace oru
