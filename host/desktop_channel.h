#pragma once

#include "engine/method_channel.h"

#include <QString>

namespace oru::host {

class CompanionApp;
class HostDefaults;
class LoginItem;
class QuitProtocol;

struct AppVersion {
    QString version; // the short version text
    QString build;   // the build number text
};

// The host's side of "oru/desktop": what only the operating system can do for the main engine. Arguments
// are bare values; a missing one, or one of another type, takes the method's default. Nothing answers an
// error; unknown methods are not implemented.
class DesktopChannel {
public:
    // The update layer's own preference keys.
    static constexpr const char* kAutoInstallKey = "UpdaterAutomaticallyInstall";
    static constexpr const char* kAutomaticChecksKey = "UpdaterAutomaticChecks";

    DesktopChannel(QuitProtocol& quit, HostDefaults& defaults, LoginItem& loginItem, CompanionApp& companion,
                   AppVersion version);

    void handle(const MethodCall& call, const MethodReply& reply);

private:
    QuitProtocol& m_quit;
    HostDefaults& m_defaults;
    LoginItem& m_loginItem;
    CompanionApp& m_companion;
    AppVersion m_version;
};

} // namespace oru::host
