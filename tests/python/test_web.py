"""What a web application relies on: templates from files with reload,
loaders over packages and functions, rendering from many threads at once."""
import dataclasses
import decimal
import os
import sys
import tempfile
import threading
import unittest

import rendering
import tovarn
from tovarn import TovConfiguration, TovarnError
from tovarn.loaders import ChoiceLoader, FileSystemLoader, FunctionLoader, PackageLoader


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def touch_later(path, text):
    """Rewrites the file with a modification time certainly unlike the old one."""
    old = os.stat(path).st_mtime_ns
    write(path, text)
    os.utime(path, ns=(old + 10**9, old + 10**9))


def run_interleaved(threads):
    """Starts the threads and waits for them all, switching threads as often
    as the interpreter allows."""
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    try:
        for th in threads:
            th.start()
        for th in threads:
            th.join()
    finally:
        sys.setswitchinterval(interval)


class LoaderTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = os.path.join(self.tmp.name, "root")
        write(os.path.join(self.root, "page.tvl"), "page ${x}")
        write(os.path.join(self.root, "sub", "part.tvl"), "part")
        write(os.path.join(self.tmp.name, "secret.tvl"), "secret")

    def tearDown(self):
        self.tmp.cleanup()

    def config(self, loader):
        cfg = TovConfiguration()
        cfg.set_template_loader(loader)
        return cfg

    def test_directory_names_are_relative_to_the_root(self):
        cfg = self.config(FileSystemLoader(self.root))
        self.assertEqual("page 1", cfg.get_template("page.tvl").process({"x": 1}))
        self.assertEqual("part", cfg.get_template("/sub/part.tvl").process({}))
        self.assertEqual("sub/part.tvl", cfg.get_template("sub/./part.tvl").name)

    def test_names_and_links_leaving_the_root_are_refused(self):
        os.symlink(os.path.join(self.tmp.name, "secret.tvl"), os.path.join(self.root, "link.tvl"))
        os.symlink(self.tmp.name, os.path.join(self.root, "up"))
        cfg = self.config(FileSystemLoader(self.root))
        for name in ["../secret.tvl", "sub/../../secret.tvl"]:
            with self.subTest(name=name), self.assertRaises(TovarnError) as cm:
                cfg.get_template(name)
            self.assertIn("doesn't stay within the template root directory", str(cm.exception))
        for name in ["link.tvl", "up/secret.tvl", "sub", "missing.tvl"]:
            with self.subTest(name=name), self.assertRaises(TovarnError) as cm:
                cfg.get_template(name)
            self.assertEqual(f'Template not found for name "{name}".', str(cm.exception))

    def test_edited_file_is_reloaded_after_the_delay(self):
        cfg = self.config(FileSystemLoader(self.root))
        path = os.path.join(self.root, "page.tvl")
        self.assertEqual("page 1", cfg.get_template("page.tvl").process({"x": 1}))
        touch_later(path, "edited ${x}")
        # Within the default delay of one second the cached template is used...
        cfg.set_delay(3600)
        self.assertEqual("page 1", cfg.get_template("page.tvl").process({"x": 1}))
        # ...with a delay of 0 the loader is asked on every lookup.
        cfg.set_delay(0)
        self.assertEqual("edited 1", cfg.get_template("page.tvl").process({"x": 1}))
        os.remove(path)
        with self.assertRaises(TovarnError):
            cfg.get_template("page.tvl")

    def test_clear_template_cache_drops_parsed_templates(self):
        sources = {"a": "one"}
        cfg = self.config(FunctionLoader(sources.get))
        self.assertEqual("one", cfg.get_template("a").process({}))
        sources["a"] = "two"  # a function loader has no stamp: only clearing sees the change
        cfg.set_delay(0)
        self.assertEqual("one", cfg.get_template("a").process({}))
        cfg.clear_template_cache()
        self.assertEqual("two", cfg.get_template("a").process({}))

    def test_store_first_then_choice_in_order(self):
        calls = []

        def fn(name):
            calls.append(name)
            return {"b.tvl": "from function", "page.tvl": "shadowed"}.get(name)
        cfg = self.config(ChoiceLoader([FileSystemLoader(self.root), FunctionLoader(fn)]))
        cfg.put_template("c.tvl", "from store")
        self.assertEqual("page 2", cfg.get_template("page.tvl").process({"x": 2}))
        self.assertEqual("from function", cfg.get_template("b.tvl").process({}))
        self.assertEqual("from store", cfg.get_template("c.tvl").process({}))
        self.assertEqual(["b.tvl"], calls)
        cfg.set_template_loader(None)
        with self.assertRaises(TovarnError):
            cfg.get_template("page.tvl")

    def test_package_resources(self):
        pkg = os.path.join(self.tmp.name, "pkgs", "webpkg_for_tests")
        write(os.path.join(pkg, "__init__.py"), "")
        write(os.path.join(pkg, "templates", "hello.tvl"), "hello ${who}")
        sys.path.insert(0, os.path.dirname(pkg))
        try:
            cfg = self.config(PackageLoader("webpkg_for_tests"))
            self.assertEqual("hello you", cfg.get_template("hello.tvl").process({"who": "you"}))
            with self.assertRaises(TovarnError):
                cfg.get_template("__init__.py")
        finally:
            sys.path.remove(os.path.dirname(pkg))
            sys.modules.pop("webpkg_for_tests", None)

    def test_loader_failures_are_template_errors(self):
        def boom(name):
            raise OSError("disk gone")
        cases = [
            (FunctionLoader(boom), "OSError: disk gone"),
            (type("L", (), {"get_source": lambda self, n: "text"})(), "must return None or a (source, stamp) pair, got str"),
            (type("L", (), {"get_source": lambda self, n: (1, 0)})(), "a template source must be str or bytes, got int"),
            (type("L", (), {"get_source": lambda self, n: ("x", "s")})(), "stamp from get_source() must be an int or None"),
        ]
        for loader, text in cases:
            with self.subTest(text=text), self.assertRaises(TovarnError) as cm:
                self.config(loader).get_template("x")
            self.assertIn(text, str(cm.exception))
        with self.assertRaises(TypeError):
            TovConfiguration().set_template_loader(object())

    def test_bytes_are_decoded_leniently(self):
        cfg = self.config(FunctionLoader(lambda n: None))
        cfg.set_template_loader(type("L", (), {"get_source": lambda self, n: ("caf\xe9".encode("latin-1"), 1)})())
        self.assertEqual("caf\ufffd", cfg.get_template("x").process({}))


class Markup(str):
    """The convention of the web libraries: a str that is already safe HTML."""

    def __html__(self):
        return self


class HtmlObject:
    def __html__(self):
        return "<b>obj</b>"


class EscapingTest(unittest.TestCase):
    DATA = {"s": "<a href='x'>&</a>", "m": Markup("<i>m</i>"), "o": HtmlObject()}

    def render(self, cfg, name, source):
        return rendering.render(source, self.DATA, cfg=cfg, name=name)

    def test_output_format_from_the_name(self):
        cfg = TovConfiguration()
        cfg.set_output_format_by_name(True)
        cases = [
            ("p.html", "&lt;a href=&#39;x&#39;&gt;&amp;&lt;/a&gt;"),
            ("dir.x/P.HTM", "&lt;a href=&#39;x&#39;&gt;&amp;&lt;/a&gt;"),
            ("p.xhtml", "&lt;a href=&#39;x&#39;&gt;&amp;&lt;/a&gt;"),
            ("p.svg", "&lt;a href=&apos;x&apos;&gt;&amp;&lt;/a&gt;"),
            ("p.rtf", "<a href='x'>&</a>"),
            ("p.txt", "<a href='x'>&</a>"),
            ("html", "<a href='x'>&</a>"),
        ]
        for name, expected in cases:
            with self.subTest(name=name):
                self.assertEqual(expected, self.render(cfg, name, "${s}"))

    def test_table_can_be_changed_or_turned_off(self):
        cfg = TovConfiguration(output_format_by_name={".page": "HTML"})
        self.assertEqual("&lt;", self.render(cfg, "x.page", "${'<'}"))
        self.assertEqual("<", self.render(cfg, "x.html", "${'<'}"))
        cfg.set_output_format_by_name(False)
        self.assertEqual("<", self.render(cfg, "x.page", "${'<'}"))
        for bad in [{".x": "Klingon"}, {"x": "HTML"}]:
            with self.subTest(bad=bad), self.assertRaises(ValueError):
                cfg.set_output_format_by_name(bad)

    def test_header_sets_output_format_and_auto_escaping(self):
        cfg = TovConfiguration(output_format_by_name=True)
        cases = [
            ("h1.txt", '<#tvl output_format="HTML">${s}', "&lt;a href=&#39;x&#39;&gt;&amp;&lt;/a&gt;"),
            ("h2.html", "<#tvl auto_esc=false>${s}", "<a href='x'>&</a>"),
            ("h3.html", '<#tvl output_format="plainText">${s}', "<a href='x'>&</a>"),
            ("h4.txt", '<#tvl output_format="XML" auto_esc=false>${s} ${s?esc}',
             "<a href='x'>&</a> &lt;a href=&apos;x&apos;&gt;&amp;&lt;/a&gt;"),
            ("h5.txt", '<#tvl output_format="undefined">${s}', "<a href='x'>&</a>"),
        ]
        for name, source, expected in cases:
            with self.subTest(name=name):
                self.assertEqual(expected, self.render(cfg, name, source))
        with self.assertRaises(tovarn.ParseError) as cm:
            self.render(cfg, "bad.txt", '<#tvl output_format="Klingon">')
        self.assertIn('Unregistered output format name, "Klingon"', str(cm.exception))

    def test_html_objects_are_markup_never_escaped_twice(self):
        cfg = TovConfiguration(output_format_by_name=True)
        for name in ["m.html", "m.xhtml", "m.xml"]:
            with self.subTest(name=name):
                self.assertEqual("<i>m</i> <b>obj</b> <I>M</I>",
                                 self.render(cfg, name, "${m} ${o} ${m?upper_case?no_esc}"))
        self.assertEqual("<i>m</i>|<b>obj</b>", self.render(cfg, "m.txt", "${m}|${o}"))
        with self.assertRaises(TovarnError) as cm:
            self.render(cfg, "double.html", "${o?html}")
        self.assertIn("not allowed when auto-escaping is on", str(cm.exception))

    def test_only_a_real_html_method_makes_markup(self):
        class AnswersAll:
            def __getattr__(self, name):
                return lambda: 42

            def __str__(self):
                return "<x>"

        class BadHtml:
            def __html__(self):
                return 42
        cfg = TovConfiguration(output_format_by_name=True)
        cfg.put_template("a.html", "${v}")
        self.assertEqual("&lt;x&gt;", cfg.get_template("a.html").render(v=AnswersAll()))
        with self.assertRaises(TovarnError) as cm:
            cfg.get_template("a.html").render(v=BadHtml())
        self.assertIsInstance(cm.exception.__cause__, TypeError)
        self.assertTrue(str(cm.exception).startswith("TypeError: __html__() must return a str"))


@dataclasses.dataclass
class User:
    name: str


class PythonDataTest(unittest.TestCase):
    def render(self, source, **data):
        return rendering.render(source, data, cfg=TovConfiguration(boolean_format="yes,no", locale="en_US"), name="t")

    def test_values_behave_as_their_python_types(self):
        D = decimal.Decimal
        cases = [
            ("${p + 1} ${p * 3} ${p?string.computer} ${(p > 1)?c}", {"p": D("1.10")}, "2.1 3.3 1.10 true"),
            ("${big + 1}", {"big": D("12345678901234567890.5")}, "12,345,678,901,234,567,891.5"),
            ("${n?is_nan?c} ${n}", {"n": D("NaN")}, "true NaN"),
            ("<#list r as i>${i}</#list> ${r?size} ${r[2]} ${r?reverse?join('')}", {"r": range(1, 5)}, "1234 4 3 4321"),
            ("<#list s as i>${i}</#list>", {"s": frozenset([7])}, "7"),
            ("<#list g as i>${i}</#list>|<#list g as i>${i}</#list>", {"g": (c for c in "ab")}, "ab|"),
            ("<#list v as i>${i}</#list><#list k as i>${i}</#list>", {"v": {"a": 1}.values(), "k": {"b": 2}.keys()}, "1b"),
            ("<#list it as i>${i}<#sep>,</#list>", {"it": iter([1, 2])}, "1,2"),
        ]
        for source, data, expected in cases:
            with self.subTest(source=source):
                self.assertEqual(expected, self.render(source, **data))

    def test_containers_are_not_printed(self):
        for value, kind in [([1], "a sequence"), ((1,), "a sequence"), ({"a": 1}, "an extended_hash"),
                            ({1}, "a collection"), (range(2), "a sequence"), ((i for i in "x"), "a collection")]:
            with self.subTest(value=value), self.assertRaises(TovarnError) as cm:
                self.render("${x}", x=value)
            self.assertIn(f"but this has evaluated to {kind}:\n==> x  [in template", str(cm.exception))

    def test_missing_attribute_of_a_plain_object_is_a_miss(self):
        user = User("bob")
        self.assertEqual("anon no bob", self.render('${u.nickname!"anon"} ${u.nickname??} ${u.name}', u=user))
        with self.assertRaises(tovarn.MissingValueError) as cm:
            self.render("\n ${u.nickname}", u=user)
        self.assertIn('==> u.nickname  [in template "t" at line 2, column 4]', str(cm.exception))
        # Items first keeps failing on an object that cannot be subscripted.
        cfg = TovConfiguration()
        cfg.set_object_wrapper(tovarn.PyObjectWrapper(attributes_shadow_items=False))
        cfg.put_template("t", '${u.nickname!"anon"}')
        with self.assertRaises(TovarnError) as cm:
            cfg.get_template("t").process({"u": user})
        self.assertIn("is not subscriptable", str(cm.exception))


class ErrorTest(unittest.TestCase):
    def test_kinds_locations_and_unchanged_messages(self):
        cfg = TovConfiguration()
        cfg.put_template("miss.tvl", "a\n  ${user.nick}")
        cfg.put_template("syntax.tvl", "\n<#if x>")
        cases = [
            ("miss.tvl", tovarn.MissingValueError, ("miss.tvl", 2, 5),
             "The following has evaluated to null or missing:\n==> user.nick  [in template \"miss.tvl\" at line 2, column 5]"),
            ("syntax.tvl", tovarn.ParseError, ("syntax.tvl", 2, 7), "Syntax error in template \"syntax.tvl\" in line 2, column 7"),
            ("absent.tvl", tovarn.TemplateNotFoundError, ("absent.tvl", None, None),
             'Template not found for name "absent.tvl".'),
        ]
        for name, kind, where, text in cases:
            with self.subTest(name=name), self.assertRaises(kind) as cm:
                cfg.get_template(name).process({"user": {}})
            e = cm.exception
            self.assertIsInstance(e, TovarnError)
            self.assertTrue(str(e).startswith(text), str(e))
            self.assertEqual(where, (e.template_name, e.line, e.column))
            self.assertIsNone(e.__cause__)

    def test_python_exception_is_the_cause(self):
        class Boom(Exception):
            pass

        def fail():
            raise Boom("no")
        cfg = TovConfiguration()
        cfg.put_template("t", "${f()}")
        cfg.put_template("caught", "<#attempt>${f()}<#recover>r</#attempt>${missing}")
        with self.assertRaises(TovarnError) as cm:
            cfg.get_template("t").process({"f": fail})
        self.assertIs(type(cm.exception), TovarnError)
        self.assertIsInstance(cm.exception.__cause__, Boom)
        self.assertTrue(str(cm.exception).startswith("Boom: no"))
        # An exception handled inside the template is not the cause of a later error.
        with self.assertRaises(tovarn.MissingValueError) as cm:
            cfg.get_template("caught").process({"f": fail})
        self.assertIsNone(cm.exception.__cause__)


class QuickStartTest(unittest.TestCase):
    def test_keyword_settings_render_and_version(self):
        with tempfile.TemporaryDirectory() as root:
            write(os.path.join(root, "n.tvl"), "${x} ${x?string.computer} ${ok}")
            cfg = TovConfiguration(directory=root, locale="de_DE", boolean_format="ja,nein", delay=0)
            t = cfg.get_template("n.tvl")
            self.assertEqual("1.234,5 1234.5 ja", t.render(x=1234.5, ok=True))
            self.assertEqual(t.render(x=1, ok=False), t.process({"x": 1, "ok": False}))
        self.assertEqual("x", TovConfiguration(loader=FunctionLoader(lambda n: "x")).get_template("a").render())
        for bad, kind in [({"colour": "red"}, TypeError), ({"locale": 3}, TypeError),
                          ({"auto_escaping": "sometimes"}, ValueError)]:
            with self.subTest(bad=bad), self.assertRaises(kind):
                TovConfiguration(**bad)
        with self.assertRaises(TypeError):
            TovConfiguration().put_template("a", "x") or TovConfiguration().get_template  # noqa: B018
            TovConfiguration("positional")
        self.assertRegex(tovarn.__version__, r"^\d+\.\d+")


class ThreadTest(unittest.TestCase):
    def test_lookup_proceeds_while_another_thread_is_inside_a_loader(self):
        # Thread A sits in its loader until the main thread has got a template from
        # the same configuration: no lock may be held across the call into Python.
        entered, release = threading.Event(), threading.Event()
        outcome = {}

        def source(name):
            if name == "slow.tvl":
                entered.set()
                outcome["released"] = release.wait(60)
            return name
        cfg = TovConfiguration(loader=FunctionLoader(source))

        def slow():
            outcome["text"] = cfg.get_template("slow.tvl").render()
        a = threading.Thread(target=slow)
        a.start()
        self.assertTrue(entered.wait(60))
        self.assertEqual("fast.tvl", cfg.get_template("fast.tvl").render())
        release.set()
        a.join()
        self.assertEqual({"released": True, "text": "slow.tvl"}, outcome)

    def test_many_threads_render_and_load_at_once(self):
        # One configuration shared by every thread, as a web application has it; the
        # function loader and the data call back into Python, letting other threads in.
        def source(name):
            return "<#list items as i>${i.v}-${f(i.v)}</#list> ${name}"
        cfg = TovConfiguration()
        cfg.set_template_loader(FunctionLoader(source))
        cfg.set_delay(0)
        Item = type("Item", (), {})
        errors, results = [], {}

        def work(n):
            try:
                for k in range(20):
                    items = []
                    for v in range(3):
                        it = Item()
                        it.v = v + n
                        items.append(it)
                    t = cfg.get_template(f"t{k % 4}.tvl")
                    results[(n, k)] = t.process({"items": items, "f": lambda x: x * 2, "name": t.name})
            except BaseException as e:  # handed to the main thread
                errors.append(e)
        run_interleaved([threading.Thread(target=work, args=(n,)) for n in range(8)])
        self.assertEqual([], errors)
        self.assertEqual(8 * 20, len(results))
        for (n, k), text in results.items():
            self.assertEqual(f"{n}-{2 * n}{n + 1}-{2 * n + 2}{n + 2}-{2 * n + 4} t{k % 4}.tvl", text)


if __name__ == "__main__":
    unittest.main()
