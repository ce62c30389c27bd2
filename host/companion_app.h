#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>

namespace oru::host {

// The companion desktop application, found by its desktop entry id in the XDG application folders and
// started from its Exec line as an argument list, never through a shell.
class CompanionApp {
public:
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;
    // The keys of an entry's [Desktop Entry] group; desktop_entry::readGroup unless a test says otherwise.
    using EntryReader = std::function<std::optional<std::map<QString, QString>>(const QString& path)>;

    CompanionApp(QString desktopId, QStringList dataDirs, Launcher launcher = {}, EntryReader reader = {});

    // The entry's path; nothing when it is not installed (no entry, hidden, or no usable Exec line).
    std::optional<QString> find() const;
    // False when it is not installed or could not be started.
    bool open() const;

private:
    struct Entry {
        QString path;
        QString program;
        QStringList arguments;
    };
    // Reads the entry once and checks it; what is started is exactly what was checked.
    std::optional<Entry> entry() const;

    QString m_desktopId;
    QStringList m_dataDirs;
    Launcher m_launcher;
    EntryReader m_reader;
};

} // namespace oru::host
