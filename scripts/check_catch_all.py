#!/usr/bin/env python3
"""Fails on a `catch (...)` in app/ that does not let a cancelled wait (WaitCancelled) through.

A catch-all passes when an earlier handler of the same try catches WaitCancelled, when its body hands the
failure to caughtFailure() (which throws a cancel on), when its body ends by rethrowing, or when its body says
"not around a wait" (plain code with no co_await inside the try). Code is read with its comments and texts
blanked out, so a caughtFailure() or a catch in a comment or a string counts for nothing; only the "not around
a wait" note is read from the comments.
"""
import pathlib
import re
import sys

CATCH_ALL = re.compile(r"catch\s*\(\s*\.\.\.\s*\)")
RAW_STRING = re.compile(r'R"([^()\\ ]{0,16})\(')


def code_only(text):
    """`text` with every comment, string and character literal blanked to spaces (line breaks kept), so
    offsets and line numbers stay those of the source."""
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
            end = text.find(")" + raw.group(1) + '"', raw.end())
            end = n if end < 0 else end + len(raw.group(1)) + 2
            blank(i, end)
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
            blank(i, j + 1)
            i = j + 1
        else:
            i += 1
    return "".join(out)


def matching_open(text, close):
    depth = 0
    for i in range(close, -1, -1):
        if text[i] == "}":
            depth += 1
        elif text[i] == "{":
            depth -= 1
            if depth == 0:
                return i
    return -1


def matching_close(text, open_):
    depth = 0
    for i in range(open_, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return i
    return -1


def earlier_handlers(text, start):
    """The exception types caught before the catch-all at `start`, back to its `try`."""
    caught = []
    pos = start
    while True:
        before = text[:pos].rstrip()
        if not before.endswith("}"):
            return caught
        opening = matching_open(text, len(before) - 1)
        if opening < 0:
            return caught
        head = text[:opening].rstrip()
        if head.endswith("try"):
            return caught
        handler = re.search(r"catch\s*\(([^()]*)\)\s*$", head)
        if not handler:
            return caught
        caught.append(handler.group(1))
        pos = handler.start()


def lets_cancel_through(text, code, match):
    """`code` is `text` with comments and literals blanked; only the note is read from `text`."""
    if any("WaitCancelled" in kind for kind in earlier_handlers(code, match.start())):
        return True
    opening = code.find("{", match.end())
    closing = matching_close(code, opening)
    body = code[opening + 1 : closing]
    if re.search(r"\bcaughtFailure\s*\(\s*\)", body) or "not around a wait" in text[opening:closing].lower():
        return True
    statements = [s.strip() for s in body.split(";") if s.strip()]
    return bool(statements) and statements[-1] == "throw"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    faults = []
    for path in sorted(root.glob("app/**/*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        text = path.read_text(encoding="utf-8")
        code = code_only(text)
        for match in CATCH_ALL.finditer(code):
            if not lets_cancel_through(text, code, match):
                line = text.count("\n", 0, match.start()) + 1
                faults.append(f"{path.relative_to(root)}:{line}: catch (...) takes a cancelled wait")
    for fault in faults:
        print(fault)
    if faults:
        print("check_catch_all: let WaitCancelled through (caughtFailure() or catch it first and rethrow)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
