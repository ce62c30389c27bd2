#pragma once

#include "app/setup/setup_backend.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

namespace oru {

class CommandRunner;

// Reads `lsblk --json` output: finds the block device mounted at the deepest mount point that holds `home`
// and says whether any device in its chain (the device and the ones it sits on) is a dm-crypt mapping.
// Unknown when the output can't be read or no block device holds the folder (a network or overlay mount).
DiskEncryption diskEncryptionOf(const QByteArray& lsblkJson, const QString& home);

// Runs lsblk through `commands` (at most `limit`) and reads its answer; unknown when it can't run.
QCoro::Task<DiskEncryption> checkHomeEncryption(CommandRunner& commands, QString home,
                                                std::chrono::milliseconds limit);

} // namespace oru
