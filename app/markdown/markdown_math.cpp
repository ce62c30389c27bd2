/*
 * Turns TeX-style mathematics into plain Unicode text. plainMath cuts the text at backtick code
 * spans and gives the stretches between them to mathSpans, which finds the delimited spans and
 * replaces each by mathText of its content. mathText is a chain of passes, each reading the whole
 * output of the one before, so their order matters. The passes share replaceAll: a matcher either
 * appends a replacement and returns the index after the match, or returns -1 and leaves the
 * character to be copied.
 */
#include "app/markdown/markdown_math.h"

#include "app/markdown/markdown_chars.h"

#include <array>
#include <string_view>
#include <vector>

namespace oru {
namespace markdown {

namespace {

// A command's name without its backslash and the text that replaces it. An empty glyph makes the
// command vanish, as for `\left`. The views point at string literals, so they stay valid for the
// whole run.
struct Command {
    std::u16string_view name;
    std::u16string_view glyph;
};

// clang-format off
constexpr std::array<Command, 49> kCommands{{
    {u"times", u"\u00D7"},     {u"cdot", u"\u00B7"},     {u"div", u"\u00F7"},
    {u"pm", u"\u00B1"},        {u"mp", u"\u2213"},       {u"approx", u"\u2248"},
    {u"sim", u"~"},            {u"neq", u"\u2260"},      {u"ne", u"\u2260"},
    {u"leq", u"\u2264"},       {u"le", u"\u2264"},       {u"geq", u"\u2265"},
    {u"ge", u"\u2265"},        {u"to", u"\u2192"},       {u"rightarrow", u"\u2192"},
    {u"Rightarrow", u"\u21D2"}, {u"leftarrow", u"\u2190"}, {u"leftrightarrow", u"\u2194"},
    {u"infty", u"\u221E"},     {u"degree", u"\u00B0"},   {u"circ", u"\u00B0"},
    {u"cdots", u"\u22EF"},     {u"ldots", u"\u2026"},    {u"dots", u"\u2026"},
    {u"percent", u"%"},        {u"alpha", u"\u03B1"},    {u"beta", u"\u03B2"},
    {u"gamma", u"\u03B3"},     {u"delta", u"\u03B4"},    {u"Delta", u"\u0394"},
    {u"epsilon", u"\u03B5"},   {u"theta", u"\u03B8"},    {u"lambda", u"\u03BB"},
    {u"mu", u"\u03BC"},        {u"pi", u"\u03C0"},       {u"rho", u"\u03C1"},
    {u"sigma", u"\u03C3"},     {u"Sigma", u"\u03A3"},    {u"sum", u"\u03A3"},
    {u"phi", u"\u03C6"},       {u"omega", u"\u03C9"},    {u"Omega", u"\u03A9"},
    {u"left", u""},            {u"right", u""},          {u"displaystyle", u""},
    {u"textstyle", u""},       {u"limits", u""},         {u"quad", u" "},
    {u"qquad", u" "},
}};
// clang-format on

const Command* findCommand(QStringView name)
{
    // Compares whole names, so the order of the table does not matter and "le" is not found for
    // "leq".
    for (const Command& command : kCommands) {
        if (name == QStringView(command.name.data(), qsizetype(command.name.size())))
            return &command;
    }
    return nullptr;
}

QString glyphText(const Command& command)
{
    return QString::fromUtf16(command.glyph.data(), qsizetype(command.glyph.size()));
}

// A braced group at `at`: an opening brace, no braces, a closing brace. Gives the index after it, or -1.
qsizetype bracedGroup(QStringView text, qsizetype at, QStringView* content)
{
    if (at >= text.size() || text[at] != u'{')
        return -1;
    for (qsizetype i = at + 1; i < text.size(); ++i) {
        // Nested groups are refused: "{ab}" at 0 gives 4 with content "ab", while "{a{b}}" gives
        // -1. `content` is written on success alone, and it is a view into `text`.
        if (text[i] == u'{')
            return -1;
        if (text[i] == u'}') {
            *content = text.mid(at + 1, i - at - 1);
            return i + 1;
        }
    }
    return -1;
}

qsizetype skipSpace(QStringView text, qsizetype at)
{
    while (at < text.size() && isSpaceChar(text[at]))
        ++at;
    return at;
}

bool startsAt(QStringView text, qsizetype at, QStringView word)
{
    // The length test comes first and is signed, so an `at` past the end gives false before mid is
    // reached.
    return text.size() - at >= word.size() && text.mid(at, word.size()) == word;
}

// One left-to-right pass: `match` looks at a position and either appends a replacement and gives the index
// after the match, or gives -1; unmatched characters are copied.
template <typename Match> QString replaceAll(QStringView text, Match match)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype end = match(i, out);
        // A match counts only when it moves forward, so the pass ends whatever the matcher
        // returns. A matcher must not append before it is sure of its match, or the replacement
        // and the original would both appear.
        if (end > i) {
            i = end;
        } else {
            out.append(text[i]);
            ++i;
        }
    }
    return out;
}

QString textCommands(QStringView text)
{
    static constexpr std::array<std::u16string_view, 7> kNames{
        u"text", u"mathrm", u"mathbf", u"textbf", u"mathit", u"textit", u"operatorname"};
    return replaceAll(text, [&](qsizetype i, QString& out) -> qsizetype {
        if (text[i] != u'\\')
            return -1;
        // A name that fits without a group after it does not end the search: for `\textbf{x}` the
        // entry "text" fits first, finds "b" where a brace should be, and the loop goes on to
        // "textbf".
        for (std::u16string_view name : kNames) {
            const QStringView word(name.data(), qsizetype(name.size()));
            if (!startsAt(text, i + 1, word))
                continue;
            QStringView content;
            const qsizetype end = bracedGroup(text, skipSpace(text, i + 1 + word.size()), &content);
            if (end < 0)
                continue;
            out.append(content);
            return end;
        }
        return -1;
    });
}

QString fractions(QStringView text)
{
    return replaceAll(text, [&](qsizetype i, QString& out) -> qsizetype {
        if (text[i] != u'\\')
            return -1;
        qsizetype at = i + 1;
        // Accepts `\dfrac` and `\tfrac` as well as `\frac`.
        if (at < text.size() && (text[at] == u'd' || text[at] == u't'))
            ++at;
        if (!startsAt(text, at, u"frac"))
            return -1;
        QStringView top;
        QStringView bottom;
        // The offset 4 is the length of "frac". Both groups must be found before anything is
        // appended; `\frac{a}{b}` then gives "a/b".
        const qsizetype afterTop = bracedGroup(text, skipSpace(text, at + 4), &top);
        if (afterTop < 0)
            return -1;
        const qsizetype end = bracedGroup(text, skipSpace(text, afterTop), &bottom);
        if (end < 0)
            return -1;
        out.append(top).append(u'/').append(bottom);
        return end;
    });
}

QString roots(QStringView text)
{
    return replaceAll(text, [&](qsizetype i, QString& out) -> qsizetype {
        if (text[i] != u'\\' || !startsAt(text, i + 1, u"sqrt"))
            return -1;
        QStringView content;
        // The offset 5 covers the backslash and "sqrt". `\sqrt{2}` gives "√2", and `\sqrt{12}`
        // gives "√(12)".
        const qsizetype end = bracedGroup(text, skipSpace(text, i + 5), &content);
        if (end < 0)
            return -1;
        // One character, a surrogate pair included, needs no parentheses.
        const bool single = content.size() == 1 || (content.size() == 2 && content[0].isHighSurrogate() &&
                                                    content[1].isLowSurrogate());
        out.append(u'\u221A');
        if (single)
            out.append(content);
        else
            out.append(u'(').append(content).append(u')');
        return end;
    });
}

QString degrees(QStringView text)
{
    // Takes the caret together with `\circ`, with or without braces, so `90^\circ` and
    // `90^{\circ}` both give "90°". Left to the later passes, the braced form would become `^{°}`,
    // and since the degree sign has no superscript form the caret would stay in the text.
    return replaceAll(text, [&](qsizetype i, QString& out) -> qsizetype {
        if (text[i] != u'^')
            return -1;
        qsizetype at = skipSpace(text, i + 1);
        if (at < text.size() && text[at] == u'{')
            at = skipSpace(text, at + 1);
        if (!startsAt(text, at, u"\\circ"))
            return -1;
        at = skipSpace(text, at + 5);
        if (at < text.size() && text[at] == u'}')
            ++at;
        out.append(u'\u00B0');
        return at;
    });
}

QString escapesAndSpacing(QStringView text)
{
    // The escape pass and the spacing pass never make or take each other's backslashes, so one pass does
    // both.
    return replaceAll(text, [&](qsizetype i, QString& out) -> qsizetype {
        // A backslash that is the last character has nothing to escape and is copied.
        if (text[i] != u'\\' || i + 1 >= text.size())
            return -1;
        const char16_t next = text[i + 1].unicode();
        switch (next) {
        case u'%':
        case u'$':
        case u'&':
        case u'#':
        case u'_':
        case u'{':
        case u'}':
            out.append(QChar(next));
            return i + 2;
        case u',':
        case u';':
        case u':':
        case u' ':
            out.append(u' ');
            return i + 2;
        // A negative space has no plain-text form, so both characters are dropped.
        case u'!':
            return i + 2;
        default:
            return -1;
        }
    });
}

QString otherCommands(QStringView text)
{
    return replaceAll(text, [&](qsizetype i, QString& out) -> qsizetype {
        if (text[i] != u'\\')
            return -1;
        // Takes the longest run of letters, so `\leq` is not read as `\le` followed by "q".
        qsizetype end = i + 1;
        while (end < text.size() && isAsciiLetter(text[end]))
            ++end;
        if (end == i + 1)
            return -1;
        const QStringView name = text.mid(i + 1, end - i - 1);
        bool endedWithSpace = false;
        // The one space character that ends a command belongs to it. A plain space is put back
        // after a visible glyph: `a \times b` gives "a × b", while `\left x` gives "x" and `\quad
        // x` gets no second space.
        if (end < text.size() && isSpaceChar(text[end])) {
            endedWithSpace = text[end] == u' ';
            ++end;
        }
        if (const Command* command = findCommand(name)) {
            const QString glyph = glyphText(*command);
            out.append(glyph);
            if (endedWithSpace && !glyph.isEmpty() && glyph != QStringLiteral(" "))
                out.append(u' ');
        } else {
            // An unknown command keeps its name and loses the backslash: `\log` gives "log".
            out.append(name);
        }
        return end;
    });
}

QString scripts(QStringView text, QChar marker, bool superscript)
{
    return replaceAll(text, [&](qsizetype i, QString& out) -> qsizetype {
        if (text[i] != marker)
            return -1;
        QStringView content;
        // A group right after the marker is taken whole, otherwise a single word character:
        // `x^{10}` gives "x¹⁰", but `x^12` gives "x¹2". A marker followed by neither is copied.
        qsizetype end = bracedGroup(text, i + 1, &content);
        if (end < 0) {
            if (i + 1 >= text.size() || !isWordChar(text[i + 1]))
                return -1;
            content = text.mid(i + 1, 1);
            end = i + 2;
        }
        out.append(script(content, superscript));
        return end;
    });
}

char16_t superscriptOf(char16_t c)
{
    // Superscript 1, 2 and 3 lie apart from the other digits in Unicode, so a table is needed here
    // where subscriptOf can add an offset. A result of 0 means the character has no such form.
    static constexpr char16_t kDigits[] = u"\u2070\u00B9\u00B2\u00B3\u2074\u2075\u2076\u2077\u2078\u2079";
    if (c >= u'0' && c <= u'9')
        return kDigits[c - u'0'];
    switch (c) {
    case u'+':
        return u'\u207A';
    case u'-':
        return u'\u207B';
    case u'=':
        return u'\u207C';
    case u'(':
        return u'\u207D';
    case u')':
        return u'\u207E';
    case u'n':
        return u'\u207F';
    case u'i':
        return u'\u2071';
    default:
        return 0;
    }
}

char16_t subscriptOf(char16_t c)
{
    // Subscript digits are contiguous from U+2080, so '2' gives U+2082.
    if (c >= u'0' && c <= u'9')
        return char16_t(0x2080 + (c - u'0'));
    switch (c) {
    case u'+':
        return u'\u208A';
    case u'-':
        return u'\u208B';
    case u'=':
        return u'\u208C';
    case u'(':
        return u'\u208D';
    case u')':
        return u'\u208E';
    default:
        return 0;
    }
}

// Positions of the next character of a kind, for constant-time look-ahead in the span scan.
template <typename Pred> std::vector<qsizetype> nextIndex(QStringView text, Pred pred)
{
    // Filled from the back: entry i holds the first position at or after i where `pred` is true,
    // or text.size() when there is none. For '$' in "a$b" the table is 1, 1, 3, 3, 3. The entries
    // beyond the text serve look-ahead past the end.
    std::vector<qsizetype> next(size_t(text.size()) + 2, text.size());
    for (qsizetype i = text.size() - 1; i >= 0; --i)
        next[size_t(i)] = pred(i) ? i : next[size_t(i) + 1];
    return next;
}

} // namespace

QString script(QStringView content, bool superscript)
{
    QString mapped;
    mapped.reserve(content.size());
    for (QChar c : content) {
        const char16_t glyph = superscript ? superscriptOf(c.unicode()) : subscriptOf(c.unicode());
        // All or nothing, so a script is not left half raised: "2n" as superscript gives "²ⁿ",
        // while "2x" gives "^2x". Empty content gives an empty string, which drops the marker too.
        if (glyph == 0)
            return QString(superscript ? u'^' : u'_') + content.toString();
        mapped.append(QChar(glyph));
    }
    return mapped;
}

QString mathText(const QString& content)
{
    // Text commands go first because their braces would make an enclosing fraction or root fail:
    // `\frac{\text{a}}{b}` becomes `\frac{a}{b}` and then "a/b".
    QString text = textCommands(content);
    text = fractions(text);
    text = roots(text);
    text = degrees(text);
    text = escapesAndSpacing(text);
    // Commands become glyphs before the scripts are mapped, so a script's content is tested
    // character by character in its final form.
    text = otherCommands(text);
    text = scripts(text, u'^', true);
    text = scripts(text, u'_', false);
    // Scripts still read braces as groups, so what remains of them can go only after both script
    // passes.
    text.remove(u'{');
    text.remove(u'}');
    return trimmed(text);
}

QString mathSpans(QStringView text)
{
    const qsizetype n = text.size();
    if (n == 0)
        return {};
    // Gives 0 past the end, so looking one character ahead needs no check of its own.
    const auto at = [&](qsizetype i) { return i < n ? text[i].unicode() : char16_t(0); };
    // The tables answer each "next one from here" in constant time. Searching from every opener
    // instead could take quadratic time on a text with many openers and no closers.
    const auto nextDollar = nextIndex(text, [&](qsizetype i) { return at(i) == u'$'; });
    const auto nextLineFeed = nextIndex(text, [&](qsizetype i) { return at(i) == u'\n'; });
    const auto nextBreak = nextIndex(text, [&](qsizetype i) {
        const char16_t c = at(i);
        return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
    });
    const auto nextMark = nextIndex(text, [&](qsizetype i) {
        const char16_t c = at(i);
        return c == u'\\' || c == u'^' || c == u'_' || c == u'{';
    });
    const auto nextCloseParen =
        nextIndex(text, [&](qsizetype i) { return at(i) == u'\\' && at(i + 1) == u')'; });
    const auto nextCloseBracket =
        nextIndex(text, [&](qsizetype i) { return at(i) == u'\\' && at(i + 1) == u']'; });
    const auto next = [n](const std::vector<qsizetype>& table, qsizetype from) {
        // Past the end counts as not found, which is n throughout.
        return from <= n ? table[size_t(from)] : n;
    };

    QString out;
    out.reserve(n);
    qsizetype copied = 0;
    qsizetype p = 0;
    while (p < n) {
        qsizetype contentStart = -1;
        qsizetype contentEnd = -1;
        qsizetype end = -1;
        if (at(p) == u'$') {
            if (at(p + 1) == u'$') {
                const qsizetype q = next(nextDollar, p + 2);
                // In "$$x$$" at 0, q is 3 and its neighbour 4 is also a dollar, so the content is
                // 2 to 3 and the scan resumes at 5. Empty content or a single dollar inside
                // refuses the span; line breaks are allowed here.
                if (q > p + 2 && q < n && at(q + 1) == u'$') {
                    contentStart = p + 2;
                    contentEnd = q;
                    end = q + 2;
                }
            }
            if (end < 0) {
                const qsizetype c0 = p + 1;
                const qsizetype q = next(nextDollar, c0);
                // These conditions keep sums of money out: "$5 and $6" fails on the space before
                // the second dollar, and "$5-$6" on having no backslash, caret, underscore or
                // opening brace. "$x^2$" passes and gives "x²". The content must also be non-empty
                // and free of line feeds.
                if (q < n && q > c0 && !isSpaceChar(text[c0]) && !isSpaceChar(text[q - 1]) &&
                    next(nextLineFeed, c0) > q && next(nextMark, c0) < q) {
                    contentStart = c0;
                    contentEnd = q;
                    end = q + 1;
                }
            }
        } else if (at(p) == u'\\' && (at(p + 1) == u'(' || at(p + 1) == u'[')) {
            // Starting one past the content's first character demands at least one character of
            // content. Unlike `$$`, both bracket forms must close before any line break.
            const qsizetype q = next(at(p + 1) == u'(' ? nextCloseParen : nextCloseBracket, p + 3);
            if (q < n && next(nextBreak, p + 2) >= q) {
                contentStart = p + 2;
                contentEnd = q;
                end = q + 2;
            }
        }
        if (end < 0) {
            // Nothing is copied yet: the text from `copied` on is appended in one go when a span
            // is found or the text ends.
            ++p;
            continue;
        }
        out.append(text.mid(copied, p - copied));
        out.append(mathText(text.mid(contentStart, contentEnd - contentStart).toString()));
        // Resumes after the span in the source, so converted text is not scanned again.
        p = copied = end;
    }
    out.append(text.mid(copied));
    return out;
}

} // namespace markdown

QString plainMath(const QString& text)
{
    // Every span opens with a dollar or a backslash, so text with neither comes back unchanged.
    if (!text.contains(u'$') && !text.contains(u'\\'))
        return text;
    // Code spans are copied as written; only the stretches between them can hold mathematics.
    const QStringView view(text);
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    qsizetype p = 0;
    while (p < view.size()) {
        if (view[p] != u'`') {
            ++p;
            continue;
        }
        const qsizetype close = view.indexOf(u'`', p + 1);
        // An unclosed backtick opens no code span, and the rest is treated as ordinary text below.
        if (close < 0)
            break;
        if (close == p + 1) {
            // Steps over one backtick of an empty pair, so the second may still open a span: in
            // "``a`" the code span runs from 1 to 3.
            ++p;
            continue;
        }
        // Each stretch is converted on its own, so a mathematics span cannot open before a code
        // span and close after it.
        out.append(markdown::mathSpans(view.mid(copied, p - copied)));
        out.append(view.mid(p, close + 1 - p));
        p = copied = close + 1;
    }
    out.append(markdown::mathSpans(view.mid(copied)));
    return out;
}

} // namespace oru
