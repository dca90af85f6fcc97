"""tovarn as the template engine of Starlette and FastAPI applications, through
Starlette's TestClient; FastAPI's checks run in a child process (see
fastapi_checks.py)."""
import os
import subprocess
import sys
import tempfile
import threading
import unittest

import debian_packages
import tovarn
from test_web import touch_later, write

debian_packages.add()
try:
    import anyio
    from starlette.applications import Starlette
    from starlette.requests import Request
    from starlette.routing import Mount, Route
    from starlette.testclient import TestClient

    from tovarn.starlette import TovarnTemplates
    MISSING = None
except ImportError as e:  # pragma: no cover - depends on the machine
    MISSING = f"Starlette or httpx is not importable (Debian's python3-starlette, python3-httpx): {e}"

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "..", "examples", "starlette_app")


def asgi_get(app, path, query=""):
    """The messages the application sends for a GET, each body part apart
    (the test client joins them)."""
    messages, requested = [], []

    async def receive():
        if not requested:
            requested.append(True)
            return {"type": "http.request", "body": b"", "more_body": False}
        await anyio.Event().wait()  # no disconnect: the response ends first

    async def send(message):
        messages.append(message)

    scope = {"type": "http", "http_version": "1.1", "method": "GET", "scheme": "http", "path": path,
             "raw_path": path.encode(), "root_path": "", "query_string": query.encode(), "headers": [],
             "server": ("testserver", 80), "client": ("127.0.0.1", 1)}
    anyio.run(app, scope, receive, send)
    return messages


def stream_workers():
    return [t for t in threading.enumerate() if t.name == "tovarn-stream"]


@unittest.skipIf(MISSING, MISSING)
class StarletteTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = os.path.join(self.tmp.name, "templates")
        self.extra = os.path.join(self.tmp.name, "extra")
        write(os.path.join(self.root, "page.html"),
              "${title}|${request.url.path}|${request.query_params.q!'-'}|${brand}|${url_for('user', {'name': 'ann'})}")
        write(os.path.join(self.root, "plain.txt"), "${title}")
        write(os.path.join(self.root, "rows.csv"), "<#list 1..n as i>${i?c},${cell}\n</#list>")
        write(os.path.join(self.root, "shadowed.txt"), "first")
        write(os.path.join(self.extra, "shadowed.txt"), "second")
        write(os.path.join(self.extra, "only_extra.txt"), "extra ${title}")

        def brand(request):
            return {"brand": f"B&B {request.url.path}", "title": "from processor"}
        self.templates = TovarnTemplates(directory=[self.root, self.extra], context_processors=[brand])
        self.forms = {}
        self.app = Starlette(routes=[
            Route("/form/{form}", self.respond),
            Route("/stream", self.stream),
            Mount("/users", routes=[Route("/{name}", self.respond, name="user")]),
        ])
        self.client = TestClient(self.app)

    def tearDown(self):
        self.tmp.cleanup()

    async def respond(self, request):
        return self.forms[request.path_params.get("form")](request)

    async def stream(self, request):
        n = int(request.query_params["n"])
        return self.templates.StreamingTemplateResponse(request, "rows.csv", {"n": n, "cell": "<c>"})

    def get(self, form, call, query=""):
        self.forms[form] = call
        return self.client.get(f"/form/{form}{query}")

    def test_call_forms_of_template_response(self):
        t = self.templates
        expected = "&lt;T&gt;|/form/{}|x|B&amp;B /form/{}|http://testserver/users/ann"
        forms = {
            "new": lambda r: t.TemplateResponse(r, "page.html", {"title": "<T>"}),
            "new-keywords": lambda r: t.TemplateResponse(request=r, name="page.html", context={"title": "<T>"}),
            "old": lambda r: t.TemplateResponse("page.html", {"request": r, "title": "<T>"}),
            "old-keywords": lambda r: t.TemplateResponse(name="page.html", context={"request": r, "title": "<T>"}),
        }
        for form, call in forms.items():
            with self.subTest(form=form):
                response = self.get(form, call, "?q=x")
                self.assertEqual(200, response.status_code)
                self.assertEqual(expected.format(form, form), response.text)
                self.assertEqual("text/html; charset=utf-8", response.headers["content-type"])
                self.assertEqual("page.html", response.template.name)
                self.assertEqual("<T>", response.context["title"])
        with self.assertRaisesRegex(ValueError, 'context must include a "request" key'):
            t.TemplateResponse("page.html", {"title": "x"})

    def test_status_headers_media_type_and_format_follow_the_call(self):
        t = self.templates
        cases = [
            ("status", lambda r: t.TemplateResponse(r, "plain.txt", {"title": "<a>"}, 201, {"x-k": "v"}),
             201, "text/plain; charset=utf-8", "<a>"),
            ("old-status", lambda r: t.TemplateResponse("plain.txt", {"request": r, "title": "<a>"}, 404),
             404, "text/plain; charset=utf-8", "<a>"),
            ("media", lambda r: t.TemplateResponse(r, "page.html", {"title": "<a>"}, media_type="text/x-page"),
             200, "text/x-page; charset=utf-8", "&lt;a&gt;|/form/media|-|B&amp;B /form/media|http://testserver/users/ann"),
            ("processor", lambda r: t.TemplateResponse(r, "plain.txt"), 200, "text/plain; charset=utf-8",
             "from processor"),
            ("second-folder", lambda r: t.TemplateResponse(r, "only_extra.txt", {"title": 1}), 200,
             "text/plain; charset=utf-8", "extra 1"),
            ("first-folder-wins", lambda r: t.TemplateResponse(r, "shadowed.txt"), 200,
             "text/plain; charset=utf-8", "first"),
        ]
        for form, call, status, media_type, text in cases:
            with self.subTest(form=form):
                response = self.get(form, call)
                self.assertEqual((status, media_type, text),
                                 (response.status_code, response.headers["content-type"], response.text))
        self.assertEqual("v", self.get("status", cases[0][1]).headers["x-k"])

    def test_errors_raise_from_the_endpoint(self):
        t = self.templates
        for form, call, error in [
                ("missing", lambda r: t.TemplateResponse(r, "nope.html"), tovarn.TemplateNotFoundError),
                ("failing", lambda r: t.TemplateResponse(r, "plain.txt", {"title": None}), tovarn.MissingValueError)]:
            with self.subTest(form=form), self.assertRaises(error):
                self.get(form, call)

    def test_edited_template_shows_unless_a_delay_is_set(self):
        path = os.path.join(self.root, "plain.txt")
        waits = TovarnTemplates(directory=self.root, delay=3600)
        forms = {"reloads": lambda r: self.templates.TemplateResponse(r, "plain.txt", {"title": 1}),
                 "waits": lambda r: waits.TemplateResponse(r, "plain.txt", {"title": 1})}
        self.assertEqual(["1", "1"], [self.get(f, c).text for f, c in forms.items()])
        touch_later(path, "edited ${title}")
        self.assertEqual(["edited 1", "1"], [self.get(f, c).text for f, c in forms.items()])

    def test_streaming_response_sends_parts(self):
        n = 30000
        messages = asgi_get(self.app, "/stream", f"n={n}")
        self.assertEqual("http.response.start", messages[0]["type"])
        self.assertIn((b"content-type", b"text/csv; charset=utf-8"), messages[0]["headers"])
        bodies = [m["body"] for m in messages[1:] if m["type"] == "http.response.body"]
        self.assertGreater(len([b for b in bodies if b]), 2, "the output came in parts")
        self.assertEqual("".join(f"{i},<c>\n" for i in range(1, n + 1)),
                         b"".join(bodies).decode())
        with self.client.stream("GET", f"/stream?n={n}") as response:
            self.assertEqual(b"".join(bodies).decode(), "".join(response.iter_text()))

    def test_error_midway_ends_the_streamed_response(self):
        write(os.path.join(self.root, "rows.csv"), "<#list 1..n as i>${i?c},${cell}\n</#list>${missing}")
        with self.assertRaises(tovarn.MissingValueError):
            asgi_get(self.app, "/stream", "n=30000")

    def test_closing_a_streaming_response_stops_the_run(self):
        request = Request({"type": "http", "method": "GET", "path": "/", "headers": [], "query_string": b""})
        response = self.templates.StreamingTemplateResponse(request, "rows.csv", {"n": 10**7, "cell": "x" * 50})

        async def first_part_then_close():
            body = response.body_iterator
            part = await body.__anext__()
            await body.aclose()
            return part
        self.assertTrue(anyio.run(first_part_then_close).startswith("1,xxx"))
        self.assertEqual([], stream_workers(), "the template's run ended with the response")


@unittest.skipIf(MISSING, MISSING)
class ExampleAppTest(unittest.TestCase):
    def test_pages_links_and_export(self):
        sys.path.insert(0, EXAMPLE)
        try:
            sys.modules.pop("app", None)
            import app as example
        finally:
            sys.path.remove(EXAMPLE)
            sys.modules.pop("app", None)
        client = TestClient(example.app)
        text = client.get("/?who=<me>").text
        for part in ["<title>Products - Tovarn shop</title>", "<p>Welcome, &lt;me&gt;!</p>",
                     '<li><a href="http://testserver/product/1">Coffee &amp; cream</a>: 1,234.50 EUR</li>',
                     '<a href="http://testserver/export.csv">']:
            self.assertIn(part, text)
        self.assertIn("<p>4.50 EUR, since 2024-03-01</p>", client.get("/product/0").text)
        self.assertEqual(404, client.get("/product/9").status_code)
        export = client.get("/export.csv")
        self.assertEqual("text/csv; charset=utf-8", export.headers["content-type"])
        self.assertEqual('name,price,added\n"Tea <green>",4.50,2024-03-01\n"Coffee & cream",1234.5,2025-01-15\n',
                         export.text)


class OptionalImportTest(unittest.TestCase):
    def test_the_package_imports_no_framework(self):
        # A child process, since this one has imported Starlette already.
        code = ("import sys, tovarn, tovarn.loaders, tovarn._web; "
                "print(sorted(m for m in sys.modules if m.split('.')[0] in "
                "{'flask', 'werkzeug', 'jinja2', 'starlette', 'fastapi', 'anyio', 'django'}))")
        child = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
        self.assertEqual(("[]", ""), (child.stdout.strip(), child.stderr))


class FastAPITest(unittest.TestCase):
    def test_fastapi_application(self):
        probe = debian_packages.run_first(["-c", "import fastapi, httpx"])
        if probe.returncode != 0:
            self.skipTest("FastAPI is not importable with Debian's packages first (python3-fastapi, "
                          "python3-httpx): " + (probe.stderr.strip().splitlines() or ["?"])[-1])
        child = debian_packages.run_first(["-m", "unittest", "-v", "fastapi_checks"], cwd=HERE)
        self.assertEqual(0, child.returncode, child.stdout + child.stderr)
        self.assertNotIn("skipped", child.stderr)


if __name__ == "__main__":
    unittest.main()
