#!/usr/bin/env python3
"""Fails when a source uses a layer above its own: by an #include in any spelling ("engine/…", <app/…>, a
path relative to the file such as "../pages/x.h", a path with ".." inside such as "app/core/../windows/x.h",
an absolute path into the tree, a directive behind a comment such as `/**/ #include`, the digraph `%:include`),
by `__has_include(…)` of such a file, or by naming a class that only a higher layer defines: a forward
declaration (a template's too) or a class named in passing (`void f(class PanelView*)`, `friend class X;`). The layers, lowest first, are listed in docs/architecture.md; a file may use its own
layer and those below it. The stand-in server (standin/) stands beside them: it may use the engine and
itself, and no product file may use it. Every C and C++ source and header counts, whatever its suffix.

What it cannot read it reports instead of passing: an include named by a macro, an absolute path outside the
tree, a class named that layers both above and below the file define, and a source in no known layer. One pass over the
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
DIRECTIVE = re.compile(r"^[ \t]*(?:#|%:)[ \t]*(?:include|include_next|import)\b[ \t]*(.*)$", re.M)
# A test for a file names it as an include does: the code then depends on what that file is.
HAS_INCLUDE = re.compile(r"\b__has_include(?:_next)?\s*\(([^()\n]*)\)")
NAMED = re.compile(r'^([<"])([^>"]+)[>"]')
# Classes (read at namespace level only): a definition has a base list or a body, a forward declaration ends
# at its name.
DEFINITION = re.compile(
    r"^[ \t]*(?:template[ \t]*<[^\n]*>[ \t]*)?(?:class|struct|union)[ \t]+(?:[A-Z_]+[ \t]+)?(\w+)"
    r"(?:[ \t]+final)?[ \t]*(?::[^:]|\{|$)",
    re.M,
)
# A class named anywhere (a declaration ahead, a parameter, a friend): the keyword, an export macro, the name.
ELABORATED = re.compile(r"\b(?<!::)(class|struct|union)\s+(?:[A-Z_]+\s+)?((?:\w+::)*)(\w+)\b(?!\s*::)")
# What follows the name of a class being defined, not named.
DEFINED = re.compile(r"\s*(?:final\b\s*)?(?:\{|:(?!:))")
# A declaration ahead standing alone: inside a class it declares a member class of that class.
STANDING = re.compile(r"(?:^|[{;:])\s*$")
ENUM = re.compile(r"\benum\s+$")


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


def inside_tree(root, written):
    """The repository path an absolute path names, or None when it lies outside the tree."""
    for top in {os.path.abspath(root), os.path.realpath(root)}:
        for path in {os.path.normpath(written), os.path.realpath(written)}:
            relative = os.path.relpath(path, top)
            if relative != ".." and not relative.startswith("../"):
                return relative.replace(os.sep, "/")
    return None


def target_of(root, file, quote, written):
    """The repository path an include names, or None for one outside the layers (Qt, the standard library).
    A quoted name is looked up beside the file first, then from the top, as the compiler does (the top of the
    repository is the only include folder); when neither exists the one that lies in a layer counts."""
    if os.path.isabs(written):
        inside = inside_tree(root, written)
        return inside if inside is not None and layer_of(inside) is not None else None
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


def template_heads(code):
    """The spans of every `template <…>` head: what is named there is a parameter, not a class."""
    spans = []
    for match in re.finditer(r"\btemplate\s*<", code):
        depth = 0
        for i in range(match.end() - 1, len(code)):
            depth += {"<": 1, ">": -1}.get(code[i], 0)
            if depth == 0:
                spans.append((match.end(), i))
                break
    return spans


def include_fault(root, file, own, line, spelled, how):
    """What is wrong with a file named as `spelled` by an include or a test for one, or None."""
    named = NAMED.match(spelled)
    if not named:
        return f"layers: {file}:{line} {how} {spelled.strip()!r}, a name this check cannot read: write the path out"
    written = named.group(2)
    if os.path.isabs(written) and inside_tree(root, written) is None:
        return (f"layers: {file}:{line} {how} {written}, an absolute path outside the tree, which this check cannot "
                "read: name it from the top of the tree")
    target = target_of(root, file, named.group(1), written)
    if target is not None and not may_use(own, layer_of(target)):
        return f"layers: {file}:{line} {how} {target}, {describe_layer(layer_of(target), own)}"
    return None


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    faults = []
    texts, bare, scopes = {}, {}, {}
    for file in sources(root):
        if layer_of(file) is None:
            faults.append(f"layers: {file} is in no layer: add its folder to the layers here and in the docs")
            continue
        text = (root / file).read_text(encoding="utf-8", errors="replace")
        texts[file] = blank_cpp(text)
        # Texts blanked inside their quotes: code only, at the same offsets.
        bare[file] = blank_cpp(text, "inside")
        scopes[file] = Scopes(bare[file])

    # The layers that define each class, by its namespace and its name.
    homes = {}
    for file, text in texts.items():
        if file.endswith(HEADERS):
            for match in DEFINITION.finditer(text):
                namespace, outermost = scopes[file].at(match.start(1))
                if outermost:
                    homes.setdefault((namespace, match.group(1)), set()).add(layer_of(file))

    for file in sorted(texts):
        text, code = texts[file], bare[file]
        own = layer_of(file)
        for match in DIRECTIVE.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            fault = include_fault(root, file, own, line, match.group(1), "includes")
            if fault:
                faults.append(fault)
        for match in HAS_INCLUDE.finditer(code):
            line = text.count("\n", 0, match.start()) + 1
            fault = include_fault(root, file, own, line, text[match.start(1) : match.end(1)].strip(), "tests for")
            if fault:
                faults.append(fault)
        heads = template_heads(code)
        for match in ELABORATED.finditer(code):
            keyword, qualifier, name = match.group(1), match.group(2), match.group(3)
            if DEFINED.match(code, match.end()) or ENUM.search(code, 0, match.start()):
                continue  # a class being defined here, or an enum
            if any(a <= match.start() < b for a, b in heads):
                continue  # a template's parameter
            namespace, outermost = scopes[file].at(match.start())
            standing = STANDING.search(code, max(0, match.start() - 200), match.start()) and re.match(
                r"\s*;", code[match.end() :]
            )
            if standing and not outermost and not qualifier:
                continue  # a member class, declared ahead inside its own class
            if qualifier:
                parts = tuple(p for p in qualifier.split("::") if p)
                places = [namespace + parts, parts]
            else:
                places = [namespace]
            # Its own namespace's class, else (a namespace this check misread) any class of that name.
            layers = next((homes[(p, name)] for p in places if (p, name) in homes), None) or set().union(
                *(v for (_, n), v in homes.items() if n == name)
            )
            above = {layer for layer in layers if not may_use(own, layer)}
            if not above:
                continue
            line = text.count("\n", 0, match.start(3)) + 1
            said = f"declares {name}" if standing else f"names {keyword} {name}"
            if above == layers:
                faults.append(f"layers: {file}:{line} {said}, a class of "
                              f"{describe_layer(min(above, key=str), own)}")
            else:
                faults.append(f"layers: {file}:{line} {said}, which layers both above and below it "
                              "define in one namespace: this check cannot tell which it means")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
