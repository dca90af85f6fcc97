"""Text built-ins printed straight into the output, and their borrowed reads.

`${x?upper_case}` (and ?lower_case, ?cap_first, ?trim, ?url, ?replace,
?string, the paddings, the truncate family, ?c and ?join) writes its text
into the output instead of building a value, reads a member of a plain dict
(and an item of a plain list) without wrapping it (?length too), and ?sort_by reads string keys of plain dicts the same way and
sorts them by keys computed once per item. None of that may show.

So every case renders one template three times: over plain dicts and lists
(the direct reads), over subclasses of them (which are always read the
general way), and with the built-in wrapped in parentheses over the plain
data (the value-returning form, printed the general way). The outputs, and
the error messages of the first two, must be equal.
"""
import datetime
import decimal
import unittest

from test_member_printing import Flip, Markup, SubDict, SubStr, render


class SubList(list):
    """A list read through the general path."""


STRINGS = ["", "abc", "Hello world", "  lead", "<a&b>'\"", "{\\b x}", "ünïcödé ☃", "İstanbul ıi", "straße",
           "a\U0001F600bc", "person number 3 with a rather long name", "x" * 30, "\ud800 lone", SubStr("<sub>"),
           Markup()]
NUMBERS = [0, 7, -42, 1234567, 2**31, 2**63, 2**70, 1.5, -0.25, 1e20, float("nan"), True, False,
           decimal.Decimal("12.50")]

# (expression over r.v, values of r.v); r.n is 6, r.sep ", " and r.f "-".
EXPRESSIONS = [
    ("r.v?upper_case", STRINGS + [12, True]),
    ("r.v?lower_case", STRINGS),
    ("r.v?cap_first", STRINGS),
    ("r.v?left_pad(12)", STRINGS + [1234567]),
    ("r.v?right_pad(12, '-=')", STRINGS),
    ("r.v?left_pad(9, '☃x')", STRINGS),
    ("r.v?left_pad(r.n, r.f)", STRINGS),
    ("r.v?left_pad(-1)", STRINGS[:3]),
    ("r.v?left_pad(2.9)", STRINGS[:3]),
    ("r.v?left_pad('x')", STRINGS[:2]),
    ("r.v?left_pad(3, '')", STRINGS[:2]),
    ("r.v?left_pad()", STRINGS[:2]),
    ("r.v?truncate(8)", STRINGS),
    ("r.v?truncate(5, '…')", STRINGS),
    ("r.v?truncate(r.n, r.f)", STRINGS),
    ("r.v?truncate(0)", STRINGS[:3]),
    ("r.v?truncate(2, 'long terminator')", STRINGS[:3]),
    ("r.v?truncate_c(4)", STRINGS),
    ("r.v?truncate_w(1, '.')", STRINGS),
    ("r.v?c", NUMBERS + STRINGS),
    ("r.v?c?left_pad(6)", NUMBERS),
    ("r.v?upper_case?truncate(6)?right_pad(8, '.')", STRINGS),
    ("r.v?upper_case()", STRINGS[:2]),
    ("r.v?join(', ')", [[], ["a", "b", "c"], ("x", "y"), [1, 2**70, -3, 1.5, 1e20], ["<", SubStr("&"), 3],
                        ["a", None, "b"], [True], [Markup(), "m"], [[1], "x"], ["ünï", "☃"], "not a sequence"]),
    ("r.v?join(r.sep, 'empty', '.')", [[], ["a"], [1, 2], ["a", None]]),
    ("r.v?join()", [["a"]]),
    ("r.v?trim", STRINGS + ["  x y  ", "\t\n z \u00a0", 12]),
    ("r.v?trim?lower_case?cap_first", STRINGS + ["  DÉLTA Report No 3  ", " ÀÉÎÕÜ ßÿµ ", " ΟΔΟΣ "]),
    ("r.v?url", STRINGS + [" délta & co/5?x=é ", "a b+c%d", 12]),
    ("r.v?trim?url", STRINGS + [" délta & co/5?x=é "]),
    ("r.v?url('ISO-8859-1')", STRINGS),
    ("r.v?url(r.f)", STRINGS[:3]),
    ("r.v?url_path", STRINGS + ["a/b c/é"]),
    ("r.v?replace('-', ' ')", STRINGS + ["the-alpha-report-number-1-with-a-rather-long-tail-end"]),
    ("r.v?replace('-', ' ')?truncate(30)", ["the-alpha-report-number-1-with-a-rather-long-tail-end", "a-b"]),
    ("r.v?replace(r.f, r.sep)", ["a-b-c", "", "--"]),
    ("r.v?replace('', '.')", STRINGS[:4]),
    ("r.v?replace('L', '_', 'i')", STRINGS),
    ("r.v?replace('(.)b', '$1!', 'r')", STRINGS),
    ("r.v?replace('(', 'x', 'r')", STRINGS[:2]),
    ("r.v?replace_re('b', 'B', 'f')", STRINGS),
    ("r.v?replace('a')", STRINGS[:2]),
    ("r.v?length", STRINGS + [[1, 2], 12, 1.5, True]),
    ("r.v?string", NUMBERS + STRINGS + [datetime.date(2024, 3, 5), datetime.datetime(2024, 3, 5, 14, 7, 9)]),
    ("r.v?string('#,##0.00')", NUMBERS + STRINGS[:3] + [datetime.date(2024, 3, 5)]),
    ("r.v?string('0.###E0')", NUMBERS[:6]),
    ("r.v?string(r.sep)", NUMBERS[:6] + [datetime.date(2024, 3, 5)]),
    ("r.v?string('d. MMMM yyyy')", [datetime.date(2024, 3, 5), datetime.date(1, 12, 31),
                                    datetime.datetime(2026, 10, 25, 1, 30), 12]),
    ("r.v?string('EEEE, MMM d, yy h:mm a z')", [datetime.datetime(2024, 3, 5, 14, 7, 9)]),
    ("r.v?string('iso')", [datetime.date(2024, 3, 5)]),
    ("r.v?string('medium')", [datetime.date(2024, 3, 5), datetime.time(14, 7, 9)]),
    ("r.v?string('yyyy k')", [datetime.date(2024, 3, 5)]),
    ("r.v?string('yes', 'no')", [True, False, 1, "s"]),
    ("r.v?string('a', 'b', 'c')", [True, 1, datetime.date(2024, 3, 5), "s"]),
    ("r.v?string?upper_case", NUMBERS + STRINGS[:4]),
]

SETTINGS = [
    {},
    {"set_output_format": "HTML"},
    {"set_output_format": "XML"},
    {"set_output_format": "HTML", "set_auto_escaping": "off"},
    {"set_output_format": "RTF"},
    {"set_locale": "tr_TR"},
    {"set_locale": "de_DE", "set_number_format": "0.00"},
    {"set_number_format": "'<'#'>'", "set_output_format": "HTML"},
    {"set_c_format": "JSON"},
    {"set_c_format": "XS"},
    {"set_boolean_format": "yes,no"},
    {"set_classic_compatible": True},
]


def data_for(value, mapping, sequence):
    """r.v = value (a list or tuple made by `sequence`) with r.n, r.sep, r.f, every dict made by `mapping`."""
    if isinstance(value, (list, tuple)) and not isinstance(value, SubList):
        value = sequence(value)
    return {"r": mapping(v=value, n=6, sep=", ", f="-")}


class PrintedTextMatchesGeneral(unittest.TestCase):
    def test_every_expression_value_and_setting(self):
        for expr, values in EXPRESSIONS:
            source = "[${%s}]" % expr
            for settings in SETTINGS:
                for value in values:
                    with self.subTest(expr=expr, settings=settings, value=repr(value)):
                        direct = render(source, settings, data_for(value, dict, list))
                        general = render(source, settings, data_for(value, SubDict, SubList))
                        self.assertEqual(general, direct)
                        as_value = render("[${(%s)}]" % expr, settings, data_for(value, dict, list))
                        self.assertEqual(general[0], as_value[0])
                        if direct[0] == "ok":
                            self.assertEqual(direct, as_value)

    def test_length_of_lent_text_printed_as_its_number(self):
        # `${r.v?length}` prints the length of a lent text as a lent number
        # is printed; held otherwise, or parenthesized, it is a number value.
        settings_list = [{}, {"set_number_format": "@custom"}, {"set_number_format": "0.00", "set_locale": "de_DE"},
                         {"set_number_format": "'<'#,##0'>'", "set_output_format": "HTML"},
                         {"set_locale": "fr_FR"}, {"set_classic_compatible": True}, {"set_number_format": "c"}]
        values = ["", "abc", "x" * 1234, "\U0001F600" * 600, "e\u0301" * 3, SubStr("sub"), Markup(), 12, [1, 2],
                  None]
        for settings in settings_list:
            for value in values:
                expected = message_of(render("[${(r.v?length)}]", settings, {"r": {"v": value}}))
                for holder in (dict, SubDict, Attributes):
                    with self.subTest(settings=settings, value=repr(value)[:30], holder=holder.__name__):
                        got = render("[${r.v?length}]", settings, {"r": holder(v=value)})
                        self.assertEqual(expected, message_of(got))
        self.assertEqual(("ok", "[1,234|1,200]"),
                         render("[${r.v?length}|${r.w?length}]", {}, {"r": {"v": "x" * 1234, "w": "\U0001F600" * 600}}))

    def test_template_shapes(self):
        # The direct printing is only for an interpolation with no #escape in
        # force; every other place must print what the general path prints.
        shapes = {
            "under #escape": "<#escape x as x?html>[${EXPR}]</#escape>",
            "under an expression #escape": "<#escape x as '(' + x + ')'>[${EXPR}]</#escape>",
            "inside #noescape": "<#escape x as x?html><#noescape>[${EXPR}]</#noescape></#escape>",
            "inside #noautoesc": "<#noautoesc>[${EXPR}]</#noautoesc>",
            "inside #outputformat": "<#outputformat 'XML'>[${EXPR}]</#outputformat>",
            "captured by #assign": "<#assign c>[${EXPR}]</#assign>${c}",
            "in a macro": "<#macro m p>[${p?upper_case}|${p?truncate(4)}]</#macro><@m r.v/>",
            "legacy numeric interpolation": "[#{r.n?c?left_pad(4)}]",
            "in a string literal": "${'[${EXPR}]'}",
        }
        for shape, source in shapes.items():
            for expr in ["r.v?upper_case", "r.v?truncate(4)", "r.v?left_pad(9, '<')", "r.l?join('&')"]:
                for settings in [{}, {"set_output_format": "HTML"}]:
                    with self.subTest(shape=shape, expr=expr, settings=settings):
                        text = source.replace("EXPR", expr)
                        data = {"v": "a<b&c", "l": ["<", 1, 2.5]}
                        direct = render(text, settings, {"r": dict(data, n=6)})
                        general = render(text, settings, {"r": SubDict(data, n=6, l=SubList(data["l"]))})
                        self.assertEqual(general, direct)

    def test_missing_targets(self):
        for expr in ["r.missing?upper_case", "r.missing?cap_first", "r.missing?left_pad(3)",
                     "r.missing?truncate(3)", "r.missing?c", "r.missing?join(',')", "missing?upper_case"]:
            with self.subTest(expr):
                source = "[${%s}]" % expr
                direct = render(source, {}, data_for("", dict, list))
                self.assertEqual(render(source, {}, data_for("", SubDict, SubList)), direct)
                self.assertEqual("error", direct[0])

    def test_limits(self):
        big = "x" * (40 * 1024 * 1024)
        cases = [
            ("the output limit", "${r.v?upper_case}${r.v?left_pad(3)}", big, "safety limit"),
            ("a built text's limit", "${r.v?left_pad(70000000)}", "x", "longer than"),
            ("a joined text's limit", "${r.v?join(r.v?join(''))}", ["x" * 9000] * 9000, "longer than"),
        ]
        for name, source, value, message in cases:
            with self.subTest(name):
                direct = render(source, {}, data_for(value, dict, list))
                self.assertEqual(render(source, {}, data_for(value, SubDict, SubList)), direct)
                self.assertEqual("error", direct[0])
                self.assertIn(message, direct[1])

    def test_nested_and_listed(self):
        rows = [{"v": s} for s in ["b", "a<", "c"]]
        source = ("<#list rows as row>${row.v?upper_case}|${row.v?c}|<#list [row.v, 'z'] as i>"
                  "${i?right_pad(3, '.')}</#list>;</#list><#assign t>${rows[0].v?cap_first}</#assign>${t}")
        for settings in [{}, {"set_output_format": "HTML"}]:
            with self.subTest(settings=settings):
                direct = render(source, settings, {"rows": rows})
                general = render(source, settings, {"rows": SubList(SubDict(r) for r in rows)})
                self.assertEqual(general, direct)
                self.assertEqual("ok", direct[0])


class Day(datetime.date):
    """A date subclass: wrapped the general way."""


class Attributes:
    """A holder whose members come from __getattr__, fetched once per read."""

    def __init__(self, **members):
        self._members = members

    def __getattr__(self, name):
        try:
            return self._members[name]
        except KeyError:
            raise AttributeError(name) from None


UTC = datetime.timezone.utc
FORMATTED = [
    # (patterns, values): every pattern meets every value of its row.
    (["#,##0.00", "0.###", "#,##0.###", "0.00E0", "00000.0", "#.##%", "'<'#,##0.00'&'", None],
     [12345.67, -493827.8, 0.05, 0.1, 2.675, 1.0 / 3, 1e-7, 8796093022207.99, 8796093022208.01, 1e15 + 0.25, 1e22,
      0.0, -0.0, float("nan"), float("-inf"), 0, 7, -1234567, 2**70, decimal.Decimal("12345.670"),
      decimal.Decimal("-0.005")]),
    (["d. MMMM yyyy", "EEEE, d MMM yy HH:mm:ss z", "'<'yyyy-MM-dd'&'", "h:mm a", "medium", "long_short", "short_long", "iso",
      "xs", None],
     [datetime.date(2024, 3, 5), datetime.date(1, 12, 31), Day(2026, 10, 25), datetime.datetime(2026, 10, 25, 1, 30),
      datetime.datetime(2024, 2, 29, 23, 59, 59, 999999, tzinfo=UTC), datetime.time(14, 7, 9)]),
]
LOCALES_AND_ZONES = [("de_DE", "Europe/Berlin"), ("en_US", "America/New_York"), ("fr_FR", "UTC"),
                     ("tr_TR", "Europe/Istanbul")]


def message_of(result):
    """An outcome without its stack trace, which names the template's own directive."""
    return result[0], result[1].split("\n----\n")[0]


class FormattedNumbersAndDatesMatchValues(unittest.TestCase):
    """`${x?string(p)}` writes the formatted text straight into the output; it
    must print what the value ?string builds prints, over every holder."""

    HOLDERS = [("dict", dict), ("dict subclass", SubDict), ("__getattr__ object", Attributes)]

    def test_patterns_locales_zones_and_holders(self):
        for patterns, values in FORMATTED:
            for pattern in patterns:
                call = "?string" if pattern is None else "?string(%r)" % pattern
                direct_source = "[${r.v%s}]" % call
                value_source = "<#assign s = r.v%s>[${s}]" % call
                for locale, zone in LOCALES_AND_ZONES:
                    for output_format in [None, "HTML"]:
                        settings = {"set_locale": locale, "set_time_zone": zone}
                        if output_format:
                            settings["set_output_format"] = output_format
                        for value in values:
                            expected = message_of(render(value_source, settings, {"r": {"v": value}}))
                            for holder_name, holder in self.HOLDERS:
                                with self.subTest(pattern=pattern, settings=settings, value=repr(value),
                                                  holder=holder_name):
                                    got = render(direct_source, settings, {"r": holder(v=value)})
                                    self.assertEqual(expected, message_of(got))

    def test_floats_read_as_their_shortest_decimal(self):
        # A float with at most two decimals takes a quicker way to its digits;
        # the Decimal of the same digits is always read the general way.
        floats = [12345.67, -493827.8, 0.05, 0.1, 0.3, 2.675, 99.99, 8796093022207.99, 8796093022208.01,
                  1e15 + 0.25, 1e22, 1.0 / 3, 1e-7, 123456789.12] + [(i * 7919 % 100003) / 100 for i in range(200)]
        for pattern in ["#,##0.00", "0.###", "0.00###", "0.###E0", "#,##0.#####"]:
            for locale in ["de_DE", "en_US"]:
                for f in floats:
                    with self.subTest(pattern=pattern, locale=locale, value=f):
                        source = "[${r.v?string(%r)}|${r.v}]" % pattern
                        settings = {"set_locale": locale}
                        self.assertEqual(render(source, settings, {"r": {"v": decimal.Decimal(repr(f))}}),
                                         render(source, settings, {"r": {"v": f}}))

    def test_plain_dates_read_as_subclassed_ones(self):
        # A plain date is read by one call; a subclass by its year, month and day.
        days = [datetime.date(1, 1, 1), datetime.date(1969, 12, 31), datetime.date(1970, 1, 1),
                datetime.date(2000, 2, 29), datetime.date(2024, 3, 31), datetime.date(9999, 12, 31)]
        days += [datetime.date(1900, 1, 1) + datetime.timedelta(days=n * 997) for n in range(60)]
        source = "[${r.v?string('yyyy-MM-dd EEEE HH:mm Z')}|${r.v}|${r.v?string.iso}]"
        for zone in ["UTC", "Europe/Berlin", "Pacific/Kiritimati", "America/St_Johns"]:
            for day in days:
                with self.subTest(zone=zone, day=day):
                    settings = {"set_time_zone": zone}
                    plain = render(source, settings, {"r": {"v": day}})
                    self.assertEqual("ok", plain[0])
                    self.assertEqual(render(source, settings, {"r": {"v": Day(day.year, day.month, day.day)}}), plain)
                    self.assertIn(day.isoformat(), plain[1])

    def test_markup_and_strings_print_as_themselves(self):
        # ?string of markup is the markup, never escaped again; of a string,
        # the string, escaped as any.
        cases = [("[${r.v?string}]", Markup(), "[<b>markup</b>]"),
                 ("[${r.v?no_esc?string}]", "<i>", "[<i>]"),
                 ("[${r.v?string}]", "<i>&", "[&lt;i&gt;&amp;]"),
                 ("[${r.v?string('#,##0.00')}]", "<i>", "[&lt;i&gt;]"),
                 ("[${r.v?string('yyyy')}]", SubStr("<s>"), "[&lt;s&gt;]")]
        for source, value, expect in cases:
            with self.subTest(source=source, value=value):
                self.assertEqual(("ok", expect), render(source, {"set_output_format": "HTML"}, {"r": {"v": value}}))


class PrintedTexts(unittest.TestCase):
    """The expected texts themselves, so that a fault shared by every reading shows too."""

    def test_expected_texts(self):
        cases = [
            ("[${r.v?upper_case}]", {}, "abc", "[ABC]"),
            ("[${r.v?upper_case}]", {"set_locale": "tr_TR"}, "iı", "[İI]"),
            ("[${r.v?upper_case}]", {"set_output_format": "HTML"}, "a<b", "[A&lt;B]"),
            ("[${r.v?cap_first}]", {}, "  ßa", "[  SSa]"),
            ("[${r.v?c?left_pad(6)}]", {}, 1234567, "[1234567]"),
            ("[${r.v?c?left_pad(6)}]", {}, 42, "[    42]"),
            ("[${r.v?left_pad(6, 'ab')}]", {}, "x", "[ababax]"),
            ("[${r.v?right_pad(6, 'ab')}]", {}, "x", "[xbabab]"),
            ("[${r.v?truncate(20)}]", {}, "person number 3 with a rather long name", "[person number 3 w...]"),
            ("[${r.v?truncate(20)}]", {}, "short", "[short]"),
            ("[${r.v?join(', ')}]", {}, ["c", 1234, 1.5], "[c, 1,234, 1.5]"),
            ("[${r.v?join(', ')}]", {"set_output_format": "HTML"}, ["<", "&"], "[&lt;, &amp;]"),
            ("[${r.v?c}]", {"set_c_format": "JSON"}, 'a"b', '["a\\"b"]'),
        ]
        for source, settings, value, expect in cases:
            with self.subTest(source=source, value=value):
                self.assertEqual(("ok", expect), render(source, settings, data_for(value, dict, list)))

    def test_member_changed_while_arguments_are_evaluated(self):
        # The target's text is read before the arguments; a host call among
        # them may replace (and free) the member's text.
        row = {"v": "".join(["fir", "st"])}
        for source, expect in [("[${r.v?left_pad(flip())}]|${r.v}", "[    first]|second"),
                               ("[${r.v?truncate(flip())}]|${r.v}", "[first]|second"),
                               ("[${r.v?replace('i', flip())}]|${r.v}", "[f9rst]|second"),
                               ("[${r.v?url(flip())}]|${r.v}", "[first]|second")]:
            with self.subTest(source):
                row["v"] = "".join(["fir", "st"])
                self.assertEqual(("ok", expect), render(source, {}, {"r": row, "flip": Flip(row, 9)}))


def parenthesized_steps(expr):
    """`r.v?a?b(1)?c` -> `((r.v?a)?b(1))?c`: every step builds its value."""
    steps = expr.split("?")
    out = steps[0]
    for step in steps[1:-1]:
        out = "(%s?%s)" % (out, step)
    return "%s?%s" % (out, steps[-1])


class ChainedTextsMatchValues(unittest.TestCase):
    """A built-in reading another's text may take it where it lies: ?trim
    narrows its target's text, and ?replace of one ASCII character by
    another leaves the swap to ?truncate, which swaps only what it keeps;
    ?cap_first lets a nested built-in write where its own text goes.
    Each chain must print what the chain with every step parenthesized (each
    step a value) prints, over every holder, including the errors."""

    HOLDERS = [("dict", dict), ("dict subclass", SubDict), ("__getattr__ object", Attributes)]
    LONG = "the-alpha-report-number-1-with-a-rather-long-tail-end"
    VALUES = [
        "", "-", "--", " a-b ", "\t\n z-\u00a0", "  DÉLTA Report No 3  ", LONG,
        "x" * 29 + "-", "x" * 30, "-" * 31, "ab-" * 10 + "c", "-a-b-c-d-", "a-bc " * 8,
        "\U0001F600-" * 20, "ab-cd-ef-\U0001F600\U0001F600-gh-ij-kl-mn-op", "x" * 28 + "\U0001F600-tail",
        "e\u0301-" * 15, "a\u0308-o\u0308-u\u0308-" * 5, "\ud800 lone-", "<a&b>-'\"" * 6,
        " ßa-", "ǆemal", "   ", "\u00a0\u2003x-y", "-ÿ µ", "İstanbul", "ΟΔΟΣ-Σ",
        SubStr(" <sub>-text "), Markup(), 12, -1.5, 2**70, True, False, None,
    ]
    CHAINS = [
        "r.v?trim?url", "r.v?trim?lower_case?cap_first", "r.v?trim?truncate(5)", "r.v?trim?trim?url",
        "r.v?replace('-', ' ')?truncate(30)", "r.v?replace('-', ' ')?truncate(8, '…')",
        "r.v?replace('-', ' ')?truncate(8, '')", "r.v?replace('-', ' ')?truncate(2, 'long terminator')",
        "r.v?replace('-', ' ')?truncate(1)", "r.v?replace('-', ' ')?truncate(0)",
        "r.v?replace('-', '\U0001F600')?truncate(8)", "r.v?replace('-', ' ')?truncate_c(8)",
        "r.v?replace('-', ' ')?truncate_w(2)", "r.v?replace('-', ' ')?trim", "r.v?replace(' ', '-')?trim",
        "r.v?replace('-', ' ')?upper_case", "r.v?replace('-', ' ')?url",
        "r.v?replace('-', ' ')?replace(' ', '_')?truncate(6)", "r.v?trim?replace('-', ' ')?truncate(6)",
        "r.v?replace('-', ' ')?truncate(r.n, r.f)", "r.v?replace(r.f, ' ')?truncate(6)",
        "r.v?replace('-', ' ', 'r')?truncate(6)", "r.v?replace('-', ' ', 'f')?truncate(6)",
        "r.v?replace('é', 'e')?truncate(6)", "r.v?replace_re('-', ' ')?truncate(6)",
        "r.v?replace('-', ' ')?truncate(6)?upper_case", "r.v?replace('-')?truncate(6)",
        "r.v?trim(1)?url", "r.v?replace('-', ' ')?truncate()",
        "r.v?lower_case?cap_first", "r.v?upper_case?cap_first", "r.v?replace('-', ' ')?cap_first",
        "r.v?cap_first?cap_first", "r.v?truncate(r.n)?cap_first", "r.v?left_pad(r.n, r.f)?cap_first",
        "r.v?cap_first(1)", "r.v?truncate()?cap_first",
    ]
    SETTINGS = [{}, {"set_output_format": "HTML"}, {"set_classic_compatible": True}]

    def test_chains_over_values_holders_and_settings(self):
        for expr in self.CHAINS:
            direct_source = "[${%s}]" % expr
            stepwise_source = "[${%s}]" % parenthesized_steps(expr)
            for settings in self.SETTINGS:
                for value in self.VALUES:
                    data = {"v": value, "n": 6, "f": "-"}
                    expected = message_of(render(stepwise_source, settings, {"r": dict(data)}))
                    for holder_name, holder in self.HOLDERS:
                        with self.subTest(expr=expr, settings=settings, value=repr(value), holder=holder_name):
                            self.assertEqual(expected, message_of(render(direct_source, settings, {"r": holder(**data)})))

    def test_expected_texts(self):
        # The texts themselves, so that a fault both readings share shows too.
        long = self.LONG
        cases = [
            ("r.v?replace('-', ' ')?truncate(30)", long, "[the alpha report number 1 w...]"),
            ("r.v?replace('-', ' ')?truncate(30)", "a-b", "[a b]"),
            ("r.v?replace('-', ' ')?truncate(3)", "a-b", "[a b]"),
            ("r.v?replace('-', ' ')?truncate(2)", "a-b", "[]"),
            ("r.v?replace('-', ' ')?truncate(6, '…')", "\U0001F600-\U0001F600-\U0001F600", "[\U0001F600 \U0001F600…]"),
            ("r.v?replace('-', ' ')?truncate_w(1)", "a-b c", "[a...]"),
            ("r.v?replace('-', ' ')?trim", "-a-", "[a]"),
            ("r.v?trim?url", " a b&é ", "[a%20b%26%C3%A9]"),
            ("r.v?trim?lower_case?cap_first", "  DÉLTA Report  ", "[Délta report]"),
        ]
        for expr, value, expect in cases:
            with self.subTest(expr=expr, value=value):
                self.assertEqual(("ok", expect), render("[${%s}]" % expr, {}, {"r": {"v": value}}))


class SortByMatchesGeneral(unittest.TestCase):
    KEYS = [["b", "a", "B", "A", "b", "a"], ["Kyiv", "Oslo", "Lima", "Pune"] * 5, ["é", "e", "f", "E", "ë"],
            ["a-b", "ab", "a b", "a_b", "A-b", "aB"], ["x\U0001F600", "x\uFFFD", "x", "xa"], ["", " ", "!", "0"],
            ["same"] * 4, ["z"], [1, "a"], ["a", 1], [3, 1, 2], [True, False], ["a", None], [SubStr("b"), "a"]]
    SOURCES = ['<#list r.v?sort_by("k") as x>${x.k}/${x.i};</#list>',
               '<#list r.v?sort_by(["k"]) as x>${x.i};</#list>',
               '<#list r.v?sort_by(r.key) as x>${x.i};</#list>',
               '<#list r.v?sort_by("missing") as x>${x.i};</#list>']

    def test_keys_and_key_paths(self):
        for source in self.SOURCES:
            for keys in self.KEYS:
                with self.subTest(source=source, keys=keys):
                    rows = [{"k": k, "i": i} for i, k in enumerate(keys)]
                    direct = render(source, {}, {"r": {"v": rows, "key": "k"}})
                    general = render(source, {}, {"r": {"v": SubList(SubDict(x) for x in rows), "key": "k"}})
                    mixed = render(source, {}, {"r": {"v": rows[:-1] + [SubDict(rows[-1])], "key": "k"}})
                    self.assertEqual(general, direct)
                    self.assertEqual(general, mixed)

    def test_stable_order_of_equal_keys(self):
        rows = [{"k": k, "i": i} for i, k in enumerate(["b", "a", "b", "a", "B", "A"])]
        self.assertEqual(("ok", "1;3;5;0;2;4;"),
                         render('<#list r.v?sort_by("k") as x>${x.i};</#list>', {}, {"r": {"v": rows}}))

    def test_sort_of_strings(self):
        for keys in self.KEYS:
            with self.subTest(keys=keys):
                source = "<#list r.v?sort as x>${x};</#list>"
                self.assertEqual(render(source, {"set_boolean_format": "c"}, {"r": {"v": SubList(keys)}}),
                                 render(source, {"set_boolean_format": "c"}, {"r": {"v": keys}}))


if __name__ == "__main__":
    unittest.main()
