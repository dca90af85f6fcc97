"""Number arithmetic, rounding, conversions and formatting checked against
Python's own exact arithmetic (decimal, fractions) on generated tables with
fixed seeds: +, -, *, /, % printed with ?c; number patterns and #{x; mN}
against Decimal.quantize (half-even) with Python's thousands grouping;
?round, ?floor, ?ceiling and the integer conversions.

Operands mix every number kind: Int, Long and BigInteger values, decimals
with various scales, and floats, big integral ones (1e23 and above, whose
binary values differ from their shortest digits) included. A float enters
the reference as the decimal of its shortest round-trip text (repr), with
integral floats written as integers."""
import datetime as dt
import math
import random
import unittest
from decimal import ROUND_CEILING, ROUND_FLOOR, ROUND_HALF_EVEN, ROUND_HALF_UP, Decimal, localcontext
from fractions import Fraction

from tovarn import TovarnError
from tovarn import _tovarn_testing as native
from rendering import render

INT64_MIN, INT64_MAX = -(2 ** 63), 2 ** 63 - 1


class Dec:
    """A decimal operand: passed to templates as a BigDecimal of its text."""

    def __init__(self, text):
        self.text = text

    def model(self):
        return native.decimal(self.text)

    def __repr__(self):
        return f"Dec({self.text!r})"


def to_decimal(x):
    """The exact decimal the engine reads an operand as."""
    if isinstance(x, Dec):
        return Decimal(x.text)
    if isinstance(x, float):
        d = Decimal(repr(x))
        return Decimal(int(d)) if d == d.to_integral_value() else d
    return Decimal(x)


def model(x):
    return x.model() if isinstance(x, Dec) else x


def scale(d):
    return -d.as_tuple().exponent


def plain(d):
    """?c of a decimal result: integral values as integers, others in plain
    notation with their scale."""
    if d == d.to_integral_value():
        return str(int(d))
    return format(d, "f")


def round_half_up(fr):
    """A Fraction rounded to an integer, ties away from zero."""
    n = math.floor(abs(fr) + Fraction(1, 2))
    return n if fr >= 0 else -n


def reference(op, a, b):
    """The ?c text of `a op b`, or None when the engine must fail."""
    x, y = to_decimal(a), to_decimal(b)
    with localcontext() as ctx:
        ctx.prec = 2000
        if op == "+":
            return plain(x + y)
        if op == "-":
            return plain(x - y)
        if op == "*":
            p = x * y
            if scale(p) > 12:
                p = p.quantize(Decimal("1e-12"), rounding=ROUND_HALF_UP)
            return plain(p)
        if op == "/":
            if y == 0:
                return None
            s = max(scale(x), scale(y), 12)
            q = round_half_up(Fraction(x) / Fraction(y) * 10 ** s)
            return plain(Decimal(q).scaleb(-s))
        if op == "%":
            i, j = int(x), int(y)  # truncation toward zero
            if j == 0 or not (INT64_MIN <= i <= INT64_MAX and INT64_MIN <= j <= INT64_MAX):
                return None
            r = abs(i) % abs(j)
            return str(-r if i < 0 else r)
    raise AssertionError(op)


def operands(rng, count):
    """`count` numbers of every kind, edge values first."""
    fixed = [0, 1, -1, 7, 2 ** 31 - 1, -(2 ** 31), 2 ** 31, INT64_MAX, INT64_MIN, 10 ** 30 + 7, -(3 ** 70),
             0.1, 0.2, -2.5, 1e23, -1e23, 1.7976931348623157e308, 9007199254740993.0, 1e-7, 5e-324,
             Dec("1.50"), Dec("-0.001"), Dec("123456789012345678901234.5"), Dec("1E+3"), Dec("0.000000000001")]
    out = list(fixed)
    while len(out) < count:
        kind = rng.randrange(7)
        if kind == 0:
            out.append(rng.randint(-1000, 1000))
        elif kind == 1:
            out.append(rng.randint(INT64_MIN, INT64_MAX))
        elif kind == 2:
            out.append(rng.randint(-10 ** 40, 10 ** 40))
        elif kind == 3:
            unscaled = rng.randint(-10 ** rng.randint(1, 25), 10 ** rng.randint(1, 25))
            out.append(Dec(str(Decimal(unscaled).scaleb(-rng.randint(0, 15)))))
        elif kind == 4:
            out.append(rng.uniform(-1e6, 1e6))
        elif kind == 5:  # big integral floats: binary value != shortest digits
            out.append(float(rng.randint(1, 10 ** 17)) * 10.0 ** rng.randint(6, 290) * rng.choice([1, -1]))
        else:
            out.append(round(rng.uniform(-100, 100), rng.randint(0, 6)))
    return out


def render_each(expr, values, **settings):
    """`expr` (over `a` and `b`) for each (a, b) pair, in one run; a list of
    the texts."""
    items = [{"a": model(a), "b": model(b)} for a, b in values]
    text = render("<#list items as it><#assign a = it.a b = it.b>${" + expr + "}\n</#list>",
                  {"items": items}, **settings)
    return text.split("\n")[:-1]


class Arithmetic(unittest.TestCase):
    def test_operators_agree_with_exact_decimal_arithmetic(self):
        rng = random.Random(20240601)
        nums = operands(rng, 60)
        pairs = [(a, b) for a in nums for b in rng.sample(nums, 12)]
        for op in "+-*/%":
            with self.subTest(op=op):
                ok = [(a, b) for a, b in pairs if reference(op, a, b) is not None]
                got = render_each(f"(a {op} b)?c", ok)
                for (a, b), text in zip(ok, got):
                    self.assertEqual(reference(op, a, b), text, f"{a!r} {op} {b!r}")

    def test_big_floats_use_their_shortest_digits(self):
        # 1e23 is 99999999999999991611392 in binary; every path must see 1e23.
        data = {"x": 1e23, "m": 1.7976931348623157e308}
        self.assertEqual("99999999999999999999997", render("${(x - 3)?c}", data))
        self.assertEqual("100000000000000000000000.00", render("#{x; m2}", data))
        self.assertEqual("100,000,000,000,000,000,000,000.0", render("${x?string('#,##0.0')}", data))
        self.assertEqual("1E23", render("${x?c}", data))
        self.assertEqual("true", render("${(x == 100000000000000000000000)?c}", data))
        self.assertEqual("100000000000000000000000", render("${x?round?c}", data))
        self.assertEqual("17976931348623157" + "0" * 291 + "1", render("${(m + 1)?c}", data))

    def test_failures(self):
        cases = [
            ("${(a / b)?c}", {"a": 1, "b": 0}, "Arithmetic operation failed: / by zero"),
            ("${(a % b)?c}", {"a": 1.5, "b": 0.5}, "Arithmetic operation failed: / by zero"),
            ("${(a % b)?c}", {"a": 10 ** 30, "b": 7}, "Can't calculate modulus: operand "
                                                    "1000000000000000000000000000000 can't be represented as long"),
            ("${(a - 1)?c}", {"a": math.nan}, "It's impossible to convert a NaN value (Double NaN) to BigDecimal."),
            ("${(a * 2)?c}", {"a": -math.inf},
             "It's impossible to convert an infinite value (Double -inf) to BigDecimal."),
        ]
        for source, data, message in cases:
            with self.subTest(source=source, data=data):
                with self.assertRaises(TovarnError) as cm:
                    render(source, data)
                self.assertTrue(str(cm.exception).startswith(message), str(cm.exception))


def pattern_reference(d, min_int, min_frac, max_frac, grouping):
    """A number pattern's text: half-even to max_frac digits, trailing zeros
    kept down to min_frac, integer digits padded to min_int, grouped by 3."""
    if scale(d) > max_frac:
        with localcontext() as ctx:
            ctx.prec = 2000
            d = d.quantize(Decimal(1).scaleb(-max_frac), rounding=ROUND_HALF_EVEN)
    text = format(d.copy_abs(), "f")
    int_part, _, frac = text.partition(".")
    frac = frac.rstrip("0").ljust(min_frac, "0")
    int_digits = int(int_part)
    int_text = f"{int_digits:,}" if grouping else str(int_digits)
    if int_digits == 0 and min_int == 0:
        int_text = "0"
    pad = max(min_int - len(str(int_digits)), 0)
    if pad:
        int_text = "0" * pad + int_text
    sign = "-" if d < 0 else ""
    return sign + int_text + ("." + frac if frac else "")


PATTERNS = [
    # pattern, min_int, min_frac, max_frac, grouping
    ("0", 1, 0, 0, False),
    ("0.00", 1, 2, 2, False),
    ("#,##0.###", 1, 0, 3, True),
    ("#.##", 0, 0, 2, False),
    ("000.0", 3, 1, 1, False),
    ("#,##0", 1, 0, 0, True),
    ("0.0#####", 1, 1, 6, False),
]


class Formatting(unittest.TestCase):
    def values(self):
        rng = random.Random(77)
        nums = [x for x in operands(rng, 120) if abs(to_decimal(x)) < Decimal(10) ** 80]
        # Ties of every kind: half-even must pick the even neighbour.
        nums += [0.5, 1.5, 2.5, -2.5, 0.125, 2.675, 1.005, Dec("0.0050"), Dec("-0.0005"), Dec("12.345")]
        return nums

    def test_patterns_agree_with_decimal_quantize(self):
        nums = self.values()
        for pattern, min_int, min_frac, max_frac, grouping in PATTERNS:
            with self.subTest(pattern=pattern):
                got = render_each(f"a?string('{pattern}')", [(x, 0) for x in nums])
                for x, text in zip(nums, got):
                    want = pattern_reference(to_decimal(x), min_int, min_frac, max_frac, grouping)
                    self.assertEqual(want, text, f"{x!r} with {pattern}")

    def test_floats_format_as_their_shortest_decimals(self):
        # A float whose shortest digits need no rounding is cut from them in
        # place; the decimal of the same digits takes the general path.
        rng = random.Random(5)
        floats = [0.0, -0.0, 1.0, -7.0, 100.0, 1e15, 1e20, 1e30, 1e31, 1.5e30, 9.999e30, 1e-30, 1e-31, 1.5e-30,
                  1.25e-29, 0.001, -0.05, 0.1 + 0.2, 2.675, 123456.78, -98765.4321, 1234567.891, 5e-324,
                  1.7976931348623157e308, 12345678901234567.0]
        floats += [round(rng.uniform(-1e7, 1e7), rng.randint(0, 6)) for _ in range(60)]
        floats += [rng.uniform(-1, 1) * 10.0 ** rng.randint(-33, 33) for _ in range(60)]
        for pattern in ["#,##0.00", "0.###", "#", "000.0000", "#,##0.0#####", "0." + "#" * 34, "'x'#,##0.00 kg"]:
            with self.subTest(pattern=pattern):
                as_float = render_each(f"a?string(\"{pattern}\")", [(x, 0) for x in floats])
                as_decimal = render_each(f"a?string(\"{pattern}\")", [(Decimal(repr(x)), 0) for x in floats])
                self.assertEqual(as_decimal, as_float)
                for locale in ["de_DE", "fr_FR"]:
                    self.assertEqual(render_each(f"a?string(\"{pattern}\")", [(Decimal(repr(x)), 0) for x in floats],
                                                 set_locale=locale),
                                     render_each(f"a?string(\"{pattern}\")", [(x, 0) for x in floats], set_locale=locale))

    def test_legacy_interpolation_agrees_with_decimal_quantize(self):
        nums = self.values()
        for lo, hi in [(0, 0), (2, 2), (0, 3), (1, 5)]:
            with self.subTest(m=lo, M=hi):
                items = [{"a": model(x)} for x in nums]
                text = render("<#list items as it><#assign a = it.a>#{a; m" + str(lo) + "M" + str(hi) + "}\n</#list>",
                              {"items": items})
                for x, line in zip(nums, text.split("\n")):
                    self.assertEqual(pattern_reference(to_decimal(x), 1, lo, hi, False), line, repr(x))

    def test_non_finite_values(self):
        data = {"p": math.inf, "n": -math.inf, "q": math.nan}
        self.assertEqual("[∞] [-∞] [NaN]", render("${p?string('[0.0]')} ${n?string('[0.0]')} ${q?string('[0.0]')}",
                                                  data))
        self.assertEqual("Infinity -Infinity NaN", render("${p?c} ${n?c} ${q?c}", data))
        self.assertEqual("INF -INF NaN", render("${p?c} ${n?c} ${q?c}", data, set_c_format="XS"))
        self.assertEqual("Double.POSITIVE_INFINITY Double.NaN", render("${p?c} ${q?c}", data, set_c_format="Java"))
        self.assertEqual("∞ -∞ NaN", render("#{p; m2} #{n; m2} #{q; m2}", data))


class RoundingAndConversions(unittest.TestCase):
    def test_against_python(self):
        rng = random.Random(4242)
        nums = [x for x in operands(rng, 150) if abs(to_decimal(x)) < Decimal(10) ** 60]
        nums += [0.5, -0.5, 1.5, -1.5, 2.5, -2.5, Dec("-0.05"), Dec("7.0000001")]
        got = render_each("a?round?c + ' ' + a?floor?c + ' ' + a?ceiling?c + ' ' + a?abs?c", [(x, 0) for x in nums])
        for x, text in zip(nums, got):
            d = to_decimal(x)
            with localcontext() as ctx:
                ctx.prec = 2000
                want = [str(int((d + Decimal("0.5")).to_integral_value(ROUND_FLOOR))),
                        str(int(d.to_integral_value(ROUND_FLOOR))),
                        str(int(d.to_integral_value(ROUND_CEILING)))]
            self.assertEqual(want, text.split(" ")[:3], repr(x))
            if not isinstance(x, float):  # a float's ?c has its own notation
                self.assertEqual(plain(d.copy_abs()), text.split(" ")[3], repr(x))

    def test_integer_conversions_wrap(self):
        rng = random.Random(99)
        nums = [rng.randint(INT64_MIN, INT64_MAX) for _ in range(40)] + [rng.uniform(-1e12, 1e12) for _ in range(40)]
        nums += [Dec("-12.9"), Dec("4294967295.5"), 300, -129, 65536 + 5, 1e30, -1e30]

        def wrap(v, bits):
            v &= (1 << bits) - 1
            return v - (1 << bits) if v >= 1 << (bits - 1) else v

        got = render_each("a?int?c + ' ' + a?long?c + ' ' + a?short?c + ' ' + a?byte?c", [(x, 0) for x in nums])
        for x, text in zip(nums, got):
            t = max(INT64_MIN, min(INT64_MAX, int(to_decimal(x))))  # floats saturate
            self.assertEqual([str(wrap(t, 32)), str(t), str(wrap(t, 16)), str(wrap(t, 8))], text.split(" "), repr(x))

    def test_absurd_scales_stay_cheap(self):
        # 10^999999999 is never built: the value is below 0.1 in magnitude.
        data = {"t": native.decimal("1e-999999999"), "n": native.decimal("-1e-999999999")}
        self.assertEqual("0 1 0 -1 0 0 0 0", render("${t?floor} ${t?ceiling} ${t?round} ${n?floor} ${n?ceiling} "
                                                    "${n?round} ${t?int} ${n?long}", data))

    def test_far_out_scales_are_not_spelled_out(self):
        # In plain notation these would take a gigabyte (or far more): every
        # writer refuses them, while rounding keeps what fits.
        data = {"big": native.decimal("1e999999999"), "tiny": native.decimal("-1e-999999999"),
                "huge": native.decimal("1e999999999999999")}
        too_long = "Can't write the number: in plain notation it would be longer than 67108864 bytes."
        for source in ["${big}", "${big?c}", "${tiny?c}", "${huge?cn}", "${big?string('0.00')}", "${big?string('0.0.0')}",
                       "#{big; m2}", "${tiny?string('c')}", "${big?round}"]:
            with self.subTest(source=source):
                with self.assertRaises(TovarnError) as cm:
                    render(source, data)
                self.assertTrue(str(cm.exception).startswith(too_long), str(cm.exception))
        self.assertEqual("0 0.00 0", render("${tiny?string('0.###')} #{tiny; m2} ${tiny?round}", data))


class LocaleSeparators(unittest.TestCase):
    """Every way a number reaches the output takes the locale's separators:
    integers printed directly or read as members (lent by a dict, or through
    __getattr__ on the general road), floats, patterns and #{...}, also after
    a #setting changes the locale mid-run."""
    NBSP, NNBSP = "\u00a0", "\u202f"

    class Row:
        def __getattr__(self, name):
            return {"i": 1234567, "f": 1234.5}[name]

    def test_each_way_of_printing_a_number(self):
        source = "${i} ${r.i} ${o.i} ${f} ${o.f?string('#,##0.00')} #{f; m2}"
        data = {"i": 1234567, "f": 1234.5, "r": {"i": 1234567}, "o": self.Row()}
        for locale, dec, grp in [("en_US", ".", ","), ("en_ZA", ".", ","), ("de_CH", ",", "."), ("fr_CA", ",", self.NNBSP),
                                 ("ca_ES", ",", "."), ("nb_NO", ",", self.NBSP), ("ar_EG", ".", ","), ("xx_YY", ".", ",")]:
            with self.subTest(locale=locale):
                i = f"1{grp}234{grp}567"
                want = f"{i} {i} {i} 1{grp}234{dec}5 1{grp}234{dec}50 1234{dec}50"
                self.assertEqual(want, render(source, data, set_locale=locale))

    def test_a_setting_changes_the_separators_mid_run(self):
        source = ("<#list ls as l><#setting locale=l>${i} ${f}|</#list>")
        self.assertEqual(f"1,234 1.5|1.234 1,5|1{self.NBSP}234 1,5|1,234 1.5|",
                         render(source, {"i": 1234, "f": 1.5, "ls": ["en_US", "ca", "nb", "en_GB"]}))


class Registration(unittest.TestCase):
    NAMES = ["abs", "byte", "c", "ceiling", "cn", "double", "float", "floor", "int", "is_infinite", "is_nan", "long",
             "lower_abc", "round", "short", "string", "upper_abc"]

    def test_every_number_builtin_is_implemented(self):
        for name in self.NAMES:
            with self.subTest(name=name):
                try:
                    text = render("${1?" + name + "}")
                except TovarnError as e:
                    text = str(e)
                self.assertNotIn("not implemented yet", text)


class Dates(unittest.TestCase):
    """?string on dates and the date-to-number conversions (dates cannot be
    written in the JSON case files)."""
    MOMENT = dt.datetime(2024, 3, 5, 14, 7, 9, 120000, tzinfo=dt.timezone.utc)

    def test_string_of_dates(self):
        data = {"dt": self.MOMENT, "d": dt.date(2024, 3, 5), "t": dt.time(14, 7, 9)}
        cases = [
            ("${dt?string('yyyy-MM-dd HH:mm:ss.SSS')}", {}, "2024-03-05 14:07:09.120"),
            ("${dt?string('iso')} ${dt?string('xs ms')}", {}, "2024-03-05T14:07:09.12Z 2024-03-05T14:07:09.120Z"),
            ("${dt?string('short_medium')}", {}, "3/5/24 2:07:09 PM"),
            ("${d?string('long')} ${t?string('HH:mm')}", {}, "March 5, 2024 14:07"),
            ("${dt?string}", {"set_date_time_format": "yyyy/MM/dd"}, "2024/03/05"),
            ("${d?string}|${t?string}", {"set_date_format": "d.M.yyyy", "set_time_format": "H.mm"}, "5.3.2024|14.07"),
            ("${dt?string('yyyy MMMM')}", {"set_locale": "hu_HU"}, "2024 március"),
        ]
        for source, settings, want in cases:
            with self.subTest(source=source):
                self.assertEqual(want, render(source, data, set_time_zone="UTC", **settings))

    def test_string_of_dates_failures(self):
        data = {"dt": self.MOMENT}
        for source, message in [
            ("${dt?string('a', 'b')}", "?string expects 0 or 1 arguments for dates"),
            ("${dt?string('yyyy-kk')}", "Illegal pattern character 'k'"),
            ("${dt?string('@birthday')}", 'No custom date format was defined with name "birthday"'),
        ]:
            with self.subTest(source=source):
                with self.assertRaises(TovarnError) as cm:
                    render(source, data, set_time_zone="UTC")
                self.assertIn(message, str(cm.exception))

    def test_dates_convert_to_their_milliseconds(self):
        data = {"dt": self.MOMENT, "before": dt.datetime(1969, 12, 31, 23, 59, 59, 500000, tzinfo=dt.timezone.utc)}
        millis = 1709647629120
        self.assertEqual(f"{millis} {millis} {millis - 2 ** 32 * (millis // 2 ** 32)} -500",
                         render("${dt?long?c} ${dt?double?c} ${dt?int?c} ${before?long?c}", data))
        with self.assertRaises(TovarnError) as cm:
            render("${dt?short}", data)
        self.assertIn('Expected a number, but this has evaluated to', str(cm.exception))


if __name__ == "__main__":
    unittest.main()
