#!/usr/bin/env python3
"""The planted faults the source checks must report, and the sound code they must let pass. Each case
writes a small tree into a temporary folder and runs the check on it. Run by scripts/test.sh."""
import contextlib
import importlib
import io
import pathlib
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent

# (what, {path: text}, faults expected)
LAYER_CASES = [
    ("a quoted include of a higher layer", {"app/core/a.cpp": '#include "app/pages/p.h"\n'}, 1),
    ("an angled include of a higher layer", {"app/core/a.cpp": "#include <app/windows/w.h>\n"}, 1),
    ("a relative include of a higher layer", {"app/core/a.cpp": '#include "../setup/s.h"\n'}, 1),
    ("a spaced include", {"engine/e.cpp": '  #  include "app/client/c.h"\n'}, 1),
    ("host from the entry", {"app/entry.cpp": '#include "host/h.h"\n'}, 1),
    (
        "a forward declaration of a higher layer's class",
        {"app/pages/p.h": "namespace oru {\nclass PanelThing {\n};\n}\n",
         "app/core/a.h": "namespace oru {\nclass PanelThing;\n}\n"},
        1,
    ),
    (
        "a one-line forward declaration",
        {"app/pages/p.h": "class PanelThing : public QWidget {\n};\n",
         "app/core/a.h": "namespace oru { class PanelThing; }\n"},
        1,
    ),
    ("its own layer and below", {"app/pages/p.cpp": '#include "app/core/c.h"\n#include "p.h"\n#include <QWidget>\n'},
     0),
    ("a relative include of its own layer", {"app/core/a.cpp": '#include "../core/b.h"\n'}, 0),
    (
        "a forward declaration of a lower layer's class",
        {"app/client/c.h": "class Lower {\n};\n", "app/pages/p.h": "class Lower;\n"},
        0,
    ),
    ("a Qt class declared ahead", {"app/core/a.h": "class QTimer;\n"}, 0),
]

# (what, source of app/a.cpp, faults expected)
CATCH_CASES = [
    ("a bare catch-all", "void f() {\n  try { g(); } catch (...) {\n    log();\n  }\n}\n", 1),
    ("caughtFailure() only in a comment",
     "void f() {\n  try { g(); } catch (...) {\n    // caughtFailure() is not needed here\n    log();\n  }\n}\n", 1),
    ("caughtFailure() only in a text",
     'void f() {\n  try { g(); } catch (...) {\n    log("caughtFailure()");\n  }\n}\n', 1),
    ("a throw only in a comment", "void f() {\n  try { g(); } catch (...) {\n    log(); // throw\n  }\n}\n", 1),
    ("WaitCancelled only in a comment",
     "void f() {\n  try { g(); } /* catch (const WaitCancelled&) { throw; } */ catch (...) {\n    log();\n  }\n}\n",
     1),
    ("hands the failure on", "void f() {\n  try { g(); } catch (...) {\n    (void)caughtFailure();\n  }\n}\n", 0),
    ("rethrows", "void f() {\n  try { g(); } catch (...) {\n    log();\n    throw;\n  }\n}\n", 0),
    ("catches the cancel first",
     "void f() {\n  try { g(); } catch (const WaitCancelled&) {\n    throw;\n  } catch (...) {\n    log();\n  }\n}\n",
     0),
    ("says it is not around a wait",
     "void f() {\n  try { g(); } catch (...) {\n    // not around a wait\n    log();\n  }\n}\n", 0),
    ("a catch-all only in a comment", "// catch (...) { log(); }\nvoid f() {}\n", 0),
    ("a catch-all only in a text", 'const char* s = "catch (...) { x; }";\nchar c = \'"\';\n', 0),
    ("a raw text and a digit separator",
     'int n = 1\'000;\nauto s = R"(catch (...) { })";\nvoid f() {\n  try { g(); } catch (...) {\n    log();\n  }\n}\n',
     1),
]


def faults_of(script, tree):
    with tempfile.TemporaryDirectory() as root:
        for path, text in tree.items():
            file = pathlib.Path(root) / path
            file.parent.mkdir(parents=True, exist_ok=True)
            file.write_text(text)
        check = importlib.import_module(script)
        out = io.StringIO()
        saved = sys.argv
        sys.argv = [script, root]
        try:
            with contextlib.redirect_stdout(out):
                code = check.main()
        finally:
            sys.argv = saved
        lines = [l for l in out.getvalue().splitlines() if l.startswith(("layers:", "app/"))]
        return code, lines


def main():
    failed = 0
    sys.path.insert(0, str(HERE))
    cases = [("check_layers", w, t, n) for w, t, n in LAYER_CASES]
    cases += [("check_catch_all", w, {"app/a.cpp": t}, n) for w, t, n in CATCH_CASES]
    for script, what, tree, expected in cases:
        code, lines = faults_of(script, tree)
        if len(lines) != expected or (code != 0) != (expected > 0):
            failed += 1
            print(f"{script}: {what}: expected {expected} fault(s), got {len(lines)} (exit {code}): {lines}")
    print(f"test_checks: {len(cases) - failed} of {len(cases)} cases as expected")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
