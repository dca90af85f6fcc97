"""tovarn as a Django template backend, through Django's test client: the
request, CSRF, context processors, escaping by name, the folders searched,
errors as Django reports them, settings from OPTIONS, streaming, and the
example site in examples/django_app."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "..", "examples", "django_app")
# Debian's Django lives in the system's dist-packages; appended last, so it
# never shadows what the interpreter has itself.
DIST_PACKAGES = "/usr/lib/python3/dist-packages"

try:
    try:
        import django
    except ImportError:
        sys.path.append(DIST_PACKAGES)
        import django
    from django.conf import settings
except ImportError as e:  # pragma: no cover - depends on the machine
    django = None
    DJANGO_MISSING = f"Django is not importable: {e}"

TMP = tempfile.TemporaryDirectory()
SITE = os.path.join(TMP.name, "templates")
APP = "tovarn_test_shop"  # an installed app, for APP_DIRS
APP_TEMPLATES = os.path.join(TMP.name, APP, "templates")


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def brand(request):
    """A context processor."""
    from django.utils.translation import gettext_lazy
    return {"brand": "B&B", "title": "from processor", "motto": gettext_lazy("lazy <text>")}


def views():
    from django.shortcuts import render
    from django.urls import path
    from tovarn.django import stream_template

    def page(request):
        return render(request, "page.html", {"title": "<T>", "items": ["a<", "b"]})

    def form(request):
        if request.method == "POST":
            return render(request, "plain.txt", {"title": request.POST["name"]})
        return render(request, "form.html")

    def rows(request):
        return stream_template(request, "rows.csv", {"rows": range(int(request.GET["n"]))}, content_type="text/csv")

    def shop(request):
        return render(request, "shop/list.html", {"title": "<s>"})

    return [path("page", page), path("form", form), path("rows", rows), path("shop", shop)]


if django is not None:
    write(os.path.join(SITE, "page.html"),
          "${title}|${request.path}|${request.GET.q!'-'}|${brand}|${motto}|"
          "<#list items as i>${i};</#list>|${csrf_token?length}")
    write(os.path.join(SITE, "plain.txt"), "${title}")
    write(os.path.join(SITE, "token.txt"), "${csrf_token?length} ${csrf_token} ${n}")
    write(os.path.join(SITE, "form.html"),
          '<form method="post">${csrf_input}<input name="name"></form><i>${csrf_token}</i>')
    write(os.path.join(SITE, "rows.csv"), "${request.path}\n<#list rows as r>${r?c},${brand}\n</#list>")
    write(os.path.join(SITE, "broken.html"), "line one\nline two\n<p><#if x>open</p>\nline four\n")
    write(os.path.join(SITE, "includes.html"), "a\n<#include 'inner.html'>\nb")
    write(os.path.join(SITE, "inner.html"), "first\n  <b>${user.name}</b>")
    write(os.path.join(SITE, "lost.html"), "top\n  <#include 'gone.html'>")
    write(os.path.join(SITE, "shop", "list.html"), "site copy ${title}")
    write(os.path.join(APP_TEMPLATES, "shop", "list.html"), "app copy ${title}")
    write(os.path.join(APP_TEMPLATES, "shop", "only_app.html"), "only in the app ${title}")
    write(os.path.join(TMP.name, APP, "__init__.py"), "")
    write(os.path.join(TMP.name, "secret.html"), "secret")
    sys.path.insert(0, TMP.name)
    settings.configure(
        DEBUG=False,
        SECRET_KEY="test only",
        ALLOWED_HOSTS=["testserver", "127.0.0.1"],
        ROOT_URLCONF=__name__,
        INSTALLED_APPS=[APP],
        MIDDLEWARE=["django.middleware.csrf.CsrfViewMiddleware"],
        USE_I18N=True,
        TEMPLATES=[{
            "BACKEND": "tovarn.django.Tovarn",
            "NAME": "tovarn",
            "DIRS": [SITE],
            "APP_DIRS": True,
            "OPTIONS": {"context_processors": [f"{__name__}.brand"]},
        }],
    )
    django.setup()
    urlpatterns = views()


def tearDownModule():
    TMP.cleanup()


def skip_without_django(cls):
    return unittest.skipIf(django is None, DJANGO_MISSING if django is None else "")(cls)


def engine(**options):
    """A backend of its own, with the test site's folders and these OPTIONS."""
    from tovarn.django import Tovarn
    return Tovarn({"NAME": "own", "DIRS": [SITE], "APP_DIRS": False, "OPTIONS": options})


@skip_without_django
class RequestTest(unittest.TestCase):
    def setUp(self):
        from django.test import Client
        self.client = Client()

    def test_page_sees_request_processors_and_view_values(self):
        response = self.client.get("/page", {"q": "<x>"})
        self.assertEqual(200, response.status_code)
        # The view's title wins over the processor's; Django's lazy text arrives as text.
        self.assertEqual(
            "&lt;T&gt;|/page|&lt;x&gt;|B&amp;B|lazy &lt;text&gt;|a&lt;;b;|64", response.content.decode())
        # The test client learns the templates and contexts a response used.
        self.assertEqual(["page.html"], [t.name for t in response.templates])
        self.assertEqual(os.path.join(os.path.realpath(SITE), "page.html"), response.templates[0].origin.name)
        self.assertEqual("<T>", response.context["title"])
        self.assertEqual("B&B", response.context["brand"])

    def test_csrf_token_in_a_form_is_accepted_and_its_absence_refused(self):
        from django.test import Client
        client = Client(enforce_csrf_checks=True)
        response = client.get("/form")
        html = response.content.decode()
        field = re.search(r'<input type="hidden" name="csrfmiddlewaretoken" value="(\w+)">', html)
        self.assertIsNotNone(field, html)
        self.assertRegex(html, r"<i>\w{64}</i>")
        self.assertIn("csrftoken", response.cookies)
        ok = client.post("/form", {"csrfmiddlewaretoken": field.group(1), "name": "<Ann>"})
        self.assertEqual((200, b"<Ann>"), (ok.status_code, ok.content))
        self.assertEqual(403, Client(enforce_csrf_checks=True).post("/form", {"name": "x"}).status_code)

    def test_token_is_made_only_for_pages_that_read_it(self):
        # Making a token sets the cookie and varies the response by Cookie.
        response = self.client.get("/shop")
        self.assertNotIn("csrftoken", response.cookies)
        self.assertNotIn("Cookie", response.get("Vary", ""))

    def test_token_reads_as_text_outside_html(self):
        from django.template import Context, engines
        from django.test import RequestFactory
        request = RequestFactory().get("/")
        template = engines["tovarn"].get_template("token.txt")
        self.assertRegex(template.render({"n": 1}, request), r"^64 \w{64} 1$")
        self.assertTrue(request.META["CSRF_COOKIE_USED"])
        with self.assertRaises(TypeError):
            template.render(Context({"n": 1}), request)

    def test_app_directories_come_after_dirs(self):
        from django.template.loader import get_template
        self.assertEqual(b"site copy &lt;s&gt;", self.client.get("/shop").content)
        self.assertEqual("only in the app 1", get_template("shop/only_app.html").render({"title": 1}))

    def test_streaming_response_is_sent_in_parts(self):
        response = self.client.get("/rows", {"n": "30000"})
        self.assertTrue(response.streaming)
        self.assertEqual("text/csv", response["Content-Type"])
        parts = list(response.streaming_content)
        self.assertGreater(len(parts), 1)
        expected = "/rows\n" + "".join(f"{r},B&B\n" for r in range(30000))
        self.assertEqual(expected, b"".join(parts).decode())
        self.assertEqual(["rows.csv"], [t.name for t in response.templates])


@skip_without_django
class ServerTest(unittest.TestCase):
    def test_threaded_server_renders_each_request_with_its_own_values(self):
        # One backend, set up on this thread, serving a threaded server's requests at once.
        from django.core.handlers.wsgi import WSGIHandler
        from django.core.servers.basehttp import ThreadedWSGIServer, WSGIRequestHandler
        from web_server import fetch_concurrently

        class QuietHandler(WSGIRequestHandler):
            def log_message(self, *args):
                pass

        server = ThreadedWSGIServer(("127.0.0.1", 0), QuietHandler, allow_reuse_address=False)
        server.set_app(WSGIHandler())
        bodies = fetch_concurrently(server, lambda n: f"/page?q={n}")
        self.assertEqual([str(n) for n in range(40)], [b.split("|")[2] for b in bodies])


@skip_without_django
class EscapingAndOptionsTest(unittest.TestCase):
    def test_html_is_escaped_and_text_is_not(self):
        from django.template import engines
        from django.utils.safestring import mark_safe
        backend = engines["tovarn"]
        value = "<b>&"
        cases = [
            (backend.get_template("plain.txt"), value, "<b>&"),
            (backend.get_template("shop/list.html"), value, "site copy &lt;b&gt;&amp;"),
            (backend.get_template("shop/list.html"), mark_safe(value), "site copy <b>&"),
            (backend.from_string("${title}"), value, "&lt;b&gt;&amp;"),
        ]
        for template, title, expected in cases:
            with self.subTest(template=template.name, title=type(title).__name__):
                self.assertEqual(expected, template.render({"title": title}))

    def test_template_of_the_docs(self):
        from django.template import engines
        from django.test import RequestFactory
        with open(os.path.join(HERE, "..", "..", "docs", "django.md"), encoding="utf-8") as f:
            page = f.read()
        source = re.search(r"^```\n(<#-- templates/index.html -->.*?)^```", page, re.M | re.S).group(1)
        request = RequestFactory().get("/", {"q": '"<x>'})
        products = [{"name": "Tea & co", "price": 1234.5}]
        html = engines["tovarn"].from_string(source).render({"products": products}, request)
        self.assertRegex(html, r'<form method="post"><input type="hidden" name="csrfmiddlewaretoken" value="\w+">'
                               r'<input name="q" value="&quot;&lt;x&gt;"></form>')
        self.assertIn("<p>Tea &amp; co: 1,234.50</p>", html)

    def test_options_become_settings(self):
        template = engine(locale="de_DE", number_format="0.00").from_string("${n} ${d?date}")
        import datetime
        self.assertEqual("1234,50 01.02.2026", template.render({"n": 1234.5, "d": datetime.date(2026, 2, 1)}))
        from django.core.exceptions import ImproperlyConfigured
        for options, message in [({"output_format": "Html"}, "Unknown output format: Html"),
                                 ({"autoescape": True}, "unexpected keyword argument 'autoescape'")]:
            with self.subTest(options=options), self.assertRaises(ImproperlyConfigured) as cm:
                engine(**options)
            self.assertIn("OPTIONS of the template engine 'own': ", str(cm.exception))
            self.assertIn(message, str(cm.exception))

    def test_edited_template_is_read_again_in_debug_mode(self):
        from django.test import override_settings
        path = os.path.join(SITE, "edited.html")
        write(path, "old")
        with override_settings(DEBUG=True):
            backend = engine()
        self.assertEqual("old", backend.get_template("edited.html").render())
        old = os.stat(path).st_mtime_ns
        write(path, "new")
        os.utime(path, ns=(old + 10**9, old + 10**9))
        self.assertEqual("new", backend.get_template("edited.html").render())


@skip_without_django
class ErrorTest(unittest.TestCase):
    def debug_page(self, error):
        """The text of Django's debug page for the error."""
        from django.test import RequestFactory
        from django.views.debug import technical_500_response
        request = RequestFactory().get("/page")
        try:
            raise error
        except Exception:
            return technical_500_response(request, *sys.exc_info()).content.decode()

    def test_missing_template_lists_the_files_tried(self):
        from django.template import TemplateDoesNotExist
        from django.template.loader import get_template
        with self.assertRaises(TemplateDoesNotExist) as cm:
            get_template("nope.html")
        [mine] = cm.exception.chain
        tried = [(origin.name, origin.template_name, status) for origin, status in mine.tried]
        self.assertEqual([(os.path.join(os.path.realpath(SITE), "nope.html"), "nope.html", "Source does not exist"),
                          (os.path.join(os.path.realpath(APP_TEMPLATES), "nope.html"), "nope.html",
                           "Source does not exist")], tried)
        page = self.debug_page(cm.exception)
        self.assertIn("tovarn.django.DirectoriesLoader</code>: " + os.path.join(os.path.realpath(SITE), "nope.html"),
                      page)

    def test_name_outside_the_folders_is_not_found(self):
        from django.template import TemplateDoesNotExist
        from django.template.loader import get_template
        for name in ["../secret.html", "shop/../../secret.html"]:
            with self.subTest(name=name), self.assertRaises(TemplateDoesNotExist):
                get_template(name)

    def test_syntax_error_carries_the_debug_record(self):
        from django.template import TemplateSyntaxError
        from django.template.loader import get_template
        with self.assertRaises(TemplateSyntaxError) as cm:
            get_template("broken.html")
        info = cm.exception.template_debug
        source = "line one\nline two\n<p><#if x>open</p>\nline four\n"
        self.assertEqual(os.path.join(os.path.realpath(SITE), "broken.html"), info["name"])
        self.assertIn("You have an unclosed #if", info["message"])
        self.assertEqual([(1, "line one"), (2, "line two"), (3, "<p><#if x>open</p>"), (4, "line four"), (5, "")],
                         info["source_lines"])
        self.assertEqual(info["line"], int(re.search(r"in line (\d+)", str(cm.exception)).group(1)))
        line = source.split("\n")[info["line"] - 1]
        self.assertEqual(line, info["before"] + info["during"] + info["after"])
        self.assertEqual(info["during"], source[info["start"]:info["end"]])
        page = self.debug_page(cm.exception)
        self.assertIn(f"error at line <strong>{info['line']}</strong>", page)
        self.assertIn("Error during template rendering", page)

    def test_debug_record_of_a_file_with_bom_and_crlf(self):
        import tovarn
        from django.template.loader import get_template
        with open(os.path.join(SITE, "crlf.html"), "wb") as f:
            f.write("\ufeffone ${a}\r\ntwo ${x.y} ${b}\r\n".encode("utf-8"))
        with self.assertRaises(tovarn.MissingValueError) as cm:
            get_template("crlf.html").render({"a": 1, "x": {}, "b": 2})
        info = cm.exception.template_debug
        self.assertEqual((2, "two ${", "x.y", "} ${b}"), (info["line"], info["before"], info["during"], info["after"]))
        self.assertEqual([(1, "one ${a}"), (2, "two ${x.y} ${b}"), (3, "")], info["source_lines"])

    def test_render_errors_point_into_the_template_that_failed(self):
        from django.template import TemplateDoesNotExist
        from django.template.loader import get_template
        import tovarn
        ways = {"render": lambda t, ctx: t.render(ctx), "stream": lambda t, ctx: "".join(t.stream(ctx))}
        for way, run in ways.items():
            with self.subTest(way=way):
                with self.assertRaises(tovarn.MissingValueError) as cm:
                    run(get_template("includes.html"), {"user": {}})
                info = cm.exception.template_debug
                self.assertEqual((os.path.join(os.path.realpath(SITE), "inner.html"), 2),
                                 (info["name"], info["line"]))
                self.assertEqual(("  <b>${", "user.name", "}</b>"), (info["before"], info["during"], info["after"]))
                self.assertIn("error at line <strong>2</strong>", self.debug_page(cm.exception))

                with self.assertRaises(TemplateDoesNotExist) as cm:
                    run(get_template("lost.html"), None)
                info = cm.exception.template_debug
                self.assertIn('Template not found for name "gone.html"', str(cm.exception))
                self.assertEqual((2, "<#include 'gone.html'>"), (info["line"], info["during"]))
                self.assertEqual([os.path.join(os.path.realpath(d), "gone.html") for d in (SITE, APP_TEMPLATES)],
                                 [origin.name for origin, _ in cm.exception.tried])

    def test_string_template_errors_show_the_string(self):
        from django.template import TemplateSyntaxError
        with self.assertRaises(TemplateSyntaxError) as cm:
            engine().from_string("ok\n${x +}")
        info = cm.exception.template_debug
        self.assertEqual(("<string>.html", 2, [(1, "ok"), (2, "${x +}")]),
                         (info["name"], info["line"], info["source_lines"]))


class ConstructTest(unittest.TestCase):
    """The part of an error's line that the debug page highlights."""

    def test_construct_ends(self):
        try:
            from tovarn.django import construct_end
        except ImportError as e:
            self.skipTest(f"Django is not importable: {e}")
        cases = [
            ("a ${x.y} b", 2, "${x.y}"),
            ("${ {'a': '}'}['a'] } z", 0, "${ {'a': '}'}['a'] }"),
            ("<#if a > b>x", 0, "<#if a >"),
            ('<#assign s = "a>b">', 0, '<#assign s = "a>b">'),
            ("[#list xs as x]", 0, "[#list xs as x]"),
            ("${user.name} tail", 2, "user.name"),
            ("${f(a, b).c}", 2, "f(a, b).c"),
            ("<#if x>open", 20, ""),
            ("${unclosed", 0, "${unclosed"),
        ]
        for text, col, during in cases:
            with self.subTest(text=text, col=col):
                self.assertEqual(during, text[min(col, len(text)):construct_end(text, min(col, len(text)))])


@skip_without_django
class StubTest(unittest.TestCase):
    def test_stub_matches_the_module(self):
        import ast
        import inspect
        import tovarn.django as module
        with open(os.path.join(HERE, "..", "..", "tovarn", "django.pyi"), encoding="utf-8") as f:
            tree = ast.parse(f.read())

        def params(fn):
            a = fn.args
            return [p.arg for p in a.posonlyargs + a.args + a.kwonlyargs]

        stubbed = {node.name: node for node in tree.body if isinstance(node, (ast.ClassDef, ast.FunctionDef))}
        self.assertLessEqual(set(module.__all__), set(stubbed))
        for name, node in stubbed.items():
            real = getattr(module, name)
            if isinstance(node, ast.FunctionDef):
                self.assertEqual(list(inspect.signature(real).parameters), params(node), name)
                continue
            for member in node.body:
                if not isinstance(member, ast.FunctionDef):
                    continue
                with self.subTest(member=f"{name}.{member.name}"):
                    attr = inspect.getattr_static(real, member.name)
                    if type(attr).__name__ in ("property", "cached_property"):
                        self.assertTrue(any(getattr(d, "id", "") == "property" for d in member.decorator_list))
                    else:
                        self.assertEqual(["self"] + list(inspect.signature(attr).parameters)[1:], params(member))


@skip_without_django
class ExampleTest(unittest.TestCase):
    def test_example_site_answers(self):
        # A process of its own: the example brings its own settings module.
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(
            [os.environ.get("PYTHONPATH", ""), os.path.abspath(EXAMPLE), DIST_PACKAGES]))
        script = (
            "import django, os\n"
            "os.environ['DJANGO_SETTINGS_MODULE'] = 'mysite.settings'\n"
            "django.setup()\n"
            "from django.test import Client\n"
            "c = Client()\n"
            "r = c.get('/?who=<me>')\n"
            "print(r.status_code, r.content.decode())\n"
            "r = c.get('/export.csv')\n"
            "print(r.streaming, b''.join(r.streaming_content).decode())\n")
        done = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(0, done.returncode, done.stderr)
        out = done.stdout
        for part in ["200 ", "Welcome, &lt;me&gt;!", 'name="csrfmiddlewaretoken"', "<td>1,234.50</td>",
                     "<td>2024-03-01</td>", "True name,price\n", "Coffee & cream,1234.50\n"]:
            self.assertIn(part, out)


if __name__ == "__main__":
    unittest.main()
