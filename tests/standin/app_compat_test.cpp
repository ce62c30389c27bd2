// The app's own backup-header reader must read what the stand-in writes.

#include "app/setup/backup_header.h"
#include "standin/standin_backup.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace oru {
namespace {

TEST(StandinAppCompat, AppReadsTheExportHeader)
{
    const std::string file = standin::sealBackup("2025-03-05T15:07:00Z", "pass phrase", "{}", 1000);
    const auto header = ObxHeader::parse(QByteArray(file.data(), qsizetype(file.size())), QTimeZone::utc());
    ASSERT_TRUE(header.has_value());
    ASSERT_TRUE(header->createdAt.has_value());
    EXPECT_EQ(*header->createdAt, QDateTime(QDate(2025, 3, 5), QTime(15, 7), Qt::UTC));
}

} // namespace
} // namespace oru
