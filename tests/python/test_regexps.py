"""The regular-expression built-ins checked against Python's re module.

Patterns are generated from a fixed seed over the syntax both engines share:
literals, classes, the shorthand classes, the dot, capturing and
non-capturing groups, alternation, greedy and lazy quantifiers, anchors and
word boundaries, under the i, m and s flags. For each pattern and subject,
?matches (as a boolean, as the list of matches and their groups), ?groups,
?replace with the r and f flags and ?split with the r flag must agree with
re.fullmatch, re.finditer, re.sub and re.split.
"""
import random
import re
import unittest

import tovarn

SEED = 20261212
CASES = 400
SUBJECT_CHARS = "abcAB1 \n_\u00e9\u00c9"
FLAGS = {"i": re.IGNORECASE, "m": re.MULTILINE, "s": re.DOTALL}

# Separators of the batched template output; no subject or pattern holds them.
CASE_SEP, FIELD_SEP, ITEM_SEP, GROUP_SEP = "\u241c", "\u241e", "\u241f", "\u241d"


class PatternGenerator:
    """Random patterns; `capturing=False` writes every group as (?:...), for ?split.

    Groups nest one level deep: deeper nesting of quantified groups backtracks
    exponentially in both engines. Repeated groups do not capture, as the
    engines differ on what such a group keeps after backtracking.
    """

    ATOMS = ["a", "b", "c", "A", "[ab]", "[^a]", "[a-c]", ".", r"\d", r"\w", r"\s", r"\W", " ", "\u00e9", r"\."]
    QUANTIFIERS = ["", "", "", "*", "+", "?", "{1,2}", "{2}", "*?", "+?", "??", "{0,2}?"]
    ZERO_WIDTH = ["^", "$", r"\b", r"\B"]

    def __init__(self, rng):
        self.rng = rng

    def pattern(self, capturing):
        self.capturing = capturing
        return self.alternation(depth=0)

    def alternation(self, depth):
        branches = [self.sequence(depth) for _ in range(self.rng.choice([1, 1, 1, 2, 3]))]
        return "|".join(branches)

    def sequence(self, depth):
        return "".join(self.item(depth) for _ in range(self.rng.randint(1, 3)))

    def item(self, depth):
        r = self.rng.random()
        if r < 0.1:
            return self.rng.choice(self.ZERO_WIDTH)
        if r < 0.35 and depth < 1:
            capture = self.rng.random() < 0.7  # drawn either way, so both forms make the same choices
            quantifier = self.rng.choice(self.QUANTIFIERS)
            inner = self.alternation(depth + 1)
            opener = "(" if self.capturing and capture and not quantifier else "(?:"
            return opener + inner + ")" + quantifier
        return self.rng.choice(self.ATOMS) + self.rng.choice(self.QUANTIFIERS)


def python_flags(letters):
    value = 0
    for ch in letters:
        value |= FLAGS[ch]
    return value


def groups_of(m):
    return [g or "" for g in [m.group(0), *m.groups()]]


def expected_fields(case):
    """What the template prints for one case, computed with re."""
    p, s, f = case["p"], case["s"], python_flags(case["f"])
    compiled = re.compile(p, f)
    whole = compiled.fullmatch(s)
    matches = list(compiled.finditer(s))
    group = case["g"]

    def expand(m):
        return "<" + (m.group(group) or "") + ">"

    pieces = re.split(case["sp"], s, flags=f)
    while pieces and pieces[-1] == "":
        pieces.pop()
    return [
        "T" if whole else "F",
        "".join(GROUP_SEP.join(groups_of(m)) + GROUP_SEP + ITEM_SEP for m in matches),
        GROUP_SEP.join(groups_of(whole)) + GROUP_SEP if whole else "",
        compiled.sub(expand, s),
        compiled.sub(expand, s, count=1),
        "".join(x + ITEM_SEP for x in pieces),
    ]


TEMPLATE = (
    "<#list cases as c><#assign m = c.s?matches(c.p, c.f)>"
    "${m?then('T', 'F')}" + FIELD_SEP +
    "<#list m as e><#list e?groups as g>${g}" + GROUP_SEP + "</#list>" + ITEM_SEP + "</#list>" + FIELD_SEP +
    "<#list m?groups as g>${g}" + GROUP_SEP + "</#list>" + FIELD_SEP +
    "${c.s?replace(c.p, c.r, c.f + 'r')}" + FIELD_SEP +
    "${c.s?replace(c.p, c.r, c.f + 'rf')}" + FIELD_SEP +
    "<#list c.s?split(c.sp, c.f + 'r') as x>${x}" + ITEM_SEP + "</#list>" + CASE_SEP + "</#list>"
)


def generate_cases():
    rng = random.Random(SEED)
    gen = PatternGenerator(rng)
    cases = []
    while len(cases) < CASES:
        state = rng.getstate()
        p = gen.pattern(capturing=True)
        rng.setstate(state)
        sp = gen.pattern(capturing=False)  # the same choices, every group non-capturing
        flags = "".join(ch for ch in "ims" if rng.random() < 0.3)
        subject = "".join(rng.choice(SUBJECT_CHARS) for _ in range(rng.randint(0, 10)))
        if "^" in p and "m" in flags and subject.endswith("\n"):
            # In multi-line mode Perl-compatible engines do not let ^ match after
            # a line break that ends the text; Python does.
            subject += "a"
        if r"\B" in p and not subject:
            # Python before 3.14 never lets \B match an empty input; Perl-compatible
            # engines (and Python from 3.14) do, as \B is where \b is not.
            subject = "a"
        groups = re.compile(p).groups
        g = rng.randint(0, groups)
        cases.append({"p": p, "sp": sp, "f": flags, "s": subject, "g": g, "r": "<$%d>" % g})
    return cases


class AgreesWithPythonRe(unittest.TestCase):
    def test_generated_table(self):
        cases = generate_cases()
        cfg = tovarn.TovConfiguration()
        cfg.put_template("t.tvl", TEMPLATE)
        out = cfg.get_template("t.tvl").process({"cases": cases})
        results = out.split(CASE_SEP)
        self.assertEqual("", results.pop())
        self.assertEqual(len(cases), len(results))
        names = ["whole-text match", "matches and their groups", "?groups", "?replace r", "?replace rf", "?split r"]
        for case, result in zip(cases, results):
            fields = result.split(FIELD_SEP)
            expected = expected_fields(case)
            for name, got, want in zip(names, fields, expected):
                with self.subTest(pattern=case["p"], split_pattern=case["sp"], flags=case["f"], subject=case["s"],
                                  what=name):
                    self.assertEqual(want, got)

    def test_generated_patterns_cover_the_shared_syntax(self):
        # The table is only as good as what it exercises.
        text = " ".join(c["p"] for c in generate_cases())
        for needle in ["(?:", "|", "*?", "{1,2}", "[^a]", r"\d", r"\w", r"\s", r"\b", "^", "$", ".", "("]:
            self.assertIn(needle, text)
        flags = {c["f"] for c in generate_cases()}
        self.assertTrue({"i", "m", "s"} <= set("".join(flags)))


class LiteralReplaceAgreesWithPython(unittest.TestCase):
    """Literal ?replace against str.replace. One character for one other is
    copied and changed in place; the same pairs with the 'f' flag, a longer
    search or replacement, or the 'r' flag (same pattern, no metacharacters)
    take the general path, and all must agree."""

    TEXTS = ["", "-", "a-b-c", "--x--", "the-délta-report-number-7-with-a-rather-long-tail-end", "é-é", "no dash",
             "a\U0001F600-b", "x" * 40 + "-"]
    PAIRS = [("-", " "), ("-", "_"), ("a", "A"), ("x", "-"), ("-", "--"), ("--", "+"), ("-", ""), ("é", "e")]

    def test_table(self):
        cfg = tovarn.TovConfiguration()
        cfg.put_template("t.tvl", "<#list cases as c>${c.t?replace(c.a, c.b)}|${c.t?replace(c.a, c.b, 'r')}|"
                                  "${c.t?replace(c.a, c.b, 'f')}\n</#list>")
        cases = [{"t": t, "a": a, "b": b} for t in self.TEXTS for a, b in self.PAIRS]
        rows = cfg.get_template("t.tvl").process({"cases": cases}).split("\n")[:-1]
        for case, row in zip(cases, rows):
            with self.subTest(**case):
                t, a, b = case["t"], case["a"], case["b"]
                self.assertEqual([t.replace(a, b), t.replace(a, b), t.replace(a, b, 1)], row.split("|"))
        self.assertEqual(len(cases), len(rows))


if __name__ == "__main__":
    unittest.main()
