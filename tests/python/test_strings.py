"""Reference comparisons for the string built-ins.

- ?upper_case and ?lower_case against CPython's str.upper() and str.lower()
  for every assigned code point (Python's unicodedata), rendered in one
  template over one data string;
- ?eval_json against the parsing files of the public JSONTestSuite
  (tests/data/json_test_suite): accepted texts must give what json.loads
  gives, refused texts must fail with the built-in's message;
- the length units (UTF-16 units, characters, words) against Python's own
  counting on texts mixing characters inside and outside the BMP.

The template cases of the string built-ins are in tests/cases/strings.json.
"""
import json
import os
import sys
import unicodedata
import unittest

from rendering import outcome as render

DATA_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "json_test_suite")
EVAL_JSON_FAILURE = 'Failed to "?eval_json" string with this error:\n\n---begin-message---\n'

def assigned_characters():
    """Every code point Python's unicodedata knows, but surrogates, private use
    and the space that separates them."""
    return [chr(cp) for cp in range(0x110000)
            if unicodedata.category(chr(cp)) not in ("Cn", "Cs", "Co") and cp != 0x20]


class CaseMappingAgainstPython(unittest.TestCase):
    def compare(self, builtin, python_map):
        chars = assigned_characters()
        # A space between the characters: no character maps to one, and it
        # keeps each character out of the others' context (final sigma).
        kind, out = render("${s?%s}" % builtin, {"s": " ".join(chars)}, {"set_locale": "en_US"})
        self.assertEqual("ok", kind, out[:300])
        got = out.split(" ")
        self.assertEqual(len(chars), len(got))
        # The engine's Unicode data may be newer than Python's: only code
        # points Python knows are compared, and none may differ.
        differences = {f"U+{ord(c):04X}": (g, python_map(c)) for c, g in zip(chars, got) if g != python_map(c)}
        self.assertEqual({}, differences)

    def test_upper_case_of_every_character(self):
        self.compare("upper_case", str.upper)

    def test_lower_case_of_every_character(self):
        self.compare("lower_case", str.lower)

    def test_multi_character_mappings_and_final_sigma(self):
        text = "ß ŉ ǰ ΐ ﬀ ﬁ ﬃ ﬆ և ᾳ ᾼ İ ΟΔΟΣ ΟΔΟΣ. Σ ΑΣ'Σ ΑΣΑ"
        for builtin, python_map in (("upper_case", str.upper), ("lower_case", str.lower)):
            with self.subTest(builtin=builtin):
                self.assertEqual(("ok", python_map(text)), render("${s?%s}" % builtin, {"s": text}))

    def test_c_case_changes_ascii_letters_only(self):
        text = "".join(chr(cp) for cp in range(0x20, 0x250)) + "İıſK"

        def ascii_only(s, upper):
            return "".join((ch.upper() if upper else ch.lower()) if ch.isascii() else ch for ch in s)

        self.assertEqual(("ok", ascii_only(text, True)), render("${s?c_upper_case}", {"s": text}, {"set_locale": "tr_TR"}))
        self.assertEqual(("ok", ascii_only(text, False)), render("${s?c_lower_case}", {"s": text}, {"set_locale": "tr_TR"}))


class Latin1CaseTable(unittest.TestCase):
    """Texts of characters below U+0100 are case-mapped by a table of their
    own (outside the Turkic locales). Each must map as the general path maps
    it, which one character above U+00FF in the same text forces, and as
    Python maps it."""

    LATIN1 = [chr(cp) for cp in range(0x21, 0x100) if unicodedata.category(chr(cp)) != "Cc"]
    FORCE = "\u0100"  # Ā: lower ā, upper Ā

    def test_each_character_alone_and_with_the_general_path(self):
        maps = {"upper_case": (str.upper, "\u0100"), "lower_case": (str.lower, "\u0101"),
                "cap_first": (lambda t: t[:1].upper() + t[1:], "\u0100")}
        source = "<#list xs as x>${x?%s}\u2016${(x + f)?%s}\n</#list>"
        for builtin, (python_map, forced_tail) in maps.items():
            for locale in ("en_US", "de_DE", ""):
                with self.subTest(builtin=builtin, locale=locale):
                    kind, out = render(source % (builtin, builtin), {"xs": self.LATIN1, "f": self.FORCE},
                                       {"set_locale": locale} if locale else {})
                    self.assertEqual("ok", kind, out[:300])
                    rows = out.split("\n")[:-1]
                    self.assertEqual(len(self.LATIN1), len(rows))
                    for ch, row in zip(self.LATIN1, rows):
                        fast, general = row.split("\u2016")
                        self.assertEqual(python_map(ch), fast, f"U+{ord(ch):04X}")
                        self.assertEqual(general, fast + forced_tail, f"U+{ord(ch):04X}")

    def test_texts_that_keep_the_general_path(self):
        cases = [
            ("lower_case", {}, "ΟΔΟΣ ΑΣ Σ", "οδος ας σ"),  # final sigma needs its context
            ("lower_case", {}, "İÀ", "i\u0307à"),
            ("upper_case", {"set_locale": "tr_TR"}, "iıàß", "İIÀSS"),
            ("lower_case", {"set_locale": "tr_TR"}, "IÀ", "ıà"),
            ("lower_case", {"set_locale": "az"}, "I", "ı"),
            ("upper_case", {}, "ǆ ǉ ǌ ǳ", "Ǆ Ǉ Ǌ Ǳ"),
            ("cap_first", {}, "ǆemal", "Ǆemal"),
            ("cap_first", {}, "ßa", "SSa"),
            ("cap_first", {}, "ÿ µ", "Ÿ µ"),
            ("upper_case", {}, "ÿµßÞ×÷ª", "ŸΜSSÞ×÷ª"),
            ("lower_case", {}, "ÀÖØÞ×ß", "àöøþ×ß"),
            ("upper_case", {}, "a\xc3b", "A\xc3B"),
        ]
        for builtin, settings, text, expect in cases:
            with self.subTest(builtin=builtin, text=text, settings=settings):
                self.assertEqual(("ok", expect), render("${s?%s}" % builtin, {"s": text}, settings))

    def test_ascii_runs_of_every_length_and_offset(self):
        # ASCII is mapped eight bytes at a time; the bytes next to the letter
        # ranges (@ [ ` {) and a Latin-1 letter that ends the run anywhere
        # must map as the general path maps them.
        ascii = "".join(chr(cp) for cp in range(0x20, 0x7F)) + "\t"
        texts = [ascii[k:k + n] for n in range(0, 26) for k in (0, 31, 60, 90)]
        texts += ["@AZ[`az{" * 3, "ABCDEFGHé" + "IJKLMNOP" * 2, "x" * 7 + "Ü" + "Yz" * 9, ascii * 2]
        source = "<#list xs as x>${x?%s}\u2016${(x + f)?%s}\n</#list>"
        for builtin, python_map, forced_tail in [("upper_case", str.upper, "\u0100"),
                                                 ("lower_case", str.lower, "\u0101")]:
            with self.subTest(builtin=builtin):
                kind, out = render(source % (builtin, builtin), {"xs": texts, "f": self.FORCE})
                self.assertEqual("ok", kind, out[:300])
                rows = out.split("\n")[:-1]
                self.assertEqual(len(texts), len(rows))
                for text, row in zip(texts, rows):
                    fast, general = row.split("\u2016")
                    self.assertEqual(python_map(text), fast, repr(text))
                    self.assertEqual(general, fast + forced_tail, repr(text))


def python_value(v):
    """What ?eval_json should give for a json.loads result: integral numbers
    are integers when they fit 64 bits, every other number a double."""
    if isinstance(v, bool) or v is None or isinstance(v, str):
        return v
    if isinstance(v, int):
        return v if -(2**63) <= v < 2**63 else float(v)
    if isinstance(v, float):
        return int(v) if v.is_integer() and -(2**63) <= v < 2**63 else v
    if isinstance(v, list):
        return [python_value(x) for x in v]
    return [(k, python_value(x)) for k, x in v.items()]  # members in text order


def engine_value(v):
    """The value handed to Python, with objects as ordered member lists."""
    if isinstance(v, list):
        return [engine_value(x) for x in v]
    if isinstance(v, dict):
        return [(k, engine_value(x)) for k, x in v.items()]
    return v


def eval_json(text):
    """("ok", value) or ("error", message) of `text?eval_json`."""
    seen = []
    kind, out = render("${keep(text?eval_json)}", {"text": text, "keep": lambda v: seen.append(v) or ""})
    return (kind, engine_value(seen[0])) if kind == "ok" else (kind, out)


class EvalJsonAgainstTestSuite(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # One case nests 500 arrays; comparing it recurses two frames a level.
        cls.recursion_limit = sys.getrecursionlimit()
        sys.setrecursionlimit(max(cls.recursion_limit, 5000))
        with open(os.path.join(DATA_DIR, "parsing.json"), encoding="utf-8") as f:
            cls.cases = json.load(f)

    @classmethod
    def tearDownClass(cls):
        sys.setrecursionlimit(cls.recursion_limit)

    def test_suite_is_there(self):
        kinds = {c["name"][0] for c in self.cases}
        self.assertEqual({"y", "n", "i"}, kinds)

    def test_accepted_texts_give_what_json_loads_gives(self):
        for c in self.cases:
            if c["name"].startswith("y_"):
                with self.subTest(c["name"]):
                    expected = python_value(json.loads(c["input"]))
                    kind, value = eval_json(c["input"])
                    self.assertEqual(("ok", type(expected)), (kind, type(value)), value)
                    self.assertEqual(expected, value)

    def test_refused_texts_fail_with_the_message(self):
        for c in self.cases:
            if c["name"].startswith("n_"):
                with self.subTest(c["name"]):
                    kind, message = eval_json(c["input"])
                    self.assertEqual("error", kind, message)
                    self.assertTrue(message.startswith(EVAL_JSON_FAILURE), message[:200])
                    self.assertIn("\n---end-message---\n\nThe failing expression:\n==> text?eval_json", message)

    def test_implementation_defined_texts_give_a_value_or_the_message(self):
        for c in self.cases:
            if c["name"].startswith("i_"):
                with self.subTest(c["name"]):
                    kind, result = eval_json(c["input"])
                    if kind == "ok":
                        try:
                            expected = python_value(json.loads(c["input"]))
                        except ValueError:  # json.loads refuses a leading byte-order mark
                            continue
                        self.assertEqual(expected, result)
                    else:
                        self.assertTrue(result.startswith(EVAL_JSON_FAILURE), result[:200])

    def test_deep_nesting_is_refused_cleanly(self):
        for depth, accepted in ((1000, True), (1001, False), (100000, False)):
            with self.subTest(depth=depth):
                kind, out = render("${text?eval_json?is_sequence?then('seq', '-')}",
                                   {"text": "[" * depth + "]" * depth})
                if accepted:
                    self.assertEqual(("ok", "seq"), (kind, out))
                else:
                    self.assertEqual("error", kind)
                    self.assertTrue(out.startswith(EVAL_JSON_FAILURE + "The JSON is nested more than 1000 levels deep."),
                                    out[:200])
        kind, out = render("${text?eval_json}", {"text": '{"a":' * 100000})
        self.assertTrue(out.startswith(EVAL_JSON_FAILURE + "The JSON is nested more than 1000 levels deep."), out[:200])


def utf16_units(s):
    return len(s.encode("utf-16-le")) // 2


class LengthUnitsAgainstPython(unittest.TestCase):
    TEXTS = ["", "abc", "a😀b", "😀😀😀", "é\u0301x", "𝔘𝔫𝔦 code", "日本語 テキスト", "x\U0010FFFFy"]

    def test_length_counts_utf16_units(self):
        for s in self.TEXTS:
            with self.subTest(s=s):
                self.assertEqual(("ok", str(utf16_units(s))), render("${s?length}", {"s": s}))

    def test_substring_and_index_of_count_characters(self):
        for s in self.TEXTS:
            for i in range(len(s) + 1):
                with self.subTest(s=s, i=i):
                    self.assertEqual(("ok", s[i:]), render("${s?substring(i)}", {"s": s, "i": i}))
                    if i < len(s):
                        self.assertEqual(("ok", str(s.index(s[i]))), render("${s?index_of(c)}", {"s": s, "c": s[i]}))

    def test_truncate_units(self):
        for s in self.TEXTS:
            for n in range(0, utf16_units(s) + 2):
                with self.subTest(s=s, n=n):
                    # By characters: the first n characters when the text is longer.
                    self.assertEqual(("ok", s if len(s) <= n else s[:n]), render("${s?truncate_c(n, '')}", {"s": s, "n": n}))
                    # By UTF-16 units: the longest prefix that fits, never half a pair.
                    prefix = s
                    while utf16_units(prefix) > n:
                        prefix = prefix[:-1]
                    self.assertEqual(("ok", prefix), render("${s?truncate(n, '')}", {"s": s, "n": n}))

    def test_word_list_uses_unicode_white_space(self):
        spaces = "".join(chr(cp) for cp in range(0x110000) if unicodedata.category(chr(cp)) == "Zs") + "\t\n\x0b\x0c\r\x85\u2028\u2029"
        text = "a".join(spaces) + "b"
        kind, out = render("<#list s?word_list as w>${w}|</#list>", {"s": text})
        self.assertEqual(("ok", "a|" * (len(spaces) - 1) + "b|"), (kind, out))


class TargetsEvaluatedOnce(unittest.TestCase):
    def test_each_builtin_reads_its_target_once(self):
        for builtin, text, expect in (("boolean?then(1, 0)", "true", "1"), ("number", "12", "12"),
                                      ("eval", "1 + 1", "2"), ("eval_json", "3", "3"), ("trim", " a ", "a"),
                                      ("upper_case", "a", "A"), ("length", "ab", "2"), ("truncate(1, '')", "ab", "a")):
            with self.subTest(builtin=builtin):
                calls = []
                kind, out = render("${f()?%s}" % builtin, {"f": lambda: calls.append(1) or text})
                self.assertEqual(("ok", expect, 1), (kind, out, len(calls)))


if __name__ == "__main__":
    unittest.main()
