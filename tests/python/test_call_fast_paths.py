"""The short cuts of recursive macro templates (a tree printed by a macro
that calls itself for each node's children) against the general paths.

`x.name?has_content` on an exact dict is answered from the dict without
building the member's value. Each case renders one template over the same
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


if __name__ == "__main__":
    unittest.main()
