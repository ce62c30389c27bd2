#!/usr/bin/env python3
"""Fails on a handler in app/ or host/ that keeps a cancelled wait (WaitCancelled) from going on.

A catch-all passes when an earlier handler of the same try catches WaitCancelled (that handler is judged on
its own), when the first thing its body does is hand the failure to caughtFailure() (which throws a cancel
on), when its body ends by rethrowing and does nothing before that but work guarded by a local (the owner of a
member may be gone once a cancel comes), or when it says "not around a wait" and its try has no co_await. A
WaitCancelled handler (under any name a `using`, a `typedef` or a `#define` gives it, in any file) must rethrow
the same way, or say how it "hands the cancel on". Code is read with its
comments and texts blanked out, so a caughtFailure() or a catch in a comment or a string counts for nothing;
only the notes are read from the comments. What it cannot read (a handler in a macro, a try it cannot find) it
reports. The engine is not read: its helpers are where a cancel ends.
"""
import pathlib
import re
import sys

from cpp_text import blank_cpp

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


def handler_at(code, catch):
    """The handler whose `catch` keyword starts at `catch`: (type, body start, body end) with the body's
    braces excluded, or None when it cannot be read."""
    head = re.compile(r"catch\s*\(((?:[^()]|\([^()]*\))*)\)\s*\{").match(code, catch)
    if not head:
        return None
    closing = matching_close(code, head.end() - 1)
    return None if closing < 0 else (head.group(1), head.end(), closing)


def try_of(code, catch):
    """The handlers of the try that the handler at `catch` belongs to, in order, and its try block as
    (start, end) with the braces excluded; None when it cannot be read."""
    before = []
    pos = catch
    while True:
        head = code[:pos].rstrip()
        if not head.endswith("}"):
            return None
        opening = matching_open(code, len(head) - 1)
        if opening < 0:
            return None
        lead = code[:opening].rstrip()
        if re.search(r"\btry$", lead):
            block = (opening + 1, len(head) - 1)
            break
        handler = re.search(r"catch\s*\(((?:[^()]|\([^()]*\))*)\)$", lead)
        if not handler:
            return None
        before.insert(0, handler.start())
        pos = handler.start()
    handlers = before + [catch]
    after = handler_at(code, catch)
    while after:
        following = re.compile(r"\s*catch\b").match(code, after[2] + 1)
        if not following:
            break
        start = following.end() - len("catch")
        handlers.append(start)
        after = handler_at(code, start)
    return handlers, block


def statements(body):
    """The statements at the top level of a block's inside: a braced block or an `if` with what it runs
    counts as one."""
    out, start, parens, braces = [], 0, 0, 0
    for i, c in enumerate(body):
        if c == "(":
            parens += 1
        elif c == ")":
            parens -= 1
        elif c == "{":
            braces += 1
        elif c == "}":
            braces -= 1
            if braces == 0 and parens == 0 and not re.match(r"\s*else\b", body[i + 1 :]):
                out.append(body[start : i + 1])
                start = i + 1
        elif c == ";" and parens == 0 and braces == 0:
            out.append(body[start:i])
            start = i + 1
    out.append(body[start:])
    return [" ".join(s.split()) for s in out if s.strip()]


RETHROW = re.compile(r"^(?:throw|std::rethrow_exception\s*\(\s*std::current_exception\s*\(\s*\)\s*\))$")
HANDS_ON = re.compile(r"^(?:\(void\)\s*|(?:[\w:<>]+\s+)*\w+\s*=\s*)?caughtFailure\s*\(\s*\)$")
# A statement that acts only while what it touches is known to be there: an `if` on a local (a QPointer or a
# life flag kept in the frame), not on a member of an owner that a cancel may have ended.
GUARDED = re.compile(r"^if\s*(?:constexpr\s*)?\((.*)\)")


def guarded(statement):
    match = GUARDED.match(statement)
    if not match or re.search(r"\belse\b", statement):
        return False
    depth = 0
    for i, c in enumerate(statement[match.start(1) - 1 :]):
        depth += {"(": 1, ")": -1}.get(c, 0)
        if depth == 0:
            condition = statement[match.start(1) : match.start(1) - 1 + i]
            return not re.search(r"\bm_\w|\bthis\b", condition)
    return False


def judge_rethrow(body):
    """None when a handler's body ends by letting what it caught go on and does nothing before that but
    guarded work; else what is wrong."""
    said = statements(body)
    if not said or not RETHROW.match(said[-1]):
        return "lets nothing through"
    if not all(guarded(s) for s in said[:-1]):
        return ("runs code before it lets the cancel through, on an owner that may be gone: catch WaitCancelled "
                "first and rethrow it alone, or guard the work with a local")
    return None


def judge(text, code, catch, handlers, block, cancel_type):
    """What is wrong with the catch-all at `catch`, or None."""
    awaits = re.search(r"\bco_(?:await|yield)\b", code[block[0] : block[1]]) is not None
    for start in handlers:
        if start == catch:
            break
        kind, body_start, body_end = handler_at(code, start)
        if cancel_type.search(kind):
            # A cancel handler ahead of it is judged on its own; it keeps the cancel from this one.
            return None
    _, body_start, body_end = handler_at(code, catch)
    body = code[body_start:body_end]
    if "not around a wait" in text[body_start:body_end].lower():
        return "says it is not around a wait, yet its try awaits" if awaits else None
    said = statements(body)
    if said and HANDS_ON.match(said[0]):
        return None
    if re.search(r"\bcaughtFailure\s*\(", body):
        return "hands the failure to caughtFailure() only in a branch or after other work: call it first"
    if said and RETHROW.match(said[-1]):
        # Without a wait in the try no cancel comes here, so work before the rethrow touches nothing gone.
        return judge_rethrow(body) if awaits else None
    return "takes a cancelled wait"


def cancel_fault(text, code, start):
    """What is wrong with the WaitCancelled handler at `start`, or None: it must let the cancel go on, or say
    that it hands it on some other way."""
    _, body_start, body_end = handler_at(code, start)
    if "hands the cancel on" in text[body_start:body_end].lower():
        return None
    fault = judge_rethrow(code[body_start:body_end])
    if fault == "lets nothing through":
        return "catches WaitCancelled and swallows it: rethrow it (or say how it \"hands the cancel on\")"
    return fault


# Other names for WaitCancelled: `using Cancel = WaitCancelled;`, `typedef oru::WaitCancelled Cancel;`,
# `#define Cancel WaitCancelled`, each read with the name it stands for.
ALIASES = [
    re.compile(r"\busing\s+(?P<alias>\w+)\s*=\s*(?:typename\s+)?(?:const\s+)?(?:::)?(?:\w+::)*(?P<of>\w+)\s*;"),
    re.compile(r"\btypedef\s+(?:const\s+)?(?:::)?(?:\w+::)*(?P<of>\w+)\s+(?P<alias>\w+)\s*;"),
    re.compile(r"^[ \t]*#[ \t]*define[ \t]+(?P<alias>\w+)[ \t]+(?:::)?(?:\w+::)*(?P<of>\w+)[ \t]*$", re.M),
]


def cancel_names(codes):
    """WaitCancelled and every name the code gives it, however many steps away."""
    pairs = [(m.group("alias"), m.group("of")) for code in codes for pattern in ALIASES for m in pattern.finditer(code)]
    names = {"WaitCancelled"}
    while True:
        more = {alias for alias, of in pairs if of in names} - names
        if not more:
            return names
        names |= more


def cancel_patterns(names):
    """The type of a cancel handler, and a cancel handler's head, for these names."""
    alternatives = "|".join(sorted(map(re.escape, names)))
    kind = re.compile(rf"\b(?:{alternatives})\b")
    head = re.compile(rf"catch\s*\(\s*(?:const\s+)?(?:[\w:]*::)?(?:{alternatives})\b")
    return kind, head


MACRO = re.compile(r"^[ \t]*#[ \t]*define\b(?:[^\n]*\\\n)*[^\n]*", re.M)
SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".c++", ".cppm", ".ixx", ".h", ".hh", ".hpp", ".hxx", ".h++", ".inl",
            ".ipp", ".tpp", ".mm")
# The engine is left out: its helpers (caughtFailure(), the lifetime guards) are where a cancel is handled.
# Its names for the cancel are read all the same.
TOPS = ("app", "host")
NAMING = ("engine",) + TOPS


def faults_in(text, names=frozenset({"WaitCancelled"})):
    """(line, fault) for every handler of `text` that takes a cancel, or that this check cannot read; `names`
    are those the cancel goes by."""
    cancel_type, cancel_head = cancel_patterns(names)
    code = blank_cpp(text, "whole")
    found = []
    macros = [(m.start(), m.end()) for m in MACRO.finditer(code)]

    def line_of(pos):
        return text.count("\n", 0, pos) + 1

    for match in CATCH_ALL.finditer(code):
        if any(a <= match.start() < b for a, b in macros):
            found.append((line_of(match.start()), "catch (...) in a macro, which this check cannot read"))
            continue
        read = try_of(code, match.start())
        if read is None or handler_at(code, match.start()) is None:
            found.append((line_of(match.start()), "catch (...) whose try this check cannot read"))
            continue
        fault = judge(text, code, match.start(), *read, cancel_type)
        if fault:
            found.append((line_of(match.start()), "catch (...) " + fault))
    for match in cancel_head.finditer(code):
        if handler_at(code, match.start()) is None:
            found.append((line_of(match.start()), "a WaitCancelled handler this check cannot read"))
            continue
        fault = cancel_fault(text, code, match.start())
        if fault:
            found.append((line_of(match.start()), fault))
    return sorted(found)


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    faults = []
    texts = {}
    for top in NAMING:
        for path in sorted((root / top).glob("**/*")):
            if path.suffix.lower() in SUFFIXES and path.is_file():
                texts[path] = path.read_text(encoding="utf-8", errors="replace")
    names = cancel_names(blank_cpp(text, "whole") for text in texts.values())
    for path, text in texts.items():
        if path.relative_to(root).parts[0] not in TOPS:
            continue
        for line, fault in faults_in(text, names):
            faults.append(f"{path.relative_to(root).as_posix()}:{line}: {fault}")
    for fault in faults:
        print(fault)
    if faults:
        print("check_catch_all: let WaitCancelled through (caughtFailure() first, or catch it first and rethrow)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
