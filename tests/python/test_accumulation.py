"""Accumulating in a loop with `s = s + [x]`, `s += [x]`, `h = h + {k: v}`
and `h += {k: v}`: a value that only the assigned variable holds is extended
in place, and a value that anyone else can still see never changes.

Every accumulating form is rendered twice: once as written (the variable
alone holds its value, which is extended in place) and once with `keep` set,
which also keeps every intermediate value in a list, so that each step must
copy; both must give the page Python computes for the same steps.
"""
import re
import unittest

import tovarn

N = 40  # more than the 32 lazy joins += makes before it copies


def configuration(templates):
    cfg = tovarn.TovConfiguration()
    for name, source in templates.items():
        cfg.put_template(name, source)
    return cfg


def render(source, data=None, **templates):
    return configuration({"t.tvl": source, **templates}).get_template("t.tvl").process(data or {})


# ---------------------------------------------------------------------------
# Every form, in place and copying.
#
# In a form, @V is the expression that reads the accumulated value, @KEEP the
# statement that keeps it (when `keep` is set) before each step, @DUMP the
# statement that prints it. `start` is the first value: from the data model
# (a Python list or dict) or, when the data has none, an engine value made by
# the template (which the variable then shares with `start` until it copies).

KEEP = "<#if keep><#global kept = kept + [@V]></#if>"
SEQ_DUMP = ("<#list @V as x>${x} </#list>|${@V?size}|${@V[0]}|${@V?last}|<#list start as x>${x} </#list>|"
            "<#list kept as k><#list k as x>${x} </#list>;</#list>")
HASH_DUMP = ("<#list @V as k, v>${k}=${v} </#list>|${@V?size}|${@V?keys?join(' ')}|${@V.k1}|"
             "<#list start as k, v>${k}=${v} </#list>|<#list kept as k><#list k as key, v>${key}=${v} </#list>;</#list>")

SEQ_START = "<#if !start??><#global start = [7, 8]></#if><#global kept = []>"
HASH_START = "<#if !start??><#global start = {'z': 0, 'k2': -2}></#if><#global kept = []>"

# (name, main template, library template or None, the accumulated value as read, what one step adds)
SEQ_FORMS = [
    ("#assign =", "<#assign s = start><#list 1..n as i>@KEEP<#assign s = s + [i]></#list>@DUMP", None, "s",
     lambda i: [i]),
    ("#assign +=", "<#assign s = start><#list 1..n as i>@KEEP<#assign s += [i]></#list>@DUMP", None, "s",
     lambda i: [i]),
    ("#assign = of a chain", "<#assign s = start><#list 1..n as i>@KEEP<#assign s = s + [i] + [-i]></#list>@DUMP",
     None, "s", lambda i: [i, -i]),
    ("#assign += of a sum", "<#assign s = start><#list 1..n as i>@KEEP<#assign s += [i] + [-i]></#list>@DUMP",
     None, "s", lambda i: [i, -i]),
    ("#global =", "<#global s = start><#list 1..n as i>@KEEP<#global s = s + [i]></#list>@DUMP", None, "s",
     lambda i: [i]),
    ("#global +=", "<#global s = start><#list 1..n as i>@KEEP<#global s += [i]></#list>@DUMP", None, "s",
     lambda i: [i]),
    ("#local = in a macro",
     "<#macro m><#local s = start><#list 1..n as i>@KEEP<#local s = s + [i]></#list>@DUMP</#macro><@m/>", None, "s",
     lambda i: [i]),
    ("#local += in a macro",
     "<#macro m><#local s = start><#list 1..n as i>@KEEP<#local s += [i]></#list>@DUMP</#macro><@m/>", None, "s",
     lambda i: [i]),
    ("#local = in a function",
     "<#function f><#local s = start><#list 1..n as i>@KEEP<#local s = s + [i]></#list><#return s></#function>"
     "<#assign s = f()>@DUMP", None, "s", lambda i: [i]),
    ("#assign = in a namespace",
     "<#import 'lib.tvl' as ns><#list 1..n as i>@KEEP<#assign s = ns.s + [i] in ns></#list>@DUMP",
     "<#assign s = start>", "ns.s", lambda i: [i]),
    ("#assign += in a namespace",
     "<#import 'lib.tvl' as ns><#list 1..n as i>@KEEP<#assign s += [i] in ns></#list>@DUMP",
     "<#assign s = start>", "ns.s", lambda i: [i]),
    ("#assign = in the library itself",
     "<#import 'lib.tvl' as ns>@DUMP",
     "<#assign s = start><#list 1..n as i><#if keep><#global kept = kept + [s]></#if><#assign s = s + [i]>"
     "</#list>", "ns.s", lambda i: [i]),
]

HASH_FORMS = [
    ("#assign =", "<#assign h = start><#list 1..n as i>@KEEP<#assign h = h + {'k' + i: i}></#list>@DUMP", None,
     "h", lambda i: {f"k{i}": i}),
    ("#assign +=", "<#assign h = start><#list 1..n as i>@KEEP<#assign h += {'k' + i: i}></#list>@DUMP", None, "h",
     lambda i: {f"k{i}": i}),
    ("#assign = overriding", "<#assign h = start><#list 1..n as i>@KEEP<#assign h = h + {'k1': i, 'k' + i: -i}>"
     "</#list>@DUMP", None, "h", lambda i: {"k1": i, f"k{i}": -i}),
    ("#global =", "<#global h = start><#list 1..n as i>@KEEP<#global h = h + {'k' + i: i}></#list>@DUMP", None,
     "h", lambda i: {f"k{i}": i}),
    ("#global +=", "<#global h = start><#list 1..n as i>@KEEP<#global h += {'k' + i: i}></#list>@DUMP", None, "h",
     lambda i: {f"k{i}": i}),
    ("#local = in a macro",
     "<#macro m><#local h = start><#list 1..n as i>@KEEP<#local h = h + {'k' + i: i}></#list>@DUMP</#macro><@m/>",
     None, "h", lambda i: {f"k{i}": i}),
    ("#local += in a function",
     "<#function f><#local h = start><#list 1..n as i>@KEEP<#local h += {'k' + i: i}></#list><#return h></#function>"
     "<#assign h = f()>@DUMP", None, "h", lambda i: {f"k{i}": i}),
    ("#assign = in a namespace",
     "<#import 'lib.tvl' as ns><#list 1..n as i>@KEEP<#assign h = ns.h + {'k' + i: i} in ns></#list>@DUMP",
     "<#assign h = start>", "ns.h", lambda i: {f"k{i}": i}),
    ("#assign += in a namespace",
     "<#import 'lib.tvl' as ns><#list 1..n as i>@KEEP<#assign h += {'k' + i: i} in ns></#list>@DUMP",
     "<#assign h = start>", "ns.h", lambda i: {f"k{i}": i}),
]


def items(xs):
    return "".join(f"{x} " for x in xs)


def entries(h):
    return "".join(f"{k}={v} " for k, v in h.items())


def expected_sequence(start, step, keep):
    s, kept = list(start), []
    for i in range(1, N + 1):
        if keep:
            kept.append(list(s))
        s += step(i)
    return (f"{items(s)}|{len(s)}|{s[0]}|{s[-1]}|{items(start)}|"
            + "".join(items(k) + ";" for k in kept))


def expected_hash(start, step, keep):
    h, kept = dict(start), []
    for i in range(1, N + 1):
        if keep:
            kept.append(dict(h))
        h.update(step(i))  # a key already present keeps its place
    return (f"{entries(h)}|{len(h)}|{' '.join(h)}|{h['k1']}|{entries(start)}|"
            + "".join(entries(k) + ";" for k in kept))


class EveryForm(unittest.TestCase):
    # starts: {name: (the data's `start`, or None for the template's own, as Python sees it)}
    def check(self, forms, template_start, keep, dump, starts, expected):
        for name, main, lib, value, step in forms:
            templates = {"t.tvl": template_start + main, "lib.tvl": template_start + (lib or "")}
            cfg = configuration({k: t.replace("@KEEP", keep).replace("@DUMP", dump).replace("@V", value)
                                 for k, t in templates.items()})
            for start_name, (given, seen) in starts.items():
                for keeping in (False, True):
                    with self.subTest(form=name, start=start_name, keep=keeping):
                        data = {"n": N, "keep": keeping}
                        if given is not None:
                            data["start"] = given
                        self.assertEqual(expected(seen, step, keeping), cfg.get_template("t.tvl").process(data))

    def test_sequences(self):
        starts = {"Python list": ([100, 200], [100, 200]), "Python tuple": ((100,), [100]),
                  "engine value": (None, [7, 8])}
        self.check(SEQ_FORMS, SEQ_START, KEEP, SEQ_DUMP, starts, expected_sequence)

    def test_hashes(self):
        starts = {"Python dict": ({"a": 1, "k1": 5}, {"a": 1, "k1": 5}), "engine value": (None, {"z": 0, "k2": -2})}
        self.check(HASH_FORMS, HASH_START, KEEP, HASH_DUMP, starts, expected_hash)


class WhatAJoinIs(unittest.TestCase):
    def test_plus_assign_makes_a_collection_and_plus_does_not(self):
        # (how s is built, `?is_collection`, items beyond the n of the loop);
        # `+=` joins are listable collections however many there were, `+`
        # joins plain sequences
        built = [
            ("<#assign s = []><#list 1..n as i><#assign s += [i]></#list>", "true", 0),
            ("<#assign s = xs><#list 1..n as i><#assign s += [i]></#list>", "true", 0),
            ("<#assign s = []><#list 1..n as i><#assign s = s + [i]></#list>", "false", 0),
            ("<#assign s = []><#list 1..n as i><#assign s += [i]></#list><#assign s = s + [0]>", "false", 1),
            ("<#assign s = []><#list 1..n as i><#assign s = s + [i]></#list><#assign s += [0]>", "true", 1),
        ]
        for source, collection, more in built:
            for n in (1, 32, 33, 40):
                with self.subTest(source=source, n=n):
                    size = n + more
                    self.assertEqual(f"{collection} true {size} {size}",
                                     render(source + "${s?is_collection?c} ${s?is_sequence?c} ${s?size} "
                                            "<#assign k = 0><#list s as x><#assign k++></#list>${k}",
                                            {"n": n, "xs": []}))


# ---------------------------------------------------------------------------
# Whoever else holds the old value still sees it as it was.

LIB = {"lib.tvl": "<#assign s = [1]><#assign h = {'a': 1}>"}

# (what else holds the old value, template, output); each is also run with
# `x += ...` in place of `x = x + ...`, except those of READ_ELSEWHERE.
ALIASING = [
    ("another variable", "<#assign s = [1]><#assign a = s><#assign s = s + [2]>${a?join(',')} ${s?join(',')}",
     "1 1,2"),
    ("another variable, a hash", "<#assign h = {'a': 1}><#assign g = h><#assign h = h + {'a': 2, 'b': 3}>"
     "${g?keys?join(',')}:${g.a} ${h?keys?join(',')}:${h.a}", "a:1 a,b:2"),
    ("a macro argument", "<#macro m x><#assign s = s + [2]>${x?join(',')} ${s?join(',')}</#macro>"
     "<#assign s = [1]><@m s/>", "1 1,2"),
    ("the caller, when a macro extends its argument", "<#macro m x><#local x = x + [2]>${x?join(',')}</#macro>"
     "<#assign s = [1]><@m s/> ${s?join(',')}", "1,2 1"),
    ("a #local of an outer macro frame", "<#macro outer><#local s = [1]><@inner s/> ${s?join(',')}</#macro>"
     "<#macro inner t><#local t = t + [2]>${t?join(',')}</#macro><@outer/>", "1,2 1"),
    ("the namespace, when #local starts from its variable",
     "<#assign s = [1]><#macro m><#local s = s + [2]>${s?join(',')}</#macro><@m/> ${s?join(',')}", "1,2 1"),
    ("the main namespace, when #global starts from its variable",
     "<#assign s = [1]><#global s = s + [2]>${s?join(',')} ${.globals.s?join(',')}", "1 1,2"),
    ("a global, when #assign starts from it",
     "<#global s = [1]><#assign s = s + [2]>${.globals.s?join(',')} ${s?join(',')}", "1 1,2"),
    ("the sequence being listed", "<#assign s = [1, 2]><#list s as x><#assign s = s + [x * 10]></#list>"
     "${s?join(',')}", "1,2,10,20"),
    ("a loop variable", "<#assign s = [1]><#list [s] as x><#assign s = s + [2]>${x?join(',')}</#list> "
     "${s?join(',')}", "1 1,2"),
    ("a value given to #nested", "<#macro m><#local s = [1]><#nested s><#local s = s + [2]><#nested s></#macro>"
     "<@m ; v>${v?join(',')};</@m>", "1;1,2;"),
    ("a namespace variable read through the namespace",
     "<#import 'lib.tvl' as ns><#assign s = ns.s + [2]>${ns.s?join(',')} ${s?join(',')}", "1 1,2"),
    ("another variable, when the namespace's variable is extended",
     "<#import 'lib.tvl' as ns><#assign a = ns.s><#assign s = ns.s + [2] in ns>${a?join(',')} ${ns.s?join(',')}",
     "1 1,2"),
    ("a namespace's hash", "<#import 'lib.tvl' as ns><#assign g = ns.h><#assign h = ns.h + {'a': 2} in ns>"
     "${g.a} ${ns.h.a}", "1 2"),
    ("a hash member", "<#assign s = [1]><#assign box = {'v': s}><#assign s = s + [2]>${box.v?join(',')} "
     "${s?join(',')}", "1 1,2"),
    ("a sequence item", "<#assign h = {'a': 1}><#assign box = [h]><#assign h = h + {'a': 2}>${box[0].a} ${h.a}",
     "1 2"),
    ("?sequence", "<#assign s = [1]><#assign t = s?sequence><#assign s = s + [2]>${t?join(',')}", "1"),
    ("a slice", "<#assign s = [1, 2]><#assign t = s[0..]><#assign u = s[1..]><#assign s = s + [3]>"
     "${t?join(',')} ${u?join(',')}", "1,2 2"),
    ("lazy results", "<#assign s = [1, 2]><#assign f = s?filter(x -> x > 0)><#assign m = s?map(x -> x)>"
     "<#assign r = s?reverse><#assign s = s + [3]>${f?join(',')} ${m?join(',')} ${r?join(',')}", "1,2 1,2 2,1"),
    ("the right operand", "<#assign s = [1]><#list 1..3 as i><#assign s = s + s></#list>${s?size}", "8"),
    ("the right operand, a hash", "<#assign h = {'a': 1}><#assign h = h + h>${h?keys?join(',')}", "a"),
    ("a later step of the same sum", "<#assign s = [1]><#assign s = s + [2] + s>${s?join(',')}", "1,2,1"),
    ("a variable that the right operand's function sets to the old value",
     "<#function f><#assign keep = s><#assign s = [9]><#return [2]></#function>"
     "<#assign s = [1]><#assign s = s + f()>${keep?join(',')} ${s?join(',')}", "1 1,2"),
    ("the same, a hash", "<#function f><#assign keep = h><#assign h = {}><#return {'b': 2}></#function>"
     "<#assign h = {'a': 1}><#assign h = h + f()>${keep?keys?join(',')} ${h?keys?join(',')}", "a a,b"),
]

# Here `x = x + ...` reads x from another scope than it writes, which `+=`
# does not do.
READ_ELSEWHERE = {"the namespace, when #local starts from its variable",
                  "the main namespace, when #global starts from its variable",
                  "a global, when #assign starts from it"}

PLUS_ASSIGN = re.compile(r"<#(assign|global|local) (\w+) = \2 \+ ")


def plus_assign_form(source):
    return PLUS_ASSIGN.sub(r"<#\1 \2 += ", source)


class OldValuesStay(unittest.TestCase):
    def test_whoever_else_holds_the_old_value_still_sees_it(self):
        for holder, source, output in ALIASING:
            forms = [source]
            if holder not in READ_ELSEWHERE and PLUS_ASSIGN.search(source):
                forms.append(plus_assign_form(source))
            for form in forms:
                with self.subTest(holder=holder, source=form):
                    self.assertEqual(output, render(form, **LIB))

    def test_values_given_to_python(self):
        kept = []

        def keep(v):
            kept.append(v)
            return ""

        class Plain:  # a hash that cannot list its keys: it reaches Python as a TemplateModelAdapter
            b = "from the object"

        xs = [1]
        source = ("<#assign s = xs><#assign s = s + [2]>${keep(s)}<#assign s = s + [3]>"
                  "<#assign h = {'a': 1}><#assign c = h><#assign c += obj>${keep(c)}${keep(h)}"
                  "<#assign h = h + {'a': 2, 'b': 3}>${keep(h)}<#assign h += {'a': 4}>${c.a} ${c.b}")
        for form in (source, plus_assign_form(source)):
            with self.subTest(source=form):
                kept.clear()
                self.assertEqual("1 from the object", render(form, {"xs": xs, "keep": keep, "obj": Plain()}))
                self.assertEqual([1], xs)
                seq, joined, before, after = kept
                self.assertEqual(([1, 2], {"a": 1}, {"a": 2, "b": 3}), (seq, before, after))
                self.assertIsInstance(joined, tovarn.TemplateModelAdapter)
                # read after the run: the hash it joined is as it was then
                self.assertEqual((1, "from the object"), (joined["a"], joined["b"]))


# ---------------------------------------------------------------------------
# A join that fails fails as before and leaves the variable as it was, also
# when the right operand fails halfway through being read.

class FailingItem(list):
    def __getitem__(self, i):
        if i >= 1:
            raise ValueError(f"no item {i}")
        return super().__getitem__(i)


class FailingValue(dict):
    def __getitem__(self, k):
        if k == "y":
            raise ValueError("no y")
        return super().__getitem__(k)


NOT_TEXT = "Expected a string or something automatically convertible to string (number, date or boolean), " \
           "but this has evaluated to "

# (first value, the failing step, what prints the variable, its output, the message's first line)
FAILING = [
    ("<#assign s = [1]>", "<#assign s = s + bad>", "${s?join(',')}", "1", "ValueError: no item 1"),
    ("<#assign s = [1]>", "<#assign s = s + {'a': 1}>", "${s?join(',')}", "1", NOT_TEXT + "a sequence."),
    ("<#assign s = [1]>", "<#assign s += {'a': 1}>", "${s?join(',')}", "1", NOT_TEXT + "a sequence."),
    ("<#assign h = {'a': 1}>", "<#assign h = h + badmap>", "${h?keys?join(',')}", "a", "ValueError: no y"),
    ("<#assign h = {'a': 1}>", "<#assign h += badmap>", "${h?keys?join(',')}", "a", "ValueError: no y"),
    ("<#assign h = {'a': 1}>", "<#assign h = h + [1]>", "${h?keys?join(',')}", "a", NOT_TEXT + "an extended_hash."),
]


class FailedJoins(unittest.TestCase):
    def test_a_failed_join_changes_nothing(self):
        data = {"bad": FailingItem([0, 0]), "badmap": FailingValue(x=1, y=2)}
        for first, step, show, shown, message in FAILING:
            with self.subTest(step=step):
                with self.assertRaises(tovarn.TovarnError) as cm:
                    render(first + step, data)
                self.assertEqual(message, str(cm.exception).split("\n")[0])
                self.assertEqual("failed " + shown,
                                 render(f"{first}<#attempt>{step}<#recover>failed</#attempt> {show}", data))


if __name__ == "__main__":
    unittest.main()
