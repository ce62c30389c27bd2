#pragma once

// The encrypted backup file (.obx): "ORUBKP1\n", a 32-bit big-endian header length, a plain JSON header that
// says when the backup was made, then the sealed body (salt + AES-256-GCM under a PBKDF2 key of the
// passphrase).

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace oru::standin {

inline constexpr std::string_view kBackupMagic{"ORUBKP1\n", 8};
inline constexpr std::size_t kBackupHeaderMax = 65536;

struct OpenedBackup {
    nlohmann::ordered_json header;
    std::string payload;
};

enum class BackupFailure {
    Foreign,         // not our format, or the plain header is broken
    WrongPassphrase, // the body does not open with this passphrase (or was changed)
};

std::string sealBackup(const std::string& createdAt, std::string_view passphrase, std::string_view payload,
                       int iterations = 200000);
std::variant<OpenedBackup, BackupFailure> openBackup(std::string_view file, std::string_view passphrase);

} // namespace oru::standin
