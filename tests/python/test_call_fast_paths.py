"""The short cuts of recursive macro templates (a tree printed by a macro
that calls itself for each node's children) against the general paths.

`x.name?has_content` on an exact dict is answered from the dict without
building the member's value; macro arguments are bound, and the frames
made, without per-call storage; a list or tuple is listed by index, without
an iterator. Each case renders one template over the same
data twice, once in plain dicts, lists and strs and once in subclasses of
them, which always take the general path, and the two outputs (or error
messages) must be equal. Some expected texts are checked too, so that a
fault both paths share shows.
"""
import unittest

from test_member_printing import render as render_with


class SubDict(dict):
    pass


class SubList(list):
    pass


class SubTuple(tuple):
    pass


class SubStr(str):
    pass


class EmptyMarkup:
    def __html__(self):
        return ""


def general(value):
    """`value` with every dict, list, tuple and str in it made a subclass."""
    if isinstance(value, dict):
        return SubDict({k: general(v) for k, v in value.items()})
    if isinstance(value, list):
        return SubList(general(v) for v in value)
    if isinstance(value, tuple):
        return SubTuple(general(v) for v in value)
    if isinstance(value, str):
        return SubStr(value)
    return value


def render(source, data, settings=None):
    return render_with(source, settings or {}, data)


class SameAsGeneral(unittest.TestCase):
    def assert_same(self, source, data, settings=None):
        direct = render(source, data, settings)
        self.assertEqual(render(source, general(data), settings), direct)
        return direct


class HasContentOfAMember(SameAsGeneral):
    MEMBERS = [None, "", "x", "\ud800", [], [0], (), (None,), {}, {"k": None}, 0, 1, 0.0, False, True,
               EmptyMarkup(), object(), SubList(), SubStr(""), SubDict(), iter([]), range(0), range(2)]

    TEMPLATES = {
        "member of a variable": "[${r.v?has_content?then('y', 'n')}]",
        "missing member": "[${r.missing?has_content?then('y', 'n')}]",
        "under #if": "<#if r.v?has_content>y<#else>n</#if>",
        "loop variable's member": "<#list rows as row>${row.v?has_content?then('y', 'n')}</#list>",
        "macro parameter's member": "<#macro m p>${p.v?has_content?then('y', 'n')}</#macro><@m r/>",
        "member of a member": "[${r.r.v?has_content?then('y', 'n')}]",
        "parenthesized": "[${(r.v)?has_content?then('y', 'n')}]",
        "member then read": "<#if r.v?has_content>[${r.v?size}]</#if>",
        "member of a missing variable": "[${nothing.v?has_content?then('y', 'n')}]",
        "member of a string": "[${s.v?has_content?then('y', 'n')}]",
    }

    def test_every_member_and_shape(self):
        for shape, source in self.TEMPLATES.items():
            for value in self.MEMBERS:
                for settings in [None, {"set_classic_compatible": True}]:
                    with self.subTest(shape=shape, value=repr(value), settings=settings):
                        data = {"r": {"v": value, "r": {"v": value}}, "rows": [{"v": value}], "s": "text"}
                        self.assert_same(source, data, settings)

    def test_expected_answers(self):
        cases = [(None, "n"), ("", "n"), ("x", "y"), ([], "n"), ([0], "y"), ((), "n"), ({}, "n"),
                 ({"k": None}, "y"), (0, "y"), (False, "y")]
        for value, expect in cases:
            with self.subTest(value=repr(value)):
                self.assertEqual(("ok", f"[{expect}]"), render("[${r.v?has_content?then('y', 'n')}]", {"r": {"v": value}}))

    def test_member_changed_between_reads(self):
        # The answer is the member's at the moment it is asked.
        def empty_it(row):
            row["v"] = []
            return ""

        row = {"v": [1]}
        self.assertEqual(("ok", "y|n"), render("${r.v?has_content?then('y', 'n')}|${f(r)}${r.v?has_content?then('y', 'n')}",
                                              {"r": row, "f": empty_it}))


class MacroCalls(unittest.TestCase):
    """Binding and frames, whose storage is reused from call to call."""

    CASES = [
        ("more parameters than fit inline",
         "<#macro m a b c d e f g h i j=10>${a}${b}${c}${d}${e}${f}${g}${h}${i}${j}</#macro><@m 1, 2, 3, 4, 5, 6, 7, 8, 9/>",
         ("ok", "12345678910")),
        ("named arguments past the inline slots",
         "<#macro m a b c d e f g h i j=10>${i}${j}${a}</#macro><@m j=0 i=9 a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8/>",
         ("ok", "901")),
        ("a default uses an earlier parameter", "<#macro m a b=a * 2>${a},${b}</#macro><@m 3/>|<@m 3, 4/>",
         ("ok", "3,6|3,4")),
        ("a null argument takes the default", "<#macro m a=1>${a}</#macro><@m nothing/>", ("ok", "1")),
        ("a local of one call is not seen by the next",
         "<#macro set><#local y = 1>${y}</#macro><#macro get>${y!'none'}</#macro><@set/><@get/>",
         ("ok", "1none")),
        ("a local of the caller is not seen by the callee",
         "<#macro m d><#if d == 1>${x!'none'}<#else><#local x = d><@m 1/>${x}</#if></#macro><@m 0/>",
         ("ok", "none0")),
        ("the callee does not see the caller's loop variable",
         "<#macro m>${i!'hidden'}</#macro><#list [1, 2] as i><@m/></#list>", ("ok", "hiddenhidden")),
        ("nested content sees the caller's loop variable, not the macro's",
         "<#macro w><#list ['a'] as j><#nested></#list></#macro><#list [1, 2] as i><@w>${i}${j!'-'}</@w></#list>",
         ("ok", "1-2-")),
        ("nested content across recursion",
         "<#macro r d><#if d == 0><#nested d><#else><@r d - 1; x>${x}${d}<#nested x></@r></#if></#macro><@r 2; v>${v}</@r>",
         ("ok", "01020")),
        (".args after locals were reused",
         "<#macro m a b=2><#local z = 9>${.args?keys?join(',')}</#macro><@m 1/><@m a=5 b=6/>",
         ("ok", "a,ba,b")),
        ("function calls recurse with their own frames",
         "<#function f n><#if n == 0><#return 1></#if><#local r = n * f(n - 1)><#return r></#function>${f(5)}",
         ("ok", "120")),
        ("catch-all after reuse",
         "<#macro m a rest...>${a}:${rest?size}</#macro><@m 1, 2, 3/><@m 1/><@m a=1 b=2/>", ("ok", "1:21:01:1")),
    ]

    ERRORS = [
        ("<#macro m a>${a}</#macro><@m 1, 2/>", 'Macro "m" only accepts 1 parameters, but got 2.'),
        ("<#macro m a>${a}</#macro><@m b=1/>",
         'Macro "m" has no parameter with name "b". Valid parameter names are: a'),
        ("<#macro m a b>${a}</#macro><@m 1/>", 'required parameter "b" (parameter #2) was not specified.'),
        ("<#macro m a b>${a}</#macro><@m 1, nothing/>",
         'required parameter "b" (parameter #2) was specified, but had null/missing value.'),
        ("<#macro m a b c d e f g h i>${a}</#macro><@m 1, 2, 3, 4, 5, 6, 7, 8/>",
         'required parameter "i" (parameter #9) was not specified.'),
    ]

    def test_cases(self):
        for name, source, expect in self.CASES:
            with self.subTest(name):
                self.assertEqual(expect, render(source, {}))

    def test_binding_errors(self):
        for source, message in self.ERRORS:
            with self.subTest(source):
                kind, text = render(source, {})
                self.assertEqual("error", kind)
                self.assertIn(message, text)

    def test_same_after_an_error(self):
        # A failing call leaves no storage behind that the next run would see.
        cfg_source = "<#macro m a><#local l = a>${l}</#macro><@m 1/><#attempt><@m/><#recover>!</#attempt><@m 2/>"
        for _ in range(2):
            kind, text = render(cfg_source, {})
            self.assertEqual(("ok", "1!2"), (kind, text))


class PlainBinding(unittest.TestCase):
    """A call that passes exactly the declared parameters by position, none
    of them null, binds them without slots or a defaults pass; the same call
    by name, or with the values bound by ?with_args, takes the general road
    and must give the same output."""

    # (definitions, arguments, names of the parameters in order, expected output)
    CASES = [
        ("<#macro m a b>${a}-${b}</#macro>", ["1", "'x'"], ["a", "b"], "1-x"),
        ("<#macro m a a>${a}</#macro>", ["1", "2"], None, "2"),
        ("<#macro m a b><#local a = b>${a}${b}</#macro>", ["1", "2"], ["a", "b"], "22"),
        ("<#assign a = 'global'><#macro m a>${a}|${.globals.a!'-'}|${.main.a}</#macro>", ["'param'"], ["a"],
         "param|-|global"),
        ("<#macro m n d><#list n as c><#if c?is_sequence>[<@m c, d + 1/>]<#else>${c}${d}</#if></#list></#macro>",
         ["[1, [2, [3]]]", "0"], ["n", "d"], "10[21[32]]"),
        ("<#macro w v><#list ['i'] as v>${v}</#list><#nested v></#macro><#macro m a><@w a + 1; x>${a}${x}</@w></#macro>",
         ["1"], ["a"], "i12"),
        ("<#macro m a b=a * 10>${a},${b};${.args?keys?join(',')}</#macro>", ["2", "3"], ["a", "b"], "2,3;a,b"),
    ]

    def test_same_as_the_general_road(self):
        for defs, args, names, expect in self.CASES:
            with self.subTest(defs):
                plain = render(defs + "<@m " + ", ".join(args) + "/>", {})
                self.assertEqual(("ok", expect), plain)
                if names is None:
                    continue
                named = " ".join(f"{n}={v}" for n, v in zip(names, args))
                self.assertEqual(plain, render(defs + "<@m " + named + "/>", {}))
                self.assertEqual(plain, render(defs + "<@m?with_args([" + ", ".join(args) + "])/>", {}))

    def test_argument_count_and_nulls_still_checked(self):
        # One argument too many, one missing, one null: each is still the
        # general road's error, named by parameter.
        cases = [
            ("<#macro m a b>${a}</#macro><@m 1, 2, 3/>", 'Macro "m" only accepts 2 parameters, but got 3.'),
            ("<#macro m a b>${a}</#macro><@m 1/>", 'required parameter "b" (parameter #2) was not specified.'),
            ("<#macro m a b>${a}</#macro><@m 1, nothing/>",
             'required parameter "b" (parameter #2) was specified, but had null/missing value.'),
            ("<#macro m a b=2>${a}${b}</#macro><@m 1, nothing/>", None),
        ]
        for source, message in cases:
            with self.subTest(source):
                kind, text = render(source, {})
                if message is None:
                    self.assertEqual(("ok", "12"), (kind, text))
                else:
                    self.assertEqual("error", kind)
                    self.assertIn(message, text)


class IntAddition(unittest.TestCase):
    """`depth + 1` on two of the engine's own Ints adds in place; host ints
    take the general arithmetic. Sums at and past the Int bounds must read
    the same both ways, and be the true sum."""

    PAIRS = [(0, 1), (-5, 3), (1023, 1), (-129, 1), (2147483647, 1), (2147483646, 1), (-2147483648, -1),
             (2147483647, -2147483648), (-2147483648, 0), (5, "'x'"), (5, "[1]")]

    def test_same_as_host_ints(self):
        shown = "${s}|${s?c}|${(s - 1)?c}|${s?is_number?c}"
        for a, b in self.PAIRS:
            with self.subTest(a=a, b=b):
                literal = render(f"<#assign x = {a}><#assign y = {b}><#assign s = x + y>{shown}", {})
                host_b = b if isinstance(b, int) else [1] if b == "[1]" else "x"
                host = render(f"<#assign s = x + y>{shown}", {"x": a, "y": host_b})
                if isinstance(b, int):
                    self.assertEqual("ok", literal[0])
                    self.assertEqual(f"|{a + b}|{a + b - 1}|true", literal[1][literal[1].index("|"):])
                    self.assertEqual(host, literal)
                else:
                    self.assertEqual(host[0], literal[0])


class LoggingList(list):
    """A list that records which indexes were read, and when."""

    def __init__(self, items, log):
        super().__init__(items)
        self.log = log

    def __getitem__(self, i):
        self.log.append(str(i))
        return super().__getitem__(i)


class Listings(unittest.TestCase):
    """A list or tuple is read by index; the items are read one ahead, as an
    iterator over them would be, and the length is taken once."""

    def test_reads_one_item_ahead(self):
        log = []
        data = {"xs": LoggingList("abc", log), "reads": lambda: ",".join(log)}
        cases = [
            ("<#list xs as x>${x}:${reads()};</#list>", "a:0,1;b:0,1,2;c:0,1,2;"),
            ("<#list xs as x>${x}<#break></#list>|${reads()}", "a|0,1"),
            ("<#list xs as x>${x}<#sep>,</#list>|${reads()}", "a,b,c|0,1,2"),
            ("<#list xs><#items as x>${x}</#items></#list>|${reads()}", "abc|0,1,2"),
            ("<#list xs as x>${x?index}${x?has_next?then('+', '.')}</#list>", "0+1+2."),
        ]
        for source, expect in cases:
            with self.subTest(source):
                log.clear()
                self.assertEqual(("ok", expect), render(source, data))

    def test_length_taken_once(self):
        xs = ["a", "b"]

        def grow():
            xs.append("z")
            return ""

        self.assertEqual(("ok", "ab"), render("<#list xs as x>${x}${grow()}</#list>", {"xs": xs, "grow": grow}))

    def test_failing_item(self):
        class Failing(list):
            def __getitem__(self, i):
                if i == 1:
                    raise ValueError("item one")
                return super().__getitem__(i)

        kind, text = render("<#list xs as x>${x}</#list>", {"xs": Failing("ab")})
        self.assertEqual("error", kind)
        self.assertIn("ValueError: item one", text)

    def test_same_as_through_an_iterator(self):
        # An iterator is walked through the general path.
        source = "<#list xs as x>${x!'null'}${x?has_next?then(',', '.')}<#else>empty</#list>"
        for value in [[], (), [1, None, 3], (1, 2), range(3), SubList([1]), SubTuple((2, 3))]:
            with self.subTest(value=repr(value)):
                self.assertEqual(render(source, {"xs": iter(list(value))}), render(source, {"xs": value}))

if __name__ == "__main__":
    unittest.main()
