"""Printing members of plain dicts: `${r.v}` and `${v}` read an exact int,
float or str of an exact dict without building a template value first.

The reading must be indistinguishable from the general one. A dict subclass
is always read the general way, so every case renders the same template over
the same value twice, once held by a dict and once by a dict subclass, and
the two outputs (or error messages) must be equal. The values, settings and
template shapes below are the places where a direct reading could go wrong:
bool (an int subclass that prints as a boolean), other subclasses, integers
beyond 64 bits, float texts, escaping, number formats and locales, #escape,
missing members, classic_compatible.
"""
import decimal
import unittest

import tovarn
from rendering import outcome


class SubDict(dict):
    """A dict read through the general path."""


class SubInt(int):
    def __str__(self):
        return "sub-int"


class SubFloat(float):
    pass


class SubStr(str):
    pass


class Markup:
    def __html__(self):
        return "<b>markup</b>"


class Flip:
    """A host call that replaces the member `v` of `row` and returns `result`."""

    def __init__(self, row, result=""):
        self.row = row
        self.result = result

    def __call__(self):
        self.row["v"] = "second"
        return self.result


VALUES = [
    0, 7, -7, 999, 1000, -1000, 1234, 1234567, -1234567, 2**31 - 1, 2**31, -2**31 - 1,
    2**63 - 1, -2**63, 2**63, -2**63 - 1, 10**30,
    0.0, -0.0, 0.5, 1.5, 2.5, 2.675, 1234.5678, 0.1 + 0.2, 1e-8, 1e7, 123456789.123, 1e300, -1e-300,
    float("inf"), float("-inf"), float("nan"),
    "", "plain", "<b>&'\"", "a < b", "{\\b x}", "ünïcödé ☃", "tab\tnew\nline", "\ud800 lone",
    True, False, None,
    SubInt(5), SubInt(12345), SubFloat(1.25), SubStr("<sub>"), Markup(), decimal.Decimal("1234.50"),
    [1, 2], {"k": 1},
]

SETTINGS = [
    {},
    {"set_output_format": "HTML"},
    {"set_output_format": "XML"},
    {"set_output_format": "HTML", "set_auto_escaping": "off"},
    {"set_output_format": "RTF"},
    {"set_number_format": "'{'#,##0'}'", "set_output_format": "RTF"},
    {"set_number_format": "0.00"},
    {"set_number_format": "c"},
    {"set_number_format": "@custom"},
    {"set_number_format": "'<'#,##0'>'", "set_output_format": "HTML"},
    {"set_locale": "de_DE"},
    {"set_locale": "fr_FR"},
    {"set_locale": "de_CH", "set_output_format": "HTML"},
    {"set_classic_compatible": True},
    {"set_boolean_format": "yes,no"},
]

TEMPLATES = {
    "member": "[${r.v}]",
    "top-level variable": "[${v}]",
    "loop variable's member": "<#list rows as row>[${row.v}]</#list>",
    "macro parameter's member": "<#macro m p>[${p.v}]</#macro><@m r/>",
    "captured by #assign": "<#assign c>[${r.v}]</#assign>${c}",
    "missing member with a default": "[${r.missing!'dflt'}][${r.v!'dflt'}]",
    "missing member": "[${r.missing}]",
    "under #escape": "<#escape x as x?html>[${r.v}]</#escape>",
    "under an expression #escape": "<#escape x as '(' + x + ')'>[${r.v}]</#escape>",
    "legacy numeric interpolation": "[#{r.v}]",
    "inside #noautoesc": "<#noautoesc>[${r.v}]</#noautoesc>",
    "inside #outputformat": "<#outputformat 'XML'>[${r.v}]</#outputformat>",
    "after #setting": "<#setting number_format='0.0'><#setting locale='de_DE'>[${r.v}]",
    "between #settings": "[${r.v}]<#setting locale='de_DE'>[${r.v}]<#setting number_format='0.0'>[${r.v}]"
                         "<#setting number_format='number'><#setting locale='fr_FR'>[${r.v}]",
}


def render(source, settings, data):
    return outcome(source, data, settings)


def data_for(value, mapping):
    """The data model with `value` as r.v, v and rows[0].v, every dict made by `mapping`."""
    return mapping(r=mapping(v=value), v=value, rows=[mapping(v=value)])


class DirectReadingMatchesGeneral(unittest.TestCase):
    def test_every_value_setting_and_shape(self):
        for shape, source in TEMPLATES.items():
            for settings in SETTINGS:
                for value in VALUES:
                    with self.subTest(shape=shape, settings=settings, value=repr(value)):
                        direct = render(source, settings, data_for(value, dict))
                        general = render(source, settings, data_for(value, SubDict))
                        self.assertEqual(general, direct)

    def test_output_limit_applies_to_direct_members(self):
        big = "x" * (40 * 1024 * 1024)
        for value, settings in [(big, {}), ("<" * (20 * 1024 * 1024), {"set_output_format": "HTML"})]:
            with self.subTest(size=len(value), settings=settings):
                source = "${r.v}${r.v}"
                direct = render(source, settings, data_for(value, dict))
                general = render(source, settings, data_for(value, SubDict))
                self.assertEqual(general, direct)
                self.assertEqual("error", direct[0])
                self.assertIn("safety limit", direct[1])


class DirectReadingTexts(unittest.TestCase):
    """The expected texts themselves, so that a fault shared by both readings shows too."""

    def test_expected_texts(self):
        cases = [
            ("int groups by the locale", {}, 1234567, "[1,234,567]"),
            ("int in de_DE", {"set_locale": "de_DE"}, 1234567, "[1.234.567]"),
            ("int beyond 64 bits", {}, 2**64, "[18,446,744,073,709,551,616]"),
            ("int with a pattern", {"set_number_format": "0.00"}, 12, "[12.00]"),
            ("float by the default pattern", {}, 1234.5678, "[1,234.568]"),
            ("bool is a boolean, not 1", {"set_boolean_format": "yes,no"}, True, "[yes]"),
            ("str escaped under HTML", {"set_output_format": "HTML"}, "<a&b>", "[&lt;a&amp;b&gt;]"),
            ("str unescaped when auto-escaping is off",
             {"set_output_format": "HTML", "set_auto_escaping": "off"}, "<a>", "[<a>]"),
            ("number pattern text escaped under HTML",
             {"set_number_format": "'<'0'>'", "set_output_format": "HTML"}, 5, "[&lt;5&gt;]"),
            ("str escaped under RTF", {"set_output_format": "RTF"}, "{\\b x}", "[\\{\\\\b x\\}]"),
            ("number pattern text escaped under RTF",
             {"set_number_format": "'{'0'}'", "set_output_format": "RTF"}, 5, "[\\{5\\}]"),
            ("int subclass reads as a number", {}, SubInt(12345), "[12,345]"),
        ]
        for name, settings, value, expect in cases:
            with self.subTest(name):
                self.assertEqual(("ok", expect), render("[${r.v}]", settings, data_for(value, dict)))

    def test_bool_under_the_legacy_boolean_format_fails_as_before(self):
        kind, text = render("${r.v}", {}, data_for(True, dict))
        self.assertEqual("error", kind)
        self.assertIn("Can't convert boolean to string automatically", text)

    def test_member_changed_between_reads(self):
        # The member is read again at every interpolation, not remembered.
        row = {"v": "first"}
        self.assertEqual(("ok", "first|second"),
                         render("${r.v}|${flip()}${r.v}", {}, {"r": row, "flip": Flip(row)}))


class EngineIntegers(unittest.TestCase):
    def test_printed_as_host_integers_are(self):
        # `h + 0` is an Int of the engine's own, printed without building its
        # text; a subclass of int takes the general printing. Every setting
        # must print both alike.
        for settings in SETTINGS:
            for n in [0, 7, -7, 999, 1000, -1000, 1234567, 2**31 - 1, -2**31]:
                with self.subTest(settings=settings, n=n):
                    engine = render("<#assign x = h + 0>[${x}]", settings, {"h": n})
                    general = render("[${s}]", settings, {"s": SubInt(n)})
                    if general[0] == "error":  # the same failure, at another place
                        general, engine = general[1].splitlines()[0], engine[1].splitlines()[0]
                    self.assertEqual(general, engine)


class RepeatedRenders(unittest.TestCase):
    def test_outputs_of_different_sizes_in_turn(self):
        # A run starts from the size of the template's previous output; each
        # output must still be exactly its own.
        cfg = tovarn.TovConfiguration()
        cfg.put_template("t.tvl", "<#list rows as r>${r.v};</#list>")
        tpl = cfg.get_template("t.tvl")
        for n in [1000, 3, 0, 5000, 2]:
            with self.subTest(rows=n):
                rows = [{"v": i} for i in range(n)]
                self.assertEqual("".join(f"{i:,};" for i in range(n)), tpl.process({"rows": rows}))

    def test_member_keys_outlive_the_key_table(self):
        # A parsed member name remembers the key object it was read with; the
        # configuration's key table is emptied after a few thousand distinct
        # names, and the remembered key must not be used after that: its
        # memory goes to the next keys of its size, which the row also holds.
        names = ["k%018d" % i for i in range(6000)]  # as long as the name below
        cfg = tovarn.TovConfiguration()
        cfg.put_template("t.tvl", "${r.zq_rarely_used_name}")
        cfg.put_template("many.tvl", "".join("${r.%s!}" % n for n in names))
        tpl = cfg.get_template("t.tvl")
        for turn in range(3):
            with self.subTest(turn=turn):
                row = dict.fromkeys(names, "another key's value")
                row["".join(["zq_rarely", "_used_name"])] = str(turn)  # a new str each turn
                self.assertEqual(str(turn), tpl.process({"r": row}))
                cfg.get_template("many.tvl").process({"r": {}})


if __name__ == "__main__":
    unittest.main()
