"""What a parsed template says about itself without a run: the names it reads
from its data model (TovTemplate.undeclared_variables) and the likely mistakes
`tovarn check` warns about (tovarn._tovarn._lint)."""
import unittest

import tovarn

# (template, the names it reads from its data model)
UNDECLARED = [
    ("${user.name} ${user.email}", {"user"}),
    ("<#list xs as x>${x} ${y}</#list>", {"xs", "y"}),
    ("<#list xs as x></#list>${x}", {"xs", "x"}),                        # x is bound only inside
    ("<#list h as k, v>${k}=${v}</#list><#list h?keys as k>${k}</#list>", {"h"}),
    ("<#list xs><#items as x>${x}</#items><#sep>,</#list>", {"xs"}),
    ("<#list xs as x>${x}<#else>${x}</#list>", {"xs", "x"}),               # #else runs without x
    ("<#assign a = b>${a}", {"b"}),
    ("${a}<#assign a = 1>", set()),                                       # assigned anywhere: not data
    ("<#assign x>${body}</#assign><#global g = h><#macro m><#local l = k>${l}</#macro>", {"body", "h", "k"}),
    ("<#macro m p q=p + r>${p} ${q} ${s}</#macro><@m p=1/><@n/>", {"r", "s", "n"}),
    ("<#function f a><#return a + b></#function>${f(1)} ${g(2)}", {"b", "g"}),
    ("<#import 'lib.tvl' as lib><@lib.box/>${lib.x} <@other.box/>", {"other"}),
    ("<@layout title=t; a, b>${a} ${b} ${c}</@layout>", {"layout", "t", "c"}),
    ("${xs?filter(x -> x > limit)?map(x -> x * k)}", {"xs", "limit", "k"}),
    ("${.now} ${now} ${.vars['z']} ${.data_model.q}", set()),
    ("<#escape x as x?html>${y}</#escape>", {"y"}),
    ("<#if c>${a}<#elseif d>${b}<#else>${e}</#if>", {"a", "b", "c", "d", "e"}),
    ("<#switch v><#case 1>${a}<#default>${b}</#switch>", {"v", "a", "b"}),
    ("<#attempt>${a}<#recover>${b}</#attempt>", {"a", "b"}),
    ('${"x${inner}y"} ${a!"d"} ${b??} ${c[d]} ${(e)!f} ${1..n}', {"inner", "a", "b", "c", "d", "e", "f", "n"}),
    ("<#include page><#setting locale=loc><#outputformat fmt>${m}</#outputformat>", {"page", "loc", "fmt", "m"}),
    ("<#compress>${a}</#compress><#noautoesc>${b}</#noautoesc><#autoesc>${c}</#autoesc>", {"a", "b", "c"}),
    ("<#macro m><#nested v/></#macro><@m; x>${x}</@m>", {"v"}),
    ("${'plain'} ${1 + 2} text only", set()),
]


def parsed(source, name="t.tvl"):
    cfg = tovarn.TovConfiguration()
    cfg.put_template(name, source)
    return cfg.get_template(name)


class UndeclaredVariablesTest(unittest.TestCase):
    def test_names_read_and_never_bound(self):
        for source, names in UNDECLARED:
            with self.subTest(source=source):
                self.assertEqual(names, parsed(source).undeclared_variables())

    def test_agrees_with_what_a_run_needs(self):
        # Every name reported is one the template fails without; given them all, it renders.
        source = "<#list orders as o>${o.id}: ${fmt(o.total)} ${currency}</#list>${footer!''}"
        tpl = parsed(source)
        names = tpl.undeclared_variables()
        self.assertEqual({"orders", "fmt", "currency", "footer"}, names)
        data = {"orders": [{"id": 1, "total": 2}], "fmt": str, "currency": "EUR", "footer": ""}
        self.assertEqual("1: 2 EUR", tpl.process(data))
        for required in names - {"footer"}:
            with self.subTest(left_out=required):
                with self.assertRaises(tovarn.TovarnError):
                    tpl.process({k: v for k, v in data.items() if k != required})

    def test_deep_trees_need_no_deep_native_stack(self):
        long_sum = "${" + " + ".join(["a"] * 20000) + " + b}"
        self.assertEqual({"a", "b"}, parsed(long_sum).undeclared_variables())
        nested = "<#if c>" * 150 + "${x}" + "</#if>" * 150
        self.assertEqual({"c", "x"}, parsed(nested).undeclared_variables())

    def test_returns_a_new_set_each_time(self):
        tpl = parsed("${a}")
        first = tpl.undeclared_variables()
        first.add("z")
        self.assertEqual({"a"}, tpl.undeclared_variables())


class LintTest(unittest.TestCase):
    def test_findings(self):
        cases = [
            ("${url_for('index', lang='de')}", [("comparison_argument", 1, 20, "lang")]),
            ("${x?string(a = 1)}", [("comparison_argument", 1, 12, "a")]),
            ("${f(1 == 2)} ${f('a=b')} <@m lang='de'/>", []),                 # no bare name compared
            ("${n?string.currency} ${n?string('percent')}", [("digitless_number_format", 1, 3, "currency"),
                                                              ("digitless_number_format", 1, 33, "percent")]),
            ("${d?string.short} ${d?string('EEEE')} ${n?string('0.00')} ${n?string.computer}", []),
            ("<#setting number_format='bogus'><#setting number_format='#.##'><#setting number_format='c'>",
             [("digitless_number_format", 1, 25, "bogus")]),
        ]
        for source, findings in cases:
            with self.subTest(source=source):
                self.assertEqual(findings, tovarn._tovarn._lint(parsed(source)))

    def test_digitless_format_prints_as_a_prefix(self):
        # What the warning is about: the text is printed before the number, which stays unformatted.
        self.assertEqual("currency1234567 percent5", parsed("${1234567?string.currency} ${5?string('percent')}")
                         .process({}))

    def test_refuses_what_is_not_a_template(self):
        with self.assertRaises(TypeError):
            tovarn._tovarn._lint("${x}")


if __name__ == "__main__":
    unittest.main()
