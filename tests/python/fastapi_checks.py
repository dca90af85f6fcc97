"""The FastAPI example (examples/starlette_app/fastapi_app.py) through FastAPI's
TestClient. Run by test_starlette.FastAPITest in a child process whose path
has Debian's packages first: Debian's FastAPI needs its pydantic 1, which the
interpreter's own packages may shadow."""
import os
import sys
import unittest

from fastapi.testclient import TestClient

EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "starlette_app")


class FastAPIExampleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        sys.path.insert(0, EXAMPLE)
        try:
            import fastapi_app
        finally:
            sys.path.remove(EXAMPLE)
        cls.client = TestClient(fastapi_app.app)

    def test_pages_and_links(self):
        response = self.client.get("/", params={"who": "<me>"})
        self.assertEqual("text/html; charset=utf-8", response.headers["content-type"])
        self.assertEqual("index.html", response.template.name)
        for part in ["<p>Welcome, &lt;me&gt;!</p>", '<header><a href="http://testserver/">Tovarn shop</a></header>',
                     '<li><a href="http://testserver/product/0">Tea &lt;green&gt;</a>: 4.50 EUR</li>']:
            self.assertIn(part, response.text)
        self.assertIn("<h1>Coffee &amp; cream</h1>", self.client.get("/product/1").text)

    def test_streamed_export(self):
        with self.client.stream("GET", "/export.csv") as response:
            self.assertEqual("text/csv; charset=utf-8", response.headers["content-type"])
            text = "".join(response.iter_text())
        self.assertEqual('name,price,added\n"Tea <green>",4.50,2024-03-01\n"Coffee & cream",1234.5,2025-01-15\n',
                         text)


if __name__ == "__main__":
    unittest.main()
