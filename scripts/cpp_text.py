"""Reading C++ source as text for the project's checks: comments and literals blanked to spaces, line breaks
kept, so offsets and line numbers stay those of the source."""

import re

RAW_STRING = re.compile(r'R"([^()\\ ]{0,16})\(')


def blank_cpp(text, literals="keep"):
    """`text` with every comment blanked, so a directive behind `/**/` reads as one. Texts and characters are
    kept as they are (`"keep"`), blanked inside their quotes (`"inside"`), so their braces count for nothing, or
    blanked whole (`"whole"`). A raw string is read to its own end in every case."""
    out = list(text)
    i, n = 0, len(text)

    def blank(start, end):
        for k in range(start, min(end, n)):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            blank(i, end)
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            blank(i, end)
            i = end
        elif c == "R" and RAW_STRING.match(text, i) and not (i and text[i - 1].isalnum() and text[i - 1] != "8"):
            raw = RAW_STRING.match(text, i)
            close = text.find(")" + raw.group(1) + '"', raw.end())
            end = n if close < 0 else close + len(raw.group(1)) + 2
            if literals == "whole":
                blank(i, end)
            elif literals == "inside":
                blank(raw.end(), n if close < 0 else close)
            i = end
        elif c in "\"'":
            word = i
            while word and (text[word - 1].isalnum() or text[word - 1] == "_"):
                word -= 1
            if c == "'" and word < i and text[word].isdigit():  # a digit separator: 1'000
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            if literals == "whole":
                blank(i, j + 1)
            elif literals == "inside":
                blank(i + 1, j)
            i = j + 1
        else:
            i += 1
    return "".join(out)
