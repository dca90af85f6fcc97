"""Includes, imports and the auto-import/auto-include setters, for what the
JSON cases cannot express: Python callables as methods, several setter calls
on one configuration, values that leave the run, repeated runs, and the
template cache that serves every template a run loads by name.

The table cases are in tests/cases/include_import.json, hashes.json and
special_variables.json.
"""
import collections
import os
import re
import sys
import tempfile
import threading
import time
import unittest

import tovarn
from tovarn.loaders import FileSystemLoader
from test_web import run_interleaved, touch_later, write


def configuration(templates):
    cfg = tovarn.TovConfiguration()
    for name, source in templates.items():
        cfg.put_template(name, source)
    return cfg


class AutoImportsAndIncludes(unittest.TestCase):
    def test_later_set_auto_import_replaces_the_same_namespace_and_keeps_order(self):
        cfg = configuration({"t.tvl": "${a.n}${b.n}${order}",
                             "a1.tvl": "<#global order = (order!'') + 'a1'><#assign n = 'A1'>",
                             "a2.tvl": "<#global order = (order!'') + 'a2'><#assign n = 'A2'>",
                             "b.tvl": "<#global order = (order!'') + 'b'><#assign n = 'B'>"})
        cfg.set_auto_import("a", "a1.tvl")
        cfg.set_auto_import("b", "b.tvl")
        cfg.set_auto_import("a", "a2.tvl")  # moves "a" after "b"
        self.assertEqual("A2Bba2", cfg.get_template("t.tvl").process({}))

    def test_auto_includes_are_unique_and_ordered_by_last_addition(self):
        cfg = configuration({"t.tvl": "|main", "x.tvl": "x", "y.tvl": "y"})
        cfg.set_auto_include("x.tvl")
        cfg.set_auto_include("y.tvl")
        cfg.set_auto_include("x.tvl")
        self.assertEqual("yx|main", cfg.get_template("t.tvl").process({}))

    def test_auto_imports_run_before_auto_includes(self):
        cfg = configuration({"t.tvl": "|main", "h.tvl": "<@l.m/>", "l.tvl": "<#macro m>M</#macro>"})
        cfg.set_auto_include("h.tvl")
        cfg.set_auto_import("l", "l.tvl")
        self.assertEqual("M|main", cfg.get_template("t.tvl").process({}))

    def test_an_empty_locale_gives_libraries_a_localized_candidate_but_not_includes(self):
        sources = {"t.tvl": "<#import 'lib.tvl' as l>${l.v} ${a.v} <#include 'inc.tvl'>|main",
                   "lib.tvl": "<#assign v = 'lib'>", "lib_.tvl": "<#assign v = 'lib_'>",
                   "auto.tvl": "auto ", "auto_.tvl": "auto_ ", "inc.tvl": "inc", "inc_.tvl": "inc_"}
        for localized, expected in [(True, "auto_ lib_ lib_ inc|main"), (False, "auto lib lib inc|main")]:
            with self.subTest(localized=localized):
                cfg = configuration(sources)
                cfg.set_locale("")
                cfg.set_localized_lookup(localized)
                cfg.set_auto_import("a", "lib.tvl")
                cfg.set_auto_include("auto.tvl")
                self.assertEqual(expected, cfg.get_template("t.tvl").process({}))

    def test_templates_loaded_before_a_setter_call_keep_their_snapshot(self):
        cfg = configuration({"t.tvl": "main", "h.tvl": "head "})
        before = cfg.get_template("t.tvl")
        cfg.set_auto_include("h.tvl")
        cfg.put_template("u.tvl", "main")
        self.assertEqual("main", before.process({}))
        self.assertEqual("head main", cfg.get_template("u.tvl").process({}))


class Libraries(unittest.TestCase):
    def test_a_library_runs_once_per_run_and_again_in_the_next_run(self):
        calls = []
        cfg = configuration({"t.tvl": "<#import 'l.tvl' as a><#import 'l.tvl' as b>${a.v}${b.v}",
                             "l.tvl": "<#assign v = tick()>"})
        tpl = cfg.get_template("t.tvl")

        def tick():
            calls.append(1)
            return len(calls)
        self.assertEqual("11", tpl.process({"tick": tick}))
        self.assertEqual("22", tpl.process({"tick": tick}))

    def test_a_lazy_namespace_handed_to_python_is_loaded_while_the_run_lives(self):
        kept = []
        cfg = configuration({"t.tvl": "<#import 'l.tvl' as l>${keep(l)}", "l.tvl": "<#assign v = 1>"})
        cfg.set_lazy_imports(True)
        cfg.get_template("t.tvl").process({"keep": lambda ns: kept.append(ns) or ""})
        self.assertEqual(1, len(kept))
        again = configuration({"u.tvl": "${ns.v!'absent'}"})
        self.assertEqual("1", again.get_template("u.tvl").process({"ns": kept[0]}))

    def test_with_args_on_python_callables(self):
        cfg = configuration({"t.tvl": "${m?with_args([1])?with_args([2])(3)} ${m?with_args_last([1])(2)} [${m?with_args([])()}]"})
        out = cfg.get_template("t.tvl").process({"m": lambda *a: "-".join(map(str, a))})
        self.assertEqual("1-2-3 2-1 []", out)


# A page that loads a template by name in every way a run can: an include, an
# include that is not parsed, an import, .get_optional_template, and (set on
# the configuration) an auto-include.
PAGE = ("<#include 'head.tvl'>|<#include 'part.txt' parse=false>|<#import 'lib.tvl' as l>${l.v}|"
        "<#assign o = .get_optional_template('opt.tvl')><#if o.exists><@o.include/><#else>-</#if>|"
        "<#include 'late.tvl' ignore_missing=true>")
SOURCES = {"page.tvl": PAGE, "head.tvl": "H1", "part.txt": "P1 ${raw}", "lib.tvl": "<#assign v = 'L1'>",
           "opt.tvl": "O1", "auto.tvl": "A1|"}


class CountingLoader:
    """Sources from a dict, counting the names it is asked for; the stamp is
    the number of times a source was replaced."""

    def __init__(self, sources):
        self.sources = dict(sources)
        self.stamps = collections.Counter()
        self.asked = collections.Counter()

    def get_source(self, name):
        self.asked[name] += 1
        text = self.sources.get(name)
        return None if text is None else (text, self.stamps[name])

    def edit(self, name, text):
        self.sources[name] = text
        self.stamps[name] += 1


class CachedTemplates(unittest.TestCase):
    """Every template a run loads by name comes from the configuration's
    template cache, fresh by the rules of get_template: the update delay, and
    put_template and clear_template_cache drop what runs loaded. After each
    change, a page rendered again must equal the page a fresh configuration
    renders from the same sources."""

    def store_configuration(self, sources, **settings):
        cfg = configuration(sources)
        for name, value in settings.items():
            getattr(cfg, "set_" + name)(value)
        cfg.set_auto_include("auto.tvl")
        return cfg

    def assertLikeFresh(self, page, sources, **settings):
        fresh = self.store_configuration(sources, **settings).get_template("page.tvl")
        self.assertEqual(fresh.process({}), page.process({}))

    def test_put_template_reaches_every_way_a_run_loads_a_template(self):
        for name in ["head.tvl", "part.txt", "lib.tvl", "opt.tvl", "auto.tvl", "late.tvl"]:
            with self.subTest(name=name):
                sources = dict(SOURCES)
                cfg = self.store_configuration(sources)
                page = cfg.get_template("page.tvl")
                self.assertEqual("A1|H1|P1 ${raw}|L1|O1|", page.process({}))
                sources[name] = "<#assign v = 'L2'>" if name == "lib.tvl" else "new " + name
                cfg.put_template(name, sources[name])
                self.assertLikeFresh(page, sources)
                self.assertEqual(page.process({}), cfg.get_template("page.tvl").process({}))

    def test_a_localized_variant_stored_later_is_used_from_the_next_render(self):
        sources = dict(SOURCES)
        cfg = self.store_configuration(sources, locale="de_DE")
        page = cfg.get_template("page.tvl")
        page.process({})
        for name in ["head_de.tvl", "lib_de_DE.tvl", "opt_de.tvl", "auto_de.tvl", "part_de.txt"]:
            sources[name] = "<#assign v = 'L-de'>" if name.startswith("lib") else name
            cfg.put_template(name, sources[name])
            with self.subTest(name=name):
                self.assertLikeFresh(page, sources, locale="de_DE")

    def test_a_missing_include_that_appears_later(self):
        cfg = configuration({"t.tvl": "[<#include 'gone.tvl'>]"})
        page = cfg.get_template("t.tvl")
        for _ in range(2):  # the second time from the remembered miss
            with self.assertRaises(tovarn.TovarnError) as cm:
                page.process({})
            self.assertTrue(str(cm.exception).startswith(
                'Template inclusion failed (for parameter value "gone.tvl"):\n'
                'Template not found for name "gone.tvl".'), str(cm.exception))
        cfg.put_template("gone.tvl", "here")
        self.assertEqual("[here]", page.process({}))

    def test_clear_template_cache_drops_what_runs_loaded(self):
        loader = CountingLoader(SOURCES)
        cfg = tovarn.TovConfiguration(loader=loader)
        cfg.set_auto_include("auto.tvl")
        page = cfg.get_template("page.tvl")
        before = page.process({})
        for name in ["head.tvl", "part.txt", "lib.tvl", "opt.tvl", "auto.tvl"]:
            loader.sources[name] = "<#assign v = 'L3'>" if name == "lib.tvl" else "cleared " + name
        # Without a stamp that changed nothing is read again...
        self.assertEqual(before, page.process({}))
        cfg.clear_template_cache()
        # ...until the cache is cleared, for the page held from before as well.
        fresh = tovarn.TovConfiguration(loader=CountingLoader(loader.sources))
        fresh.set_auto_include("auto.tvl")
        self.assertEqual(fresh.get_template("page.tvl").process({}), page.process({}))
        self.assertEqual(page.process({}), cfg.get_template("page.tvl").process({}))

    def test_the_loader_is_asked_once_per_name_within_the_update_delay(self):
        loader = CountingLoader(SOURCES)
        cfg = tovarn.TovConfiguration(loader=loader, locale="de_DE", delay=3600)
        cfg.set_auto_include("auto.tvl")
        page = cfg.get_template("page.tvl")
        outputs = {page.process({}) for _ in range(5)}
        self.assertEqual({"A1|H1|P1 ${raw}|L1|O1|"}, outputs)
        # Each localized candidate once, misses included, not once per render.
        self.assertIn("head_de_DE.tvl", loader.asked)
        self.assertIn("late_de.tvl", loader.asked)
        self.assertEqual({1}, set(loader.asked.values()), loader.asked)

    def test_with_no_delay_a_run_asks_once_and_sees_one_version(self):
        loader = CountingLoader({"t.tvl": "<#list 1..3 as i><#include 'h.tvl'></#list>", "h.tvl": "${edit()}"})
        cfg = tovarn.TovConfiguration(loader=loader, delay=0)

        def edit():
            loader.edit("h.tvl", "new")  # changes the source in the middle of the run
            return "old"
        page = cfg.get_template("t.tvl")
        self.assertEqual("oldoldold", page.process({"edit": edit}))
        self.assertEqual(1, loader.asked["h.tvl"])  # the en_US candidates once as well
        self.assertEqual(1, loader.asked["h_en_US.tvl"])
        self.assertEqual("newnewnew", page.process({"edit": edit}))
        self.assertEqual(2, loader.asked["h.tvl"])


    def test_threads_render_includes_while_sources_are_replaced(self):
        # One configuration, as a web application has it: runs on several
        # threads load through a Python loader (which lets other threads in)
        # while another thread replaces sources and clears the cache.
        loader = CountingLoader({"t.tvl": "<#list 1..3 as i><#include 'h.tvl'><#import 'l.tvl' as l>${l.v}</#list>",
                                 "h.tvl": "a", "l.tvl": "<#assign v = 'x'>"})
        cfg = tovarn.TovConfiguration(loader=loader, locale="de_DE", delay=0)
        page = cfg.get_template("t.tvl")
        errors, seen = [], set()

        def render():
            try:
                for _ in range(30):
                    seen.add(page.process({}))
            except BaseException as e:  # handed to the main thread
                errors.append(e)

        def replace():
            try:
                for k in range(30):
                    cfg.put_template("h.tvl", "b")
                    cfg.put_template("h_de.tvl", "c")
                    if k % 3 == 0:
                        cfg.clear_template_cache()
            except BaseException as e:
                errors.append(e)
        run_interleaved([threading.Thread(target=render) for _ in range(6)] + [threading.Thread(target=replace)])
        self.assertEqual([], errors)
        # A replacement reaches the next lookup, even within a run.
        self.assertTrue(all(re.fullmatch("([abc]x){3}", p) for p in seen), seen)
        self.assertEqual("cxcxcx", page.process({}))


class IncludeNames(unittest.TestCase):
    def test_a_literal_name_loads_like_the_same_name_evaluated(self):
        # A literal name is taken as written; a name from the data is evaluated.
        cfg = configuration({"d/x.tvl": "x(${.current_template_name})", "d/sub/y.tvl": "y", "top.tvl": "top"})
        cases = {"x.tvl": "x(d/x.tvl)", "sub/y.tvl": "y", "../top.tvl": "top", "/top.tvl": "top",
                 "./sub/../x.tvl": "x(d/x.tvl)", "sub//y.tvl": "y",
                 "missing.tvl": 'Template inclusion failed (for parameter value "missing.tvl"):\n'
                                'Template not found for name "d/missing.tvl".'}
        recover = "<#recover>${.error?keep_before('\n\n')}</#attempt>"
        for name, want in cases.items():
            with self.subTest(name=name):
                cfg.put_template("d/literal.tvl", f"<#attempt><#include '{name}'>" + recover)
                cfg.put_template("d/evaluated.tvl", "<#attempt><#include n>" + recover)
                self.assertEqual(want, cfg.get_template("d/literal.tvl").process({}))
                self.assertEqual(want, cfg.get_template("d/evaluated.tvl").process({"n": name}))
                cfg.clear_template_cache()


class CachedTemplatesFromFiles(unittest.TestCase):
    """The same through the folder loader, whose stamp is the file's time:
    an edited file is read again once the update delay has passed."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        for name, text in SOURCES.items():
            write(os.path.join(self.root, name), text)

    def tearDown(self):
        self.tmp.cleanup()

    def configuration(self, delay):
        cfg = tovarn.TovConfiguration(directory=self.root, locale="de_DE", delay=delay)
        cfg.set_auto_include("auto.tvl")
        return cfg

    def fresh_page(self):
        return self.configuration(0).get_template("page.tvl").process({})

    def edit_everything(self, text):
        for name in ["head.tvl", "part.txt", "lib.tvl", "opt.tvl", "auto.tvl"]:
            touch_later(os.path.join(self.root, name), f"<#assign v = '{text}'>" if name == "lib.tvl" else text)
        write(os.path.join(self.root, "head_de.tvl"), "localized " + text)  # a variant that appears
        write(os.path.join(self.root, "late.tvl"), "late " + text)  # a missing include that appears

    def test_without_a_delay_an_edit_shows_at_the_next_render(self):
        cfg = self.configuration(0)
        page = cfg.get_template("page.tvl")
        self.assertEqual(self.fresh_page(), page.process({}))
        self.edit_everything("edited")
        self.assertIn("localized edited", page.process({}))
        self.assertEqual(self.fresh_page(), page.process({}))

    def test_with_a_delay_the_old_text_stays_until_the_delay_has_passed(self):
        cfg = self.configuration(1)
        page = cfg.get_template("page.tvl")
        before = page.process({})
        self.edit_everything("edited")
        self.assertEqual(before, page.process({}))
        time.sleep(1.1)
        self.assertIn("late edited", page.process({}))
        self.assertEqual(self.fresh_page(), page.process({}))


class Cycles(unittest.TestCase):
    def test_namespace_values_stored_in_namespaces_are_released_after_the_run(self):
        cfg = configuration({"t.tvl": "<#assign keep = .main><#global g = .globals><#import 'l.tvl' as l><#assign o = obj>${l.me.x}",
                             "l.tvl": "<#import 'l.tvl' as me><#assign x = obj>"})
        tpl = cfg.get_template("t.tvl")
        obj = object()
        data = {"obj": obj}
        tpl.process(data)
        before = sys.getrefcount(obj)
        for _ in range(50):
            tpl.process(data)
        self.assertEqual(before, sys.getrefcount(obj))


if __name__ == "__main__":
    unittest.main()
