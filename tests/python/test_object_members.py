"""Members of plain Python objects: `${row.name}` fetches the attribute once
and prints an exact int, float or str without building a template value.

That reading must be indistinguishable from the general one. A dict subclass
is always read the general way, so the template shapes, settings and values
of the dict tests are rendered once over objects and once over dict
subclasses, and the outputs (or messages) must be equal. The classes whose
attribute access runs code (properties, __getattr__, slots, subclasses) are
checked for the fetch being made exactly once per read, and the values that
exist only while they are printed (a property's fresh string) for printing
right.
"""
import datetime
import decimal
import unittest

from rendering import outcome
from test_member_printing import SETTINGS, TEMPLATES, VALUES, SubDict


class Row:
    """A plain object: every member an instance attribute."""

    def __init__(self, **members):
        self.__dict__.update(members)


class Slotted:
    __slots__ = ("v", "w")

    def __init__(self, v):
        self.v = v


class Counting:
    """`v` is a property and missing names go to __getattr__; both count."""

    def __init__(self, value):
        self.value = value
        self.reads = 0
        self.misses = 0

    @property
    def v(self):
        self.reads += 1
        # A fresh object each time: nothing but the read holds it.
        return "".join(["fresh ", str(self.value)]) if isinstance(self.value, str) else self.value

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        self.misses += 1
        if name == "computed":
            return "c-" + name
        raise AttributeError(name)


class RowSubclass(Row):
    pass


class WithItems(Row):
    """Items beside attributes: the wrapper's order decides which is read."""

    def __getitem__(self, key):
        if key == "v":
            return "item"
        raise KeyError(key)


def objects_for(value, make):
    return {"r": make(value), "v": value, "rows": [make(value)]}


class ObjectReadingMatchesGeneral(unittest.TestCase):
    def test_every_value_setting_and_shape(self):
        for kind in (lambda v: Row(v=v), Slotted, lambda v: RowSubclass(v=v)):
            for shape, source in TEMPLATES.items():
                for settings in SETTINGS:
                    for value in VALUES:
                        with self.subTest(kind=kind, shape=shape, settings=settings, value=repr(value)):
                            direct = outcome(source, objects_for(value, kind), settings)
                            general = outcome(source, {"r": SubDict(v=value), "v": value,
                                                       "rows": [SubDict(v=value)]}, settings)
                            self.assertEqual(general, direct)


    def test_rows_whose_member_types_change(self):
        # One listing whose member changes type from row to row, as the row
        # printer sees it: lent and not lent cells one after another.
        values = [v for v in VALUES if v is not None and not isinstance(v, (list, dict)) and v != "\ud800 lone"]
        source = "<#list rows as r><tr><td>${r.v}</td><td>${r.w}</td></tr></#list>"
        pairs = list(zip(values, reversed(values)))
        for extra in ({}, {"set_output_format": "HTML"}, {"set_locale": "de_DE"}, {"set_number_format": "0.0"}):
            settings = {"set_boolean_format": "yes,no", **extra}
            for kind in (Row, RowSubclass):
                with self.subTest(kind=kind, settings=settings):
                    direct = outcome(source, {"rows": [kind(v=v, w=w) for v, w in pairs]}, settings)
                    general = outcome(source, {"rows": [SubDict(v=v, w=w) for v, w in pairs]}, settings)
                    self.assertEqual("ok", general[0], general)
                    self.assertEqual(general, direct)


class FetchedOnce(unittest.TestCase):
    def test_a_property_runs_once_per_read(self):
        for value in [7, 2.5, "text <&>", None, True, Row(v=1), 2**70]:
            with self.subTest(value=repr(value)):
                rows = [Counting(value) for _ in range(3)]
                result = outcome("<#list rows as r>[${r.v!'-'}]</#list>|${x.v!'-'}", {"rows": rows, "x": rows[0]},
                                 {"set_boolean_format": "yes,no"})
                self.assertEqual("ok", result[0], result)
                self.assertEqual([2, 1, 1], [r.reads for r in rows])

    def test_a_fresh_string_prints_whole(self):
        # The property's string lives only as long as the read keeps it.
        rows = [Counting("x" * (i * 37 % 300)) for i in range(200)]
        expect = "".join("[fresh %s]" % r.value for r in rows)
        self.assertEqual(("ok", expect), outcome("<#list rows as r>[${r.v}]</#list>", {"rows": rows}))
        self.assertEqual(("ok", expect.replace("[", "(").replace("]", ")")),
                         outcome("<#list rows as r>(${r.v?string})</#list>", {"rows": rows}))

    def test_getattr_runs_once_per_missing_read(self):
        row = Counting(1)
        self.assertEqual(("ok", "c-computed|-"), outcome("${r.computed}|${r.nothing!'-'}", {"r": row}))
        self.assertEqual(2, row.misses)


class Shadowed:
    """A data descriptor on the class wins over the instance's own entry."""

    def __init__(self):
        self.__dict__["v"] = "instance"

    @property
    def v(self):
        return "descriptor"


class NonDataShadow:
    """A class attribute without __set__ loses to the instance's entry."""
    v = "class"

    def __init__(self, own):
        if own:
            self.v = "instance"


class ItemsBehind:
    """Attributes first; what no attribute answers comes from the items."""

    def __init__(self):
        self.v = 1

    @property
    def w(self):
        raise AttributeError("w")

    def __getitem__(self, key):
        return "item " + key


def replaced_dict():
    row = Row(v="old")
    row.__dict__ = {"v": "new", "w": 2}
    return row


def read_like_python(row, name):
    try:
        value = getattr(row, name)
    except AttributeError:
        try:
            value = row[name]
        except (TypeError, KeyError):
            return "-"
    return "-" if value is None else str(value)


class AttributeReadsMatchPython(unittest.TestCase):
    """Whatever road a read takes (a member row, a lone interpolation, or the
    general road that an identity #escape forces), it gives what Python's
    own attribute lookup gives."""

    SOURCES = {
        "member row": "<#list rows as r>[${r.v!'-'}|${r.w!'-'}]</#list>",
        "single read": "<#list rows as r><#if true>[${r.v!'-'}|${r.w!'-'}]</#if></#list>",
        "general road": "<#escape x as x><#list rows as r>[${r.v!'-'}|${r.w!'-'}]</#list></#escape>",
    }

    def rows(self):
        return [Shadowed(), NonDataShadow(True), NonDataShadow(False), ItemsBehind(), replaced_dict(),
                Slotted(3), Counting("p"), Row(v=5, w="x")]

    def expect(self, rows):
        return "".join("[%s|%s]" % (read_like_python(r, "v"), read_like_python(r, "w")) for r in rows)

    def test_each_road_reads_what_python_reads(self):
        for name, source in self.SOURCES.items():
            with self.subTest(name):
                rows = self.rows()
                self.assertEqual(("ok", self.expect(self.rows())), outcome(source, {"rows": rows}))

    def test_a_class_changed_between_renders(self):
        # The first render reads the instance's entries; then the class gains
        # a data descriptor that shadows them, and loses a class attribute.
        class Changing:
            w = "class w"

            def __init__(self, i):
                self.v = i

        import tovarn
        cfg = tovarn.TovConfiguration()
        rows = [Changing(i) for i in range(3)]
        for name, source in self.SOURCES.items():
            with self.subTest(name):
                cfg.put_template(name, source)
                template = cfg.get_template(name)
                self.assertEqual("[0|class w][1|class w][2|class w]", template.process({"rows": rows}))
                Changing.v = property(lambda self: "prop")
                del Changing.w
                try:
                    self.assertEqual("[prop|-][prop|-][prop|-]", template.process({"rows": rows}))
                finally:
                    del Changing.v
                    Changing.w = "class w"


    def test_a_lookup_hook_added_between_renders(self):
        # The class's attribute lookup itself is replaced after a render.
        class Hooked:
            def __init__(self):
                self.v = "own"

        import tovarn
        cfg = tovarn.TovConfiguration()
        rows = [Hooked(), Hooked()]
        for name, source in self.SOURCES.items():
            with self.subTest(name):
                cfg.put_template(name, source)
                template = cfg.get_template(name)
                self.assertEqual("[own|-][own|-]", template.process({"rows": rows}))
                Hooked.__getattribute__ = lambda self, attr: "hooked " + attr
                try:
                    self.assertEqual("[hooked v|hooked w][hooked v|hooked w]", template.process({"rows": rows}))
                finally:
                    del Hooked.__getattribute__


class Html:
    def __html__(self):
        return "<i>html</i>"

    def __str__(self):
        return "<i>str</i>"


class InheritsHtml(Html):
    pass


class Meta(type):
    def __html__(cls):
        return "<i>meta</i>"


class HtmlFromMeta(metaclass=Meta):
    def __str__(self):
        return "<i>str</i>"


class AnswersEverything:
    def __getattr__(self, name):
        return lambda: "<i>any</i>"

    def __str__(self):
        return "<i>str</i>"


class PosesAsDate:
    @property
    def __class__(self):
        return datetime.date

    def __str__(self):
        return "poser"


class SubDecimal(decimal.Decimal):
    pass


class SubDate(datetime.date):
    pass


class WrappingKinds(unittest.TestCase):
    """How objects of each kind of class are taken: markup, number, date or a
    plain object (printed by str()). Plain classes are tested the quick way,
    every other class as before."""

    def test_kinds(self):
        with_instance_html = Html.__new__(InheritsHtml)
        plain = Row(v=1)
        plain.__html__ = lambda: "<i>instance</i>"
        cases = [
            ("class __html__", Html(), "<i>html</i>"),
            ("inherited __html__", with_instance_html, "<i>html</i>"),
            ("instance __html__ is not asked", plain, "&lt;"),
            ("__getattr__ answering every name", AnswersEverything(), "&lt;i&gt;str&lt;/i&gt;"),
            ("decimal subclass", SubDecimal("1.50"), "1.5"),
            ("date subclass", SubDate(2024, 1, 15), "2024-01-15"),
        ]
        for name, value, expect in cases:
            with self.subTest(name):
                result = outcome("${x}", {"x": value}, {"set_output_format": "HTML", "set_date_format": "iso"})
                self.assertEqual("ok", result[0], result)
                self.assertTrue(result[1].startswith(expect), result[1])

    KIND = ("<#list xs as x><#if x?is_date>D<#elseif x?is_number>N<#elseif x?is_collection>C"
            "<#elseif x?is_hash>H</#if></#list>")

    def test_rows_of_alternating_classes(self):
        # The class of one row is remembered for the next; a row of another
        # class, or one that iterates, must still be told by its own kind.
        class SubSet(set):
            pass

        class Steps:
            def __iter__(self):
                return self

            def __next__(self):
                raise StopIteration

        rows = [Row(v=1), SubDate(2024, 1, 15), Row(v=2), SubDecimal("1.5"), Row(v=3), SubSet([1]), Row(v=4),
                Steps(), Row(v=5), Row(v=6)]
        self.assertEqual(("ok", "HDHNHCHCHH"), outcome(self.KIND, {"xs": rows}))

    def test_a_class_that_learns_to_iterate(self):
        class Grows:
            pass
        rows = [Grows(), Grows()]
        self.assertEqual(("ok", "HH"), outcome(self.KIND, {"xs": rows}))
        def stop(self):
            raise StopIteration
        Grows.__iter__ = lambda self: self
        Grows.__next__ = stop
        self.assertEqual(("ok", "CC"), outcome(self.KIND, {"xs": rows}))

    def test_a_later_class_at_a_freed_address(self):
        # A class freed after its rows were read may leave its address to a
        # date subclass; the remembered class must not answer for that one.
        import gc
        for _ in range(30):
            class Plain:
                pass
            self.assertEqual(("ok", "HH"), outcome(self.KIND, {"xs": [Plain(), Plain()]}))
            del Plain
            gc.collect()

            class Dated(datetime.date):
                pass
            self.assertEqual(("ok", "D"), outcome(self.KIND, {"xs": [Dated(2024, 1, 1)]}))
            del Dated
            gc.collect()

    def test_a_metaclass_html_is_asked_of_the_instance(self):
        # The class answers for __html__ through its metaclass, so the
        # instance is asked for it, and it has none.
        result = outcome("${x}", {"x": HtmlFromMeta()}, {"set_output_format": "HTML"})
        self.assertEqual("error", result[0])
        self.assertIn("AttributeError: 'HtmlFromMeta' object has no attribute '__html__'", result[1])

    def test_a_class_that_poses_as_another(self):
        # isinstance() believes __class__, so this object is read as a date,
        # which it cannot be: the quicker tests must not take it for a plain
        # object and print it.
        result = outcome("${x}", {"x": PosesAsDate()})
        self.assertEqual("error", result[0])
        self.assertIn("AttributeError: 'PosesAsDate' object has no attribute 'year'", result[1])


class ObjectReadingTexts(unittest.TestCase):
    def test_expected_texts(self):
        cases = [
            ("attribute int groups by the locale", "${r.v}", {"r": Row(v=1234567)}, {}, "1,234,567"),
            ("attribute str escaped under HTML", "${r.v}", {"r": Row(v="<a&b>")}, {"set_output_format": "HTML"},
             "&lt;a&amp;b&gt;"),
            ("slots", "${r.v}", {"r": Slotted(5)}, {}, "5"),
            ("unset slot is missing", "${r.w!'unset'}", {"r": Slotted(5)}, {}, "unset"),
            ("private attribute hidden", "${r._v!'hidden'}", {"r": Row(_v=1)}, {}, "hidden"),
            ("nested object", "${r.child.v}", {"r": Row(child=Row(v="deep"))}, {}, "deep"),
            ("None reads as missing", "${r.v!'none'}", {"r": Row(v=None)}, {}, "none"),
            ("attribute before item", "${r.v}", {"r": WithItems(v="attr")}, {}, "attr"),
            ("item when attributes do not shadow", "${r.v}", {"r": WithItems(v="attr")},
             {"set_object_wrapper": None}, "item"),
        ]
        for name, source, data, settings, expect in cases:
            if settings.get("set_object_wrapper", 1) is None:
                import tovarn
                settings = {"set_object_wrapper": tovarn.PyObjectWrapper(attributes_shadow_items=False)}
            with self.subTest(name):
                self.assertEqual(("ok", expect), outcome(source, data, settings))

    def test_member_changed_between_reads(self):
        row = Row(v="first")

        def flip():
            row.v = "second"
            return ""
        self.assertEqual(("ok", "first|second"), outcome("${r.v}|${flip()}${r.v}", {"r": row, "flip": flip}))


if __name__ == "__main__":
    unittest.main()
