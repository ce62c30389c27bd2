// Block parser: never crashes, keeps every block within the rules, whatever the line endings.
#include "app/markdown/markdown_blocks.h"
#include "fuzz/markdown_fuzz_input.h"

using oru::markdown::Block;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = markdownFuzzText(data, size);
    const auto blocks = oru::markdown::parseBlocks(text);
    // A text with n line breaks has n + 1 lines, and blocks may not outnumber them: "a\nb" may
    // give two blocks, never three.
    MARKDOWN_FUZZ_CHECK(qsizetype(blocks.size()) <= text.count(u'\n') + 1);
    for (const Block& block : blocks) {
        switch (block.kind) {
        // A heading's text must also meet the paragraph rules, so this case goes on into the next
        // once its level is checked.
        case Block::Kind::Heading:
            MARKDOWN_FUZZ_CHECK(block.level >= 1 && block.level <= 3);
            [[fallthrough]];
        case Block::Kind::Paragraph:
            MARKDOWN_FUZZ_CHECK(!block.text.isEmpty());
            MARKDOWN_FUZZ_CHECK(!block.text.contains(u'\n'));
            // front() and back() need a non-empty string, which the first check of this case has
            // already ensured.
            MARKDOWN_FUZZ_CHECK(!block.text.front().isSpace() && !block.text.back().isSpace());
            break;
        case Block::Kind::BulletList:
        case Block::Kind::NumberedList:
            MARKDOWN_FUZZ_CHECK(!block.items.isEmpty());
            for (const QString& item : block.items) {
                MARKDOWN_FUZZ_CHECK(!item.isEmpty() && !item.contains(u'\n') && !item.contains(u'\r'));
                // Relies on the line above in the same way: an empty item aborts there, before
                // front() is called.
                MARKDOWN_FUZZ_CHECK(!item.front().isSpace() && !item.back().isSpace());
            }
            break;
        }
    }
    return 0;
}
