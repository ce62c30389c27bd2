/*
 * Manages the autostart entry that starts the host at login. The file itself is the only state:
 * run carries out an action and then has status read the entry back from disk, so the word it
 * answers reflects what is there, even after a failed write or removal. write and remove report
 * failure through their error text, which run logs.
 */
#include "login_item.h"

#include "app/core/replace_file.h"
#include "desktop_entry.h"
#include "host_config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace oru::host {

LoginItem::LoginItem(QString configHome, QString executable, std::function<void(const QString&)> openFolder)
    : m_configHome(std::move(configHome)), m_executable(std::move(executable)),
      m_openFolder(std::move(openFolder))
{}

QString LoginItem::folder() const
{
    return m_configHome + QStringLiteral("/autostart");
}

QString LoginItem::entryPath() const
{
    return folder() + QStringLiteral("/oru-server.desktop");
}

QString LoginItem::run(const QString& action)
{
    QString error;
    if (action == QLatin1String("register") && !write(&error))
        qWarning("shell: login item %s failed: %s", qPrintable(action), qPrintable(error));
    else if (action == QLatin1String("unregister") && !remove(&error))
        qWarning("shell: login item %s failed: %s", qPrintable(action), qPrintable(error));
    else if (action == QLatin1String("openSettings") && m_openFolder) {
        // The folder may not exist before the first registration, so it is made before it is
        // shown.
        QDir().mkpath(folder());
        m_openFolder(folder());
    }
    const QString word = status();
    qInfo("shell: login item %s -> %s", qPrintable(action), qPrintable(word));
    return word;
}

QString LoginItem::status() const
{
    const auto group = desktop_entry::readGroup(entryPath());
    // An entry that can't be read, or has no [Desktop Entry] group, counts as not registered.
    if (!group)
        return QStringLiteral("notRegistered");
    auto value = [&group](const char* key) {
        const auto it = group->find(QString::fromLatin1(key));
        return it == group->end() ? QString() : it->second;
    };
    // A missing Exec key gives an empty string, which parseExec rejects, so it ends as "notFound"
    // too. This check comes before the switched-off one: a disabled entry whose program is gone
    // answers "notFound".
    const auto exec = desktop_entry::parseExec(value("Exec"));
    if (!exec || !QFileInfo(exec->first()).isExecutable())
        return QStringLiteral("notFound");
    if (value("Hidden") == QLatin1String("true") ||
        value("X-GNOME-Autostart-enabled") == QLatin1String("false"))
        return QStringLiteral("requiresApproval");
    return QStringLiteral("enabled");
}

bool LoginItem::write(QString* error) const
{
    if (!QDir().mkpath(folder())) {
        *error = QStringLiteral("cannot create ") + folder();
        return false;
    }
    // execValue quotes the program where needed: /opt/Oru App/oru is written as "/opt/Oru App/oru"
    // --login-item, which parseExec in status splits back into two arguments.
    const QString text =
        QStringLiteral("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Oru Server\n"
                       "Comment=Starts Oru Server when you log in\n"
                       "Exec=%1\n"
                       "Terminal=false\n"
                       "X-GNOME-Autostart-enabled=true\n")
            .arg(desktop_entry::execValue({m_executable, QString::fromLatin1(kLoginItemArgument)}));
    // A symlink planted at the entry's name is replaced, never written through.
    return replaceFile(entryPath(), text.toUtf8(), error);
}

bool LoginItem::remove(QString* error) const
{
    QFile file(entryPath());
    // Removing an entry that isn't there is a success, so unregistering twice is harmless.
    if (!file.exists())
        return true;
    if (!file.remove()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace oru::host
