#include "launch_proof.h"

#include "app/core/regular_file.h"

#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace oru {

QString LaunchProof::keyFilePath(const QString& home)
{
    return home + QStringLiteral("/Library/Application Support/Oru/support/launch-key");
}

std::optional<LaunchProof> LaunchProof::read(const QString& path)
{
    // Whoever can swap or write the key can answer for the server: no symlink, no FIFO that holds the open,
    // and the file itself must be a regular file of ours that nobody else may write.
    const std::unique_ptr<QFile> file = openRegularFile(path, true);
    if (!file)
        return std::nullopt;
    // A key file is 64 characters; anything much larger is not one.
    const QByteArray bytes = file->read(4096);
    if (file->error() != QFileDevice::NoError)
        return std::nullopt;
    return fromHex(QString::fromUtf8(bytes));
}

std::optional<LaunchProof> LaunchProof::fromHex(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() != 64)
        return std::nullopt;
    QByteArray key;
    key.reserve(32);
    for (int i = 0; i < 64; i += 2) {
        bool ok = false;
        const QStringView pair = QStringView(trimmed).mid(i, 2);
        // toUInt would accept a sign or a blank; only hexadecimal digits count.
        for (QChar c : pair) {
            if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
                return std::nullopt;
        }
        const uint value = pair.toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        key.append(char(value));
    }
    return LaunchProof(key);
}

QString LaunchProof::challenge()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 8);
    return QString::fromLatin1(bytes.toHex());
}

QString LaunchProof::mac(const QString& text) const
{
    const QByteArray digest =
        QMessageAuthenticationCode::hash(text.toUtf8(), m_key, QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex());
}

QString LaunchProof::expected(const QString& challenge) const
{
    return mac(QLatin1String(kLaunchProofLabel) + challenge);
}

bool LaunchProof::verifies(const QString& challenge, const std::optional<QString>& answer) const
{
    if (!answer)
        return false;
    const QString want = expected(challenge);
    if (want.size() != answer->size())
        return false;
    char16_t diff = 0;
    for (qsizetype i = 0; i < want.size(); ++i)
        diff |= char16_t(want.at(i).unicode() ^ answer->at(i).unicode());
    return diff == 0;
}

QString LaunchProof::windowPass() const
{
    return mac(QLatin1String(kWindowPassLabel));
}

} // namespace oru
