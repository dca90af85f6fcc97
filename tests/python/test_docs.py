"""Runs every example of the documentation (docs/*.md) through the real module, so
the documentation cannot drift from the engine.

An example is a fenced block whose info string names it:

    ```tvl example=list-else            the template (stored as "main.tvl")
    ```tvl example=layout file=lib.tvl  another template of the same example
    ```data                             optional: the data model, a Python expression
    ```settings                         optional: {"locale": "de_DE"} calls set_locale
    ```output                           the exact output, or
    ```error                            the beginning of the error message

```python example=NAME blocks are run as code; what they print is compared with
the ```output block. A tvl or python block without a name fails the test, so no
example goes unchecked; blocks meant as plain illustrations use no language tag.
"""
import contextlib
import datetime
import decimal
import glob
import io
import os
import re
import unittest

import debian_packages
import tovarn
from rendering import configure, outcome

debian_packages.add()  # the Starlette examples

DOCS = os.path.join(os.path.dirname(__file__), "..", "..", "docs")
FENCE = re.compile(r"^```([^\n`]*)\n(.*?)^```[ \t]*$", re.M | re.S)
MAIN = "main.tvl"

# Examples of features that are being built right now: each is skipped only while
# its probe still reports the feature as missing, and runs as soon as it lands.
PENDING = {
    "include": ('<#include "nowhere.tvl" ignore_missing=true>', {
        "include", "include-parse-false", "jinja-include"}),
    "import": ('<#import "p.tvl" as p>', {"import", "layout-macro-library", "jinja-import", "jinja-extends"}),
    "existence built-ins": ("${x?has_content?c}", {
        "existence-builtins", "default-builtin", "null-conversion"}),
    "hash built-ins": ("${{}?keys?size}", {"hash-builtins", "jinja-dict-items"}),
    "with_args": ("<#macro m a>${a}</#macro><@m?with_args({'a': 1})/>", {"with-args"}),
    "special variables": ("${.locale}", {"special-variables", "special-now", "special-vars"}),
}
MISSING_MARKS = ("not supported yet", "not implemented yet")


def probe_missing(source):
    kind, text = outcome(source, name="p.tvl")
    return kind == "error" and any(m in text for m in MISSING_MARKS)


def parse_info(info):
    words = info.split()
    lang = words[0] if words else ""
    attrs = dict(w.split("=", 1) for w in words[1:] if "=" in w)
    return lang, attrs


def read_examples(path):
    """-> list of examples (dicts), and a list of problems with the page's blocks."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    examples, problems, current = [], [], None
    for m in FENCE.finditer(text):
        lang, attrs = parse_info(m.group(1))
        body = m.group(2)
        line = text.count("\n", 0, m.start()) + 1
        where = f"{os.path.basename(path)}:{line}"
        if lang in ("tvl", "python"):
            name = attrs.get("example")
            if not name:
                problems.append(f"{where}: a ```{lang} block without example=NAME")
                continue
            if current is None or current["name"] != name:
                current = {"name": name, "where": where, "kind": lang, "files": {}, "main": None,
                           "data": "{}", "settings": "{}", "output": None, "error": None}
                examples.append(current)
            if lang == "tvl" and "file" in attrs:
                current["files"][attrs["file"]] = body
            else:
                current["main"] = body
        elif lang in ("data", "settings", "output", "error"):
            if current is None or current[lang] not in (None, "{}"):
                problems.append(f"{where}: a ```{lang} block that belongs to no example")
                continue
            current[lang] = body
    for ex in examples:
        if ex["main"] is None:
            problems.append(f"{ex['where']}: example {ex['name']} has no main template")
        if (ex["output"] is None) == (ex["error"] is None):
            problems.append(f"{ex['where']}: example {ex['name']} needs exactly one ```output or ```error block")
    return examples, problems


def render(ex):
    if ex["kind"] == "python":
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            exec(compile(ex["main"], ex["where"], "exec"), {"__name__": "__doc_example__"})
        return out.getvalue()
    cfg = configure({"set_" + key: value for key, value in eval(ex["settings"]).items()})
    for name, source in ex["files"].items():
        cfg.put_template(name, source)
    cfg.put_template(MAIN, ex["main"])
    data = eval(ex["data"], {"datetime": datetime, "Decimal": decimal.Decimal})
    return cfg.get_template(MAIN).process(data)


def all_pages():
    return sorted(glob.glob(os.path.join(DOCS, "*.md")))


class DocsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pending = {n for _, (probe, names) in PENDING.items() if probe_missing(probe) for n in names}

    def test_pages_are_well_formed(self):
        seen = {}
        for page in all_pages():
            examples, problems = read_examples(page)
            self.assertEqual([], problems)
            for ex in examples:
                self.assertNotIn(ex["name"], seen, f"{ex['where']} reuses the name of {seen.get(ex['name'])}")
                seen[ex["name"]] = ex["where"]
        pending = set().union(*(names for _, names in PENDING.values()))
        self.assertEqual(set(), pending - set(seen), "every pending name is an example of the docs")

    def test_examples(self):
        for page in all_pages():
            for ex in read_examples(page)[0]:
                if ex["name"] in self.pending:
                    continue
                with self.subTest(example=ex["name"], where=ex["where"]):
                    if ex["error"] is not None:
                        with self.assertRaises(tovarn.TovarnError) as cm:
                            render(ex)
                        self.assertEqual(ex["error"].rstrip("\n"), str(cm.exception)[:len(ex["error"].rstrip("\n"))])
                    else:
                        self.assertEqual(ex["output"].rstrip("\n"), render(ex).rstrip("\n"))


if __name__ == "__main__":
    unittest.main()
