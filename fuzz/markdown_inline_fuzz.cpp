// Inline scan: never crashes; every chip opens an http(s) address that the author wrote, whole; text without
// markup comes back as one plain piece.
#include "app/markdown/markdown_inline.h"
#include "fuzz/markdown_fuzz_input.h"

using oru::markdown::InlinePiece;

namespace {

// Errs towards true: one of these characters is enough, whether or not it forms markup. "at 12:30"
// counts because of its colon, which merely skips the plain-text check below.
bool holdsMarkup(const QString& text)
{
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'*':
        case u'`':
        case u'[':
        case u'$':
        case u'\\':
        case u':':
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = markdownFuzzText(data, size);
    const auto pieces = oru::markdown::inlinePieces(text);
    // Holds for empty input too: the scan must give at least one piece.
    MARKDOWN_FUZZ_CHECK(!pieces.empty());
    for (const InlinePiece& piece : pieces) {
        if (piece.kind != InlinePiece::Kind::Chip)
            continue;
        const QString& address = piece.address;
        MARKDOWN_FUZZ_CHECK(address.startsWith(u"http://") || address.startsWith(u"https://"));
        // A space or a closing parenthesis here would mean that the scan ran past the end of the
        // address.
        for (QChar c : address)
            MARKDOWN_FUZZ_CHECK(!c.isSpace() && c != u')');
        MARKDOWN_FUZZ_CHECK(markdownFuzzContains(text, address));
        const auto chip = oru::markdown::chipTexts(address, piece.text);
        MARKDOWN_FUZZ_CHECK(chip.name.size() <= 48);
    }
    // Checked in one direction only, since text holding such characters may still come back plain.
    // "a b" must give exactly one Plain piece reading "a b".
    if (!holdsMarkup(text)) {
        MARKDOWN_FUZZ_CHECK(pieces.size() == 1);
        MARKDOWN_FUZZ_CHECK(pieces[0].kind == InlinePiece::Kind::Plain && pieces[0].text == text);
    }
    return 0;
}
