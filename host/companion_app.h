#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace oru::host {

// The companion desktop application, found by its desktop entry id in the XDG application folders and
// started from its Exec line as an argument list, never through a shell.
class CompanionApp {
public:
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;

    CompanionApp(QString desktopId, QStringList dataDirs, Launcher launcher = {});

    // The entry's path; nothing when it is not installed (no entry, hidden, or no usable Exec line).
    std::optional<QString> find() const;
    // False when it is not installed or could not be started.
    bool open() const;

private:
    QString m_desktopId;
    QStringList m_dataDirs;
    Launcher m_launcher;
};

} // namespace oru::host
