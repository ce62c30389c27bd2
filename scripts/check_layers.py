#!/usr/bin/env python3
"""Fails when a source uses a layer above its own: by any form of #include ("engine/…", <app/…>, a path
relative to the file such as "../pages/x.h") or by a forward declaration of a class that a higher layer
defines. The layers, lowest first, are listed in docs/architecture.md; a file may use its own layer and
those below it. One pass over the sources, no process per file.
"""
import os
import pathlib
import re
import sys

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
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"]+)[>"]', re.M)
# Classes at namespace level (not indented): a definition has a base list or a body, a forward declaration
# ends at its name.
DEFINITION = re.compile(r"^(?:class|struct)[ \t]+(?:[A-Z_]+[ \t]+)?(\w+)(?:[ \t]+final)?[ \t]*(?::[^:]|\{|$)", re.M)
FORWARD = re.compile(r"(?:^|namespace[ \t]+[\w:]+[ \t]*\{)[ \t]*(?:class|struct)[ \t]+(\w+)[ \t]*;", re.M)


def layer_of(path):
    for prefix, layer in LAYERS:
        if path.startswith(prefix):
            return layer
    return None


def sources(root):
    for top in ("engine", "app", "host"):
        for folder, _, files in os.walk(root / top):
            for name in files:
                if name.endswith((".cpp", ".h")):
                    yield (pathlib.Path(folder) / name).relative_to(root).as_posix()


def target_of(file, written):
    """The repository path an include names, or None for one outside the layers (Qt, the standard library)."""
    if layer_of(written) is not None:
        return written
    resolved = os.path.normpath(os.path.join(os.path.dirname(file), written)).replace(os.sep, "/")
    return resolved if layer_of(resolved) is not None else None


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    texts = {}
    for file in sources(root):
        if layer_of(file) is not None:
            texts[file] = (root / file).read_text(encoding="utf-8", errors="replace")

    # Where each class is defined; a name defined in more than one layer says nothing.
    homes = {}
    for file, text in texts.items():
        if file.endswith(".h"):
            for name in DEFINITION.findall(text):
                homes.setdefault(name, set()).add(layer_of(file))
    home = {name: next(iter(layers)) for name, layers in homes.items() if len(layers) == 1}

    faults = []
    for file in sorted(texts):
        text = texts[file]
        own = layer_of(file)
        for match in INCLUDE.finditer(text):
            target = target_of(file, match.group(2))
            if target is not None and layer_of(target) > own:
                line = text.count("\n", 0, match.start()) + 1
                faults.append(f"layers: {file}:{line} includes {target}, a layer above its own")
        for match in FORWARD.finditer(text):
            name = match.group(1)
            if home.get(name, -1) > own:
                line = text.count("\n", 0, match.start(1)) + 1
                faults.append(f"layers: {file}:{line} declares {name}, a class of a layer above its own")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
