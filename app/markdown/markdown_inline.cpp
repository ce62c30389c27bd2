/*
 * Splits a block's text into plain, bold, code, italic and chip pieces. inlinePieces converts the
 * text with plainMath, then walks it from left to right and asks spanAt at each position; the
 * first match wins, the walk resumes at its end, and the text between matches goes out as plain.
 * Lookahead tables, built once per text, save spanAt from searching ahead again. An address
 * becomes a chip only when wholeAddresses also found it in the text before conversion. chipTexts
 * then settles what a chip shows.
 */
#include "app/markdown/markdown_inline.h"

#include "app/markdown/markdown_chars.h"
#include "app/markdown/markdown_math.h"

#include <QUrl>

namespace oru {

// An address that does not parse or has no host comes back unchanged, so the result is empty only
// for an empty address.
QString oruHostOf(const QString& address)
{
    const QUrl url(address);
    if (!url.isValid())
        return address;
    QString host = url.host();
    if (host.isEmpty())
        return address;
    if (host.startsWith(QLatin1String("www.")))
        host.remove(0, 4);
    return host;
}

namespace markdown {

namespace {

// A closing parenthesis ends an address because it also closes the link markup, so an address
// containing one is cut there.
bool isAddressChar(QChar c)
{
    return !isSpaceChar(c) && c != u')';
}

bool isTrailingPunctuation(QChar c)
{
    switch (c.unicode()) {
    case u'.':
    case u',':
    case u';':
    case u':':
    case u'!':
    case u'?':
    case u'\'':
    case u'"':
    case u'*':
    case u'_':
    case u'>':
    case u']':
        return true;
    default:
        return false;
    }
}

// Length of "http://" or "https://" at `at`, or 0.
qsizetype schemeAt(QStringView text, qsizetype at)
{
    const QStringView rest = text.mid(at);
    if (rest.startsWith(u"https://"))
        return 8;
    if (rest.startsWith(u"http://"))
        return 7;
    return 0;
}

// Cuts a text to at most `limit` characters, the last one an ellipsis; a surrogate pair counts as one
// character and is never split.
QString clampTo(const QString& text, qsizetype limit)
{
    // The cut is noted after limit - 1 characters but used only once one too many is seen. With a
    // limit of 24, a text of 24 stays whole and one of 25 becomes 23 and the ellipsis. The limit
    // must be at least 2, or no cut is ever noted.
    qsizetype chars = 0;
    qsizetype cut = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++chars;
        if (chars == limit - 1)
            cut = i + 1;
        if (chars > limit)
            return text.left(cut) + QChar(u'\u2026');
    }
    return text;
}

// Constant-time look-ahead tables for one text: where the next character of a kind stands, and where the run
// of address characters from each position ends.
struct Lookahead {
    explicit Lookahead(QStringView text)
        : n(text.size()), star(size_t(n) + 2, n), backtick(size_t(n) + 2, n), closeBracket(size_t(n) + 2, n),
          lineFeed(size_t(n) + 2, n), addressEnd(size_t(n) + 2, n)
    {
        // Filled from the back, so each entry can take over its right neighbour's answer; n means
        // there is none. For "a*b*" the star table reads 1, 1, 3, 3 and then 4.
        for (qsizetype i = n - 1; i >= 0; --i) {
            const size_t k = size_t(i);
            const QChar c = text[i];
            star[k] = c == u'*' ? i : star[k + 1];
            backtick[k] = c == u'`' ? i : backtick[k + 1];
            closeBracket[k] = c == u']' ? i : closeBracket[k + 1];
            lineFeed[k] = c == u'\n' ? i : lineFeed[k + 1];
            addressEnd[k] = isAddressChar(c) ? addressEnd[k + 1] : i;
        }
    }
    qsizetype get(const std::vector<qsizetype>& table, qsizetype from) const
    {
        // Callers may ask beyond the end, as with p + 2 at the last character, and get n.
        return from <= n ? table[size_t(from)] : n;
    }
    // Must stay declared before the tables, whose sizes and fill value are taken from it.
    qsizetype n;
    std::vector<qsizetype> star, backtick, closeBracket, lineFeed, addressEnd;
};

// Ranges are half open, and an end of -1 means that no span starts here.
struct Span {
    InlinePiece::Kind kind;
    qsizetype innerStart = 0;
    qsizetype innerEnd = 0;
    qsizetype end = -1;
    qsizetype addressStart = 0; // links
    qsizetype addressEnd = 0;
};

Span spanAt(QStringView text, const Lookahead& look, qsizetype p)
{
    const qsizetype n = text.size();
    // Reads 0 outside the text, so the neighbours of a position need no bounds check.
    const auto at = [&](qsizetype i) { return i >= 0 && i < n ? text[i].unicode() : char16_t(0); };
    const char16_t c = at(p);
    // The very next star must begin the closing pair, so "**a*b**" is not bold and stays plain
    // text.
    if (c == u'*' && at(p + 1) == u'*') {
        const qsizetype q = look.get(look.star, p + 2);
        if (q > p + 2 && q < n && at(q + 1) == u'*')
            return {InlinePiece::Kind::Bold, p + 2, q, q + 2};
    }
    if (c == u'`') {
        const qsizetype q = look.get(look.backtick, p + 1);
        if (q > p + 1 && q < n)
            return {InlinePiece::Kind::Code, p + 1, q, q + 1};
    }
    // The label runs to the first "]", and the address must stop exactly at ")". If a space stops
    // it first, there is no link here, but the walk goes on and can still find the address as a
    // bare one.
    if (c == u'[') {
        const qsizetype q = look.get(look.closeBracket, p + 1);
        if (q > p + 1 && q < n && at(q + 1) == u'(') {
            const qsizetype scheme = schemeAt(text, q + 2);
            if (scheme > 0) {
                const qsizetype addressStart = q + 2;
                const qsizetype runEnd = look.get(look.addressEnd, addressStart + scheme);
                if (runEnd > addressStart + scheme && at(runEnd) == u')')
                    return {InlinePiece::Kind::Chip, p + 1, q, runEnd + 1, addressStart, runEnd};
            }
        }
    }
    // Kind Plain marks a bare address for inlinePieces. Taking the whole run keeps stars and
    // underscores inside it from being read as markup.
    if (c == u'h') {
        const qsizetype scheme = schemeAt(text, p);
        if (scheme > 0) {
            const qsizetype runEnd = look.get(look.addressEnd, p + scheme);
            if (runEnd > p + scheme)
                return {InlinePiece::Kind::Plain, p, runEnd, runEnd, p, runEnd};
        }
    }
    // The outer sides of both stars must not touch a word character or another star, and the inner
    // sides must not touch whitespace. "2*3*4" therefore stays as written.
    if (c == u'*') {
        const char16_t before = at(p - 1);
        const char16_t after = at(p + 1);
        const bool opens = (p == 0 || (before != u'*' && !isWordChar(QChar(before)))) && p + 1 < n &&
                           after != u'*' && !isSpaceChar(QChar(after));
        if (opens) {
            const qsizetype q = look.get(look.star, p + 1);
            if (q < n && q > p + 1 && look.get(look.lineFeed, p + 1) > q && !isSpaceChar(text[q - 1]) &&
                (q + 1 >= n || (at(q + 1) != u'*' && !isWordChar(text[q + 1]))))
                return {InlinePiece::Kind::Italic, p + 1, q, q + 1};
        }
    }
    return {};
}

} // namespace

qsizetype trailingPunctuationLength(QStringView address)
{
    qsizetype length = 0;
    while (length < address.size() && isTrailingPunctuation(address[address.size() - 1 - length]))
        ++length;
    return length;
}

// Each address goes in twice, with and without its trailing punctuation, because the link branch
// of inlinePieces looks up the full run and the bare branch the shortened one.
QSet<QString> wholeAddresses(QStringView blockText)
{
    QSet<QString> set;
    const qsizetype n = blockText.size();
    qsizetype p = 0;
    while (p < n) {
        const qsizetype found = blockText.indexOf(u"http", p);
        if (found < 0)
            break;
        const qsizetype scheme = schemeAt(blockText, found);
        qsizetype end = found + scheme;
        if (scheme > 0) {
            while (end < n && isAddressChar(blockText[end]))
                ++end;
        }
        if (scheme == 0 || end == found + scheme) {
            p = found + 1;
            continue;
        }
        const QStringView address = blockText.mid(found, end - found);
        set.insert(address.toString());
        set.insert(address.chopped(trailingPunctuationLength(address)).toString());
        p = end;
    }
    return set;
}

std::vector<InlinePiece> inlinePieces(const QString& blockText)
{
    const QString converted = plainMath(blockText);
    const QStringView text(converted);
    // Taken from the unconverted text on purpose: an address that plainMath changed is missing
    // from this set and so is shown as text instead of opening a wrong target.
    const QSet<QString> whole = wholeAddresses(blockText);
    const Lookahead look(text);

    std::vector<InlinePiece> pieces;
    const auto plain = [&](QStringView stretch) {
        if (!stretch.isEmpty())
            pieces.push_back({InlinePiece::Kind::Plain, stretch.toString(), {}});
    };
    // Everything before `copied` has been put out; `p` runs ahead of it until a span is found.
    qsizetype copied = 0;
    qsizetype p = 0;
    while (p < text.size()) {
        const Span span = spanAt(text, look, p);
        if (span.end < 0) {
            ++p;
            continue;
        }
        plain(text.mid(copied, p - copied));
        const QStringView inner = text.mid(span.innerStart, span.innerEnd - span.innerStart);
        switch (span.kind) {
        case InlinePiece::Kind::Bold:
        case InlinePiece::Kind::Code:
        case InlinePiece::Kind::Italic:
            pieces.push_back({span.kind, inner.toString(), {}});
            break;
        case InlinePiece::Kind::Chip: {
            const QString address =
                text.mid(span.addressStart, span.addressEnd - span.addressStart).toString();
            // The label stays readable as plain text, while the address is dropped.
            if (!whole.contains(address)) {
                plain(inner);
                break;
            }
            // A label that starts with "http" gives way to the host of the real target.
            const QString label = inner.startsWith(u"http") ? oruHostOf(address) : inner.toString();
            pieces.push_back({InlinePiece::Kind::Chip, label, address});
            break;
        }
        case InlinePiece::Kind::Plain: { // a bare address
            const qsizetype punctuation = trailingPunctuationLength(inner);
            const QStringView address = inner.chopped(punctuation);
            if (address.size() < 9 || !whole.contains(address.toString())) {
                plain(inner);
                break;
            }
            const QString kept = address.toString();
            pieces.push_back({InlinePiece::Kind::Chip, oruHostOf(kept), kept});
            // The full stop that ends a sentence follows the chip as plain text and is not part of
            // the address.
            plain(inner.right(punctuation));
            break;
        }
        }
        // Spans do not nest: the inside of a match is not scanned again.
        p = copied = span.end;
    }
    plain(text.mid(copied));
    // Only an empty text gets here without pieces, so callers receive at least one.
    if (pieces.empty())
        pieces.push_back({InlinePiece::Kind::Plain, converted, {}});
    return pieces;
}

QString clampLabel(const QString& text)
{
    return clampTo(text, 32);
}

QString clampName(const QString& text)
{
    return clampTo(text, 24);
}

QString ChipTexts::shown() const
{
    if (name.isEmpty())
        return clampLabel(host);
    return name + QStringLiteral(" \u00B7 ") + host;
}

ChipTexts chipTexts(const QString& address, const QString& label)
{
    const QString host = oruHostOf(address);
    const QString name = trimmed(label);
    // Compared before clamping, so a label that repeats a long host is still recognised and the
    // host is not shown twice.
    if (name.isEmpty() || name.toLower() == host.toLower())
        return {{}, host};
    return {clampName(name), host};
}

} // namespace markdown
} // namespace oru
