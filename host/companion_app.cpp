#include "companion_app.h"

#include "desktop_entry.h"

#include <QFileInfo>
#include <QProcess>

namespace oru::host {

CompanionApp::CompanionApp(QString desktopId, QStringList dataDirs, Launcher launcher)
    : m_desktopId(std::move(desktopId)), m_dataDirs(std::move(dataDirs)), m_launcher(std::move(launcher))
{
    if (!m_launcher) {
        m_launcher = [](const QString& program, const QStringList& arguments) {
            return QProcess::startDetached(program, arguments);
        };
    }
}

std::optional<QString> CompanionApp::find() const
{
    // An id is a plain file name; anything that could leave the applications folder is not one.
    if (m_desktopId.isEmpty() || m_desktopId.contains(QLatin1Char('/')) ||
        m_desktopId.startsWith(QLatin1Char('.')))
        return std::nullopt;
    for (const QString& dir : m_dataDirs) {
        const QString path = dir + QStringLiteral("/applications/") + m_desktopId;
        if (!QFileInfo::exists(path))
            continue;
        // The first entry found decides, as for every desktop: a hidden one hides the rest.
        const auto group = desktop_entry::readGroup(path);
        if (!group)
            return std::nullopt;
        const auto hidden = group->find(QStringLiteral("Hidden"));
        if (hidden != group->end() && hidden->second == QLatin1String("true"))
            return std::nullopt;
        const auto exec = group->find(QStringLiteral("Exec"));
        if (exec == group->end() || !desktop_entry::parseExec(exec->second))
            return std::nullopt;
        return path;
    }
    return std::nullopt;
}

bool CompanionApp::open() const
{
    const auto path = find();
    if (!path)
        return false;
    const auto group = desktop_entry::readGroup(*path);
    const auto arguments = desktop_entry::parseExec(group->at(QStringLiteral("Exec")));
    QStringList rest = *arguments;
    const QString program = rest.takeFirst();
    if (!m_launcher(program, rest)) {
        qWarning("shell: opening Oru for Mac failed: %s could not be started", qPrintable(program));
        return false;
    }
    return true;
}

} // namespace oru::host
