"""Reference cycles through the engine are collected: a configuration whose
loader, shared variable or wrapped data refers back to it, a template whose
data refers back to it, a Flask application with the extension. Each shape is
built, dropped, and after gc.collect() a weak reference into it is dead. And
collecting never frees what a live template still uses."""
import gc
import os
import shutil
import tempfile
import unittest
import weakref

from tovarn import PyObjectWrapper, TovConfiguration
from tovarn.loaders import FileSystemLoader

try:
    import flask
    from tovarn.flask import Tovarn, render_template
except ImportError as e:  # pragma: no cover - depends on the machine
    flask = None
    FLASK_MISSING = f"Flask is not importable: {e}"


class Holder:
    """Any Python object that can point back at the engine."""


class BackLoader:
    """A loader that keeps its configuration, as a framework's does."""

    def __init__(self, sources):
        self.sources = sources
        self.configuration = None

    def get_source(self, name):
        text = self.sources.get(name)
        return None if text is None else (text, 1)


def collect():
    """For a template: runs the collector in the middle of the run."""
    gc.collect()
    return ""


def render_all(cfg, data=None):
    """Loads and runs a template with an include and an import, so the
    configuration's cache and the template's snapshot keep their own references."""
    return cfg.get_template("page").process(data or {})


SOURCES = {"page": "<#import 'lib' as lib><#include 'inc'>${lib.x}", "inc": "inc|", "lib": "<#assign x = 'lib'>"}


def configuration_with_loader():
    loader = BackLoader(dict(SOURCES))
    cfg = TovConfiguration(loader=loader)
    loader.configuration = cfg
    assert render_all(cfg) == "inc|lib"
    return weakref.ref(loader)


def configuration_with_loader_set_later():
    loader = BackLoader(dict(SOURCES))
    cfg = TovConfiguration()
    cfg.set_template_loader(loader)
    loader.configuration = cfg
    assert render_all(cfg) == "inc|lib"
    return weakref.ref(loader)


def shared_variable_to_configuration():
    holder = Holder()
    cfg = TovConfiguration(loader=BackLoader(dict(SOURCES)))
    holder.configuration = cfg
    cfg.set_shared_variable("holder", holder)
    assert render_all(cfg) == "inc|lib"
    return weakref.ref(holder)


def closure_shared_variable():
    cfg = TovConfiguration()

    def helper():
        return cfg is not None  # the closure's cell holds the configuration

    cfg.set_shared_variable("helper", helper)
    cfg.put_template("t", "${helper()?c}")
    assert cfg.get_template("t").process({}) == "true"
    return weakref.ref(helper)


def template_and_data():
    # The template's snapshot holds the shared variable, which holds the template.
    holder = Holder()
    cfg = TovConfiguration()
    cfg.set_shared_variable("holder", holder)
    cfg.put_template("t", "${holder.n}")
    tpl = cfg.get_template("t")
    holder.template = tpl
    holder.n = 1
    assert tpl.process({}) == "1"
    return weakref.ref(holder)


def identity_cache_to_configuration():
    cfg = TovConfiguration()
    cfg.set_object_wrapper(PyObjectWrapper(use_cache=True))
    cfg.put_template("t", "${o.n}${o.n}")
    data = Holder()
    data.n = 2
    data.configuration = cfg
    assert cfg.get_template("t").process({"o": data}) == "22"
    return weakref.ref(data)


SHAPES = [
    configuration_with_loader, configuration_with_loader_set_later, shared_variable_to_configuration,
    closure_shared_variable, template_and_data, identity_cache_to_configuration,
]


class CycleTest(unittest.TestCase):
    def test_each_cycle_shape_is_collected(self):
        for shape in SHAPES:
            with self.subTest(shape=shape.__name__):
                gc.collect()
                ref = shape()
                self.assertIsNotNone(ref(), "the cycle is alive before collecting")
                gc.collect()
                self.assertIsNone(ref(), "the cycle survived gc.collect()")

    def test_many_cycles_leave_no_objects_behind(self):
        for shape in (configuration_with_loader, shared_variable_to_configuration):
            with self.subTest(shape=shape.__name__):
                for _ in range(50):  # warm-up
                    shape()
                gc.collect()
                before = len(gc.get_objects())
                for _ in range(500):
                    shape()
                gc.collect()
                self.assertLess(len(gc.get_objects()) - before, 100)

    def test_a_live_template_keeps_what_it_uses(self):
        # Only the template is kept; the configuration, its loader and the
        # shared variable form a cycle that the template still needs.
        loader = BackLoader(dict(SOURCES))
        holder = Holder()
        holder.text = "held"
        cfg = TovConfiguration(loader=loader)
        loader.configuration = cfg
        holder.configuration = cfg
        cfg.set_shared_variable("holder", holder)
        cfg.put_template("t", "<#include 'inc'>${holder.text}${collect()}<#include 'inc'>${holder.text}")
        tpl = cfg.get_template("t")
        del cfg, loader, holder
        for _ in range(3):
            self.assertEqual("inc|heldinc|held", tpl.process({"collect": collect}))
            gc.collect()

    def test_collecting_while_rendering_on_a_kept_configuration(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        with open(os.path.join(tmp, "page.tvl"), "w") as f:
            f.write("<#list 1..3 as i>${holder.text}${collect()}</#list>")
        cfg = TovConfiguration(loader=FileSystemLoader(tmp), delay=0)
        holder = Holder()
        holder.text = "t"
        holder.configuration = cfg
        cfg.set_shared_variable("holder", holder)
        ref = weakref.ref(holder)
        del holder
        for _ in range(3):
            self.assertEqual("ttt", cfg.get_template("page.tvl").process({"collect": collect}))
        gc.collect()
        self.assertIsNotNone(ref(), "the configuration still holds its shared variable")

    @unittest.skipIf(flask is None, FLASK_MISSING if flask is None else "")
    def test_flask_application_factory(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        os.makedirs(os.path.join(tmp, "templates"))
        with open(os.path.join(tmp, "templates", "page.html"), "w") as f:
            f.write("${title}|${url_for('index')}")

        def create_app():
            app = flask.Flask("cycles", root_path=tmp)
            Tovarn(app)

            @app.route("/")
            def index():
                return render_template("page.html", title="T")

            return app

        def one_app():
            app = create_app()
            self.assertEqual(b"T|/", app.test_client().get("/").data)
            return weakref.ref(app)

        for _ in range(5):  # warm-up: Flask's and werkzeug's own caches
            one_app()
        gc.collect()
        ref = one_app()
        gc.collect()
        self.assertIsNone(ref(), "the application survived gc.collect()")
        before = len(gc.get_objects())
        for _ in range(50):
            one_app()
        gc.collect()
        self.assertLess(len(gc.get_objects()) - before, 500)


if __name__ == "__main__":
    unittest.main()
