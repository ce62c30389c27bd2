#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace oru {

// Shared with the server: what the challenge is prefixed with, and what the window pass is derived from.
inline constexpr const char* kLaunchProofLabel = "oru-launch-proof:";
inline constexpr const char* kWindowPassLabel = "oru-window-pass";

// The launch key the real server writes at each start, and the keyed digests derived from it. Only a
// process that could read that key can answer a challenge correctly.
class LaunchProof {
public:
    // <home>/Library/Application Support/Oru/support/launch-key
    static QString keyFilePath(const QString& home);

    // The key from the file: 64 hexadecimal characters (surrounding white space ignored); none otherwise,
    // and none unless the file is a regular file (not a symlink) owned by this user that neither its group
    // nor others may write.
    static std::optional<LaunchProof> read(const QString& path);
    static std::optional<LaunchProof> fromHex(const QString& text);

    // 32 random bytes as 64 lowercase hexadecimal characters.
    static QString challenge();

    QString expected(const QString& challenge) const;
    // Exact comparison in constant time: an answer in capital letters fails.
    bool verifies(const QString& challenge, const std::optional<QString>& answer) const;
    QString windowPass() const;

    const QByteArray& key() const { return m_key; }

private:
    explicit LaunchProof(QByteArray key) : m_key(std::move(key)) {}
    QString mac(const QString& text) const;

    QByteArray m_key;
};

} // namespace oru
