"""Whole-render benchmark: tovarn against Jinja2, Mako and hand-written Python.

Every case renders the same logical page in each engine. All engines run in
one process, interleaved (one render of each per turn, so load from other
processes hits them alike), and the best of several rounds is kept. The table
shows microseconds per render and how many times slower each other column is
than tovarn (above 1: tovarn is faster). Mako is optional: when it cannot be
imported its column is skipped with a note. The last lines give tovarn's peak
memory and its growth over 10,000 renders.

Run by `make bench`; never by the tests.
"""
import datetime
import html
import os
import resource
import sys
import time

import tovarn

try:
    import jinja2
except ImportError:  # the comparison is optional
    jinja2 = None


def _import_mako():
    try:
        from mako.template import Template
        from mako.lookup import TemplateLookup
        return Template, TemplateLookup
    except ImportError:
        pass
    # Debian ships Mako for its own interpreter only; appended last, so it
    # never shadows packages of the interpreter running the benchmark.
    for d in ("/usr/lib/python3/dist-packages",):
        if os.path.isdir(d) and d not in sys.path:
            sys.path.append(d)
    try:
        from mako.template import Template
        from mako.lookup import TemplateLookup
        return Template, TemplateLookup
    except ImportError:
        return None, None


MakoTemplate, MakoLookup = _import_mako()

ROUNDS = int(os.environ.get("BENCH_ROUNDS", "7"))

# ---------------------------------------------------------------- data

COLS = "abcdefghij"
BIG_INTS = [{c: i * 10 + k for k, c in enumerate(COLS)} for i in range(1000)]
BIG_STRS = [{c: f"<cell {i}&{k}>" for k, c in enumerate(COLS)} for i in range(1000)]


def _tree(depth, fan=2, prefix="n"):
    if depth == 0:
        return []
    return [{"title": f"{prefix}.{k}", "url": f"/{prefix}/{k}",
             "children": _tree(depth - 1, fan, f"{prefix}{k}")} for k in range(fan)]


MENU = _tree(6, 3)
PRODUCTS = [{"name": f"Product <{i}>", "price": 3 + i * 1.37, "stock": i % 4,
             "added": datetime.date(2026, 1 + i % 12, 1 + i % 28), "sale": i % 3 == 0,
             "tags": ["new", "eco", "sale"][: i % 4]} for i in range(50)]
PEOPLE = [{"name": f"person number {i} with a rather long name", "city": ["Oslo", "Lima", "Pune", "Kyiv"][i % 4],
           "age": 20 + (i * 7) % 50, "skills": ["c", "go", "sql", "ops"][: 1 + i % 4]} for i in range(200)]

# ---------------------------------------------------------------- cases
# Each case: name, data, tovarn {name: source} (entry "main"), jinja {name: source},
# mako {name: source}, hand-written Python function.

TV_ROW = "".join(f"<td>${{r.{c}}}</td>" for c in COLS)
J_ROW = "".join(f"<td>{{{{ r.{c} }}}}</td>" for c in COLS)
M_ROW = "".join(f"<td>${{r['{c}']}}</td>" for c in COLS)


def py_bigtable(rows):
    return "<table>" + "".join(
        f"<tr><td>{r['a']}</td><td>{r['b']}</td><td>{r['c']}</td><td>{r['d']}</td><td>{r['e']}</td>"
        f"<td>{r['f']}</td><td>{r['g']}</td><td>{r['h']}</td><td>{r['i']}</td><td>{r['j']}</td></tr>"
        for r in rows) + "</table>"


def py_bigtable_escaped(rows):
    e = html.escape
    return "<table>" + "".join(
        f"<tr><td>{e(r['a'])}</td><td>{e(r['b'])}</td><td>{e(r['c'])}</td><td>{e(r['d'])}</td><td>{e(r['e'])}</td>"
        f"<td>{e(r['f'])}</td><td>{e(r['g'])}</td><td>{e(r['h'])}</td><td>{e(r['i'])}</td><td>{e(r['j'])}</td></tr>"
        for r in rows) + "</table>"


def py_menu(items):
    out = []

    def walk(items):
        out.append("<ul>")
        for it in items:
            out.append(f'<li><a href="{it["url"]}">{it["title"]}</a>')
            if it["children"]:
                walk(it["children"])
            out.append("</li>")
        out.append("</ul>")
    walk(items)
    return "".join(out)


def py_catalogue(products, title):
    e = html.escape
    out = [f"<html><head><title>{e(title)}</title></head><body><h1>{e(title)}</h1>\n"]
    cards = []
    for p in products:
        badges = ""
        if p["sale"]:
            badges += '<span class="sale">Sale</span>'
        if p["stock"] == 0:
            badges += '<span class="out">Sold out</span>'
        cards.append(f'<div class="card"><h2>{e(p["name"])}</h2>{badges}'
                     f'<p class="price">{p["price"]:.2f} EUR</p>'
                     f'<p class="date">{p["added"].strftime("%Y-%m-%d")}</p>'
                     f'<p>{", ".join(e(t) for t in p["tags"])}</p></div>')
    out.append("<hr>\n".join(cards))
    out.append("\n<footer>50 products</footer></body></html>")
    return "".join(out)


def py_report(people):
    lines = ["PEOPLE REPORT"]
    for p in sorted(people, key=lambda p: p["city"]):
        name = p["name"]
        if len(name) > 20:
            name = name[:17] + "..."
        lines.append(f"{p['city'].upper()} {str(p['age']).rjust(4)} {name}: {', '.join(p['skills'])}")
    return "\n".join(lines) + "\n"


CASES = [
    ("bigtable", {"rows": BIG_INTS},
     {"main": "<table><#list rows as r><tr>" + TV_ROW + "</tr></#list></table>"},
     {"main": "<table>{% for r in rows %}<tr>" + J_ROW + "</tr>{% endfor %}</table>"},
     {"main": "<table>\\\n% for r in rows:\n<tr>" + M_ROW + "</tr>\\\n% endfor\n</table>"},
     lambda d: py_bigtable(d["rows"])),
    ("bigtable_escaped", {"rows": BIG_STRS},
     {"main": "<table><#list rows as r><tr>" + TV_ROW + "</tr></#list></table>", "autoescape": True},
     {"main": "<table>{% for r in rows %}<tr>" + J_ROW + "</tr>{% endfor %}</table>", "autoescape": True},
     {"main": "<table>\\\n% for r in rows:\n<tr>" + M_ROW.replace("']}", "'] | h}") + "</tr>\\\n% endfor\n</table>"},
     lambda d: py_bigtable_escaped(d["rows"])),
    ("menu", {"items": MENU},
     {"main": '<#macro menu items><ul><#list items as it><li><a href="${it.url}">${it.title}</a>'
              '<#if it.children?has_content><@menu it.children/></#if></li></#list></ul></#macro>'
              '<@menu items/>'},
     {"main": '{% macro menu(items) %}<ul>{% for it in items %}<li><a href="{{ it.url }}">{{ it.title }}</a>'
              '{% if it.children %}{{ menu(it.children) }}{% endif %}</li>{% endfor %}</ul>{% endmacro %}'
              '{{ menu(items) }}'},
     {"main": '<%def name="menu(items)"><ul>\\\n% for it in items:\n<li><a href="${it[\'url\']}">${it[\'title\']}</a>\\\n'
              '% if it[\'children\']:\n${menu(it[\'children\'])}\\\n% endif\n</li>\\\n% endfor\n</ul></%def>'
              '${menu(items)}'},
     lambda d: py_menu(d["items"])),
    ("catalogue", {"products": PRODUCTS, "title": "Shop & more"},
     {"main": '<#import "lib.tvl" as lib><#include "header.tvl">'
              '<#list products as p><@lib.card p/><#sep><hr>\n</#list><#include "footer.tvl">',
      "header.tvl": "<html><head><title>${title}</title></head><body><h1>${title}</h1>\n",
      "footer.tvl": "\n<footer>${products?size} products</footer></body></html>",
      "autoescape": True,
      "lib.tvl": '<#macro card p><div class="card"><h2>${p.name}</h2>'
                 '<#if p.sale><span class="sale">Sale</span></#if>'
                 '<#if p.stock == 0><span class="out">Sold out</span></#if>'
                 '<p class="price">${p.price?string("0.00")} EUR</p>'
                 '<p class="date">${p.added?string("yyyy-MM-dd")}</p>'
                 '<p>${p.tags?join(", ")}</p></div></#macro>'},
     {"main": '{% import "lib.html" as lib %}{% include "header.html" %}'
              '{% for p in products %}{{ lib.card(p) }}{% if not loop.last %}<hr>\n{% endif %}{% endfor %}'
              '{% include "footer.html" %}',
      "header.html": "<html><head><title>{{ title }}</title></head><body><h1>{{ title }}</h1>\n",
      "footer.html": "\n<footer>{{ products|length }} products</footer></body></html>",
      "lib.html": '{% macro card(p) %}<div class="card"><h2>{{ p.name }}</h2>'
                  '{% if p.sale %}<span class="sale">Sale</span>{% endif %}'
                  '{% if p.stock == 0 %}<span class="out">Sold out</span>{% endif %}'
                  '<p class="price">{{ "%.2f"|format(p.price) }} EUR</p>'
                  '<p class="date">{{ p.added.strftime("%Y-%m-%d") }}</p>'
                  '<p>{{ p.tags|join(", ") }}</p></div>{% endmacro %}',
      "autoescape": True},
     {"main": '<%namespace name="lib" file="lib.html"/><%include file="header.html"/>\\\n'
              '% for i, p in enumerate(products):\n${lib.card(p)}\\\n% if i < len(products) - 1:\n<hr>\n'
              '% endif\n% endfor\n<%include file="footer.html"/>',
      "header.html": "<html><head><title>${title | h}</title></head><body><h1>${title | h}</h1>\n",
      "footer.html": "\n<footer>${len(products)} products</footer></body></html>",
      "lib.html": '<%def name="card(p)"><div class="card"><h2>${p["name"] | h}</h2>\\\n'
                  '% if p["sale"]:\n<span class="sale">Sale</span>\\\n% endif\n'
                  '% if p["stock"] == 0:\n<span class="out">Sold out</span>\\\n% endif\n'
                  '<p class="price">${"%.2f" % p["price"]} EUR</p>'
                  '<p class="date">${p["added"].strftime("%Y-%m-%d")}</p>'
                  '<p>${", ".join(p["tags"]) | h}</p></div></%def>'},
     lambda d: py_catalogue(d["products"], d["title"])),
    ("report", {"people": PEOPLE},
     {"main": "PEOPLE REPORT\n<#list people?sort_by(\"city\") as p>${p.city?upper_case} ${p.age?c?left_pad(4)} "
              "${p.name?truncate(20)}: ${p.skills?join(\", \")}\n</#list>"},
     {"main": "PEOPLE REPORT\n{% for p in people|sort(attribute='city') %}{{ p.city|upper }} "
              "{{ '%4d'|format(p.age) }} {{ p.name|truncate(20, True, '...', 0) }}: {{ p.skills|join(', ') }}\n"
              "{% endfor %}"},
     {"main": "PEOPLE REPORT\n% for p in sorted(people, key=lambda p: p['city']):\n"
              "${p['city'].upper()} ${str(p['age']).rjust(4)} "
              "${p['name'] if len(p['name']) <= 20 else p['name'][:17] + '...'}: ${', '.join(p['skills'])}\n"
              "% endfor\n"},
     lambda d: py_report(d["people"])),
]


# ---------------------------------------------------------------- engines

def tovarn_renderer(sources, data):
    sources = dict(sources)
    cfg = tovarn.TovConfiguration()
    if sources.pop("autoescape", False):
        cfg.set_output_format("HTML")
    for name, src in sources.items():
        cfg.put_template(name, src)
    tpl = cfg.get_template("main")
    return lambda: tpl.process(data)


def jinja_renderer(sources, data):
    if jinja2 is None:
        return None
    sources = dict(sources)
    autoescape = sources.pop("autoescape", False)
    env = jinja2.Environment(loader=jinja2.DictLoader(sources), autoescape=autoescape)
    tpl = env.get_template("main")
    return lambda: tpl.render(**data)


def mako_renderer(sources, data):
    if MakoLookup is None:
        return None
    lookup = MakoLookup()
    for name, src in sources.items():
        lookup.put_string(name, src)
    tpl = lookup.get_template("main")
    return lambda: tpl.render(**data)


def best_interleaved(fns, budget_s=0.25):
    """Best time per call of each function, interleaved in batches."""
    for f in fns:  # warm-up
        f()
    batch = {}
    for i, f in enumerate(fns):
        t = time.perf_counter()
        f()
        batch[i] = max(1, int(budget_s / ROUNDS / max(time.perf_counter() - t, 1e-6)))
    best = [float("inf")] * len(fns)
    for _ in range(ROUNDS):
        for i, f in enumerate(fns):
            n = batch[i]
            t = time.perf_counter()
            for _ in range(n):
                f()
            best[i] = min(best[i], (time.perf_counter() - t) / n)
    return best


def fmt_ratio(other, ours):
    return f"{other / ours:6.1f}x" if other is not None else "   -   "


def main():
    cols = ["tovarn", "jinja2", "mako", "python"]
    print(f"rounds: {ROUNDS}, load average: {os.getloadavg()[0]:.2f} on {os.cpu_count()} CPUs")
    if jinja2 is None:
        print("note: Jinja2 cannot be imported; its column is skipped")
    if MakoLookup is None:
        print("note: Mako cannot be imported (apt-get install python3-mako); its column is skipped")
    print(f"{'case':<18}" + "".join(f"{c + ' us':>12}" for c in cols)
          + f"{'jinja2/tv':>11}{'mako/tv':>9}{'python/tv':>11}")
    for name, data, tv, jj, mk, py in CASES:
        fns = [tovarn_renderer(tv, data), jinja_renderer(jj, data), mako_renderer(mk, data),
               lambda py=py, data=data: py(data)]
        live = [f for f in fns if f is not None]
        times = iter(best_interleaved(live))
        us = [next(times) * 1e6 if f is not None else None for f in fns]
        cells = "".join(f"{u:12.1f}" if u is not None else f"{'-':>12}" for u in us)
        print(f"{name:<18}{cells}{fmt_ratio(us[1], us[0]):>11}{fmt_ratio(us[2], us[0]):>9}"
              f"{fmt_ratio(us[3], us[0]):>11}")
    parse_case()
    memory_case()


def parse_case():
    # About 200 KB of ordinary template text: blocks of lists, conditions and interpolations.
    tv_block = ('<h2>${title}</h2><#list items as it><#if it.ok><p class="x">${it.name} costs ${it.price}</p>'
                '<#else><p>${it.name!"none"}</p></#if></#list>\nSome static prose that sits between blocks.\n')
    j_block = ('<h2>{{ title }}</h2>{% for it in items %}{% if it.ok %}<p class="x">{{ it.name }} costs '
               '{{ it.price }}</p>{% else %}<p>{{ it.name|default("none") }}</p>{% endif %}{% endfor %}\n'
               'Some static prose that sits between blocks.\n')
    reps = 200_000 // len(tv_block)
    tv_src, j_src = tv_block * reps, j_block * reps

    def tv_parse():
        cfg = tovarn.TovConfiguration()
        cfg.put_template("p", tv_src)
        cfg.get_template("p")

    fns = [tv_parse]
    if jinja2 is not None:
        fns.append(lambda: jinja2.Environment().from_string(j_src))
    best = best_interleaved(fns, budget_s=2.0)
    ratio = f"{best[1] / best[0]:.0f}x" if len(best) > 1 else "-"
    print(f"{'parse':<18}{best[0] * 1e3:10.2f} ms (tovarn, {len(tv_src) // 1024} KB)  "
          f"jinja2 compile: {best[1] * 1e3 if len(best) > 1 else float('nan'):10.2f} ms  ratio {ratio}")


def memory_case():
    render = tovarn_renderer(CASES[3][2], CASES[3][1])
    render()
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    for _ in range(10_000):
        render()
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(f"peak memory (process): {after / 1024:.1f} MB; growth over 10,000 catalogue renders: "
          f"{(after - before) / 1024:.2f} MB")


if __name__ == "__main__":
    main()
