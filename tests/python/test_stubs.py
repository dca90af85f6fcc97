"""The type stubs (tovarn/__init__.pyi) against the compiled module: every public
class, method, attribute and exception has a stub with the same parameters, every
stub names something real, and read-only attributes are typed as properties."""
import ast
import os
import unittest

import tovarn

STUB = os.path.join(os.path.dirname(__file__), "..", "..", "tovarn", "__init__.pyi")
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


if __name__ == "__main__":
    unittest.main()
