/*
 * Looks up a desktop entry by its id and turns it into a program with arguments. find() and open()
 * both go through entry(), which reads the disk anew on each call, so an application installed or
 * removed meanwhile is noticed. Launcher and reader can be passed in; empty ones are replaced in
 * the constructor, so later code calls them without a check.
 */
#include "companion_app.h"

#include "desktop_entry.h"

#include <QFileInfo>
#include <QProcess>

namespace oru::host {

CompanionApp::CompanionApp(QString desktopId, QStringList dataDirs, Launcher launcher, EntryReader reader)
    : m_desktopId(std::move(desktopId)), m_dataDirs(std::move(dataDirs)), m_launcher(std::move(launcher)),
      m_reader(std::move(reader))
{
    if (!m_launcher) {
        m_launcher = [](const QString& program, const QStringList& arguments) {
            return QProcess::startDetached(program, arguments);
        };
    }
    if (!m_reader)
        m_reader = &desktop_entry::readGroup;
}

std::optional<CompanionApp::Entry> CompanionApp::entry() const
{
    // An id is a plain file name; anything that could leave the applications folder is not one.
    if (m_desktopId.isEmpty() || m_desktopId.contains(QLatin1Char('/')) ||
        m_desktopId.startsWith(QLatin1Char('.')))
        return std::nullopt;
    // The order of m_dataDirs is the precedence. Only a missing file moves the search on; an entry
    // that can't be read or has no usable Exec line ends it.
    for (const QString& dir : m_dataDirs) {
        const QString path = dir + QStringLiteral("/applications/") + m_desktopId;
        if (!QFileInfo::exists(path))
            continue;
        // The first entry found decides, as for every desktop: a hidden one hides the rest.
        const auto group = m_reader(path);
        if (!group)
            return std::nullopt;
        const auto hidden = group->find(QStringLiteral("Hidden"));
        if (hidden != group->end() && hidden->second == QLatin1String("true"))
            return std::nullopt;
        const auto exec = group->find(QStringLiteral("Exec"));
        if (exec == group->end())
            return std::nullopt;
        std::optional<QStringList> words = desktop_entry::parseExec(exec->second);
        // The order matters: first() may only be called on a list known not to be empty.
        if (!words || words->isEmpty() || words->first().isEmpty())
            return std::nullopt;
        // Takes the program out of the list, so what remains is the arguments alone: [app, --new]
        // becomes program "app" with [--new].
        const QString program = words->takeFirst();
        return Entry{path, program, *words};
    }
    return std::nullopt;
}

std::optional<QString> CompanionApp::find() const
{
    const std::optional<Entry> found = entry();
    return found ? std::optional<QString>(found->path) : std::nullopt;
}

bool CompanionApp::open() const
{
    const std::optional<Entry> found = entry();
    // An application that isn't installed is an ordinary answer and isn't logged; only a failed
    // start is.
    if (!found)
        return false;
    if (!m_launcher(found->program, found->arguments)) {
        qWarning("shell: opening Oru for Mac failed: %s could not be started", qPrintable(found->program));
        return false;
    }
    return true;
}

} // namespace oru::host
