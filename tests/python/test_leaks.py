"""Rendering many times leaves nothing behind: the reference counts of the
data, the number of live Python objects and the process's memory come back
to where they were. The templates touch every kind of data and every family
of built-ins, on their success and their error paths (#attempt)."""
import datetime as dt
import decimal
import gc
import os
import sys
import unittest

from tovarn import TovConfiguration, TovarnError


class Obj:
    def __init__(self):
        self.name = "obj"

    def method(self, n):
        return n + 1


def rss_pages():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1])


def attempt(expr):
    return "<#attempt>${" + expr + "}<#recover>[-]</#attempt>|"


# One expression or more per family; those a family does not know yet fail
# into #recover, so the error path is measured as well.
EXPRESSIONS = [
    # strings, escaping, regular expressions
    's?upper_case', 's?cap_first', 's?replace("a", "b")', 's?split(" ")?size', 's?left_pad(20)',
    's?html', 's?url', 's?j_string', 's?matches("[a-z]+")?c', 's?replace("[aeiou]", "_", "r")',
    's?eval_json!"-"', '"[1, {\\"a\\": 2}]"?eval_json?size', 's?interpret!"-"', '"1 + 2"?eval',
    # sequences, hashes
    'xs?size', 'xs?reverse?join(",")', 'xs?sort?first', 'xs?chunk(2)?size', 'xs?filter(x -> x > 1)?size',
    'xs?map(x -> x * 2)?join(",")', 'd?keys?join(",")', 'd?values?size', '(d + {"z": 1})?size',
    'tup?join(",")', 'xs[1..2]?join(",")',
    # numbers
    'n?c', 'n?string("0.00")', 'big?c', 'fl?round', 'dec?c', '(n * 3.5)?floor', 'n?abs',
    # dates
    'when?string("yyyy-MM-dd HH:mm")', 'day?string.iso', '"2020-02-03"?date("yyyy-MM-dd")?string.iso',
    # types, existence, callables
    'o?is_hash?c', 'none!"dflt"', 'missing??', 'o.name', 'o.method(2)', 'f(3)', 'o._hidden!"hid"',
    'bool?c', 'bool?string("y", "n")', 'xs?has_content?c',
]
SOURCE = (
    "".join(attempt(e) for e in EXPRESSIONS)
    + '<#list xs as x>${x?index}${x?has_next?c}${x?counter}</#list>'
    + '<#list d as k, v>${k}=${v}</#list>'
    + '<#assign cap>captured ${s}</#assign>${cap?length}'
    + '<#function twice v><#return v * 2></#function>${twice(n)}'
    + '<#macro m a>${a}<#nested 1></#macro><@m a=s; y>${y}</@m>'
    + '<#attempt>${nope}<#recover>recovered</#attempt>'
)


class LeakTest(unittest.TestCase):
    def test_repeated_renders_leave_counts_objects_and_memory_alone(self):
        cfg = TovConfiguration()
        cfg.put_template("t", SOURCE)
        cfg.put_template("bad", "${xs?size} ${nope}")
        tpl = cfg.get_template("t")
        bad = cfg.get_template("bad")
        text = "hello world " + "x" * 10
        xs = [3, 1, 2]
        d = {"a": 1, "b": "two"}
        o = Obj()
        f = lambda v: v * 10  # noqa: E731 - a callable in the data model
        data = {
            "s": text, "xs": xs, "d": d, "tup": (4, 5), "n": 42, "big": 10 ** 30, "fl": 2.5,
            "dec": decimal.Decimal("1.25"), "when": dt.datetime(2020, 1, 2, 3, 4, 5),
            "day": dt.date(2021, 6, 7), "o": o, "f": f, "none": None, "bool": True,
        }
        # (small ints, None and the booleans are shared by the whole process)
        watched = [data, text, xs, d, o, f, o.name] + [data[k] for k in ("tup", "big", "fl", "dec", "when", "day")]

        first = tpl.process(data)
        self.assertIn("HELLO WORLD", first)
        self.assertIn("recovered", first)

        def round_trip():
            tpl.process(data)
            with self.assertRaises(TovarnError):
                bad.process(data)

        for _ in range(300):  # warm-up: caches and allocator pools settle
            round_trip()
        gc.collect()
        refs_before = [sys.getrefcount(x) for x in watched]
        objects_before = len(gc.get_objects())
        rss_before = rss_pages()
        for _ in range(3000):
            round_trip()
        gc.collect()
        self.assertEqual(refs_before, [sys.getrefcount(x) for x in watched])
        self.assertLessEqual(len(gc.get_objects()) - objects_before, 50)
        # The address sanitizer keeps freed memory in quarantine, so the
        # resident size only says something about leaks in a normal build.
        if not os.environ.get("TOVARN_SANITIZED"):
            self.assertLess((rss_pages() - rss_before) * 4, 2048, "memory grew while rendering")

    def test_a_recovered_exception_is_not_kept_past_the_call(self):
        # A callback's exception that #attempt recovered from holds what it
        # was raised with (and its traceback, the callback's locals): none of
        # it may outlive the call, on a thread that ends after it or on one
        # that makes no further call.
        import threading
        import weakref

        class Marker:
            pass

        cfg = TovConfiguration()
        cfg.put_template("t", "<#attempt>${f()}<#recover>r</#attempt>")
        tpl = cfg.get_template("t")
        refs = []

        def f():
            marker = Marker()
            refs.append(weakref.ref(marker))
            raise ValueError("recovered", marker)

        def render():
            self.assertEqual("r", tpl.process({"f": f}))

        worker = threading.Thread(target=render)
        worker.start()
        worker.join()
        render()
        gc.collect()
        self.assertEqual(2, len(refs))
        self.assertEqual([None, None], [r() for r in refs])


if __name__ == "__main__":
    unittest.main()
