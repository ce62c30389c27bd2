#!/usr/bin/env python3
"""Fails when a source uses a layer above its own: by an #include in any spelling ("engine/…", <app/…>, a
path relative to the file such as "../pages/x.h", a path with ".." inside such as "app/core/../windows/x.h",
a directive behind a comment such as `/**/ #include`) or by a forward declaration of a class that only a
higher layer defines. The layers, lowest first, are listed in docs/architecture.md; a file may use its own
layer and those below it. The stand-in server (standin/) stands beside them: it may use the engine and
itself, and no product file may use it. Every C and C++ source and header counts, whatever its suffix.

What it cannot read it reports instead of passing: an include named by a macro, a forward declaration of a
name that layers both above and below the file define, and a source in no known layer. One pass over the
sources, no process per file.
"""
import bisect
import os
import pathlib
import re
import sys

from cpp_text import blank_cpp

LAYERS = [
    ("engine/", 0),
    ("app/client/", 1),
    ("app/core/", 2),
    ("app/shell/", 3),
    ("app/markdown/", 4),
    ("app/pairing/", 5),
    ("app/setup/", 6),
    ("app/pages/", 7),
    ("app/windows/", 8),
    ("app/entry.", 9),
    ("host/", 10),
]
# Beside the layers: a program of its own that may use these layers and itself, and that nothing else uses.
SIDE = {"standin/": {0}}
STANDIN = "standin/"
TOPS = ("engine", "app", "host", "standin")
SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".c++", ".cppm", ".ixx", ".h", ".hh", ".hpp", ".hxx", ".h++", ".inl",
            ".ipp", ".tpp", ".mm")
HEADERS = (".h", ".hh", ".hpp", ".hxx", ".h++", ".inl", ".ipp", ".tpp", ".cppm", ".ixx")
DIRECTIVE = re.compile(r"^[ \t]*#[ \t]*(?:include|include_next|import)\b[ \t]*(.*)$", re.M)
NAMED = re.compile(r'^([<"])([^>"]+)[>"]')
# Classes (read at namespace level only): a definition has a base list or a body, a forward declaration ends
# at its name.
DEFINITION = re.compile(
    r"^[ \t]*(?:class|struct)[ \t]+(?:[A-Z_]+[ \t]+)?(\w+)(?:[ \t]+final)?[ \t]*(?::[^:]|\{|$)", re.M)
FORWARD = re.compile(r"(?:^|[{;])[ \t]*(?:class|struct)[ \t]+(\w+)[ \t]*;", re.M)


def layer_of(path):
    """The layer of a repository path: its rank, STANDIN, or None outside them all."""
    for prefix, layer in LAYERS:
        if path.startswith(prefix):
            return layer
    return STANDIN if path.startswith(STANDIN) else None


def may_use(own, target):
    if own == STANDIN:
        return target == STANDIN or target in SIDE[STANDIN]
    if target == STANDIN:
        return False
    return target <= own


def describe_layer(layer, own):
    if layer == STANDIN:
        return "the stand-in, which no product file uses"
    return "a layer the stand-in does not use" if own == STANDIN else "a layer above its own"


def sources(root):
    for top in TOPS:
        for folder, _, files in os.walk(root / top):
            for name in files:
                if name.lower().endswith(SUFFIXES):
                    yield (pathlib.Path(folder) / name).relative_to(root).as_posix()


NAMESPACE_OPEN = re.compile(r"(?:\bnamespace\b[ \t]*([\w:]*)|\bextern[ \t]*\"[ ]*\")\s*$")


class Scopes:
    """Which namespace each place of a file is in, and whether it is at namespace level (not in a class, a
    function or a braced list), from its braces."""

    def __init__(self, code):
        self.marks = [0]
        self.states = [((), True)]
        stack = []
        for i, c in enumerate(code):
            if c == "{":
                opened = NAMESPACE_OPEN.search(code, max(0, i - 200), i)
                stack.append(opened.group(1) or "" if opened else None)
            elif c == "}" and stack:
                stack.pop()
            else:
                continue
            path = tuple(part for name in stack if name for part in name.split("::") if part)
            self.marks.append(i + 1)
            self.states.append((path, None not in stack))

    def at(self, pos):
        return self.states[bisect.bisect_right(self.marks, pos) - 1]


def normal(path):
    """`path` with "." and ".." resolved, or None when it leaves the repository."""
    resolved = os.path.normpath(path).replace(os.sep, "/")
    return None if resolved.startswith("../") or resolved == ".." or os.path.isabs(resolved) else resolved


def target_of(root, file, quote, written):
    """The repository path an include names, or None for one outside the layers (Qt, the standard library).
    A quoted name is looked up beside the file first, then from the top, as the compiler does (the top of the
    repository is the only include folder); when neither exists the one that lies in a layer counts."""
    beside = normal(os.path.join(os.path.dirname(file), written)) if quote == '"' else None
    top = normal(written)
    candidates = [c for c in (beside, top) if c is not None]
    for candidate in candidates:
        if (root / candidate).is_file() and layer_of(candidate) is not None:
            return candidate
    for candidate in (top, beside):
        if candidate is not None and layer_of(candidate) is not None:
            return candidate
    return None


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    faults = []
    texts, scopes = {}, {}
    for file in sources(root):
        if layer_of(file) is None:
            faults.append(f"layers: {file} is in no layer: add its folder to the layers here and in the docs")
            continue
        text = (root / file).read_text(encoding="utf-8", errors="replace")
        texts[file] = blank_cpp(text)
        scopes[file] = Scopes(blank_cpp(text, "inside"))

    # The layers that define each class, by its namespace and its name.
    homes = {}
    for file, text in texts.items():
        if file.endswith(HEADERS):
            for match in DEFINITION.finditer(text):
                namespace, outermost = scopes[file].at(match.start(1))
                if outermost:
                    homes.setdefault((namespace, match.group(1)), set()).add(layer_of(file))

    for file in sorted(texts):
        text = texts[file]
        own = layer_of(file)
        for match in DIRECTIVE.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            named = NAMED.match(match.group(1))
            if not named:
                faults.append(f"layers: {file}:{line} includes {match.group(1).strip()!r}, a name this check "
                              "cannot read: write the path out")
                continue
            target = target_of(root, file, named.group(1), named.group(2))
            if target is not None and not may_use(own, layer_of(target)):
                faults.append(f"layers: {file}:{line} includes {target}, {describe_layer(layer_of(target), own)}")
        for match in FORWARD.finditer(text):
            name = match.group(1)
            namespace, outermost = scopes[file].at(match.start(1))
            if not outermost:
                continue  # a member class, declared ahead inside its own class
            # Its own namespace's class, else (a namespace this check misread) any class of that name.
            layers = homes.get((namespace, name)) or set().union(*(v for (_, n), v in homes.items() if n == name))
            above = {layer for layer in layers if not may_use(own, layer)}
            if not above:
                continue
            line = text.count("\n", 0, match.start(1)) + 1
            if above == layers:
                faults.append(f"layers: {file}:{line} declares {name}, a class of "
                              f"{describe_layer(min(above, key=str), own)}")
            else:
                faults.append(f"layers: {file}:{line} declares {name}, which layers both above and below it "
                              "define in one namespace: this check cannot tell which it means")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
