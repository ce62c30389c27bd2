/*
 * Turns source text into blocks in one pass: parseBlocks cuts the lines and hands each to a
 * BlockBuilder, which gathers paragraph lines, bullets or numbered items until a line of another
 * sort closes them. Each branch of line() ends the collections it does not add to, so at most one
 * is open at a time and blocks come out in source order. finish() must be the last call, since it
 * closes what the final line left open and moves the result out.
 */
#include "app/markdown/markdown_blocks.h"

#include "app/markdown/markdown_chars.h"

namespace oru::markdown {

namespace {

// A rest of line that a single-line pattern could never take: it ends the line early.
bool holdsLineBreak(QStringView rest)
{
    for (QChar c : rest) {
        const char16_t u = c.unicode();
        if (u == u'\r' || u == 0x2028 || u == 0x2029)
            return true;
    }
    return false;
}

// After a marker: at least one whitespace character, then a non-empty rest on one line. Gives the rest, or a
// null view when the line does not fit.
QStringView restAfterMarker(QStringView line, qsizetype markerEnd)
{
    // "#Title" and "1.5 kg" fail here, so they stay paragraph text with their marker characters
    // kept.
    if (markerEnd >= line.size() || !isSpaceChar(line[markerEnd]))
        return {};
    qsizetype i = markerEnd;
    while (i < line.size() && isSpaceChar(line[i]))
        ++i;
    const QStringView rest = line.mid(i);
    if (rest.isEmpty() || holdsLineBreak(rest))
        return {};
    return rest;
}

class BlockBuilder {
public:
    void line(QStringView raw)
    {
        const QStringView line = trimSpace(raw);
        if (line.isEmpty()) {
            endParagraph();
            endBullets();
            endNumbers();
            return;
        }
        qsizetype hashes = 0;
        while (hashes < line.size() && line[hashes] == u'#')
            ++hashes;
        // Four or more hashes make no heading: "#### x" goes on to the paragraph branch unchanged.
        if (hashes >= 1 && hashes <= 3) {
            const QStringView rest = restAfterMarker(line, hashes);
            if (!rest.isNull()) {
                endParagraph();
                endBullets();
                endNumbers();
                m_blocks.push_back({Block::Kind::Heading, int(hashes), trimmed(rest), {}});
                return;
            }
        }
        // A line starting with "**bold**" is no bullet, because its second character is a star and
        // not whitespace.
        if (line[0] == u'-' || line[0] == u'*') {
            const QStringView rest = restAfterMarker(line, 1);
            if (!rest.isNull()) {
                endParagraph();
                endNumbers();
                m_bulletsOpen = true;
                m_bullets.append(trimmed(rest));
                return;
            }
        }
        qsizetype digits = 0;
        while (digits < line.size() && isAsciiDigit(line[digits]))
            ++digits;
        // For "12. Text" digits is 2, so the marker ends at 3 and only "Text" is kept.
        if (digits > 0 && digits < line.size() && line[digits] == u'.') {
            const QStringView rest = restAfterMarker(line, digits + 1);
            if (!rest.isNull()) {
                endParagraph();
                endBullets();
                m_numbersOpen = true;
                m_numbers.append(trimmed(rest));
                return;
            }
        }
        // Any other text closes an open list, so an item cannot continue on the next line.
        endBullets();
        endNumbers();
        m_pending.append(line.toString());
    }

    std::vector<Block> finish()
    {
        endParagraph();
        endBullets();
        endNumbers();
        return std::move(m_blocks);
    }

private:
    void endParagraph()
    {
        if (m_pending.isEmpty())
            return;
        m_blocks.push_back({Block::Kind::Paragraph, 0, trimmed(m_pending.join(u' ')), {}});
        m_pending.clear();
    }
    // The items are copied into the block before they are cleared, and the list is left empty and
    // closed even when nothing was pushed.
    void endList(bool& open, QStringList& items, Block::Kind kind)
    {
        if (open && !items.isEmpty())
            m_blocks.push_back({kind, 0, {}, items});
        items.clear();
        open = false;
    }
    void endBullets() { endList(m_bulletsOpen, m_bullets, Block::Kind::BulletList); }
    void endNumbers() { endList(m_numbersOpen, m_numbers, Block::Kind::NumberedList); }

    std::vector<Block> m_blocks;
    QStringList m_pending;
    QStringList m_bullets;
    QStringList m_numbers;
    bool m_bulletsOpen = false;
    bool m_numbersOpen = false;
};

} // namespace

std::vector<Block> parseBlocks(const QString& source)
{
    // Only CR LF ends a line; a lone CR stays in its line.
    BlockBuilder builder;
    const QStringView text(source);
    qsizetype start = 0;
    // Runs one step past the last character so that a final line without a line feed is still
    // handed over: "a\nb" gives "a" at 1 and "b" at 3.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != u'\n')
            continue;
        qsizetype end = i;
        // The test against start keeps an empty line from looking at a character before its own
        // beginning.
        if (i < text.size() && end > start && text[end - 1] == u'\r')
            --end;
        builder.line(text.mid(start, end - start));
        start = i + 1;
    }
    return builder.finish();
}

} // namespace oru::markdown
