"""Suggestions beside an error's fixed message: exception notes ("Did you mean
`user`?", how to read a mapping's key, where an unclosed ${ was opened), and
the version the messages quote."""
import collections.abc
import re
import unittest

import tovarn


class Record:
    def __init__(self, **fields):
        self.__dict__.update(fields)


class ItemsViaGetattr:
    """An object whose members exist only through __getattr__ (the general road)."""

    def __getattr__(self, name):
        if name == "name":
            return "Ada"
        raise AttributeError(name)


class Row(dict):
    """A dict subclass that reads through its own __getitem__: the general road."""

    def __getitem__(self, key):
        return super().__getitem__(key)


def failure(source, data=None, name="t.tvl"):
    cfg = tovarn.TovConfiguration()
    cfg.put_template(name, source)
    try:
        cfg.get_template(name).process(data or {})
    except tovarn.TovarnError as e:
        return e
    raise AssertionError(f"{source!r} rendered")


def notes(source, data=None):
    return getattr(failure(source, data), "__notes__", [])


class DidYouMeanTest(unittest.TestCase):
    def test_names_in_scope(self):
        cases = [
            ("${usr}", {"user": 1}, "user"),
            ("${User}", {"user": 1}, "user"),                              # case slip
            ("${titel}", {"title": "t", "time": 1}, "title"),             # transposition
            ("<#assign total = 1>${totl}", {}, "total"),
            ("<#list users as user>${usr.name}</#list>", {"users": [{"name": "A"}]}, "user"),
            ("<#macro m items>${itmes}</#macro><@m items=1/>", {}, "items"),
            ("<@mcaro/><#macro macro></#macro>", {}, "macro"),
            ("${fromat(1)}", {"format": str}, "format"),
        ]
        for source, data, wanted in cases:
            with self.subTest(source=source):
                self.assertEqual([f"Did you mean `{wanted}`?"], notes(source, data))

    def test_members_of_every_kind_of_mapping(self):
        # An exact dict takes the lending fast path; subclasses and other mappings the general one.
        for holder in ({"name": "A", "email": "e"}, collections.OrderedDict(name="A", email="e"),
                       Row(name="A", email="e")):
            with self.subTest(holder=type(holder).__name__):
                self.assertEqual(["Did you mean `name`?"], notes("${user.nmae}", {"user": holder}))
                self.assertEqual(["Did you mean `email`?"], notes("${user.emial?upper_case}", {"user": holder}))
                # A listing whose body is a row of members prints it cell by cell, outside the run loop.
                self.assertEqual(["Did you mean `name`?"], notes("<#list users as u>${u.nmae};</#list>",
                                                                 {"users": [holder]}))

    def test_objects_and_hashes(self):
        self.assertEqual(["Did you mean `name`?"], notes("<#assign h = {'name': 1}>${h.nme}"))
        self.assertEqual(["Did you mean `name`?"], notes("${a.b.nam}", {"a": {"b": {"name": 1}}}))
        # An object's attributes are not listed, so there is nothing to offer (and nothing is invented).
        self.assertEqual([], notes("${u.nme}", {"u": Record(name="A")}))
        self.assertEqual([], notes("${u.nme}", {"u": ItemsViaGetattr()}))

    def test_builtins_at_parse_time(self):
        e = failure("${x?uper_case}")
        self.assertIsInstance(e, tovarn.ParseError)
        self.assertEqual(["Did you mean `?upper_case`?"], e.__notes__)
        self.assertEqual(["Did you mean `?upper_case`?"], notes("${x?upperCase2}"))
        # The error of an #include whose template does not parse keeps the note, every time.
        cfg = tovarn.TovConfiguration()
        cfg.put_template("part.tvl", "${x?uper_case}")
        cfg.put_template("page.tvl", "<#include 'part.tvl'>")
        for attempt in range(2):
            with self.subTest(attempt=attempt), self.assertRaises(tovarn.TovarnError) as cm:
                cfg.get_template("page.tvl").process({})
            self.assertEqual(["Did you mean `?upper_case`?"], cm.exception.__notes__)

    def test_nothing_close_means_no_note(self):
        for source, data in (("${zzzz}", {"user": 1}), ("${user.qqqq}", {"user": {"name": 1}}),
                             ("${x?frobnicate}", {}), ("${a.b.c}", {})):
            with self.subTest(source=source):
                self.assertEqual([], notes(source, data))

    def test_message_stays_exact(self):
        e = failure("${usr}", {"user": 1})
        self.assertEqual(["Did you mean `user`?"], e.__notes__)
        self.assertNotIn("Did you mean", str(e))
        self.assertTrue(str(e).startswith("The following has evaluated to null or missing:\n==> usr  [in template"))

    def test_a_run_started_inside_an_attempt_gets_its_notes(self):
        # No suggestions are looked for in an #attempt body, whose errors are recovered; a
        # separate run that Python code starts from there raises its own errors, with notes.
        cfg = tovarn.TovConfiguration()
        cfg.put_template("inner.tvl", "${usr}")
        cfg.put_template("outer.tvl", "<#attempt>${render()}${usr}<#recover>recovered</#attempt> ${x.nme}")
        seen = []

        def render():
            try:
                cfg.get_template("inner.tvl").process({"user": 1})
            except tovarn.TovarnError as e:
                seen.append(e.__notes__)
            return ""
        with self.assertRaises(tovarn.TovarnError) as cm:
            cfg.get_template("outer.tvl").process({"render": render, "user": 1, "x": {"name": 2}})
        self.assertEqual([["Did you mean `user`?"]], seen)
        self.assertEqual(["Did you mean `name`?"], cm.exception.__notes__)

    def test_recovered_errors_leave_no_notes_behind(self):
        # The error inside #attempt had a note; the error raised afterwards has its own only.
        e = failure("<#attempt>${usr}<#recover></#attempt>${qqqq}", {"user": 1})
        self.assertEqual([], getattr(e, "__notes__", []))


class MappingCallTest(unittest.TestCase):
    def test_python_method_calls_on_mappings(self):
        args = {"q": "tea"}
        cases = [
            ('${request.args.get("q")}', 'Read the key as `request.args.q` or `request.args["q"]`.'),
            ('${request.args.get("q", "none")}',
             'Read the key as `request.args.q!"none"` or `request.args["q"]!"none"`.'),
            ('${request.args.get("two words")}', 'Read the key as `request.args["two words"]`.'),
            ("<#list request.args.items() as k, v></#list>",
             "To list key and value, write `<#list request.args as key, value>`."),
            ("${request.args.keys()?size}", "For the keys, write `request.args?keys`."),
        ]
        for holder in (args, collections.OrderedDict(args), Row(args)):
            for source, advice in cases:
                with self.subTest(holder=type(holder).__name__, source=source):
                    got = notes(source, {"request": {"args": holder}})
                    self.assertEqual(1, len(got), got)
                    self.assertTrue(got[0].startswith(
                        "`request.args` is a mapping, so `request.args.%s` reads its key"
                        % re.match(r".*request\.args\.(\w+)", source).group(1)), got[0])
                    self.assertTrue(got[0].endswith(advice), got[0])

    def test_objects_with_methods_get_no_mapping_advice(self):
        self.assertEqual([], notes('${r.fetch("q")}', {"r": Record(get=lambda k: k)}))


class ParseNotesTest(unittest.TestCase):
    def test_unclosed_interpolation_says_where_it_opened(self):
        for source, where in (("a\n  ${x", "line 2, column 3"), ("${x + ", "line 1, column 1"),
                              ("ok #{n; m2", "line 1, column 4")):
            with self.subTest(source=source):
                e = failure(source)
                self.assertIsInstance(e, tovarn.ParseError)
                self.assertTrue(str(e).splitlines()[1].startswith("Unexpected end of file reached."))
                opener = "#{" if "#{" in source else "${"
                self.assertEqual([f'The "{opener}" at {where} was not closed with "}}".'], e.__notes__)

    def test_messages_quote_the_package_version(self):
        for source in ("<#nosuchdirective>", "${x?nosuchbuiltin}"):
            with self.subTest(source=source):
                versions = re.findall(r"You are using Tovarn (\S+)\.", str(failure(source)))
                self.assertEqual([tovarn.__version__], versions)


if __name__ == "__main__":
    unittest.main()
