"""Rows of members: a #list whose body is only text and `${row.name}` of its
loop variable is printed cell by cell by the listing itself.

That printing must be indistinguishable from the run loop's. Every case
renders a listing twice, once as written and once with an empty #if added
at the end of its body, which makes the body no longer a row of members and
sends it through the run loop; outputs and error messages (with their
locations and traces) must be equal. The rows hold every kind of item the
printing meets: plain dicts, dict subclasses, objects, properties, values
that are not lent, items that are not hashes, null items, and failures of
text, reads and printing.
"""
import unittest

import tovarn
from rendering import outcome
from test_member_printing import SETTINGS, VALUES, SubDict


class Obj:
    def __init__(self, **members):
        self.__dict__.update(members)


class Raising:
    @property
    def v(self):
        raise ValueError("no v here")


ROW_TEMPLATES = [
    "<#list rows as row>[${row.v}]</#list>",
    "<#list rows as row><tr><td>${row.v}</td><td>${row.v}</td></tr>\n</#list>",
    "<#list rows as row>${row.v}|${row.missing!'m'}|${row.v}</#list>",
    "<#list rows as row>${row.v}|${row.missing}</#list>",
    "<#list rows as row>\n  ${row.v}\n</#list>",
    "<#list rows as row>${row.v}<#else>none</#list>",
    "<#escape x as x?html><#list rows as row>${row.v}</#list></#escape>",
    "<#noautoesc><#list rows as row>${row.v}</#list></#noautoesc>",
    "<#macro m rows><#list rows as row>${row.v};</#list></#macro>\n<@m rows/>",
    "<#list rows as row><#list rows as row>${row.v}</#list>/</#list>",
]

ROWS = [
    [{"v": v} for v in (1, "a<b", 2.5)],
    [SubDict(v=v) for v in (1, "a<b", 2.5)],
    [Obj(v=v) for v in (1, "a<b", 2.5, True, None)],
    [{"v": True}, {"v": None}, {"v": [1, 2]}, {"v": 10**30}],
    [{"v": 1}, None, {"v": 3}],
    ["a string", 7],
    [{"w": 1}],
    [Raising()],
    [],
]


def run_loop_version(source):
    """The same template with each listing body ending in an empty #if."""
    return source.replace("</#list>", "<#if true></#if></#list>").replace("<#else>", "<#if true></#if><#else>")


class RowsMatchTheRunLoop(unittest.TestCase):
    def test_templates_rows_and_settings(self):
        for source in ROW_TEMPLATES:
            for rows in ROWS:
                for settings in SETTINGS:
                    with self.subTest(source=source, rows=repr(rows), settings=settings):
                        data = {"rows": rows}
                        self.assertEqual(outcome(run_loop_version(source), data, settings),
                                         outcome(source, data, settings))

    def test_every_value_in_a_row(self):
        source = "<#list rows as row>(${row.v})${row.v}</#list>"
        for settings in SETTINGS:
            for make in (dict, SubDict, Obj):
                rows = [make(v=v) for v in VALUES]
                with self.subTest(settings=settings, make=make):
                    self.assertEqual(outcome(run_loop_version(source), {"rows": rows}, settings),
                                     outcome(source, {"rows": rows}, settings))

    def test_output_limit_inside_a_row(self):
        big = "x" * (30 * 1024 * 1024)
        for source in ("<#list rows as row>${row.v}</#list>", "<#list rows as row>${row.v}" + "y" * 1000 + "</#list>",
                       "<#list rows as row>" + "y" * 1000 + "${row.v}</#list>"):
            with self.subTest(source=source[:40]):
                data = {"rows": [{"v": big}] * 3}
                row = outcome(source, data)
                self.assertEqual(outcome(run_loop_version(source), data), row)
                self.assertEqual("error", row[0])
                self.assertIn("safety limit", row[1])

    def test_time_budget_applies_to_rows(self):
        # Nothing but the cells' reads spends the budget in these rows.
        cfg = tovarn.TovConfiguration()
        cfg.set_max_render_time(0.05)
        for make in (lambda: {"v": 1}, lambda: Obj(v="x")):
            with self.subTest(make=make):
                data = {"rows": (make() for _ in range(10**9))}
                result = outcome("<#list rows as row>${row.v}</#list>", data, cfg=cfg)
                self.assertEqual("error", result[0])
                self.assertIn("max_render_time", result[1])


if __name__ == "__main__":
    unittest.main()
