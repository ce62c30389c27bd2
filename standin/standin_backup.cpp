/*
 * Writes and reads the encrypted backup file. sealBackup builds the magic, header length and plain
 * header first, hands that prefix to sealAesGcm as associated data, then appends the salt and the
 * sealed body. openBackup walks the same layout front to back, checks each size before it reads
 * on, and derives the key again from the passphrase, the stored salt and the header's iteration
 * count.
 */
#include "standin/standin_backup.h"

#include "engine/json_parse.h"
#include "standin/standin_crypto.h"

namespace oru::standin {

namespace {

constexpr std::size_t kSaltSize = 16;
constexpr int kMaxIterations = 5000000; // a hostile header must not keep the server busy for minutes

// Big-endian, the order in which openBackup shifts the bytes back: 300 becomes 00 00 01 2c.
std::string lengthBytes(std::size_t n)
{
    std::string out(4, '\0');
    out[0] = char((n >> 24) & 0xff);
    out[1] = char((n >> 16) & 0xff);
    out[2] = char((n >> 8) & 0xff);
    out[3] = char(n & 0xff);
    return out;
}

} // namespace

std::string sealBackup(const std::string& createdAt, std::string_view passphrase, std::string_view payload,
                       int iterations)
{
    nlohmann::ordered_json header;
    header["created_at"] = createdAt;
    header["version"] = 1;
    header["kdf"] = "pbkdf2-sha256";
    header["iterations"] = iterations;
    const std::string headerText = header.dump();
    std::string file(kBackupMagic);
    file += lengthBytes(headerText.size());
    file += headerText;
    // A fresh salt gives each file its own key, even under the same passphrase.
    const std::string salt = randomBytes(kSaltSize);
    const std::string key = pbkdf2Sha256(passphrase, salt, iterations, 32);
    // The plain header is authenticated too, so nobody can change its date or its parameters unnoticed.
    const std::string sealed = sealAesGcm(key, payload, file);
    file += salt;
    file += sealed;
    return file;
}

std::variant<OpenedBackup, BackupFailure> openBackup(std::string_view file, std::string_view passphrase)
{
    if (file.size() < 12 || file.substr(0, 8) != kBackupMagic)
        return BackupFailure::Foreign;
    // Read as unsigned, since a byte above 0x7f in a signed char would sign-extend and spoil the
    // length.
    const auto* b = reinterpret_cast<const unsigned char*>(file.data());
    const std::size_t length =
        (std::size_t(b[8]) << 24) | (std::size_t(b[9]) << 16) | (std::size_t(b[10]) << 8) | b[11];
    if (length == 0 || length > kBackupHeaderMax || file.size() < 12 + length)
        return BackupFailure::Foreign;
    OpenedBackup opened;
    opened.header = parseOrderedJson(file.substr(12, length));
    if (!opened.header.is_object())
        return BackupFailure::Foreign;
    // A missing count becomes null, which the integer test below refuses.
    const auto iterations = opened.header.value("iterations", nlohmann::ordered_json());
    if (!iterations.is_number_integer() || iterations.get<long long>() < 1 ||
        iterations.get<long long>() > kMaxIterations ||
        opened.header.value("kdf", std::string()) != "pbkdf2-sha256")
        return BackupFailure::Foreign;
    const std::string_view body = file.substr(12 + length);
    if (body.size() < kSaltSize)
        return BackupFailure::Foreign;
    const std::string key =
        pbkdf2Sha256(passphrase, body.substr(0, kSaltSize), int(iterations.get<long long>()), 32);
    // The associated data must be the file's own bytes, not a new dump of the header. With an
    // 80-byte header it is bytes 0 to 91, the salt is 92 to 107 and the sealed part starts at 108.
    auto payload = openAesGcm(key, body.substr(kSaltSize), file.substr(0, 12 + length));
    if (!payload)
        return BackupFailure::WrongPassphrase;
    opened.payload = std::move(*payload);
    return opened;
}

} // namespace oru::standin
