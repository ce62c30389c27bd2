#include "desktop_entry.h"

#include "app/core/regular_file.h"

#include <QFile>

namespace oru::host::desktop_entry {

namespace {

// A desktop entry is a few hundred bytes; one far larger is not one.
constexpr qint64 kMaxEntryBytes = 64 * 1024;

bool isReserved(QChar c)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

// The file format's own escapes of a string value.
QString unescapeValue(const QString& value)
{
    QString out;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\') || i + 1 >= value.size()) {
            out += c;
            continue;
        }
        const QChar n = value[++i];
        if (n == QLatin1Char('s'))
            out += QLatin1Char(' ');
        else if (n == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (n == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (n == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (n == QLatin1Char('\\'))
            out += n;
        else
            out += c + QString(n); // not an escape of the file format: kept for the Exec quoting
    }
    return out;
}

} // namespace

QString quoteArgument(const QString& argument)
{
    QString text = argument;
    text.replace(QLatin1Char('%'), QStringLiteral("%%"));
    bool needsQuotes = text.isEmpty();
    for (const QChar c : text)
        needsQuotes = needsQuotes || isReserved(c);
    if (!needsQuotes)
        return text;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

QString execValue(const QStringList& programAndArguments)
{
    QStringList parts;
    for (const QString& argument : programAndArguments)
        parts << quoteArgument(argument);
    QString line = parts.join(QLatin1Char(' '));
    // The file's own escaping comes on top of the Exec quoting.
    line.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    line.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return line;
}

std::optional<QStringList> parseExec(const QString& storedValue)
{
    const QString line = unescapeValue(storedValue);
    QStringList words;
    QString current;
    bool inWord = false;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < line.size()) {
                current += line[++i];
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                current += c;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
            inWord = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inWord)
                words << current;
            current.clear();
            inWord = false;
        } else {
            current += c;
            inWord = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inWord)
        words << current;

    QStringList arguments;
    for (const QString& word : words) {
        // A lone field code stands for files or addresses we never pass.
        if (word.size() == 2 && word[0] == QLatin1Char('%') && word[1] != QLatin1Char('%'))
            continue;
        QString argument = word;
        argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
        arguments << argument;
    }
    if (arguments.isEmpty())
        return std::nullopt;
    return arguments;
}

std::optional<std::map<QString, QString>> readGroup(const QString& path)
{
    // What we read decides what we start: no symlink to somewhere else, no FIFO that holds the open, only a
    // regular file, and no more of it than an entry ever needs.
    const std::unique_ptr<QFile> file = openRegularFile(path);
    if (!file)
        return std::nullopt;
    const QByteArray content = file->read(kMaxEntryBytes + 1);
    if (file->error() != QFileDevice::NoError || content.size() > kMaxEntryBytes)
        return std::nullopt;
    std::map<QString, QString> keys;
    bool inGroup = false;
    bool found = false;
    for (QByteArray raw : content.split('\n')) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            found = found || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (!keys.count(key))
            keys[key] = line.mid(eq + 1).trimmed();
    }
    if (!found)
        return std::nullopt;
    return keys;
}

} // namespace oru::host::desktop_entry
