#!/usr/bin/env python3
"""Fails on a `catch (...)` in app/ that does not let a cancelled wait (WaitCancelled) through.

A catch-all passes when an earlier handler of the same try catches WaitCancelled, when its body hands the
failure to caughtFailure() (which throws a cancel on), when its body ends by rethrowing, or when its body says
"not around a wait" (plain code with no co_await inside the try).
"""
import pathlib
import re
import sys

CATCH_ALL = re.compile(r"catch\s*\(\s*\.\.\.\s*\)")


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


def lets_cancel_through(text, match):
    if any("WaitCancelled" in kind for kind in earlier_handlers(text, match.start())):
        return True
    opening = text.find("{", match.end())
    closing = matching_close(text, opening)
    body = text[opening + 1 : closing]
    if "caughtFailure()" in body or "not around a wait" in body.lower():
        return True
    statements = [s.strip() for s in re.sub(r"//[^\n]*", "", body).split(";") if s.strip()]
    return bool(statements) and statements[-1] == "throw"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    faults = []
    for path in sorted(root.glob("app/**/*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        text = path.read_text(encoding="utf-8")
        for match in CATCH_ALL.finditer(text):
            if not lets_cancel_through(text, match):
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
