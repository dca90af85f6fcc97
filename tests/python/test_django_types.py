"""The type information of tovarn.django (django.pyi) under mypy's strict
check: typical use passes, a wrong call is reported."""
import os
import subprocess
import sys
import tempfile
import unittest

import tovarn

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DIST_PACKAGES = "/usr/lib/python3/dist-packages"  # Debian's mypy

GOOD = '''
from django.http import HttpRequest, StreamingHttpResponse
from tovarn.django import Template, Tovarn, stream_template

engine = Tovarn({"NAME": "t", "DIRS": ["templates"], "APP_DIRS": False, "OPTIONS": {"locale": "de_DE"}})
page: Template = engine.get_template("page.html")
text: str = page.render({"x": 1})
parts: list[str] = list(engine.from_string("${x}").stream({"x": 1}, None))
where: str = page.origin.name
dirs: tuple[object, ...] = engine.template_dirs

def view(request: HttpRequest) -> StreamingHttpResponse:
    return stream_template(request, ["rows.csv", "rows.txt"], {"rows": [1]}, content_type="text/csv")
'''

BAD = '''
from tovarn.django import Tovarn

engine = Tovarn({"NAME": "t", "DIRS": [], "APP_DIRS": False, "OPTIONS": {}})
size: int = engine.get_template("page.html").render()
'''


# Kept between runs: a cold start reads every stub of the
# standard library and the frameworks, which takes minutes on a busy machine.
MYPY_CACHE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(tovarn.__file__))), "mypy-cache-django")


def mypy(source):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "use.py")
        with open(path, "w", encoding="utf-8") as f:
            f.write(source)
        env = dict(os.environ, MYPYPATH=ROOT,
                   PYTHONPATH=os.pathsep.join(p for p in [os.environ.get("PYTHONPATH"), DIST_PACKAGES] if p))
        env.pop("LD_PRELOAD", None)  # mypy loads no part of the engine, so a sanitizer build's runtime is not needed
        # follow-imports=silent: only the stubs are on trial, not the modules they lead to.
        return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--ignore-missing-imports",
                               "--follow-imports=silent", "--cache-dir", MYPY_CACHE, path],
                              env=env, capture_output=True, text=True, timeout=300, cwd=tmp)


def mypy_missing():
    done = subprocess.run([sys.executable, "-c", "import mypy"], capture_output=True,
                          env=dict(os.environ, PYTHONPATH=DIST_PACKAGES))
    return done.returncode != 0


@unittest.skipIf(mypy_missing(), "mypy is not importable (Debian's python3-mypy)")
class DjangoStubTypesTest(unittest.TestCase):
    def test_typical_use_passes(self):
        done = mypy(GOOD)
        self.assertEqual(0, done.returncode, done.stdout + done.stderr)

    def test_wrong_use_is_reported(self):
        done = mypy(BAD)
        self.assertEqual(1, done.returncode, done.stdout + done.stderr)
        self.assertIn('use.py:5: error: Incompatible types in assignment (expression has type "str", variable has type "int")',
                      done.stdout)


if __name__ == "__main__":
    unittest.main()
