// Mathematics conversion: never crashes, and text without a dollar sign or a backslash comes back unchanged.
#include "app/markdown/markdown_math.h"
#include "fuzz/markdown_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = markdownFuzzText(data, size);
    const QString converted = oru::plainMath(text);
    if (!text.contains(u'$') && !text.contains(u'\\'))
        MARKDOWN_FUZZ_CHECK(converted == text);
    // Conversion only removes or shortens: every replacement is no longer than what it replaces, except a
    // root's parentheses and a glyph's added space, both shorter than the command they stand for.
    MARKDOWN_FUZZ_CHECK(converted.size() <= text.size());
    const QString content = oru::markdown::mathText(text);
    MARKDOWN_FUZZ_CHECK(!content.contains(u'{') && !content.contains(u'}'));
    return 0;
}
