"""What templates can reach of the Python objects they are given: public
attributes and methods, never the attributes whose names start with "_"
(the way to the interpreter's internals)."""
import unittest

import tovarn
import rendering


class Account:
    def __init__(self):
        self.owner = "Ada"
        self._pin = "1234"

    def greet(self):
        return "hi"


class Both:
    """An object with items as well as attributes, looked up in either order."""
    _hidden = "attribute"

    def __init__(self, **items):
        self.items = items

    def __getitem__(self, key):
        return self.items[key]


def render(source, data, shadow=True):
    return rendering.render(source, data, set_object_wrapper=tovarn.PyObjectWrapper(attributes_shadow_items=shadow))


class UnderscoreAttributesTest(unittest.TestCase):
    def test_refused_on_every_path(self):
        escapes = [
            "${a.__class__}",
            '${a["__class__"]}',
            "${a._pin}",
            "${a.greet.__func__.__name__}",
            '${n.__class__.__subclasses__()?size}',
        ]
        for shadow in (True, False):
            for source in escapes:
                with self.subTest(source=source, attributes_first=shadow):
                    with self.assertRaises(tovarn.TovarnError) as cm:
                        render(source, {"a": Account(), "n": 7}, shadow)
                    self.assertNotIn("<class", str(cm.exception))

    def test_public_members_and_underscore_items_stay_readable(self):
        self.assertEqual("Ada hi", render("${a.owner} ${a.greet()}", {"a": Account()}))
        self.assertEqual("data", render("${d._key}", {"d": {"_key": "data"}}))
        both = Both(_hidden="item")
        for shadow in (True, False):
            with self.subTest(attributes_first=shadow):
                # The item of that name is data; the attribute stays hidden.
                self.assertEqual("item", render("${b._hidden}", {"b": both}, shadow))

    def test_underscore_attribute_reads_as_missing_where_items_exist(self):
        self.assertEqual("none", render('${(b._hidden)!"none"}', {"b": Both()}))


if __name__ == "__main__":
    unittest.main()
