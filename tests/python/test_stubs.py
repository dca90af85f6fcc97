"""The type stubs (tovarn/__init__.pyi) against the compiled module: every public
class, method, attribute and exception has a stub with the same parameters, every
stub names something real, and read-only attributes are typed as properties."""
import ast
import inspect
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import tovarn
import tovarn.loaders

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
STUB = os.path.join(ROOT, "tovarn", "__init__.pyi")
LOADERS_STUB = os.path.join(ROOT, "tovarn", "loaders.pyi")
# Programs written against the stubs, checked with mypy --strict; an
# integration with stubs of its own adds its example here.
TYPED_EXAMPLES = (
    "examples/typed/app.py",
)
# Debian's mypy (scripts/install-deps); the machine's own Python may lack it.
MYPY = next((py for py in ("/usr/bin/python3", sys.executable) if shutil.which(py) and subprocess.run(
    [py, "-c", "import mypy"], capture_output=True).returncode == 0), None)
# Dunders every class has from `object` or from the type machinery, not part of the API.
MACHINERY = {"__doc__", "__module__", "__new__", "__weakref__", "__dict__", "__init__"}


def parse_stub():
    with open(STUB, encoding="utf-8") as f:
        tree = ast.parse(f.read())
    classes, names = {}, set()
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            classes[node.name] = node
        elif isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
        elif isinstance(node, ast.ImportFrom) and node.level == 1:  # re-exported submodules
            names.update(alias.asname or alias.name for alias in node.names)
    return classes, names


def stub_members(cls_node):
    """name -> ("method", [parameters]) | ("property", None) | ("attribute", None)"""
    members = {}
    for node in cls_node.body:
        if isinstance(node, ast.FunctionDef):
            if any(isinstance(d, ast.Name) and d.id == "property" for d in node.decorator_list):
                members[node.name] = ("property", None)
            else:
                a = node.args
                params = [p.arg for p in a.posonlyargs + a.args]
                params += ["*" + a.vararg.arg] if a.vararg else []
                params += [p.arg for p in a.kwonlyargs]
                params += ["**" + a.kwarg.arg] if a.kwarg else []
                members[node.name] = ("method", params)
        elif isinstance(node, ast.AnnAssign):
            members[node.target.id] = ("attribute", None)
    return members


def real_members(cls):
    return {n: v for n, v in vars(cls).items() if not n.startswith("_") or n not in MACHINERY}


def text_signature_params(fn):
    sig = fn.__text_signature__
    return [p.strip().lstrip("$") for p in sig.strip("()").split(",") if p.strip() not in ("", "/")]


def adapter_instance():
    got = []
    cfg = tovarn.TovConfiguration()
    cfg.put_template("m.tvl", "<#macro m></#macro>${keep(m)}")
    cfg.get_template("m.tvl").process({"keep": lambda v: got.append(v) or ""})
    return got[0]


def instances():
    cfg = tovarn.TovConfiguration()
    cfg.put_template("t.tvl", "x")
    return {"TovConfiguration": cfg, "TovTemplate": cfg.get_template("t.tvl"),
            "PyObjectWrapper": tovarn.PyObjectWrapper(), "TemplateModelAdapter": adapter_instance()}


def error_instances():
    """One raised instance of each error subclass, for its instance attributes."""
    cfg = tovarn.TovConfiguration()
    cfg.put_template("p.tvl", "<#if>")
    cfg.put_template("m.tvl", "${missing}")
    cfg.put_template("s.tvl", "<#stop>")
    found = {}
    for name, template in (("ParseError", "p.tvl"), ("TemplateNotFoundError", "nope.tvl"),
                           ("MissingValueError", "m.tvl"), ("TovarnError", "s.tvl")):
        try:
            cfg.get_template(template).process({})
        except tovarn.TovarnError as e:
            found[name] = e
    return found


class StubTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.classes, cls.names = parse_stub()

    def test_module_names_match(self):
        exported = set(tovarn.__all__)
        self.assertEqual(exported, set(self.classes) | (self.names - {"__all__"}))
        public = {n for n in dir(tovarn._tovarn) if not n.startswith("_")}
        self.assertEqual(public, set(self.classes), "every class of the compiled module has a stub")
        for n in exported:
            self.assertTrue(hasattr(tovarn, n), n)

    def test_base_classes_match(self):
        for name, node in self.classes.items():
            with self.subTest(cls=name):
                real = getattr(tovarn, name).__bases__
                stubbed = [b.id for b in node.bases] or ["object"]
                self.assertEqual([b.__name__ for b in real], stubbed)

    def test_members_and_parameters_match(self):
        for name, node in self.classes.items():
            cls = getattr(tovarn, name)
            stubbed = stub_members(node)
            real = real_members(cls)
            if issubclass(cls, BaseException):
                # Errors carry their attributes on the instance, not the class.
                on_instance = {n for n, (kind, _) in stubbed.items() if kind == "attribute" and n not in real}
                error = error_instances().get(name)
                for attribute in on_instance:
                    with self.subTest(cls=name, attribute=attribute):
                        self.assertIsInstance(error, cls)
                        self.assertTrue(hasattr(error, attribute))
                stubbed = {n: v for n, v in stubbed.items() if n not in on_instance}
            with self.subTest(cls=name):
                self.assertEqual(set(real), set(stubbed) - {"__init__"})
                self.assertEqual("__new__" in vars(cls), "__init__" in stubbed,
                                 "a constructor is stubbed exactly when the class can be built")
            for member, value in real.items():
                kind, params = stubbed.get(member, (None, None))
                with self.subTest(cls=name, member=member):
                    if type(value).__name__ == "getset_descriptor":
                        self.assertIn(kind, ("property", "attribute"))
                    else:
                        self.assertEqual("method", kind)
                        if getattr(value, "__text_signature__", None) and not member.startswith("__"):
                            self.assertEqual(text_signature_params(value), params)

    def test_read_only_attributes_are_properties(self):
        objects = instances()
        for name, node in self.classes.items():
            if name not in objects:
                continue
            for member, (kind, _) in stub_members(node).items():
                if kind not in ("property", "attribute"):
                    continue
                with self.subTest(cls=name, member=member):
                    obj = objects[name]
                    value = getattr(obj, member)
                    try:
                        setattr(obj, member, value)
                        writable = True
                    except AttributeError:
                        writable = False
                    self.assertEqual(kind == "attribute", writable)

    def test_constructor_defaults_match(self):
        init = stub_members(self.classes["PyObjectWrapper"])["__init__"][1]
        self.assertEqual(["self", "attributes_shadow_items", "use_cache"], init)
        fn = next(n for n in self.classes["PyObjectWrapper"].body
                  if isinstance(n, ast.FunctionDef) and n.name == "__init__")
        defaults = dict(zip(init[-len(fn.args.defaults):], (ast.literal_eval(d) for d in fn.args.defaults)))
        w = tovarn.PyObjectWrapper()
        for k, v in defaults.items():
            self.assertEqual(v, getattr(w, k), k)
        w = tovarn.PyObjectWrapper(**{k: not v for k, v in defaults.items()})
        for k, v in defaults.items():
            self.assertEqual(not v, getattr(w, k), k)

    def test_marker_file_and_version(self):
        self.assertTrue(os.path.exists(os.path.join(os.path.dirname(STUB), "py.typed")))
        self.assertRegex(tovarn.__version__, r"^\d+\.\d+\.\d+")


def mypy(*paths):
    """Runs mypy --strict from the source tree, where `import tovarn` finds the stubs."""
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "MYPYPATH")}
    return subprocess.run([MYPY, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir", os.devnull,
                           "--python-version", "3.11", *paths], cwd=ROOT, env=env, capture_output=True, text=True)


@unittest.skipUnless(MYPY, "mypy is not installed (scripts/install-deps installs it)")
class TypeCheckTest(unittest.TestCase):
    def test_typed_examples_pass_strict_checking(self):
        result = mypy(*TYPED_EXAMPLES)
        self.assertEqual(0, result.returncode, result.stdout + result.stderr)

    def test_stubs_reject_wrong_uses(self):
        # Each line misuses one stubbed name; mypy must report every one of them.
        wrong = {
            "n: int = cfg.get_template('t').process({})": "process returns str",
            "s: str = error.line": "line is int | None",
            "tovarn.TovConfiguration().set_delay('1')": "set_delay takes an int",
            "cfg.get_template('t').render(1)": "render takes keywords only",
            "names: list[str] = cfg.get_template('t').undeclared_variables()": "a set, not a list",
            "cfg.set_template_loader(tovarn.loaders.FileSystemLoader(1))": "a folder is a str or path",
            "cfg.set_template_loader('templates')": "a loader, not a folder name",
            "tovarn.ParseError('x').column + 1": "column may be None",
        }
        lines = ["import tovarn", "import tovarn.loaders",
                 "cfg = tovarn.TovConfiguration()", "error = tovarn.TovarnError('x')"]
        first = len(lines) + 1
        lines += list(wrong)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "misuse.py")
            with open(path, "w", encoding="utf-8") as f:
                f.write("\n".join(lines) + "\n")
            out = mypy(path).stdout
        flagged = {int(line.split(":")[1]) for line in out.splitlines() if ": error:" in line}
        for number, (code, why) in enumerate(wrong.items(), start=first):
            with self.subTest(code=code):
                self.assertIn(number, flagged, f"{why}\n{out}")

    def test_typed_example_runs(self):
        # The example is a real program: what the stubs promise is what the module does.
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
        result = subprocess.run([sys.executable, os.path.join(ROOT, TYPED_EXAMPLES[0])],
                                env=env, capture_output=True, text=True)
        self.assertEqual(0, result.returncode, result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual("['items', 'user']", lines[0])
        self.assertEqual(["Hello, Ada! 1, 2", "-- example.org", "True"], lines[1:4])
        self.assertTrue(lines[4].startswith("page.tvl:1:4 missing value Did you mean `user`?"), lines[4])


class LoaderStubTest(unittest.TestCase):
    def test_loader_stubs_match_the_module(self):
        with open(LOADERS_STUB, encoding="utf-8") as f:
            tree = ast.parse(f.read())
        classes = {n.name: n for n in tree.body if isinstance(n, ast.ClassDef)}
        self.assertEqual(set(tovarn.loaders.__all__), set(classes))
        for name, node in classes.items():
            real = getattr(tovarn.loaders, name)
            for member, (kind, params) in stub_members(node).items():
                with self.subTest(cls=name, member=member):
                    if kind == "method":
                        self.assertEqual(list(inspect.signature(getattr(real, member)).parameters), params)


if __name__ == "__main__":
    unittest.main()
