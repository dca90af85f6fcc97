"""A/B comparison of two builds of the module, in one process, interleaved.

    python3 bench/ab_bench.py DIR_A DIR_B [case ...]

DIR_A and DIR_B are `python` folders of two builds (each holding a `tovarn`
package). Both are imported under different names; each case of
render_bench.py is rendered by A and B in turn, best of several rounds, and
the ratio B/A is printed (below 1: B is faster).
"""
import importlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))


def load(path):
    for name in [n for n in sys.modules if n == "tovarn" or n.startswith("tovarn.")]:
        del sys.modules[name]
    sys.path.insert(0, path)
    try:
        return importlib.import_module("tovarn")
    finally:
        sys.path.remove(path)


def main():
    dir_a, dir_b, *only = sys.argv[1:]
    mod_a, mod_b = load(dir_a), load(dir_b)
    assert mod_a is not mod_b
    import render_bench as rb
    print(f"load average: {os.getloadavg()[0]:.2f} on {os.cpu_count()} CPUs")
    for name, data, tv, *_ in rb.CASES:
        if only and name not in only:
            continue
        fns = []
        for mod in (mod_a, mod_b):
            rb.tovarn = mod
            fns.append(rb.tovarn_renderer(tv, data))
        assert fns[0]() == fns[1](), name
        a, b = rb.best_interleaved(fns, budget_s=1.0)
        print(f"{name:<18} A {a * 1e6:9.1f} us   B {b * 1e6:9.1f} us   B/A {b / a:5.2f}")


if __name__ == "__main__":
    main()
