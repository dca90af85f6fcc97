"""Instructions per render of one benchmark case, independent of machine load.

Runs the case under callgrind twice, once with 1 + N renders and once with
one (same process start, same data, same template parse, and the same first
render, which parses the included templates and fills the run-time caches),
and prints the difference divided by N. PYTHONHASHSEED is fixed so both runs
hash alike.

    PYTHONPATH=build-bench/python python3 bench/instructions.py bigtable [N]

With --child it is the process being measured: it builds the case and
renders it 1 + N times.
"""
import os
import re
import subprocess
import sys
import tempfile


def child(case_name, n):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import render_bench as rb
    for name, data, tv, *_ in rb.CASES:
        if name == case_name:
            render = rb.tovarn_renderer(tv, data)
            for _ in range(1 + n):
                render()
            return
    raise SystemExit(f"no case {case_name}")


def count(case_name, n):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "cg.out")
        env = dict(os.environ, PYTHONHASHSEED="0")
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                        sys.executable, os.path.abspath(__file__), "--child", case_name, str(n)],
                       env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        with open(out) as f:
            for line in f:
                m = re.match(r"summary: (\d+)", line) or re.match(r"totals: (\d+)", line)
                if m:
                    return int(m.group(1))
    raise SystemExit("no instruction total in the callgrind output")


def main():
    if sys.argv[1] == "--child":
        child(sys.argv[2], int(sys.argv[3]))
        return
    case_name = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    per = (count(case_name, n) - count(case_name, 0)) / n
    print(f"{case_name}: {per / 1e6:.3f} M instructions per render")


if __name__ == "__main__":
    main()
