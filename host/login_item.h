#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace oru::host {

// The login item as an XDG autostart entry. The entry starts the host with --login-item, which is how the
// host tells a login launch from any other.
class LoginItem {
public:
    // `openFolder` shows the autostart folder (our stand-in for the system's Login Items settings).
    LoginItem(QString configHome, QString executable, std::function<void(const QString& folder)> openFolder);

    // "register", "unregister", "openSettings" or "status"; always answers the status word afterwards:
    // "enabled", "requiresApproval" (present but switched off in the session's settings), "notFound" (the
    // entry's program is missing) or "notRegistered".
    QString run(const QString& action);
    QString status() const;

    QString entryPath() const;
    QString folder() const;

private:
    bool write(QString* error) const;
    bool remove(QString* error) const;

    QString m_configHome;
    QString m_executable;
    std::function<void(const QString&)> m_openFolder;
};

} // namespace oru::host
