#include "account_records.h"

#include "record_reading.h"

namespace oru {

LoginUser LoginUser::fromJson(const Value& map)
{
    LoginUser user;
    user.id = textOr(map, "id");
    user.name = textOr(map, "name");
    user.role = textOr(map, "role", QStringLiteral("adult"));
    user.hasLogin = flagOf(map, "has_login");
    if (const Value& recovery = member(map, "has_recovery"); recovery.is_boolean())
        user.hasRecovery = recovery.get<bool>();
    user.loginAvatar = optionalText(map, "login_avatar");
    user.hasPhoto = flagOf(map, "has_photo");
    return user;
}

QString LoginUser::firstName() const
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return {};
    const qsizetype blank = trimmed.indexOf(QLatin1Char(' '));
    return blank < 0 ? trimmed : trimmed.left(blank);
}

OnboardingStatus OnboardingStatus::fromJson(const Value& map)
{
    OnboardingStatus status;
    status.adminExists = flagOf(map, "admin_exists");
    status.onboarded = flagOf(map, "onboarded");
    status.householdKeyWords = textIfString(member(map, "household_key_words"));
    status.relaunchRequired = flagOf(map, "relaunch_required");
    status.retired = flagOf(map, "retired");
    status.restorePending = flagOf(map, "restore_pending");
    if (const Value& build = member(map, "server_build"); build.is_number_integer())
        status.serverBuild = build.get<qint64>();
    return status;
}

} // namespace oru
