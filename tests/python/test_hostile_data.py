"""Broken or hostile Python data: every operation a template does on it ends
in a TovarnError or a right answer, never a crash, and the configuration
stays usable afterwards."""
import unittest

from tovarn import TovConfiguration, TovarnError


class Boom(Exception):
    pass


def boom(*_args, **_kwargs):
    raise Boom("boom")


class BadStr:
    __str__ = boom


class WrongStr:
    def __str__(self):
        return 42


class BadLen(list):
    __len__ = boom


class NegativeLen(list):
    def __len__(self):
        return -1


class WrongLen(list):
    def __len__(self):
        return "3"


class LongerThanItIs(list):
    def __len__(self):
        return 10


class BadGetItem(list):
    __getitem__ = boom


class BadIter(list):
    __iter__ = boom


class BadKeys(dict):
    keys = boom


class WrongKeys(dict):
    def keys(self):
        return 5


class BadBool:
    __bool__ = boom


class WrongBool:
    def __bool__(self):
        return "yes"


class BadDictItem(dict):
    __getitem__ = boom


class GrowsWhileListed(dict):
    def keys(self):
        for i in range(3):
            self["n%d" % i] = i
            yield "n%d" % i


def self_referencing():
    seq = [1]
    seq.append(seq)
    d = {"a": 1}
    d["me"] = d
    return seq, d


def deep(depth, make):
    top = cur = make()
    for _ in range(depth):
        nxt = make()
        if isinstance(cur, dict):
            cur["a"] = nxt
        else:
            cur.append(nxt)
        cur = nxt
    return top


SELF_SEQ, SELF_DICT = self_referencing()
HOSTILE = {
    "BadStr": BadStr(), "WrongStr": WrongStr(), "BadLen": BadLen([1]), "NegativeLen": NegativeLen([1]),
    "WrongLen": WrongLen([1]), "LongerThanItIs": LongerThanItIs([1]), "BadGetItem": BadGetItem([1]),
    "BadIter": BadIter([1]), "BadKeys": BadKeys(a=1), "WrongKeys": WrongKeys(a=1), "BadBool": BadBool(),
    "WrongBool": WrongBool(), "BadDictItem": BadDictItem(a=1), "GrowsWhileListed": GrowsWhileListed(),
    "self_seq": SELF_SEQ, "self_dict": SELF_DICT, "deep_list": deep(100000, list), "deep_dict": deep(100000, dict),
    "big_int": 10 ** 5000, "inf": float("inf"), "nan": float("nan"), "minus_inf": float("-inf"),
    "lone_surrogate": "a\ud800b",
}

# What templates do to a value: print, size, index, list, keys, test, compare,
# convert, escape, pass back to Python.
OPERATIONS = [
    "${x}", "${x?size}", "${x[0]}", "<#list x as i>${i}</#list>", "<#list x as k, v>${k}</#list>",
    "<#if x>y</#if>", "${x?c}", "${x + 1}", "${x?length}", "${x?json_string}", "${x.a!}", "${x?first!}",
    "${x?reverse?size}", "${x?sort?size}", "${x?join(',')}", "${x?abs}", "${x?string('0.00')}",
    "${x < 1}", "${x == x}", "${x?is_sequence?c}", "${f(x)}", "${x?html}", "${x?url}",
]


class HostileDataTest(unittest.TestCase):
    def test_every_operation_on_every_hostile_value_fails_cleanly_or_answers(self):
        cfg = TovConfiguration()
        seen_errors = set()
        for n, op in enumerate(OPERATIONS):
            cfg.put_template("op%d" % n, op)
        for name, value in HOSTILE.items():
            for n, op in enumerate(OPERATIONS):
                with self.subTest(value=name, op=op):
                    try:
                        out = cfg.get_template("op%d" % n).process({"x": value, "f": lambda v: "called"})
                        self.assertIsInstance(out, str)
                    except TovarnError as e:
                        seen_errors.add(name)
                        self.assertTrue(str(e))
        # The raising methods surface as template errors naming the Python error.
        self.assertTrue({"BadStr", "BadLen", "BadGetItem", "BadBool", "NegativeLen"} <= seen_errors)
        cfg.put_template("after", "${1 + 1}")
        self.assertEqual("2", cfg.get_template("after").process({}))

    def test_specific_answers(self):
        cfg = TovConfiguration()
        cases = [
            ("${x}", "boom", BadStr(), "Boom: boom"),
            ("${x}", "wrong str", WrongStr(), "TypeError"),
            ("${x?size}", "bad len", BadLen([1]), "Boom: boom"),
            ("${x?size}", "negative len", NegativeLen([1]), "ValueError"),
            ("<#if x>y</#if>", "bad bool", BadBool(), "Boom: boom"),
            ("<#list x as i>${i}</#list>", "lying len", LongerThanItIs([1]), "null or missing"),
            # Python itself refuses to print ints this long
            ("${x}", "huge int", 10 ** 5000, "ValueError"),
            # a str that has no UTF-8 form is refused by name
            ("${x?length}", "lone surrogate", "a\ud800b", "UnicodeEncodeError"),
        ]
        for n, (source, name, value, message) in enumerate(cases):
            with self.subTest(name):
                cfg.put_template("c%d" % n, source)
                with self.assertRaises(TovarnError) as cm:
                    cfg.get_template("c%d" % n).process({"x": value})
                self.assertIn(message, str(cm.exception))
        ok = [
            ("${x?c} ${y?c} ${z?c}", {"x": float("inf"), "y": float("-inf"), "z": float("nan")},
             "Infinity -Infinity NaN"),
            ("${x?c?length}", {"x": 10 ** 4000}, "4,001"),
            ("<#list x as k, v>${k}</#list>", {"x": GrowsWhileListed()}, "n0n1n2"),
        ]
        for n, (source, data, expected) in enumerate(ok):
            with self.subTest(source):
                cfg.put_template("ok%d" % n, source)
                self.assertEqual(expected, cfg.get_template("ok%d" % n).process(data))

    def test_values_nested_deeper_than_the_stack_allows(self):
        cfg = TovConfiguration()
        cfg.put_template("drop", "<#assign v=[]><#list 1..300000 as i><#assign v=[v]></#list>done")
        cfg.put_template("drop_hash", '<#assign v={}><#list 1..300000 as i><#assign v={"a": v}></#list>done')
        cfg.put_template("pass", "<#assign v=[]><#list 1..100000 as i><#assign v=[v]></#list>${f(v)}")
        self.assertEqual("done", cfg.get_template("drop").process({}))
        self.assertEqual("done", cfg.get_template("drop_hash").process({}))
        with self.assertRaisesRegex(TovarnError, "nested more than 500 levels deep"):
            cfg.get_template("pass").process({"f": lambda v: "called"})

    def test_callbacks_into_the_same_configuration(self):
        cfg = TovConfiguration()
        cfg.put_template("inner", "inner ${n}")
        cfg.put_template("outer", "${f(1)} / ${g()}")

        def f(n):
            return cfg.get_template("inner").process({"n": n})

        def g():
            cfg.put_template("later", "later")
            return cfg.get_template("later").process({})

        try:
            out = cfg.get_template("outer").process({"f": f, "g": g})
            self.assertTrue(out.startswith("inner 1 / "))
        except TovarnError as e:  # a refused re-entry is a clean error too
            self.assertTrue(str(e))
        self.assertEqual("inner 2", cfg.get_template("inner").process({"n": 2}))

    def test_endless_recursion_through_a_callback(self):
        cfg = TovConfiguration()
        cfg.put_template("t", "${f()}")
        tpl = cfg.get_template("t")

        def f():
            return tpl.process({"f": f})

        with self.assertRaises((TovarnError, RecursionError)):
            tpl.process({"f": f})
        self.assertEqual("x", tpl.process({"f": lambda: "x"}))

    def test_interrupts_in_a_callback_end_the_run(self):
        # KeyboardInterrupt and SystemExit ask the program to stop: no #attempt
        # or exception handler may swallow them, and the caller gets them back.
        cases = [
            ("a${k()}b", "rethrow"),
            ("<#attempt>${k()}<#recover>recovered</#attempt>", "rethrow"),
            ("<#list 1..3 as i><#attempt>${k()}<#recover>r</#attempt></#list>", "ignore"),
            ("${k()}", "debug"),
        ]
        for exc in (KeyboardInterrupt, SystemExit):
            for source, handler in cases:
                with self.subTest(exc=exc.__name__, source=source, handler=handler):
                    cfg = TovConfiguration()
                    cfg.set_template_exception_handler(handler)
                    cfg.put_template("t", source)

                    def k():
                        raise exc("stop now")

                    with self.assertRaises(exc) as cm:
                        cfg.get_template("t").process({"k": k})
                    self.assertEqual(("stop now",), cm.exception.args)
                    # The configuration stays usable.
                    cfg.put_template("u", "a${k()}b")
                    self.assertEqual("a1b", cfg.get_template("u").process({"k": lambda: 1}))

    def test_ordinary_exceptions_stay_recoverable(self):
        cfg = TovConfiguration()
        cfg.put_template("t", "<#attempt>${k()}<#recover>recovered</#attempt>")

        def k():
            raise ValueError("bad")

        self.assertEqual("recovered", cfg.get_template("t").process({"k": k}))

if __name__ == "__main__":
    unittest.main()
