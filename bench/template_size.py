"""Memory of parsed templates: bytes each kept template costs, beside Jinja2.

A web application keeps every template it has used parsed in each worker, so
the size of a parsed template, against the size of its source, is what this
measures. For each template shape a fresh process parses N distinct
templates of that shape (each one's text differs, so nothing is shared) and
keeps them all alive; the growth of its resident set divided by N is the
figure. Jinja2 is measured the same way, compiling the same page written in
its own syntax and keeping the compiled templates. For tovarn the growth of
the C heap (glibc's mallinfo2, the bytes handed out by malloc) is printed
too: that part is the engine's tree alone, without the Python objects.
Last comes how much a counting thread gets done while another thread parses
a 2 MB template (parsing runs without the interpreter lock).

    PYTHONPATH=build-bench/python python3 bench/template_size.py [N]

Run by `make bench` after render_bench; never by the tests.
"""
import ctypes
import gc
import json
import os
import subprocess
import sys

N = 300


def _repeat(piece, count, names):
    """A template of `count` pieces, piece(a) with `a` cycling through
    `names` values from a different start for each template `i`."""
    return lambda i: "".join(piece((k * 7 + i) % names) for k in range(count))


def _static(i):
    block = f"<p>Static prose number {i} of a long page; nothing in it is evaluated.</p>\n"
    return block * (13200 // len(block))


# The two syntaxes of the mixed page, by the pieces it is made of.
TV_SYNTAX = {
    "out": lambda e: f"${{{e}}}",
    "if": lambda cond, yes, no: f"<#if {cond}>{yes}<#else>{no}</#if>",
    "defined": lambda x: f"{x}??",
    "for": lambda seq, it: f"<#list {seq} as {it}>",
    "endfor": "</#list>",
    "odd": "it?is_odd_item",
    "gt": lambda a, b: f"{a} gt {b}",
    "fixed2": lambda e: f'{e}?string("0.00")',
    "grouped2": lambda e: f'{e}?string("#,##0.00")',
}
JINJA_SYNTAX = {
    "out": lambda e: f"{{{{ {e} }}}}",
    "if": lambda cond, yes, no: f"{{% if {cond} %}}{yes}{{% else %}}{no}{{% endif %}}",
    "defined": lambda x: f"{x} is defined",
    "for": lambda seq, it: f"{{% for {it} in {seq} %}}",
    "endfor": "{% endfor %}",
    "odd": "loop.index is odd",
    "gt": lambda a, b: f"{a} > {b}",
    "fixed2": lambda e: f'"%.2f"|format({e})',
    "grouped2": lambda e: f'"{{:,.2f}}".format({e})',
}


# A page of the usual kind: a header with conditions, members, formatted
# numbers and a few lists; the sections differ by their names.
def _mixed_in(syntax):
    out, cond = syntax["out"], syntax["if"]

    def page(i):
        parts = [f"<html><head><title>{out('page.title')} {i}</title></head><body>\n"]
        for s in range(31):
            hello = f"<p>Hello, {out(f'user{s}.name')} ({out(f'user{s}.email')})</p>"
            parts.append(
                f'<section id="s{s}">\n'
                f'  {cond(syntax["defined"](f"user{s}"), hello, "<p>Guest</p>")}\n'
                f'  <table>\n'
                f'  {syntax["for"](f"items{s}", "it")}\n'
                f'    <tr class="{cond(syntax["odd"], "odd", "even")}"><td>{out("it.name")}</td>'
                f'<td>{out(syntax["fixed2"]("it.price"))}</td><td>{out("it.qty")}</td>\n'
                f'      <td>{cond(syntax["gt"]("it.stock", 0), "in stock", "sold out")}</td></tr>\n'
                f'  {syntax["endfor"]}\n'
                f'  </table>\n'
                f'  <p>Total: {out(syntax["grouped2"](f"totals.t{s}"))}, {i} items</p>\n'
                f'</section>\n')
        parts.append("</body></html>\n")
        return "".join(parts)
    return page


_mixed, _mixed_j = _mixed_in(TV_SYNTAX), _mixed_in(JINJA_SYNTAX)


SHAPES = [
    ("static text", _static, None),
    ("${row.cN}", _repeat(lambda a: f"${{row.c{a}}} ", 1240, 100),
     _repeat(lambda a: f"{{{{ row.c{a} }}}} ", 1240, 100)),
    ("#if x?? repeated", _repeat(lambda a: f"<#if x{a}??>a<#else>b</#if>", 480, 50),
     _repeat(lambda a: f"{{% if x{a} is defined %}}a{{% else %}}b{{% endif %}}", 480, 50)),
    ("built-in chains", _repeat(lambda a: f"${{name{a}?trim?upper_case?truncate(20)}}\n", 370, 30),
     _repeat(lambda a: f"{{{{ name{a}|trim|upper|truncate(20) }}}}\n", 370, 30)),
    ("mixed page", _mixed, _mixed_j),
]


def _rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


class _MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


def _heap():
    libc = ctypes.CDLL(None)
    libc.mallinfo2.restype = _MallInfo2
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd


def child(engine, shape_name, n):
    make = {name: (tv, j) for name, tv, j in SHAPES}[shape_name][0 if engine == "tovarn" else 1]
    sources = [make(i) for i in range(n)]
    if engine == "tovarn":
        import tovarn
        from tovarn.loaders import FunctionLoader
        # A loader over the texts made above, so that no copy of a source
        # is kept beside its parsed template.
        texts = {f"t{k}.tvl": src for k, src in enumerate(sources)}
        texts["t-1.tvl"] = make(n)
        cfg = tovarn.TovConfiguration()
        cfg.set_template_loader(FunctionLoader(texts.get))
        parse = lambda k, src: cfg.get_template(f"t{k}.tvl")
    else:
        import jinja2
        env = jinja2.Environment()
        parse = lambda k, src: env.from_string(src)
    parse(-1, make(n))  # first use: module imports and one-off tables are not the templates'
    gc.collect()
    rss0, heap0 = _rss(), _heap()
    kept = [parse(k, src) for k, src in enumerate(sources)]
    gc.collect()
    rss1, heap1 = _rss(), _heap()
    print(json.dumps({"rss": (rss1 - rss0) / n, "heap": (heap1 - heap0) / n,
                      "source": sum(len(s.encode()) for s in sources) / n, "kept": len(kept)}))


def measure(engine, shape_name, n):
    out = subprocess.run([sys.executable, os.path.abspath(__file__), "--child", engine, shape_name, str(n)],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def main(n):
    try:
        import jinja2  # noqa: F401
        have_jinja = True
    except ImportError:
        have_jinja = False
    print(f"bytes per parsed template, {n} templates a shape (RSS growth / n; heap: the C heap's growth)")
    print(f"{'shape':<20}{'source':>9}{'tovarn':>10}{'ratio':>7}{'heap':>10}{'jinja2':>10}{'ratio':>7}"
          f"{'tovarn/jinja2':>15}")
    for name, _, j in SHAPES:
        tv = measure("tovarn", name, n)
        line = (f"{name:<20}{tv['source']:9.0f}{tv['rss']:10.0f}{tv['rss'] / tv['source']:6.1f}x"
                f"{tv['heap']:10.0f}")
        if j and have_jinja:
            jj = measure("jinja2", name, n)
            line += f"{jj['rss']:10.0f}{jj['rss'] / jj['source']:6.1f}x{tv['rss'] / jj['rss']:14.2f}x"
        print(line, flush=True)
    print(f"counting thread during a 2 MB parse: {counting_ratio():.2f} of its rate alone (target: at least 0.5)")


def counting_ratio():
    """How fast a Python thread counts while another thread parses a 2 MB
    template, against how fast it counts alone (best of three)."""
    import threading
    import time
    import tovarn
    source = _mixed(0) * (2_000_000 // len(_mixed(0)))
    state = {"n": 0, "run": True}

    def count():
        while state["run"]:
            state["n"] += 1

    th = threading.Thread(target=count, daemon=True)
    th.start()
    best = 0.0
    for k in range(3):
        start, t0 = state["n"], time.perf_counter()
        time.sleep(0.3)
        alone = (state["n"] - start) / (time.perf_counter() - t0)
        cfg = tovarn.TovConfiguration()
        cfg.put_template("big.tvl", source)
        start, t0 = state["n"], time.perf_counter()
        cfg.get_template("big.tvl")
        best = max(best, (state["n"] - start) / (time.perf_counter() - t0) / alone)
    state["run"] = False
    th.join()
    return best


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        child(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    else:
        main(int(sys.argv[1]) if len(sys.argv) > 1 else N)
