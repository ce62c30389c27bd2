/*
 * Turns decoded JSON into account and set-up records, and picks the account a sign-in starts with.
 * Both fromJson() functions start from the struct's defaults, and the keys they check by type
 * themselves leave that default in place when the type is wrong.
 */
#include "account_records.h"

#include "app/client/name_words.h"
#include "record_reader.h"

namespace oru {

LoginUser LoginUser::fromJson(const Value& map)
{
    const RecordReader r(map, "user");
    LoginUser user;
    user.id = r.text("id");
    user.name = r.text("name");
    user.role = r.text("role", QStringLiteral("adult"));
    user.hasLogin = r.trueOnly("has_login");
    // Stays empty unless the key holds a boolean, so callers can tell "no" from "not told".
    if (const Value& recovery = r.raw("has_recovery"); recovery.is_boolean())
        user.hasRecovery = recovery.get<bool>();
    user.loginAvatar = r.optionalText("login_avatar");
    user.hasPhoto = r.trueOnly("has_photo");
    return user;
}

QString LoginUser::firstName() const
{
    return firstNameWord(name);
}

// The list's order decides: with adult, admin, admin the second account is returned. An empty list
// gives nothing.
std::optional<LoginUser> firstSignInChoice(const QList<LoginUser>& users)
{
    for (const LoginUser& user : users)
        if (user.role == QLatin1String("admin"))
            return user;
    if (!users.isEmpty())
        return users.first();
    return std::nullopt;
}

OnboardingStatus OnboardingStatus::fromJson(const Value& map)
{
    const RecordReader r(map, "onboarding");
    OnboardingStatus status;
    status.adminExists = r.trueOnly("admin_exists");
    status.onboarded = r.trueOnly("onboarded");
    status.householdKeyWords = textIfString(r.raw("household_key_words"));
    status.relaunchRequired = r.trueOnly("relaunch_required");
    status.retired = r.trueOnly("retired");
    status.restorePending = r.trueOnly("restore_pending");
    // A text or a fraction leaves the build at 0.
    if (const Value& build = r.raw("server_build"); build.is_number_integer())
        status.serverBuild = build.get<qint64>();
    return status;
}

} // namespace oru
