"""Every text, sequence and hash a template builds is bounded, and so is every
recursion that follows the template: each case fails with its own clear error
instead of exhausting memory or the native stack."""
import os
import resource
import unittest

from tovarn import TovConfiguration, TovarnError

TEXT = "67108864 bytes"
ITEMS = "16777216 items"


def nested(open_, close, depth, core="x"):
    return open_ * depth + core + close * depth


def doubled(start, op, times, then):
    return f"<#assign v={start}><#list 1..{times} as i><#assign v = {op}></#list>{then}"


# (name, template, text the error must contain)
CASES = [
    # built texts
    ("left_pad", '${"x"?left_pad(2000000000)}', TEXT),
    ("right_pad", '${"x"?right_pad(2000000000, "ab")}', TEXT),
    ("string doubled in a loop", doubled('"x"', "v + v", 40, "${v?length}"), TEXT),
    ("interpolation doubled in a loop", doubled('"x"', '"${v}${v}"', 40, "${v?length}"), TEXT),
    ("escaping that grows the text", doubled('"<"', "v + v", 24, "${v?html?html?length}"), TEXT),
    ("huge number pattern", doubled('"0"', "v + v", 26, '${1?string(v + ".0")?length}'), TEXT),
    ("huge date pattern", doubled('"EEEE "', "v + v", 23, '${"2020-01-01"?date("yyyy-MM-dd")?string(v)?length}'),
     TEXT),
    # built sequences and hashes
    ("sequence doubled in a loop", doubled("[1]", "v + v", 40, "${v?size}"), ITEMS),
    ("sort of a huge range", "${(1..100000000)?sort?size}", ITEMS),
    ("chunk of a huge range", "${(1..100000000)?chunk(3)?size}", ITEMS),
    ("reverse of a huge range", "${(1..100000000)?reverse?size}", ITEMS),
    ("sequence literal from a huge range", "${((1..100000000) + [1])?size}", ITEMS),
    # recursion that follows the template
    ("nested parentheses", "${" + nested("(", ")", 100000, "1") + "}", "nesting is too deep"),
    ("nested directives", nested("<#if true>", "</#if>", 100000), "nested too deeply"),
    ("nested captures", nested("<#assign a>", "</#assign>", 100000), "nested too deeply"),
    ("nested lambdas", "${[1]?map(" + nested("x -> [x]?map(", ")?first", 3000) + ")?first}",
     "nesting is too deep"),
    ("?eval evaluating itself", "<#assign s='s?eval'>${s?eval}", "?eval is nested more than"),
    ("?eval of a deep text", doubled("'1'", "'[' + v + ']'", 3000, "${v?eval?size}"), "nesting is too deep"),
    ("?interpret running itself", "<#assign t='<@t?interpret/>'><@t?interpret/>", "depth"),
    ("?interpret inside a capture",
     "<#assign c='<#assign y><@c?interpret/></#assign>'><@c?interpret/>", "depth"),
    ("macro calling itself", "<#macro m n><@m n+1/></#macro><@m 1/>", "depth"),
    ("function calling itself", "<#function f n><#return f(n+1)></#function>${f(1)}", "depth"),
]


class LimitTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A protection that went missing shows as a MemoryError or a failed
        # allocation here rather than as a machine swapping.
        cls.saved = resource.getrlimit(resource.RLIMIT_AS)
        soft = 4 << 30
        if os.environ.get("TOVARN_SANITIZED"):  # the sanitizer reserves far more address space
            return
        if cls.saved[1] == resource.RLIM_INFINITY or cls.saved[1] > soft:
            try:
                resource.setrlimit(resource.RLIMIT_AS, (soft, cls.saved[1]))
            except (ValueError, OSError):
                pass

    @classmethod
    def tearDownClass(cls):
        try:
            resource.setrlimit(resource.RLIMIT_AS, cls.saved)
        except (ValueError, OSError):
            pass

    def test_each_unbounded_build_fails_with_a_clear_error(self):
        cfg = TovConfiguration()
        for name, source, message in CASES:
            with self.subTest(name):
                cfg.put_template(name, source)
                with self.assertRaises(TovarnError) as cm:
                    cfg.get_template(name).process({})
                self.assertIn(message, str(cm.exception))
        # the configuration is still usable after all of that
        cfg.put_template("ok", "${1 + 1}")
        self.assertEqual("2", cfg.get_template("ok").process({}))

    def test_a_sequence_extended_in_place_stops_at_the_limit(self):
        # 2**24 - 1 items, then one more (extended in place) reaches the limit
        # exactly; one more after that fails with either operator and leaves
        # the sequence as it was
        source = ("<#assign v = [1]><#list 1..23 as i><#assign v = v + v></#list><#assign v = v + v[1..]>"
                  "<#assign v = v + [2]>${v?size?c}"
                  "<#attempt><#assign v += [3]><#recover>|${.error}</#attempt>"
                  "<#attempt><#assign v = v + [3]><#recover>|${.error}</#attempt>|${v?size?c}")
        cfg = TovConfiguration()
        cfg.put_template("t", source)
        at, plus_assign, plus, after = cfg.get_template("t").process({}).split("|")
        self.assertEqual(("16777216", "16777216"), (at, after))
        self.assertTrue(plus_assign.startswith('The sequence built by "+=" would have more than 16777216 items.'))
        self.assertTrue(plus.startswith("Can't join the sequences: the result would have more than 16777216 items."))

    def test_just_below_the_limits_still_works(self):
        cfg = TovConfiguration()
        cfg.put_template("t", '${"x"?left_pad(1000000)?length} ${(1..1000)?chunk(7)?size}')
        self.assertEqual("1,000,000 143", cfg.get_template("t").process({}))


class OutputLimitLocation(unittest.TestCase):
    """The output limit is reported at the element whose writing crossed it:
    static text and the interpolation right after it are written in one step
    of the run, but the trace still tells them apart."""

    LIMIT = 67108864

    def failed_at(self, lead, text_len, value):
        # Each turn writes text_len + len(value) = 4096 bytes; `lead` shifts
        # where the limit falls within a turn.
        self.assertEqual(self.LIMIT % 4096, 0)
        self.assertEqual(text_len + len(value), 4096)
        source = lead + "<#list 1..20000 as i>" + "x" * text_len + "${v}</#list>"
        cfg = TovConfiguration()
        cfg.put_template("t", source)
        with self.assertRaises(TovarnError) as cm:
            cfg.get_template("t").process({"v": value})
        message = str(cm.exception)
        self.assertIn("safety limit", message)
        return message.split("Failed at: ")[1].split("  [")[0]

    def test_text_crossing_the_limit(self):
        self.assertEqual("#list ... as i", self.failed_at("", 4095, "y"))

    def test_interpolation_crossing_the_limit(self):
        self.assertEqual("${v}", self.failed_at("z", 4094, "yy"))


if __name__ == "__main__":
    unittest.main()
