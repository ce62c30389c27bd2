#pragma once

// How far a JSON text from outside may nest and how many values it may hold, counted on the text itself
// before anything is parsed. No Qt: the stand-in server uses it too.

#include <cstddef>
#include <string_view>

namespace oru {

enum class JsonShape {
    fits,
    tooDeep, // lists and maps nest deeper than allowed
    tooWide, // more values than allowed
};

// Values are counted by their openings and separators ('[', '{', ','), which is never more than the text
// holds, so a long answer of tiny values ("[[],[],...]") is refused before it costs a node per value.
inline JsonShape jsonShape(std::string_view text, std::size_t maxDepth, std::size_t maxValues)
{
    std::size_t depth = 0;
    std::size_t values = 0;
    bool inString = false;
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > maxDepth)
                return JsonShape::tooDeep;
            [[fallthrough]];
        case ',':
            if (++values > maxValues)
                return JsonShape::tooWide;
            break;
        case ']':
        case '}':
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return JsonShape::fits;
}

} // namespace oru
