"""Includes, imports and the auto-import/auto-include setters, for what the
JSON cases cannot express: Python callables as methods, several setter calls
on one configuration, values that leave the run, and repeated runs.

The table cases are in tests/cases/include_import.json, hashes.json and
special_variables.json.
"""
import sys
import unittest

import tovarn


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
