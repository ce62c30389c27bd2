/*
 * Turns the text of a legal document into a LegalDoc and derives two values from it on request.
 * parseLegalDoc() reads the text separately for the header fields, the body and the summary
 * columns, so a missing part leaves the others intact.
 */
#include "legal_docs.h"

namespace oru {

namespace {

// Trims blanks the way the format means it: spaces, tabs and a carriage return left by CR LF files.
QString trimmedLine(const QString& line)
{
    return line.trimmed();
}

} // namespace

LegalDoc::LegalDoc(QString title, QString version, QString effective, QString status, QString body,
                   QList<LegalColumn> columns)
    : m_title(std::move(title)), m_version(std::move(version)), m_effective(std::move(effective)),
      m_status(std::move(status)), m_body(std::move(body)), m_columns(std::move(columns))
{}

qint64 LegalDoc::versionNumber() const
{
    // Whole decimal digits with an optional sign, nothing else (no blanks, no fraction, no exponent).
    const QString& text = m_version;
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    if (i == text.size())
        return 0;
    // Checked by hand because toLongLong() skips surrounding blanks. "+3" gives 3, while "1.2" and
    // a lone "-" give 0.
    for (qsizetype j = i; j < text.size(); ++j) {
        if (text[j] < u'0' || text[j] > u'9')
            return 0;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    // Digits too large for 64 bits, such as 9223372036854775808, also give 0.
    return ok ? value : 0;
}

QString LegalDoc::bodyWithoutAtAGlance() const
{
    const QStringList lines = m_body.split(QLatin1Char('\n'));
    QStringList kept;
    bool skipping = false;
    for (const QString& line : lines) {
        // Tested before the end of a section, so a second summary right after the first is dropped
        // too.
        if (trimmedLine(line) == QLatin1String("## At a glance")) {
            skipping = true;
            continue;
        }
        if (skipping) {
            // A "### " line does not start with "## ", so column headings stay inside the skipped
            // section. With no later "## " heading, everything to the end is dropped.
            if (!line.startsWith(QLatin1String("## ")))
                continue;
            skipping = false;
        }
        kept.append(line);
    }
    return kept.join(QLatin1Char('\n'));
}

LegalDoc parseLegalDoc(const QString& text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));

    QString title;
    QString version;
    QString effective;
    QString status;
    bool haveTitle = false;
    for (const QString& line : lines) {
        if (trimmedLine(line) == QLatin1String("---"))
            break;
        // The first "# " line wins, whereas a repeated "Version:", "Effective:" or "Status:" line
        // replaces the earlier one.
        if (!haveTitle && line.startsWith(QLatin1String("# "))) {
            title = line.mid(2).trimmed();
            haveTitle = true;
        } else if (line.startsWith(QLatin1String("Version:"))) {
            version = line.mid(8).trimmed();
        } else if (line.startsWith(QLatin1String("Effective:"))) {
            effective = line.mid(10).trimmed();
        } else if (line.startsWith(QLatin1String("Status:"))) {
            status = line.mid(7).trimmed();
        }
    }

    const qsizetype separator = text.indexOf(QLatin1String("\n---\n"));
    // 5 is the separator's length: in "T\n---\nB" it is found at 1 and the body starts at 6, with
    // "B". Without a separator the body is the whole text, header lines included.
    const QString body = separator < 0 ? text : text.mid(separator + 5);

    QList<LegalColumn> columns;
    qsizetype start = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Only the first summary gives columns, though bodyWithoutAtAGlance() removes them all.
        if (trimmedLine(lines[i]) == QLatin1String("## At a glance")) {
            start = i + 1;
            break;
        }
    }
    if (start >= 0) {
        for (qsizetype i = start; i < lines.size(); ++i) {
            const QString& line = lines[i];
            if (line.startsWith(QLatin1String("## ")))
                break;
            if (line.startsWith(QLatin1String("### "))) {
                // Opens a column that the following "- " lines fill. Items before the first column
                // are skipped, as last() needs a non-empty list.
                columns.append(LegalColumn{line.mid(4).trimmed(), {}});
            } else if (line.startsWith(QLatin1String("- ")) && !columns.isEmpty()) {
                columns.last().items.append(line.mid(2).trimmed());
            }
        }
    }

    return LegalDoc(title, version, effective, status, body, columns);
}

} // namespace oru
