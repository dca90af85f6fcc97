"""Whole-render benchmark: tovarn against Jinja2, Mako and hand-written Python.

Every case renders the same logical page in each engine. All engines run in
one process, interleaved (one render of each per turn, so load from other
processes hits them alike), and the best of several rounds is kept. The table
shows microseconds per render and how many times slower each other column is
than tovarn (above 1: tovarn is faster). Mako is optional: when it cannot be
imported its column is skipped with a note; the cases after the classic five
have no Mako page. Those cases' pages are checked equal in every engine before
they are timed (the run stops at a page that differs). The objects case also
times a C reference (`bench_attr_reader`, built beside the module by CMake's
TOVARN_BENCH). Then come tovarn's peak memory, its growth over 10,000 renders,
and one line per target of the performance issue: met or not, with the figure.

`bench/instructions.py CASE` counts the instructions of one case's tovarn
renders; every case here can be run that way.

Run by `make bench`; never by the tests.
"""
import datetime
import html
import os
import resource
import sys
import tempfile
import time
import urllib.parse
from typing import Any, Callable, NamedTuple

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

try:
    import bench_attr_reader  # built by CMake with TOVARN_BENCH, beside the module
except ImportError:
    bench_attr_reader = None

ROUNDS = int(os.environ.get("BENCH_ROUNDS", "7"))
# BENCH_CASES=objects,bigtable runs only those cases (and skips parse and
# memory unless named), for measuring one change quickly.
ONLY = set(filter(None, os.environ.get("BENCH_CASES", "").split(",")))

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
# The classic cases: name, data, tovarn {name: source} (entry "main"), jinja
# {name: source}, mako {name: source}, hand-written Python function (see Case).

TV_ROW = "".join(f"<td>${{r.{c}}}</td>" for c in COLS)
J_ROW = "".join(f"<td>{{{{ r.{c} }}}}</td>" for c in COLS)
M_ROW = "".join(f"<td>${{r['{c}']}}</td>" for c in COLS)
BIGTABLE_TV = "<table><#list rows as r><tr>" + TV_ROW + "</tr></#list></table>"
BIGTABLE_J = "<table>{% for r in rows %}<tr>" + J_ROW + "</tr>{% endfor %}</table>"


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


CLASSIC = [
    ("bigtable", {"rows": BIG_INTS}, {"main": BIGTABLE_TV}, {"main": BIGTABLE_J},
     {"main": "<table>\\\n% for r in rows:\n<tr>" + M_ROW + "</tr>\\\n% endfor\n</table>"},
     lambda d: py_bigtable(d["rows"])),
    ("bigtable_escaped", {"rows": BIG_STRS},
     {"main": BIGTABLE_TV, "autoescape": True},
     {"main": BIGTABLE_J, "autoescape": True},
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


class Case(NamedTuple):
    """One page in every engine. tv, jj, mk: {template name: source}, entry
    "main" (mk None: no Mako page), with optional keys that are not templates:
    "autoescape" (HTML output), "settings" (tovarn's configuration),
    "filters" (Jinja2's), "files" (the templates are written to a temporary
    folder and read through the engine's folder loader). py: the page by hand
    from the data. checked: every engine's page must equal tovarn's. others:
    more renderers timed and checked beside them, (label, function of data)."""
    name: str
    data: dict
    tv: dict
    jj: dict
    mk: Any
    py: Callable
    checked: bool = False
    others: tuple = ()


# ------------------------------------------- the cases of the performance issue

class Record:
    """A row as an ORM hands it out: a plain class, attributes set in __init__
    (no slots, no properties). Ints below 1000 and ASCII strings, so that the
    default number format prints them as str() does (no grouping)."""

    def __init__(self, i):
        self.a = i
        self.b = f"name {i}"
        self.c = i * 7 % 1000
        self.d = f"user{i}@example.org"
        self.e = i * 13 % 1000
        self.f = "open" if i % 2 else "closed"
        self.g = i * 31 % 1000
        self.h = f"2026-{1 + i % 12:02d}-{1 + i % 28:02d}"
        self.i = i % 10
        self.j = f"ref-{i:04d}"


RECORDS = [Record(i) for i in range(1000)]


def py_objects(rows):
    return "<table>" + "".join(
        f"<tr><td>{r.a}</td><td>{r.b}</td><td>{r.c}</td><td>{r.d}</td><td>{r.e}</td>"
        f"<td>{r.f}</td><td>{r.g}</td><td>{r.h}</td><td>{r.i}</td><td>{r.j}</td></tr>"
        for r in rows) + "</table>"


COL_NAMES = tuple(COLS)


def c_reader(data):
    return bench_attr_reader.table(data["rows"], COL_NAMES)


def _header(var):
    """A page's head and navigation, 153 lines; var(name) writes an
    interpolation of a variable in one engine's syntax."""
    lines = ["<!DOCTYPE html>", '<html lang="en">', "<head>", '<meta charset="utf-8">',
             f"<title>{var('title')}</title>"]
    lines += [f'<link rel="stylesheet" href="/static/css/part{k}.css">' for k in range(20)]
    lines += [f'<meta name="keywords-{k}" content="templates, engines, benchmarks, page {k}">' for k in range(20)]
    lines += ["</head>", "<body>", f'<header><h1>{var("title")}</h1><p>Signed in as {var("user")}</p></header>',
              "<nav>", "<ul>"]
    lines += [f'<li class="nav"><a href="/section/{k}">Section {k}</a></li>' for k in range(100)]
    lines += ["</ul>", "</nav>", "<main>"]
    return "\n".join(lines)


def _footer(var):
    """The page's footer, 31 lines."""
    lines = ["</main>", "<footer>", '<ul class="links">']
    lines += [f'<li><a href="/about/{k}">About page {k}</a></li>' for k in range(22)]
    lines += ["</ul>", f"<p>Shown to {var('user')}</p>", "<p>Static footer text.</p>", "</footer>", "</body>", "</html>"]
    return "\n".join(lines)


def _tv_var(name):
    return "${" + name + "}"


def _j_var(name):
    return "{{ " + name + " }}"


PAGE = {"title": "Items", "user": "ada",
        "items": [{"name": f"Item {k}", "note": "in stock" if k % 3 else "sold out"} for k in range(20)]}
TV_ITEMS = '<ul class="items"><#list items as it><li>${it.name}: ${it.note}</li></#list></ul>'
J_ITEMS = '<ul class="items">{% for it in items %}<li>{{ it.name }}: {{ it.note }}</li>{% endfor %}</ul>'
TV_INCLUDES = {"main": '<#include "header.tvl">' + TV_ITEMS + '<#include "footer.tvl">',
               "header.tvl": _header(_tv_var), "footer.tvl": _footer(_tv_var)}
J_INCLUDES = {"main": '{% include "header.html" %}' + J_ITEMS + '{% include "footer.html" %}',
              "header.html": _header(_j_var), "footer.html": _footer(_j_var)}
PY_HEADER, PY_FOOTER = _header("{{{}}}".format), _footer("{{{}}}".format)


def py_page(d):
    items = "".join(f"<li>{it['name']}: {it['note']}</li>" for it in d["items"])
    return PY_HEADER.format(**d) + '<ul class="items">' + items + "</ul>" + PY_FOOTER.format(**d)


TV_ACCUMULATE = ('<#assign s = [] h = {}><#list 1..n as i><#assign s = s + [i]><#assign h = h + {"k" + i?c: i}>'
                 '</#list>${s?size?c} ${h?size?c} ${s?last?c} ${h?keys?last} ${h["k1"]?c}')
J_ACCUMULATE = ('{% set ns = namespace(s=[], h={}) %}{% for i in range(1, n + 1) %}{% set ns.s = ns.s + [i] %}'
                '{% set ns.h = dict(ns.h, **{"k" ~ i: i}) %}{% endfor %}'
                '{{ ns.s|length }} {{ ns.h|length }} {{ ns.s|last }} {{ ns.h|list|last }} {{ ns.h["k1"] }}')


def py_accumulate(n):
    s, h = [], {}
    for i in range(1, n + 1):
        s.append(i)
        h[f"k{i}"] = i
    return f"{len(s)} {len(h)} {s[-1]} {list(h)[-1]} {h['k1']}"


def _accumulation(n):
    return Case(f"accumulate_{n}", {"n": n}, {"main": TV_ACCUMULATE}, {"main": J_ACCUMULATE}, None,
                lambda d: py_accumulate(d["n"]), checked=True)


MENU_ROOT = {"title": "home", "url": "/", "children": MENU}  # 1 + 3 + ... + 3^6 = 1093 nodes


def py_macro_tree(root):
    out = []

    def node(n, depth):
        out.append(f'<li class="d{depth}"><a href="{n["url"]}">{n["title"]}</a>')
        if n["children"]:
            out.append("<ul>")
            for c in n["children"]:
                node(c, depth + 1)
            out.append("</ul>")
        out.append("</li>")
    out.append("<ul>")
    node(root, 0)
    out.append("</ul>")
    return "".join(out)


MONTHS_DE = ["Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober",
             "November", "Dezember"]
DE_SEPARATORS = str.maketrans(",.", ".,")


def de_number(x):
    """#,##0.00 in de_DE. The amounts have at most two decimals, so no rounding
    rule is involved."""
    return format(x, ",.2f").translate(DE_SEPARATORS)


def de_date(d):
    """d. MMMM yyyy in de_DE."""
    return f"{d.day}. {MONTHS_DE[d.month - 1]} {d.year}"


LEDGER = [{"name": f"Posten {i}", "amount": round((i - 40) * 12345.67 + i / 4, 2),
           "day": datetime.date(2020 + i % 7, 1 + i % 12, 1 + i % 28)} for i in range(300)]


def py_ledger(rows):
    return "".join(f"{r['name']}: {de_number(r['amount'])} EUR am {de_date(r['day'])}\n" for r in rows)


def cap_first(s):
    """?cap_first for texts without leading white space."""
    return s[:1].upper() + s[1:]


def url_escape(s):
    """?url in UTF-8: everything but letters, digits and -_.!~*'() is escaped."""
    return urllib.parse.quote(s, safe="!~*'()")


def truncate(s, n):
    """?truncate(n) for texts inside the Basic Multilingual Plane."""
    return s if len(s) <= n else s[:n - 3] + "..."


WORDS = ["alpha", "Beta", "GAMMA", "délta", "Epsilon", "zeta"]
TEXTS = [{"title": f"  {WORDS[i % 6].upper()} Report No {i}  ", "query": f" {WORDS[i % 6]} & co/{i}?x=é ",
          "body": f"the-{WORDS[i % 6]}-report-number-{i}-{'with-a-rather-long-tail-' * (i % 3)}end"}
         for i in range(300)]


def py_strings(rows):
    return "".join(
        f'<a href="/search?q={url_escape(r["query"].strip())}">{cap_first(r["title"].strip().lower())}</a> '
        f'{truncate(r["body"].replace("-", " "), 30)} ({len(r["body"])})\n' for r in rows)


# No newline at the end: Jinja2 would drop it.
STATIC_BLOCK = "\n<p>Static prose of a long page; nothing in it is evaluated, it is copied as it is.</p>"
STATIC_HALF = STATIC_BLOCK * (250_000 // len(STATIC_BLOCK))

CASES = [Case(*c) for c in CLASSIC] + [
    Case("objects", {"rows": RECORDS}, {"main": BIGTABLE_TV}, {"main": BIGTABLE_J}, None,
         lambda d: py_objects(d["rows"]), checked=True,
         others=(("C reader", c_reader),) if bench_attr_reader else ()),
    Case("includes", PAGE, TV_INCLUDES, J_INCLUDES, None, py_page, checked=True),
    Case("includes_files", PAGE, dict(TV_INCLUDES, files=True), dict(J_INCLUDES, files=True), None, py_page,
         checked=True),
    Case("includes_inline", PAGE,
         {"main": TV_INCLUDES["header.tvl"] + TV_ITEMS + TV_INCLUDES["footer.tvl"]},
         {"main": J_INCLUDES["header.html"] + J_ITEMS + J_INCLUDES["footer.html"]}, None, py_page, checked=True),
    _accumulation(500),
    _accumulation(4000),
    Case("macro_tree", {"root": MENU_ROOT},
         {"main": '<#macro node n depth><li class="d${depth}"><a href="${n.url}">${n.title}</a>'
                  '<#if n.children?has_content><ul><#list n.children as c><@node c, depth + 1/></#list></ul></#if>'
                  '</li></#macro><ul><@node root, 0/></ul>'},
         {"main": '{% macro node(n, depth) %}<li class="d{{ depth }}"><a href="{{ n.url }}">{{ n.title }}</a>'
                  '{% if n.children %}<ul>{% for c in n.children %}{{ node(c, depth + 1) }}{% endfor %}</ul>'
                  '{% endif %}</li>{% endmacro %}<ul>{{ node(root, 0) }}</ul>'},
         None, lambda d: py_macro_tree(d["root"]), checked=True),
    Case("locale_de", {"rows": LEDGER},
         {"main": '<#list rows as r>${r.name}: ${r.amount?string("#,##0.00")} EUR am '
                  '${r.day?string("d. MMMM yyyy")}\n</#list>',
          "settings": {"locale": "de_DE"}},
         {"main": "{% for r in rows %}{{ r.name }}: {{ r.amount|de_number }} EUR am {{ r.day|de_date }}\n"
                  "{% endfor %}",
          "filters": {"de_number": de_number, "de_date": de_date}},
         None, lambda d: py_ledger(d["rows"]), checked=True),
    Case("strings", {"rows": TEXTS},
         {"main": '<#list rows as r><a href="/search?q=${r.query?trim?url}">${r.title?trim?lower_case?cap_first}</a> '
                  '${r.body?replace("-", " ")?truncate(30)} (${r.body?length})\n</#list>'},
         {"main": '{% for r in rows %}<a href="/search?q={{ r.query|trim|url }}">{{ r.title|trim|lower|cap_first }}'
                  '</a> {{ r.body|replace("-", " ")|truncate(30, True, "...", 0) }} ({{ r.body|length }})\n'
                  '{% endfor %}',
          "filters": {"cap_first": cap_first, "url": url_escape}},
         None, lambda d: py_strings(d["rows"]), checked=True),
    Case("static", {"name": "Ada"}, {"main": STATIC_HALF + "${name}" + STATIC_HALF},
         {"main": STATIC_HALF + "{{ name }}" + STATIC_HALF}, None,
         lambda d: STATIC_HALF + d["name"] + STATIC_HALF, checked=True),
]


# ---------------------------------------------------------------- engines

def _folder(sources):
    """The templates written to a temporary folder (removed when the last
    reference to the returned object goes)."""
    folder = tempfile.TemporaryDirectory(prefix="render_bench-")
    for name, src in sources.items():
        with open(os.path.join(folder.name, name), "w", encoding="utf-8") as f:
            f.write(src)
    return folder


def tovarn_renderer(sources, data):
    sources = dict(sources)
    cfg = tovarn.TovConfiguration(**sources.pop("settings", {}))
    if sources.pop("autoescape", False):
        cfg.set_output_format("HTML")
    folder = None
    if sources.pop("files", False):
        folder = _folder(sources)
        cfg.set_template_loader(tovarn.loaders.FileSystemLoader(folder.name))
    else:
        for name, src in sources.items():
            cfg.put_template(name, src)
    tpl = cfg.get_template("main")
    return lambda folder=folder: tpl.process(data)


def jinja_renderer(sources, data):
    if jinja2 is None:
        return None
    sources = dict(sources)
    autoescape = sources.pop("autoescape", False)
    filters = sources.pop("filters", {})
    folder = None
    if sources.pop("files", False):
        folder = _folder(sources)
        loader = jinja2.FileSystemLoader(folder.name)
    else:
        loader = jinja2.DictLoader(sources)
    env = jinja2.Environment(loader=loader, autoescape=autoescape)
    env.filters.update(filters)
    tpl = env.get_template("main")
    return lambda folder=folder: tpl.render(**data)


def mako_renderer(sources, data):
    if MakoLookup is None or sources is None:
        return None
    lookup = MakoLookup()
    for name, src in sources.items():
        lookup.put_string(name, src)
    tpl = lookup.get_template("main")
    return lambda: tpl.render(**data)


def best_interleaved(fns, budget_s=0.25, warm_up=True):
    """Best time per call of each function, interleaved in batches."""
    if warm_up:
        for f in fns:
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


def check_pages(case, renderers):
    """Stops the run when an engine's page differs from tovarn's."""
    pages = {label: f() for label, f in renderers.items()}
    want = pages["tovarn"]
    for label, page in pages.items():
        if page != want:
            at = next((k for k, (a, b) in enumerate(zip(page, want)) if a != b), min(len(page), len(want)))
            raise SystemExit(f"{case.name}: the {label} page differs from tovarn's at character {at} "
                             f"(lengths {len(page)} and {len(want)}):\n  {label}: {page[at - 40:at + 40]!r}\n"
                             f"  tovarn: {want[at - 40:at + 40]!r}")


def run_case(case):
    """Microseconds per render of every engine that renders the case."""
    renderers = {"tovarn": tovarn_renderer(case.tv, case.data), "jinja2": jinja_renderer(case.jj, case.data),
                 "mako": mako_renderer(case.mk, case.data), "python": lambda: case.py(case.data)}
    renderers.update((label, lambda f=f: f(case.data)) for label, f in case.others)
    renderers = {label: f for label, f in renderers.items() if f is not None}
    if case.checked:
        check_pages(case, renderers)  # also the warm-up
    best = best_interleaved(list(renderers.values()), warm_up=not case.checked)
    return {label: t * 1e6 for label, t in zip(renderers, best)}


def main():
    cols = ["tovarn", "jinja2", "mako", "python"]
    print(f"rounds: {ROUNDS}, load average: {os.getloadavg()[0]:.2f} on {os.cpu_count()} CPUs")
    if jinja2 is None:
        print("note: Jinja2 cannot be imported; its column is skipped")
    if MakoLookup is None:
        print("note: Mako cannot be imported (apt-get install python3-mako); its column is skipped")
    if bench_attr_reader is None:
        print("note: bench_attr_reader is not built (CMake's TOVARN_BENCH builds it); no C reader line")
    print(f"{'case':<18}" + "".join(f"{c + ' us':>12}" for c in cols)
          + f"{'jinja2/tv':>11}{'mako/tv':>9}{'python/tv':>11}")
    results = {}
    for case in CASES:
        if ONLY and case.name not in ONLY:
            continue
        us = results[case.name] = run_case(case)
        cells = "".join(f"{us[c]:12.1f}" if c in us else f"{'-':>12}" for c in cols)
        print(f"{case.name:<18}{cells}{fmt_ratio(us.get('jinja2'), us['tovarn']):>11}"
              f"{fmt_ratio(us.get('mako'), us['tovarn']):>9}{fmt_ratio(us.get('python'), us['tovarn']):>11}")
        for label, _ in case.others:
            print(f"  {label:<16}{us[label]:12.1f}  (tovarn takes {us['tovarn'] / us[label]:.1f}x its time)")
    if not ONLY or "parse" in ONLY:
        results["parse"] = parse_case()
    if not ONLY or "memory" in ONLY:
        results["memory"] = memory_case()
    print_targets(results)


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
    return {"jinja2": best[1] / best[0]} if len(best) > 1 else {}


def memory_case():
    catalogue = next(c for c in CASES if c.name == "catalogue")
    render = tovarn_renderer(catalogue.tv, catalogue.data)
    render()
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    for _ in range(10_000):
        render()
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(f"peak memory (process): {after / 1024:.1f} MB; growth over 10,000 catalogue renders: "
          f"{(after - before) / 1024:.2f} MB")
    return {"growth": (after - before) / 1024}


def _ratio(case, other, base="tovarn"):
    """other's time / base's time in one case."""
    return lambda r: r[case][other] / r[case][base]


def _tovarn_ratio(case, base_case):
    """tovarn's time in one case / its time in another."""
    return lambda r: r[case]["tovarn"] / r[base_case]["tovarn"]


class Target(NamedTuple):
    """A target of the performance issue: its figure, a function of the
    results, must reach the bound (or, at_most, stay at or below it). Ratios
    read as in the table: the other engine's time / tovarn's."""
    what: str
    figure: Callable
    bound: float
    at_most: bool = False


TARGETS = [Target(*t) for t in [
    ("bigtable >= 12x Jinja2", _ratio("bigtable", "jinja2"), 12),
    ("bigtable >= 2.5x Mako", _ratio("bigtable", "mako"), 2.5),
    ("bigtable_escaped >= 10x Jinja2", _ratio("bigtable_escaped", "jinja2"), 10),
    ("catalogue >= 6x Jinja2", _ratio("catalogue", "jinja2"), 6),
    ("report >= 5x Jinja2", _ratio("report", "jinja2"), 5),
    ("objects >= 2.5x Jinja2", _ratio("objects", "jinja2"), 2.5),
    ("objects faster than the f-string", _ratio("objects", "python"), 1),
    ("objects within 2x of the C reader (tovarn/C)", _ratio("objects", "tovarn", "C reader"), 2, True),
    ("includes >= 5x Jinja2", _ratio("includes", "jinja2"), 5),
    ("includes_files >= 5x Jinja2", _ratio("includes_files", "jinja2"), 5),
    ("an include at most 1.2x the text inline (includes/includes_inline)",
     _tovarn_ratio("includes", "includes_inline"), 1.2, True),
    ("the same through the folder loader (includes_files/includes_inline)",
     _tovarn_ratio("includes_files", "includes_inline"), 1.2, True),
    ("accumulation linear: 500 to 4000 passes grows at most 10x", _tovarn_ratio("accumulate_4000", "accumulate_500"),
     10, True),
    ("accumulate_4000 >= 10x Jinja2's namespace idiom", _ratio("accumulate_4000", "jinja2"), 10),
    ("macro_tree >= 12x Jinja2", _ratio("macro_tree", "jinja2"), 12),
    ("macro_tree >= 0.6x hand-written Python", _ratio("macro_tree", "python"), 0.6),
    ("locale_de >= 5x Jinja2 with Python filters", _ratio("locale_de", "jinja2"), 5),
    ("locale_de faster than hand-written Python", _ratio("locale_de", "python"), 1),
    ("strings >= 6x Jinja2", _ratio("strings", "jinja2"), 6),
    ("static >= 1.5x Jinja2", _ratio("static", "jinja2"), 1.5),
    ("parse >= 100x Jinja2's compilation", lambda r: r["parse"]["jinja2"], 100),
    ("memory flat over 10,000 renders (growth in MB)", lambda r: r["memory"]["growth"], 0.1, True),
]]


def print_targets(results):
    print("targets:")
    for t in TARGETS:
        try:
            x = t.figure(results)
        except KeyError:  # an engine or the C reader is missing
            print(f"  {'-':<8}{t.what}: not measured")
            continue
        met = x <= t.bound if t.at_most else x >= t.bound
        print(f"  {'met' if met else 'NOT MET':<8}{t.what}: {x:.2f}")


if __name__ == "__main__":
    main()
