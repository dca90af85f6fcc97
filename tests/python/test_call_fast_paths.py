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
import re
import unittest

import rendering
import tovarn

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


class ParameterSlots(unittest.TestCase):
    """A body's reads of its parameters go to the frame first when nothing in
    the body binds the same name. Each template is rendered as written and
    again with `{G}` replaced by a listing, never run, that binds every
    parameter's name: that rules the short cut out, so the reads search the
    scopes by name. Both must give the expected text (or the same error)."""

    # (source with {G} in each body, parameter names to rebind, expected output)
    CASES = [
        ("a loop variable of the same name",
         "<#macro m x>{G}${x}<#list [1, 2] as x>${x}</#list>${x}</#macro><@m 'p'/>", ["x"], "p12p"),
        ("names made from a loop variable",
         "<#macro m x_index x_has_next>{G}<#list ['a', 'b'] as x>${x_index}${x_has_next?c}</#list>"
         "${x_index}</#macro><@m 'P', 'Q'/>", ["x_index", "x_has_next"], "0true1falseP"),
        ("a lambda parameter",
         "<#macro m x>{G}${[1, 2]?map(x -> x * 10)?join(',')}/${x}</#macro><@m 7/>", ["x"], "10,20/7"),
        ("a call's loop variable",
         "<#macro w><#nested 5></#macro><#macro m x>{G}<@w ; x>${x}</@w>/${x}</#macro><@m 1/>", ["x"], "5/1"),
        ("an #items variable",
         "<#macro m x>{G}<#list ['i', 'j']><#items as x>${x}</#items></#list>${x}</#macro><@m 'p'/>", ["x"],
         "ijp"),
        ("a hash listing's key and value",
         "<#macro m k v>{G}<#list {'a': 1} as k, v>${k}${v}</#list>${k}${v}</#macro><@m 'K', 'V'/>", ["k", "v"],
         "a1KV"),
        ("#local over a parameter", "<#macro m x>{G}<#local x = x + 1>${x}</#macro><@m 1/>", ["x"], "2"),
        ("#assign of a parameter's name", "<#macro m a>{G}<#assign a = 'ns'>${a}|${.main.a}</#macro><@m 'p'/>",
         ["a"], "p|ns"),
        ("nested content reads its own macro's parameter, not the callee's",
         "<#macro inner a>{G}${a}<#nested></#macro><#macro outer a>{G}<@inner 2>${a}</@inner></#macro><@outer 1/>",
         ["a"], "21"),
        ("defaults bound out of order",
         "<#macro m a b=1 c=2>{G}${a}${b}${c}</#macro><@m a=0 c=3/><@m 5/><@m 6, 7, 8/>", ["a", "b", "c"],
         "013512678"),
        ("a default reads an earlier parameter", "<#macro m a b=a * 2>{G}${b}</#macro><@m 3/>", ["a", "b"], "6"),
        ("interpreted code binds the name itself",
         '<#macro m x>{G}<#assign code = r"<#list [7] as x>${x}</#list>${x}"><@code?interpret/></#macro>'
         "<@m 'p'/>", ["x"], "7p"),
        ("a function", "<#function f x>{G}<#return x * 2></#function>${f(3)}", ["x"], "6"),
        ("catch-all", "<#macro m a rest...>{G}${a}:${rest?size}</#macro><@m 1, 2, 3/><@m a=1 b=2/>",
         ["a", "rest"], "1:21:1"),
        ("switch, if and #nested arguments",
         "<#macro m a>{G}<#switch a><#case 1>one<#default>other</#switch><#if a == 1>!</#if><#nested a>"
         "</#macro><@m 1; v>${v}</@m>", ["a"], "oneother!1"),
        ("a recursive tree",
         "<#macro node n depth>{G}<li>${depth}${n.t}<#if n.c?has_content><#list n.c as c><@node c, depth + 1/>"
         "</#list></#if></li></#macro><@node {'t': 'a', 'c': [{'t': 'b', 'c': []}, {'t': 'c', 'c': []}]}, 0/>",
         ["n", "depth"], "<li>0a<li>1b</li><li>1c</li></li>"),
    ]

    ERRORS = [
        ("<#macro m a>{G}${a.b.c}</#macro><@m {}/>", ["a"]),
        ("<#macro m a>{G}<#list [1] as i>${a.x + i}</#list></#macro><@m 1/>", ["a"]),
        ("<#macro m a b=a.x>{G}${b}</#macro><@m 1/>", ["a", "b"]),
    ]

    @staticmethod
    def both(source, names):
        rebind = "<#if false>" + "".join(f"<#list [] as {n}></#list>" for n in names) + "</#if>"
        return render(source.replace("{G}", ""), {}), render(source.replace("{G}", rebind), {})

    def test_same_as_the_search_by_name(self):
        for name, source, names, expect in self.CASES:
            with self.subTest(name):
                fast, general = self.both(source, names)
                self.assertEqual(("ok", expect), fast)
                self.assertEqual(general, fast)

    def test_errors_are_the_same(self):
        for source, names in self.ERRORS:
            with self.subTest(source):
                fast, general = self.both(source, names)
                self.assertEqual("error", fast[0])
                # The rebinding listing stands before the failing element on
                # the same line, so only the columns may differ.
                strip = lambda text: re.sub(r"column \d+", "column N", text)
                self.assertEqual(strip(general[1]), strip(fast[1]))


class CalleeSearch(unittest.TestCase):
    """A call by name remembers the macro it found in the current namespace
    until that namespace changes; in a macro body where nothing binds the
    name, it skips the loop variables. Whatever changes between two runs of
    the same call must show in the second."""

    CASES = [
        ("the macro redefined", "<#macro m>A</#macro><#list 1..2 as i><@m/><#macro m>B</#macro></#list>", "AB"),
        ("a variable of the name set after the first call",
         "<#macro m>A</#macro><#macro o>O</#macro><#list 1..2 as i><@m/><#assign m = o></#list>", "AO"),
        ("an unrelated variable set between the calls",
         "<#macro m>A</#macro><#list 1..2 as i><@m/><#assign x = i></#list>", "AA"),
        ("a #local of the name in the calling body",
         "<#macro m>A</#macro><#macro o>O</#macro><#macro c><@m/><#local m = o><@m/></#macro><@c/><@c/>", "AOAO"),
        ("a loop variable of the name around the call",
         "<#macro m>A</#macro><#macro o>O</#macro><#list [o, m] as m><@m/></#list><@m/>", "OAA"),
        ("a loop variable of the name in a body",
         "<#macro m>A</#macro><#macro o>O</#macro><#macro c><@m/><#list [o] as m><@m/></#list></#macro><@c/>",
         "AO"),
        ("a call's loop variable of the name",
         "<#macro m>A</#macro><#macro o>O</#macro><#macro w><#nested o></#macro>"
         "<#macro c><@w ; m><@m/></@w><@m/></#macro><@c/>", "OA"),
        ("a global of the name does not hide the namespace's macro",
         "<#macro m>A</#macro><#macro o>O</#macro><#list 1..2 as i><@m/><#global m = o></#list><@m/>", "AAA"),
        ("recursion through the same call",
         "<#macro r d>${d}<#if d gt 0><@r d - 1/></#if></#macro><@r 3/>", "3210"),
    ]

    def test_changes_between_calls_show(self):
        for name, source, expect in self.CASES:
            with self.subTest(name):
                self.assertEqual(("ok", expect), render(source, {}))

    def test_one_call_in_two_namespaces(self):
        # inc.tvl's macro is registered in the main namespace and in the
        # library's: the same call element finds each namespace's helper.
        cfg = tovarn.TovConfiguration()
        cfg.put_template("inc.tvl", "<#macro run><@helper/></#macro>")
        cfg.put_template("lib.tvl", '<#include "inc.tvl"><#macro helper>L</#macro>')
        out = rendering.render('<#include "inc.tvl"><#import "lib.tvl" as lib><#macro helper>M</#macro>'
                               "<@run/><@lib.run/><@run/><@lib.run/>", cfg=cfg)
        self.assertEqual("MLML", out)


class Holder:
    def __init__(self, v):
        self.v = v


class OperandReads(unittest.TestCase):
    """`x.name`, a plain variable and a literal are evaluated without the
    chain walk when they stand alone as an operand. `(r).v` is the same read
    through the walk; outputs must be equal, and errors too once the
    parentheses are taken out of the message."""

    TEMPLATES = [
        "<#macro m a>[${a}]</#macro><@m r.v/>",
        "<#list r.v as i>${i}</#list>",
        "<#if r.v == 1>one<#else>other</#if>",
        "<#assign c = r.v>${c}",
        "${[r.v, 2][0]}",
        "<#function f a><#return a></#function>${f(r.v)}",
        "${r.v!'-'}|${r.v???c}",
    ]
    HOLDERS = [dict, SubDict, Holder]
    VALUES = [1, "s", [1, 2], None, True]

    def test_same_as_through_the_walk(self):
        for source in self.TEMPLATES:
            for make in self.HOLDERS:
                for value in self.VALUES:
                    with self.subTest(source=source, holder=make.__name__, value=value):
                        data = {"r": make(v=value) if make is not Holder else Holder(value)}
                        self.assert_same(source, data)
            for data in [{}, {"r": "text"}, {"r": None}]:
                with self.subTest(source=source, data=data):
                    self.assert_same(source, data)

    def assert_same(self, source, data):
        direct = render(source, data)
        walked = render(source.replace("r.v", "(r).v"), data)
        if direct[0] == "error":
            walked = ("error", walked[1].replace("(r).v", "r.v").replace("(r)", "r"))
        self.assertEqual(walked[0], direct[0])
        if direct[0] == "ok":
            self.assertEqual(walked, direct)
        else:
            # What failed and where; the columns of the two sources differ
            # by the parentheses.
            head = lambda text: [re.sub(r"column \d+", "column N", line) for line in text.splitlines()[:2]]
            self.assertEqual(head(walked[1]), head(direct[1]))


class ShortSums(unittest.TestCase):
    """A sum whose left operand is a plain variable or a literal is applied
    without the chain walk; with that operand in parentheses the sum takes
    the walk. Both must agree, on values and on what the error says."""

    # (the sum, the same with its left operand in parentheses)
    SUMS = [("a + b", "(a) + b"), ("a + 1", "(a) + 1"), ("'k' + a", "('k') + a"), ("1 + a", "(1) + a"),
            ("true + a", "(true) + a"), ("a + b + a", "(a) + b + a")]
    VALUES = [1, 2**31 - 1, 1.5, "s", [1], {"k": 1}, None, True]
    SHOW = ("<#if s?is_sequence>L${s?size}<#elseif s?is_hash>H${s?keys?join(',')}<#elseif s?is_number>N${s?c}"
            "<#else>S${s}</#if>")

    def test_same_as_through_the_walk(self):
        for short, walked in self.SUMS:
            for a in self.VALUES:
                for b in [1, "t", [2]]:
                    with self.subTest(sum=short, a=a, b=b):
                        data = {"a": a, "b": b} if a is not None else {"b": b}
                        direct = render("<#assign s = " + short + ">" + self.SHOW, data)
                        general = render("<#assign s = " + walked + ">" + self.SHOW, data)
                        self.assertEqual(general[0], direct[0])
                        if direct[0] == "ok":
                            self.assertEqual(general, direct)
                        else:
                            self.assertEqual(general[1].splitlines()[0], direct[1].splitlines()[0])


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
