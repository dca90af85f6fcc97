"""Templates written by others: Python attributes whose names begin with "_"
are out of reach, and a run can be given a time budget."""
import itertools
import unittest

from tovarn import TovConfiguration, TovarnError
import rendering


class Plain:
    def __init__(self):
        self.name = "n"
        self._secret = "s"

    def __getitem__(self, key):
        if key == "_item":
            return "item"
        raise KeyError(key)


def render(source, data, cfg=None):
    # A put template is cached under its name, and `cfg` may serve several sources.
    return rendering.render(source, data, cfg=cfg, name="t%d" % hash(source))


class NoItems:
    pass


class PrivateAttributeTest(unittest.TestCase):
    def test_private_attributes_read_as_missing(self):
        data = {"obj": Plain(), "d": {"_k": "dict-key"}, "bare": NoItems()}
        cases = [
            ('${obj.__class__!"x"}', "x"),
            ('${bare.__class__!"x"}', "x"),
            ('${bare.__dict__???c}', "false"),
            ('${obj._secret!"hidden"}', "hidden"),
            ("${obj.__init__???c}", "false"),
            ("${obj.name}", "n"),
            # items are data: the "_" rule is about attributes only
            ("${obj._item}", "item"),
            ('${obj["_item"]}', "item"),
            ("${d._k}", "dict-key"),
            ('${d["_k"]}', "dict-key"),
        ]
        for source, expected in cases:
            with self.subTest(source=source):
                self.assertEqual(expected, render(source, data))

    def test_the_walk_to_a_module_fails_as_missing(self):
        with self.assertRaises(TovarnError) as cm:
            render('${obj.__init__.__globals__["os"]}', {"obj": Plain()})
        self.assertIn("obj.__init__", str(cm.exception))
        self.assertIn("null or missing", str(cm.exception))

    def test_trusted_code_can_opt_in(self):
        cfg = TovConfiguration()
        cfg.set_private_attributes_reachable(True)
        self.assertEqual("s Plain", render("${obj._secret} ${obj.__class__.__name__}", {"obj": Plain()}, cfg))
        cfg.set_private_attributes_reachable(False)
        self.assertEqual("-", render('${obj._secret!"-"}', {"obj": Plain()}, cfg))
        with self.assertRaises(TypeError):
            cfg.set_private_attributes_reachable("yes")


class RenderTimeTest(unittest.TestCase):
    ENDLESS = [
        "<#list 1..1000000000000 as i>${i}</#list>",
        "<#list 1..1000000000000 as i></#list>",
        "${(1..1000000000000)?filter(x -> x < 0)?size}",
        "<#function f n><#return f(n + 1)></#function>"
        "<#list 1..1000000000000 as i>${(1..100)?map(x -> x * 2)?join(',')}</#list>",
        # built-ins that walk a range without calling back into the template
        "${(1..1000000000000)?seq_contains(-1)?c}",
        "${(1..1000000000000)?seq_last_index_of(-1)}",
        "${(1..1000000000000)?max}",
        # neither #attempt nor the ignoring handler may carry the run on
        "<#list 1..1000000000000 as i><#attempt>${i}<#recover>r</#attempt></#list>",
    ]

    def configuration(self, handler="rethrow"):
        cfg = TovConfiguration()
        cfg.set_max_render_time(0.05)
        cfg.set_template_exception_handler(handler)
        return cfg

    def test_a_long_run_ends_with_a_clear_error(self):
        for handler in ("rethrow", "ignore", "debug"):
            for source in self.ENDLESS:
                with self.subTest(source=source, handler=handler), self.assertRaises(TovarnError) as cm:
                    render(source, {}, self.configuration(handler))
                self.assertIn("ran longer than the max_render_time limit of 0.05 seconds", str(cm.exception))

    def test_lent_member_reads_spend_the_budget(self):
        # Each ${r.a} below is lent straight from the dict: the read itself
        # must count against the time, as nothing else in the loop does.
        rows = {"rows": itertools.repeat({"a": 1, "s": "x"})}
        for source in ("<#list rows as r>${r.a}</#list>", "<#list rows as r>${r.s}</#list>"):
            with self.subTest(source=source), self.assertRaises(TovarnError) as cm:
                render(source, rows, self.configuration())
            self.assertIn("ran longer than the max_render_time limit", str(cm.exception))

    def test_short_runs_are_unaffected_and_zero_means_no_bound(self):
        cfg = self.configuration()
        self.assertEqual("123", render("<#list 1..3 as i>${i}</#list>", {}, cfg))
        cfg.set_max_render_time(0)
        self.assertEqual("200000", render("<#list 1..200000 as i><#if i?is_last>${i?c}</#if></#list>", {}, cfg))

    def test_bad_values_are_refused(self):
        cfg = TovConfiguration()
        for bad in (-1, float("nan"), float("inf")):
            with self.subTest(bad=bad), self.assertRaises(ValueError):
                cfg.set_max_render_time(bad)
        for bad in ("1", True, None):
            with self.subTest(bad=bad), self.assertRaises(TypeError):
                cfg.set_max_render_time(bad)


if __name__ == "__main__":
    unittest.main()
