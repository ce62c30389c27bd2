#!/usr/bin/env python3
"""The planted faults the source checks must report, and the sound code they must let pass. Each case
writes a small tree into a temporary folder and runs the check on it. Also the test command's count of CPUs
(scripts/cpu_jobs.sh) on made-up cgroup trees. Run by scripts/test.sh."""
import contextlib
import importlib
import io
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent

# (what, {path: text}, faults expected[, a word every fault says])
LAYER_CASES = [
    ("a quoted include of a higher layer", {"app/core/a.cpp": '#include "app/pages/p.h"\n'}, 1),
    ("an angled include of a higher layer", {"app/core/a.cpp": "#include <app/windows/w.h>\n"}, 1),
    ("a relative include of a higher layer", {"app/core/a.cpp": '#include "../setup/s.h"\n'}, 1),
    ("a spaced include", {"engine/e.cpp": '  #  include "app/client/c.h"\n'}, 1),
    ("host from the entry", {"app/entry.cpp": '#include "host/h.h"\n'}, 1),
    ("a path from the top that climbs into a higher layer",
     {"app/core/a.cpp": '#include "app/core/../windows/main_window.h"\n'}, 1),
    ("a relative path that climbs twice", {"app/core/a.cpp": '#include "../core/../windows/w.h"\n'}, 1),
    ("a path from the top that climbs back into its own layer",
     {"app/pages/a.cpp": '#include "app/windows/../pages/p.h"\n'}, 0),
    ("a directive behind a comment", {"app/core/a.cpp": '/**/ #include "app/windows/w.h"\n'}, 1),
    ("a comment between # and include", {"app/core/a.cpp": '# /* x */ include "app/windows/w.h"\n'}, 1),
    ("an include only in a line comment", {"app/core/a.cpp": '// #include "app/windows/w.h"\n'}, 0),
    ("an include only in a block comment", {"app/core/a.cpp": '/*\n#include "app/windows/w.h"\n*/\n'}, 0),
    ("a .hpp header that includes a higher layer", {"app/core/a.hpp": '#include "app/windows/w.h"\n'}, 1),
    ("an include of a higher layer's .hpp", {"app/core/a.cpp": '#include "app/windows/w.hpp"\n'}, 1),
    ("the stand-in using the client", {"standin/s.cpp": '#include "app/client/c.h"\n'}, 1),
    ("the stand-in using the engine and itself",
     {"standin/s.cpp": '#include "engine/json_parse.h"\n#include "standin/standin_impl.h"\n'}, 0),
    ("the product using the stand-in", {"app/core/a.cpp": '#include "standin/launch_contract.h"\n'}, 1),
    ("the engine using the stand-in", {"engine/e.cpp": '#include "standin/server_limits.h"\n'}, 1),
    ("an include named by a macro", {"app/core/a.cpp": "#include ORU_PLATFORM_HEADER\n"}, 1, "cannot read"),
    ("a source in a folder of no layer", {"app/gadgets/g.cpp": "int g();\n"}, 1, "no layer"),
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
    (
        "a forward declaration behind a comment",
        {"app/pages/p.h": "namespace oru {\nclass PanelThing {\n};\n}\n",
         "app/core/a.h": "namespace oru {\n/**/ class PanelThing;\n}\n"},
        1,
    ),
    (
        "a class two higher layers define, declared below both",
        {"app/windows/main_window.h": "namespace oru {\nclass MainWindow : public QWidget {\n};\n}\n",
         "host/main_window.h": "namespace oru::host {\nclass MainWindow : public GlassWindow {\n};\n}\n",
         "app/core/a.h": "namespace oru {\nclass MainWindow;\n}\n"},
        1,
    ),
    (
        "the same two classes, declared in the lower one's own layer and namespace",
        {"app/windows/main_window.h": "namespace oru {\nclass MainWindow : public QWidget {\n};\n}\n",
         "host/main_window.h": "namespace oru::host {\nclass MainWindow : public GlassWindow {\n};\n}\n",
         "app/windows/shell_main_app.h": "namespace oru {\nclass MainWindow;\n}\n"},
        0,
    ),
    (
        "a class a layer above and one below define in one namespace",
        {"app/client/c.h": "namespace oru {\nclass Card {\n};\n}\n",
         "app/windows/w.h": "namespace oru {\nclass Card {\n};\n}\n",
         "app/core/a.h": "namespace oru {\nclass Card;\n}\n"},
        1,
        "cannot tell",
    ),
    (
        "a member class declared ahead inside its class, named as a class of the stand-in",
        {"standin/s.h": "namespace oru {\nclass Call {\n};\n}\n",
         "app/client/t.h": "namespace oru {\nclass Transport {\nprivate:\n    class Call;\n};\n}\n"},
        0,
    ),
    (
        "a higher layer's class named in a parameter",
        {"app/windows/panel_view.h": "namespace oru {\nclass PanelView : public QWidget {\n};\n}\n",
         "app/core/a.h": "namespace oru {\nvoid f(class PanelView*);\n}\n"},
        1,
        "class PanelView",
    ),
    (
        "a higher layer's class named in a member's parameter",
        {"app/windows/panel_view.h": "namespace oru {\nclass PanelView : public QWidget {\n};\n}\n",
         "app/core/a.h": "namespace oru {\nclass Core {\n    void show(const class PanelView& view);\n};\n}\n"},
        1,
        "class PanelView",
    ),
    (
        "a higher layer's class made a friend",
        {"app/windows/panel_view.h": "namespace oru {\nclass PanelView : public QWidget {\n};\n}\n",
         "app/core/a.h": "namespace oru {\nclass Core {\n    friend class PanelView;\n};\n}\n"},
        1,
    ),
    (
        "a template's declaration ahead, of a higher layer's template",
        {"app/pages/p.h": "namespace oru {\ntemplate <typename T> class PanelThing {\n};\n}\n",
         "app/core/a.h": "namespace oru {\ntemplate <typename T> class PanelThing;\n}\n"},
        1,
    ),
    (
        "a template's parameter named like a higher layer's class",
        {"app/pages/p.h": "namespace oru {\nclass T {\n};\n}\n",
         "app/core/a.h": "namespace oru {\ntemplate <class T, typename U = int> struct Pair;\n}\n"},
        0,
    ),
    (
        "an enum class named like a higher layer's class",
        {"app/pages/p.h": "namespace oru {\nclass Phase {\n};\n}\n",
         "app/core/a.h": "namespace oru {\nenum class Phase { idle };\n}\n"},
        0,
    ),
    ("an include spelt with the digraph", {"app/core/a.cpp": '%:include "app/windows/w.h"\n'}, 1),
    ("a test for a higher layer's header",
     {"app/core/a.cpp": '#if __has_include("app/windows/w.h")\n#endif\n'}, 1, "tests for"),
    ("a test for a header named by a macro",
     {"app/core/a.cpp": "#if __has_include(ORU_PLATFORM_HEADER)\n#endif\n"}, 1, "cannot read"),
    ("a test for a header of its own layer and for Qt's",
     {"app/core/a.cpp": '#if __has_include("app/core/b.h") && __has_include(<QWidget>)\n#endif\n'}, 0),
    ("an absolute path into the tree", {"app/core/a.cpp": '#include "{root}/app/windows/w.h"\n'}, 1),
    ("an absolute path into the tree, of its own layer", {"app/core/a.cpp": '#include "{root}/app/core/b.h"\n'}, 0),
    ("an absolute path outside the tree", {"app/core/a.cpp": '#include "/opt/oru/app/windows/w.h"\n'}, 1,
     "cannot read"),
    ("its own layer and below", {"app/pages/p.cpp": '#include "app/core/c.h"\n#include "p.h"\n#include <QWidget>\n'},
     0),
    ("a relative include of its own layer", {"app/core/a.cpp": '#include "../core/b.h"\n'}, 0),
    # A folder inside a layer is that layer: the shell bridge's room is the core.
    ("the bridge's room including a page", {"app/core/bridge/b.cpp": '#include "app/pages/p.h"\n'}, 1),
    ("the bridge's room climbing into the windows", {"app/core/bridge/b.cpp": '#include "../../windows/w.h"\n'}, 1),
    ("the bridge's room using its own folder, the core and the client",
     {"app/core/bridge/b.cpp": '#include "b.h"\n#include "../c.h"\n#include "app/client/x.h"\n'}, 0),
    (
        "a page's class declared ahead in the bridge's room",
        {"app/pages/p.h": "class Page {\n};\n", "app/core/bridge/b.h": "class Page;\n"},
        1,
    ),
    (
        "a forward declaration of a lower layer's class",
        {"app/client/c.h": "class Lower {\n};\n", "app/pages/p.h": "class Lower;\n"},
        0,
    ),
    ("a Qt class declared ahead", {"app/core/a.h": "class QTimer;\n"}, 0),
]

AWAITING = "QCoro::Task<> View::f() {\n  try {\n    co_await g();\n  }"

# (what, source of app/a.cpp or {path: text}, faults expected[, a word every fault says])
CATCH_CASES = [
    ("a bare catch-all", "void f() {\n  try { g(); } catch (...) {\n    log();\n  }\n}\n", 1),
    ("caughtFailure() only in a comment",
     "void f() {\n  try { g(); } catch (...) {\n    // caughtFailure() is not needed here\n    log();\n  }\n}\n", 1),
    ("caughtFailure() only in a text",
     'void f() {\n  try { g(); } catch (...) {\n    log("caughtFailure()");\n  }\n}\n', 1),
    ("caughtFailure() only in a dead branch",
     "void f() {\n  try { g(); } catch (...) {\n    if (false)\n      (void)caughtFailure();\n    log();\n  }\n}\n", 1),
    ("caughtFailure() after work on the view",
     AWAITING + " catch (...) {\n    m_view->setBusy(false);\n    (void)caughtFailure();\n  }\n}\n", 1),
    ("a throw only in a comment", "void f() {\n  try { g(); } catch (...) {\n    log(); // throw\n  }\n}\n", 1),
    ("WaitCancelled only in a comment",
     "void f() {\n  try { g(); } /* catch (const WaitCancelled&) { throw; } */ catch (...) {\n    log();\n  }\n}\n",
     1),
    ("a cancel handler that swallows the cancel ahead of the catch-all",
     AWAITING + " catch (const WaitCancelled&) {\n  } catch (...) {\n    log();\n  }\n}\n", 1, "swallows"),
    ("a cancel handler that swallows the cancel, alone",
     AWAITING + " catch (const oru::WaitCancelled&) {\n    co_return;\n  }\n}\n", 1, "swallows"),
    ("a cancel handler that swallows the cancel under a name a using gives it",
     "using Cancel = oru::WaitCancelled;\n" + AWAITING + " catch (const Cancel&) {}\n}\n", 1, "swallows"),
    ("a cancel handler that swallows the cancel under a name a typedef gives it",
     "typedef WaitCancelled Cancel;\n" + AWAITING + " catch (const Cancel&) {}\n}\n", 1, "swallows"),
    ("a cancel handler that swallows the cancel under a name another file gives it, two steps away",
     {"engine/cancel.h": "namespace oru {\nusing Cancelled = WaitCancelled;\n}\n",
      "app/names.h": "#define Cancel oru::Cancelled\n",
      "app/a.cpp": AWAITING + " catch (const Cancel&) {}\n}\n"}, 1, "swallows"),
    ("a catch-all behind a cancel handler under another name that swallows it",
     "using Cancel = WaitCancelled;\n" + AWAITING + " catch (Cancel) {\n  } catch (...) {\n    log();\n  }\n}\n", 1,
     "swallows"),
    ("a cancel handler under another name that rethrows",
     "using Cancel = WaitCancelled;\n" + AWAITING + " catch (const Cancel&) {\n    throw;\n  }\n}\n", 0),
    ("a handler of a name that is no cancel",
     "using Refusal = ServerRefusal;\n" + AWAITING + " catch (const Refusal&) {}\n}\n", 0),
    ("a cancel handler that works on the view before rethrowing",
     AWAITING + " catch (const WaitCancelled&) {\n    m_busy = false;\n    throw;\n  }\n}\n", 1, "before"),
    ("a cancel handler that works only on what a local says is there, then rethrows",
     AWAITING + " catch (const WaitCancelled&) {\n    if (installing && owner)\n      state.busy = false;\n"
     "    throw;\n  }\n}\n", 0),
    ("a cancel handler that says how it hands the cancel on",
     AWAITING + " catch (const WaitCancelled&) {\n    state->cancelled = true; // hands the cancel on\n  }\n}\n",
     0),
    ("a note that says not around a wait, over a try that awaits",
     AWAITING + " catch (...) {\n    // not around a wait\n    log();\n  }\n}\n", 1, "awaits"),
    ("a rethrow after work on a view that may be gone",
     AWAITING + " catch (...) {\n    m_view->setBusy(false);\n    throw;\n  }\n}\n", 1, "before"),
    ("a rethrow after work guarded by a member",
     AWAITING + " catch (...) {\n    if (m_view)\n      m_view->setBusy(false);\n    throw;\n  }\n}\n", 1, "before"),
    ("a rethrow after work guarded by a local",
     AWAITING + " catch (...) {\n    if (view && ended)\n      ended();\n    throw;\n  }\n}\n", 0),
    ("a rethrow after work, the cancel caught and rethrown first",
     AWAITING + " catch (const WaitCancelled&) {\n    throw;\n  } catch (...) {\n    m_view->setBusy(false);\n"
     "    throw;\n  }\n}\n", 0),
    ("a catch-all in host", {"host/h.cpp": "void f() {\n  try { g(); } catch (...) {\n    log();\n  }\n}\n"}, 1),
    ("a catch-all in a .hpp header", {"app/a.hpp": "void f() {\n  try { g(); } catch (...) {\n    log();\n  }\n}\n"},
     1),
    ("a catch-all in a macro", "#define GUARDED(x) \\\n  try { x; } catch (...) { (void)caughtFailure(); }\n", 1,
     "cannot read"),
    ("hands the failure on", "void f() {\n  try { g(); } catch (...) {\n    (void)caughtFailure();\n  }\n}\n", 0),
    ("hands the failure on, then works", AWAITING + " catch (...) {\n    failed = caughtFailure();\n    m_busy = false;\n"
     "  }\n}\n", 0),
    ("rethrows", "void f() {\n  try { g(); } catch (...) {\n    log();\n    throw;\n  }\n}\n", 0),
    ("rethrows what it holds", AWAITING + " catch (...) {\n    std::rethrow_exception(std::current_exception());\n"
     "  }\n}\n", 0),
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

# (what, the process's cgroups as /proc/self/cgroup says, {file under the mount: text}, jobs on 16 CPUs)
CPU_CASES = [
    ("no quota anywhere", "0::/user/app\n", {"cpu.max": "max 100000\n", "user/app/cpu.max": "max 100000\n"}, 16),
    ("a quota on the mount's root", "0::/\n", {"cpu.max": "200000 100000\n"}, 2),
    ("a quota on the process's own cgroup", "0::/user/app\n",
     {"cpu.max": "max 100000\n", "user/app/cpu.max": "300000 100000\n"}, 3),
    ("a parent's quota smaller than its own", "0::/user/app\n",
     {"user/cpu.max": "150000 100000\n", "user/app/cpu.max": "400000 100000\n"}, 2),
    ("a quota above the CPUs there are", "0::/user\n", {"user/cpu.max": "3200000 100000\n"}, 16),
    ("v1: a quota on a parent, none on its own", "4:memory:/user/app\n3:cpu,cpuacct:/user/app\n0::/\n",
     {"cpu/user/cpu.cfs_quota_us": "300000\n", "cpu/user/cpu.cfs_period_us": "100000\n",
      "cpu/user/app/cpu.cfs_quota_us": "-1\n", "cpu/user/app/cpu.cfs_period_us": "100000\n"}, 3),
    ("v1: a quota only under another controller's path", "4:memory:/user/app\n3:cpu:/\n",
     {"cpu/user/app/cpu.cfs_quota_us": "100000\n", "cpu/user/app/cpu.cfs_period_us": "100000\n"}, 16),
    ("a cgroup the mount does not hold, its quota on the root", "0::/elsewhere/app\n",
     {"cpu.max": "400000 100000\n"}, 4),
]


def cpu_jobs_on(own, tree):
    with tempfile.TemporaryDirectory() as folder:
        mount = pathlib.Path(folder) / "cgroup"
        for path, text in tree.items():
            file = mount / path
            file.parent.mkdir(parents=True, exist_ok=True)
            file.write_text(text)
        mount.mkdir(exist_ok=True)
        cgroups = pathlib.Path(folder) / "self-cgroup"
        cgroups.write_text(own)
        script = 'set -euo pipefail; nproc() { echo 16; }; . "$0"; cpu_jobs "$1" "$2"'
        run = subprocess.run(["bash", "-c", script, str(HERE / "cpu_jobs.sh"), str(mount), str(cgroups)],
                             capture_output=True, text=True, check=False)
        return run.stdout.strip() if run.returncode == 0 else f"exit {run.returncode}: {run.stderr.strip()}"


def faults_of(script, tree):
    with tempfile.TemporaryDirectory() as root:
        for path, text in tree.items():
            file = pathlib.Path(root) / path
            file.parent.mkdir(parents=True, exist_ok=True)
            file.write_text(text.replace("{root}", root))
        check = importlib.import_module(script)
        out = io.StringIO()
        saved = sys.argv
        sys.argv = [script, root]
        try:
            with contextlib.redirect_stdout(out):
                code = check.main()
        finally:
            sys.argv = saved
        lines = [l for l in out.getvalue().splitlines() if l.startswith(("layers:", "app/", "host/"))]
        return code, lines


def main():
    failed = 0
    sys.path.insert(0, str(HERE))
    cases = [("check_layers", *case) for case in LAYER_CASES]
    cases += [("check_catch_all", c[0], c[1] if isinstance(c[1], dict) else {"app/a.cpp": c[1]}, *c[2:])
              for c in CATCH_CASES]
    for script, what, tree, expected, *word in cases:
        code, lines = faults_of(script, tree)
        said = all(word[0] in line for line in lines) if word else True
        if len(lines) != expected or (code != 0) != (expected > 0) or not said:
            failed += 1
            print(f"{script}: {what}: expected {expected} fault(s), got {len(lines)} (exit {code}): {lines}")
    for what, own, tree, expected in CPU_CASES:
        got = cpu_jobs_on(own, tree)
        if got != str(expected):
            failed += 1
            print(f"cpu_jobs: {what}: expected {expected}, got {got}")
    total = len(cases) + len(CPU_CASES)
    print(f"test_checks: {total - failed} of {total} cases as expected")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
