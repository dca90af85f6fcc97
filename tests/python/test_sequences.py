"""Sequence built-ins checked against Python: the string collation of ?sort
and ?sort_by against a reference written with Python's own string functions,
numeric and date ordering against Python's exact comparisons, stability,
and the laziness of lambda chains (counted through a Python callable).

The data of these cases (generated strings, big integers, dates, callables)
is not expressible in JSON; the table cases are in tests/cases/sequences.json.
"""
import datetime
import functools
import random
import unittest

import tovarn
from rendering import render

SEED = 20240611


# ---------------------------------------------------------------------------
# The collation, written from its rule over Python strings.

# Primary weights of ASCII punctuation by the lower-case form of a character.
PRIMARY_SPECIAL = {"!": 3, "'": 6, '"': 7, "-": 8}
PUNCTUATION_RANGES = ((0x21, 0x2F), (0x3A, 0x40), (0x5B, 0x60), (0x7B, 0x7E))

# Secondary weights of the characters that differ at the first unequal unit.
SECONDARY = {
    "_": 1, ":": 2, "!": 3, "/": 4, ".": 5, "'": 6, '"': 7, "-": 8,
    "@": 9, " ": 10, ",": 11, ";": 12, "?": 13, "`": 14, "^": 15, "~": 16,
    "(": 17, ")": 18, "[": 19, "]": 20, "{": 21, "}": 22, "$": 23, "*": 24,
    "\\": 25, "&": 26, "#": 27, "%": 28, "+": 29, "<": 30, "=": 31, ">": 32,
    "|": 33,
}


def utf16_units(s):
    data = s.encode("utf-16-le", "surrogatepass")
    return [int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2)]


def is_surrogate(unit):
    return 0xD800 <= unit <= 0xDFFF


def primary_weights(s):
    weights = []
    for ch in s:
        low = ch.lower()[0]
        code = ord(low)
        if low in PRIMARY_SPECIAL:
            weights.append(PRIMARY_SPECIAL[low])
        elif any(lo <= code <= hi for lo, hi in PUNCTUATION_RANGES):
            weights.append(code - 23)
        else:
            weights.extend(utf16_units(low))
    return weights


def collate(a, b):
    pa, pb = primary_weights(a), primary_weights(b)
    if pa != pb:
        return -1 if pa < pb else 1
    ua, ub = utf16_units(a), utf16_units(b)
    for x, y in zip(ua, ub):
        if x == y:
            continue
        if is_surrogate(x) or is_surrogate(y):
            return -1 if x < y else 1
        cx, cy = chr(x), chr(y)
        if cx.lower()[0] != cy.lower()[0]:
            wx, wy = SECONDARY.get(cx, x), SECONDARY.get(cy, y)
            if wx != wy:
                return -1 if wx < wy else 1
            return -1 if x < y else 1
        if cx == cx.lower()[0]:
            return -1
        if cy == cy.lower()[0]:
            return 1
        return -1 if x < y else 1
    return (len(ua) > len(ub)) - (len(ua) < len(ub))


# Characters whose case data has been stable for many Unicode versions:
# letters in both cases, every ASCII punctuation character, digits, a form
# feed (its code equals the weight of "#"), Latin-1 and Greek and Cyrillic
# letters, the Kelvin sign and dotted capital I (lower-case to ASCII
# letters), a titlecase digraph, a fullwidth letter (above the surrogates),
# and characters outside the BMP (Deseret letters in both cases, an emoji).
ALPHABET = (
    "abdefgkiABDEFGKI"
    "0129"
    " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"
    "\x0c"
    "éÉßüÜσΣςжЖ"
    "\u212a\u0130\u0131\u01c5\u01c6\uff21\uff41\u4e2d"
    "\U00010400\U00010428\U0001f600"
)


def generated_strings(rng, count):
    # Short strings over a small alphabet, plus variants of earlier ones that
    # differ in one character, so that many pairs share their primary weights.
    out = []
    for _ in range(count):
        if out and rng.random() < 0.4:
            base = list(rng.choice(out))
            if base:
                base[rng.randrange(len(base))] = rng.choice(ALPHABET)
            out.append("".join(base))
        else:
            out.append("".join(rng.choice(ALPHABET) for _ in range(rng.randrange(0, 6))))
    return out


class StringCollation(unittest.TestCase):
    # Pairs where each rule of the collation decides.
    EDGE_PAIRS = [
        ("a", "A"), ("b", "B"), ("x-1", "x1"), ("d", "{"), ("D", "{"), ("e", "|"),
        ("k", "\u212a"), ("K", "\u212a"), ("i", "\u0130"), ("#", "\x0c"), ("a", "ab"),
        ("", "a"), ("\uff21", "\U0001f600"), ("\U00010400", "\U00010428"), ("_", ":"),
        ("a_b", "a b"), ("ss", "ß"), ("σ", "ς"), ("Σ", "σ"),
    ]

    def check_sorted(self, strings):
        expected = sorted(strings, key=functools.cmp_to_key(collate))
        got = render('${xs?sort?join("\\n")}', {"xs": strings})
        self.assertEqual("\n".join(expected), got)

    def test_generated_table(self):
        rng = random.Random(SEED)
        for round_no in range(20):
            strings = generated_strings(rng, 40)
            with self.subTest(round=round_no, strings=strings):
                self.check_sorted(strings)

    def test_edge_pairs_in_both_orders(self):
        for a, b in self.EDGE_PAIRS:
            with self.subTest(pair=(a, b)):
                self.check_sorted([a, b])
                self.check_sorted([b, a])

    def test_sort_by_uses_the_same_collation(self):
        rng = random.Random(SEED + 1)
        names = generated_strings(rng, 60)
        rows = [{"id": f"r{i}", "name": n} for i, n in enumerate(names)]
        expected = sorted(rows, key=functools.cmp_to_key(lambda a, b: collate(a["name"], b["name"])))
        got = render('${rows?sort_by("name")?map(r -> r.id)?join(" ")}', {"rows": rows})
        self.assertEqual(" ".join(r["id"] for r in expected), got)

    def test_texts_computed_for_keys_are_bounded(self):
        class Big:
            def __str__(self):
                return "x" * 1_000_000

        with self.assertRaises(tovarn.TovarnError) as cm:
            render("${xs?sort?size}", {"xs": [Big()] * 70})
        self.assertTrue(str(cm.exception).startswith(
            "?sort can't work with more than 67108864 bytes of computed key texts."), str(cm.exception))
        self.assertEqual("3", render("${xs?sort?size}", {"xs": [Big()] * 3}))


class NumberAndDateOrder(unittest.TestCase):
    def test_numbers_of_every_size_sort_by_value_and_stay_stable(self):
        rng = random.Random(SEED + 2)
        pool = [0, 1, -1, 2**31, -(2**31) - 1, 2**63, -(2**63) - 5, 10**30, -(10**25), 0.5, -0.25, 1e20, 3.0]
        values = [rng.choice(pool) for _ in range(60)]
        rows = [{"id": f"r{i}", "v": v} for i, v in enumerate(values)]
        expected = sorted(rows, key=lambda r: r["v"])  # Python compares int and float exactly
        got = render('${rows?sort_by("v")?map(r -> r.id)?join(" ")}', {"rows": rows})
        self.assertEqual(" ".join(r["id"] for r in expected), got)

    def test_number_sort_and_extremes_of_big_literals(self):
        got = render("${[12345678901234567890123, -1.5, 2, 99999999999999999999.5]?sort?join(' ')}"
                     "|${[3, 12345678901234567890123, -1.5]?max}|${[3, -12345678901234567890123]?min}", {})
        self.assertEqual("-1.5 2 99,999,999,999,999,999,999.5 12,345,678,901,234,567,890,123"
                         "|12,345,678,901,234,567,890,123|-12,345,678,901,234,567,890,123", got)

    def test_datetimes_sort_by_instant_whatever_their_zones(self):
        rng = random.Random(SEED + 3)
        zones = [datetime.timezone(datetime.timedelta(hours=h)) for h in (-8, 0, 5, 13)]
        base = datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc)
        stamps = [(base + datetime.timedelta(minutes=rng.randrange(0, 600))).astimezone(rng.choice(zones))
                  for _ in range(50)]
        rows = [{"id": f"r{i}", "at": t} for i, t in enumerate(stamps)]
        expected = sorted(rows, key=lambda r: r["at"])
        got = render('${rows?sort_by("at")?map(r -> r.id)?join(" ")}', {"rows": rows})
        self.assertEqual(" ".join(r["id"] for r in expected), got)
        first, last = min(stamps), max(stamps)
        got = render("${(xs?min == a)?then('y', 'n')}${(xs?max == b)?then('y', 'n')}",
                     {"xs": stamps, "a": first, "b": last})
        self.assertEqual("yy", got)

    def test_date_types_must_agree_when_searching_and_comparing(self):
        d1, d2 = datetime.date(2024, 3, 5), datetime.date(2023, 1, 2)
        t = datetime.time(14, 7, 9)
        dt = datetime.datetime(2024, 3, 5, tzinfo=datetime.timezone.utc)
        data = {"d1": d1, "d2": d2, "t": t, "dt": dt}
        self.assertEqual("1 y", render("${[d1, d2]?seq_index_of(d2)} ${([d1, d2]?min == d2)?then('y', 'n')}", data))
        # Only the items a search reaches are compared: below the start going
        # forward, and below the match going backward, nothing is.
        self.assertEqual("1 2 2", render("${[d1, dt]?seq_index_of(dt, 1)} ${[d1, dt, dt]?seq_last_index_of(dt)} "
                                         "${[d1, dt, dt]?map(x -> x)?seq_last_index_of(dt)}", data))
        for src, message in [
            ("${[d1, dt]?seq_contains(dt)?then('y', 'n')}",
             "This error has occurred when comparing sequence item at 0-based index 0 to the searched item:\n"
             "Can't compare dates of different types. Left date type is date, right date type is date-time."),
            ("${[d1, t]?max}", "Can't compare dates of different types. Left date type is time, right date type is date."),
        ]:
            with self.subTest(src=src):
                with self.assertRaises(tovarn.TovarnError) as cm:
                    render(src, data)
                self.assertTrue(str(cm.exception).startswith(message), str(cm.exception))

    def test_sort_is_stable_for_long_inputs(self):
        rng = random.Random(SEED + 4)
        rows = [{"id": f"r{i}", "k": rng.choice(["b", "a", "B", "c"]), "n": rng.randrange(3), "f": rng.random() < .5}
                for i in range(100)]
        for key in ("k", "n", "f"):
            with self.subTest(key=key):
                if key == "k":
                    expected = sorted(rows, key=functools.cmp_to_key(lambda a, b: collate(a["k"], b["k"])))
                else:
                    expected = sorted(rows, key=lambda r: r[key])
                got = render('${rows?sort_by(key)?map(r -> r.id)?join(" ")}', {"rows": rows, "key": key})
                self.assertEqual(" ".join(r["id"] for r in expected), got)


class LazyChains(unittest.TestCase):
    """A chain of lambda built-ins pulls only what its consumer needs."""

    def run_counting(self, src, items):
        calls = []

        def f(x):
            calls.append(x)
            return x

        out = render(src, {"xs": items, "f": f})
        return out, calls

    def test_consumers_stop_pulling_early(self):
        items = list(range(1, 101))
        cases = [
            ("${xs?map(x -> f(x))?first}", "1", [1]),
            ("${xs?filter(x -> f(x) > 3)?first}", "4", [1, 2, 3, 4]),
            ("${xs?map(x -> f(x))?seq_contains(3)?then('y', 'n')}", "y", [1, 2, 3]),
            ("${xs?map(x -> f(x))?seq_index_of(5)}", "4", [1, 2, 3, 4, 5]),
            ("${xs?map(x -> f(x))?take_while(x -> x < 3)?join(',')}", "1,2", [1, 2, 3]),
            ("${(xs?filter(x -> f(x) % 2 == 0))?map(x -> x * 10)?first}", "20", [1, 2]),
            ("${xs?map(x -> f(x))?seq_last_index_of(2, 4)}", "1", [1, 2, 3, 4, 5]),
        ]
        for src, expect, expected_calls in cases:
            with self.subTest(src=src):
                out, calls = self.run_counting(src, items)
                self.assertEqual(expect, out)
                self.assertEqual(expected_calls, calls)

    def test_materialising_consumers_see_every_item_once(self):
        items = [3, 1, 2]
        for src, expect in [
            ("${xs?map(x -> f(x))?size}", "3"),
            ("${xs?map(x -> f(x))?sort?join(',')}", "1,2,3"),
            ("${xs?map(x -> f(x))?last}", "2"),
            ("<#assign ys = xs?map(x -> f(x))>${ys[0]}${ys?size}${ys?first}", "333"),
        ]:
            with self.subTest(src=src):
                out, calls = self.run_counting(src, items)
                self.assertEqual(expect, out)
                self.assertEqual(items, calls)

    def test_lambda_sees_the_variables_of_its_own_expression(self):
        # The stored result is a plain sequence: later changes of `n` do not reach it.
        src = ("<#assign n = 2><#assign ys = xs?filter(x -> x > n)><#assign n = 0>${ys?size}"
               "<#list [1, 2] as k>${xs?filter(x -> x > k)?first}</#list>")
        self.assertEqual("123", render(src, {"xs": [1, 2, 3]}))


if __name__ == "__main__":
    unittest.main()
