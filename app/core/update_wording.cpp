/*
 * Joins version, build and channel into one name, leaving out whatever the map lacks; a build
 * below 1 counts as none.
 */
#include "update_wording.h"

namespace oru {

std::optional<QString> updateName(const Value& update)
{
    const QString version = textIfString(member(update, "latest_version")).value_or(QString()).trimmed();
    const std::optional<qint64> build = wholeNumber(member(update, "latest_build"));
    const Value& channel = member(update, "latest_channel");
    // The mark is only used beside a build number: a beta with version "1.4.0" and no build is
    // named plain "1.4.0".
    const QString mark = channel.is_string() && channel.get_ref<const std::string&>() == "beta"
                             ? QStringLiteral(", beta")
                             : QString();
    if (!build || *build < 1) {
        if (version.isEmpty())
            return std::nullopt;
        return version;
    }
    const QString buildPart = QStringLiteral("build ") + QString::number(*build) + mark;
    if (version.isEmpty())
        return buildPart;
    return version + QStringLiteral(" (") + buildPart + QLatin1Char(')');
}

} // namespace oru
