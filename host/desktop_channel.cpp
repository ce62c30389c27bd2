/*
 * Carries out calls that arrive by method name, passing them to the quit protocol, the stored
 * defaults, the login item or the companion application. Every branch replies exactly once, and a
 * name that matches none gets notImplemented. Settings calls don't report an unsuitable argument
 * as an error: they store a fallback or remove the key.
 */
#include "desktop_channel.h"

#include "companion_app.h"
#include "host_defaults.h"
#include "login_item.h"
#include "quit_protocol.h"

namespace oru::host {

namespace {
// The type is tested before the value is read, so null, a number or text gives the fallback: the
// text "yes" with fallback true gives true.
bool flagOr(const Value& value, bool fallback)
{
    return value.is_boolean() ? value.get<bool>() : fallback;
}
} // namespace

DesktopChannel::DesktopChannel(QuitProtocol& quit, HostDefaults& defaults, LoginItem& loginItem,
                               CompanionApp& companion, AppVersion version)
    : m_quit(quit), m_defaults(defaults), m_loginItem(loginItem), m_companion(companion),
      m_version(std::move(version))
{}

void DesktopChannel::handle(const MethodCall& call, const MethodReply& reply)
{
    const QString& method = call.method;
    const Value& arg = call.args;
    if (method == QLatin1String("openOruForMac")) {
        reply.success(m_companion.open());
    } else if (method == QLatin1String("loginItem")) {
        // An argument that isn't text asks for "status".
        reply.success(toStd(m_loginItem.run(textIfString(arg).value_or(QStringLiteral("status")))));
    } else if (method == QLatin1String("appVersion")) {
        reply.success(Value{{"version", toStd(m_version.version)}, {"build", toStd(m_version.build)}});
    } else if (method == QLatin1String("setUpdaterAutoInstall")) {
        m_defaults.setValue(QString::fromLatin1(kAutoInstallKey), flagOr(arg, false));
        reply.success();
    } else if (method == QLatin1String("setInstallAndRelaunch")) {
        // Off is stored as the absence of the key, not as false.
        if (isTrue(arg))
            m_defaults.setValue(QStringLiteral("OruInstallAndRelaunchNow"), true);
        else
            m_defaults.remove(QStringLiteral("OruInstallAndRelaunchNow"));
        reply.success();
    } else if (method == QLatin1String("setUpdaterAutomaticChecks")) {
        // The fallback is true here, unlike for the other flags: a call without a boolean turns
        // automatic checks on.
        m_defaults.setValue(QString::fromLatin1(kAutomaticChecksKey), flagOr(arg, true));
        reply.success();
    } else if (method == QLatin1String("setTermsGate")) {
        // Only a positive integer that fits qint64 is stored. 0, -3, 5.0, text, or an unsigned
        // value above 9223372036854775807 removes the key, which also clears a build stored
        // earlier.
        if (arg.is_number_integer() && arg.get<qint64>() > 0 &&
            !(arg.is_number_unsigned() && arg.get<quint64>() > quint64(std::numeric_limits<qint64>::max())))
            m_defaults.setValue(QStringLiteral("OruTermsGateBuild"), arg);
        else
            m_defaults.remove(QStringLiteral("OruTermsGateBuild"));
        reply.success();
    } else if (method == QLatin1String("setBetaUpdates")) {
        m_defaults.setValue(QStringLiteral("OruBetaUpdates"), flagOr(arg, false));
        reply.success();
    } else if (method == QLatin1String("setAllowTerminate")) {
        m_quit.setAllowTerminate(isTrue(arg));
        reply.success();
    } else if (method == QLatin1String("performQuit")) {
        // The reply is posted before the termination, which runs on a later turn.
        reply.success();
        m_quit.performQuit();
    } else if (method == QLatin1String("finishTerminate")) {
        m_quit.finishTerminate();
        reply.success();
    } else {
        reply.notImplemented();
    }
}

} // namespace oru::host
