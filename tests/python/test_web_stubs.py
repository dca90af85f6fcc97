"""The type stubs of the web integrations (tovarn/flask.pyi, tovarn/starlette.pyi)
against their modules, and mypy --strict over an application typed against
them (typed_web_app.py) and over wrong uses of them (typed_web_misuse.py)."""
import ast
import importlib
import inspect
import os
import re
import unittest

import debian_packages
import tovarn

debian_packages.add()
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
MODULES = ("flask", "starlette")


def stub_tree(module):
    with open(os.path.join(ROOT, "tovarn", module + ".pyi"), encoding="utf-8") as f:
        return ast.parse(f.read())


def stub_parameters(fn):
    """[(name, kind)] of a stubbed function, kinds named as inspect names them."""
    a = fn.args
    params = [(p.arg, "POSITIONAL_ONLY") for p in a.posonlyargs]
    params += [(p.arg, "POSITIONAL_OR_KEYWORD") for p in a.args]
    params += [(a.vararg.arg, "VAR_POSITIONAL")] if a.vararg else []
    params += [(p.arg, "KEYWORD_ONLY") for p in a.kwonlyargs]
    params += [(a.kwarg.arg, "VAR_KEYWORD")] if a.kwarg else []
    return params


def real_parameters(fn):
    return [(p.name, p.kind.name) for p in inspect.signature(fn).parameters.values()]


def is_overload(fn):
    return any(isinstance(d, ast.Name) and d.id == "overload" for d in fn.decorator_list)


class StubsMatchModulesTest(unittest.TestCase):
    def test_names_and_parameters(self):
        for name in MODULES:
            try:
                module = importlib.import_module("tovarn." + name)
            except ImportError as e:
                self.skipTest(f"tovarn.{name} needs its framework: {e}")
            tree = stub_tree(name)
            public = {n.name: n for n in tree.body
                      if isinstance(n, (ast.FunctionDef, ast.ClassDef)) and not n.name.startswith("_")}
            with self.subTest(module=name):
                self.assertEqual(set(module.__all__), set(public))
            for stub_name, node in public.items():
                real = getattr(module, stub_name)
                if isinstance(node, ast.FunctionDef):
                    with self.subTest(module=name, function=stub_name):
                        self.assertEqual(real_parameters(real), stub_parameters(node))
                    continue
                methods = [n for n in node.body if isinstance(n, ast.FunctionDef)]
                real_methods = {n for n, v in vars(real).items() if callable(v) and not n.startswith("_")}
                with self.subTest(module=name, cls=stub_name):
                    self.assertEqual(real_methods, {m.name for m in methods if not m.name.startswith("_")})
                for method in methods:
                    with self.subTest(module=name, cls=stub_name, method=method.name):
                        real_method = getattr(real, method.name)
                        if is_overload(method):  # the call forms are told apart at run time
                            self.assertEqual([("self", "POSITIONAL_OR_KEYWORD"), ("args", "VAR_POSITIONAL"),
                                              ("kwargs", "VAR_KEYWORD")], real_parameters(real_method))
                        else:
                            self.assertEqual(real_parameters(real_method), stub_parameters(method))


class MypyTest(unittest.TestCase):
    def test_strict_check_passes_the_app_and_reports_each_misuse(self):
        probe = debian_packages.run_first(["-c", "import mypy, starlette, flask"], with_module=False)
        if probe.returncode != 0:
            self.skipTest("mypy, Starlette or Flask is not importable (Debian's python3-mypy, python3-starlette): "
                          + (probe.stderr.strip().splitlines() or ["?"])[-1])
        build = os.path.dirname(os.path.dirname(os.path.dirname(tovarn.__file__)))
        app, misuse = (os.path.join(HERE, f) for f in ("typed_web_app.py", "typed_web_misuse.py"))
        stubs = [os.path.join(ROOT, "tovarn", m + ".pyi") for m in MODULES]
        # Silent on followed imports: the package's untyped modules are another check's business.
        result = debian_packages.run_first(
            ["-m", "mypy", "--strict", "--follow-imports=silent", "--show-error-codes", "--no-color-output",
             "--cache-dir", os.path.join(build, "mypy-cache"), app, misuse, *stubs],
            with_module=False, cwd=ROOT, env_extra={"MYPYPATH": ROOT})
        errors = set()
        for line in result.stdout.splitlines():
            m = re.match(r"(.+?):(\d+): error:", line)
            if m:
                errors.add((os.path.basename(m.group(1)), int(m.group(2))))
        with open(misuse, encoding="utf-8") as f:
            wrong = {("typed_web_misuse.py", n) for n, text in enumerate(f, 1) if "# wrong" in text}
        self.assertTrue(wrong)
        self.assertEqual(wrong, errors, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
