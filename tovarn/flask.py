"""Flask integration: tovarn as the application's template engine.

    from flask import Flask
    from tovarn.flask import Tovarn, render_template

    app = Flask(__name__)
    Tovarn(app)                        # or Tovarn().init_app(app, locale="de_DE")

    @app.route("/")
    def index():
        return render_template("index.html", user=current_user)

Templates come from the application's `templates` folder, then from each
blueprint's; names ending in .html are HTML-escaped. Whether an edited
template is picked up on the next request is decided at each render, as
Flask's own engine decides it: TEMPLATES_AUTO_RELOAD, or app.debug when that
is None. Templates see what Flask gives its own: url_for, request, session,
g, config, get_flashed_messages, the application's template globals, filters
and tests (as functions: ${shout(name)}) and the values of the context
processors. url_for takes its values as a hash: ${url_for("user", {"name": user.name})}.

Touches Flask's public API and the Jinja environment's registries of globals,
filters and tests (where Flask's decorators put them); nothing of the engine
beyond the tovarn package's own names.
"""
import inspect
import os
import weakref

import flask
from werkzeug.utils import cached_property

from . import TemplateNotFoundError, TovConfiguration
from ._web import engine_options, url_for_with_values
from .loaders import FileSystemLoader

__all__ = ["Tovarn", "render_template", "render_template_string", "stream_template", "stream_template_string"]

_STRING_NAME = "<string>.html"  # template text given to *_string is HTML, as in Flask


class AppLoader:
    """The application's template folder, then its blueprints' in registration
    order. Blueprints registered after the extension was set up are seen too.
    Holds the application weakly: the application holds the loader."""

    def __init__(self, app):
        self._app = weakref.ref(app)
        self._loaders = {}

    def _loader(self, owner):
        if owner.template_folder is None:
            return None
        path = os.path.join(owner.root_path, owner.template_folder)
        loader = self._loaders.get(path)
        if loader is None:
            loader = self._loaders.setdefault(path, FileSystemLoader(path))
        return loader

    def get_source(self, name):
        app = self._app()
        if app is None:
            return None
        for owner in (app, *app.iter_blueprints()):
            loader = self._loader(owner)
            found = loader.get_source(name) if loader is not None else None
            if found is not None:
                return found
        return None


def _jinja_defaults():
    """Jinja's own globals, filters and tests, which Flask's environment starts
    with: they are not the application's, so templates do not see them."""
    from jinja2 import defaults
    return defaults.DEFAULT_NAMESPACE, defaults.DEFAULT_FILTERS, defaults.DEFAULT_TESTS


# Flask's own globals; the engine gives templates its own versions of them.
_FLASK_GLOBALS = frozenset({"url_for", "get_flashed_messages", "config", "request", "session", "g"})


def _jinja_env(app):
    """Flask's Jinja environment if the application has made it, which
    registering a template function does. Asking for it otherwise would make
    it, and with it a reference cycle through the application."""
    if isinstance(inspect.getattr_static(type(app), "jinja_env", None), cached_property):
        return vars(app).get("jinja_env")
    return app.jinja_env


def _registered_functions(app):
    """What @app.template_test, @app.template_filter and @app.template_global
    (and the blueprints' app_template_*) registered, later kinds winning on a
    shared name: tests, then filters, then globals."""
    env = _jinja_env(app)
    if env is None:
        return {}
    namespace, filters, tests = _jinja_defaults()
    found = {}
    for registered, default in ((env.tests, tests), (env.filters, filters), (env.globals, namespace)):
        for name, value in registered.items():
            if value is not default.get(name) and name not in _FLASK_GLOBALS:
                found[name] = value
    return found


_url_for = url_for_with_values(flask.url_for)


class _AppEngine:
    """One application's configurations, kept in app.extensions["tovarn"]:
    one that reloads edited templates and one that does not, each made when
    first needed, so that turning debug mode on after set-up (app.run(debug=True))
    takes effect on the next render."""

    def __init__(self, app, settings):
        self._app = weakref.ref(app)
        self.settings = settings
        self._configurations = {}

    @property
    def app(self):
        return self._app()

    def reloads(self):
        app = self.app
        reload = app.config.get("TEMPLATES_AUTO_RELOAD")
        return bool(app.debug if reload is None else reload)

    def configuration(self):
        reload = self.reloads()
        cfg = self._configurations.get(reload)
        if cfg is None:
            cfg = TovConfiguration(loader=AppLoader(self.app), **engine_options(self.settings, reload))
            cfg = self._configurations.setdefault(reload, cfg)
        return cfg

    def get_template(self, names):
        """The template of the name, or of the first name of a list that exists."""
        cfg = self.configuration()
        if isinstance(names, str):
            return cfg.get_template(names)
        names = list(names)
        for name in names[:-1]:
            try:
                return cfg.get_template(name)
            except TemplateNotFoundError:
                continue
        if not names:
            raise ValueError("no template name given")
        return cfg.get_template(names[-1])

    def string_template(self, source):
        # A configuration of its own, so the shared one's store is never written to.
        cfg = TovConfiguration(loader=AppLoader(self.app), **engine_options(self.settings, self.reloads()))
        cfg.put_template(_STRING_NAME, source)
        return cfg.get_template(_STRING_NAME)

    def context(self, extra):
        """Flask's names, then the registered functions, then the context
        processors' values, then the caller's."""
        app = self.app
        ctx = {}
        if flask.has_request_context():
            # The objects behind Flask's proxies: a session is then a mapping to the template.
            ctx["request"] = flask.request._get_current_object()
            ctx["session"] = flask.session._get_current_object()
        if flask.has_app_context():
            ctx["g"] = flask.g._get_current_object()
        ctx.update(extra)
        if flask.has_request_context() or flask.has_app_context():
            app.update_template_context(ctx)  # keeps what ctx has over the processors' values
        return {"url_for": _url_for, "get_flashed_messages": flask.get_flashed_messages, "config": app.config,
                **_registered_functions(app), **ctx}

    def _signal(self, signal, template, ctx):
        app = self.app
        signal.send(app, _async_wrapper=app.ensure_sync, template=template, context=ctx)

    def render(self, template, extra):
        ctx = self.context(extra)
        self._signal(flask.before_render_template, template, ctx)
        text = template.process(ctx)
        self._signal(flask.template_rendered, template, ctx)
        return text

    def stream(self, template, extra):
        ctx = self.context(extra)
        self._signal(flask.before_render_template, template, ctx)

        def generate():
            yield from template.stream(ctx)
            self._signal(flask.template_rendered, template, ctx)
        parts = generate()
        # Keeps the request's context (request, session, g) while the response is sent.
        return flask.stream_with_context(parts) if flask.has_request_context() else parts


class Tovarn:
    """Makes tovarn the template engine of Flask applications. Keyword
    settings go to TovConfiguration (locale="de_DE", number_format=...);
    one Tovarn may set up several applications (init_app), each with its
    own templates."""

    def __init__(self, app=None, **settings):
        self.settings = settings
        if app is not None:
            self.init_app(app)

    def init_app(self, app, **settings):
        app.extensions["tovarn"] = _AppEngine(app, {**self.settings, **settings})
        return self


def _engine():
    engine = flask.current_app.extensions.get("tovarn")
    if engine is None:
        raise RuntimeError("tovarn is not set up for this application: call tovarn.flask.Tovarn(app) first")
    return engine


def render_template(template_name_or_list, /, **context):
    """Renders the named template (or the first of a list of names that
    exists) with the context; the tovarn counterpart of flask.render_template."""
    engine = _engine()
    return engine.render(engine.get_template(template_name_or_list), context)


def render_template_string(source, /, **context):
    """Renders template source text as HTML."""
    engine = _engine()
    return engine.render(engine.string_template(source), context)


def stream_template(template_name_or_list, /, **context):
    """Renders the named template as an iterator of text parts, for a
    streaming response: return flask.Response(stream_template("big.html", ...))."""
    engine = _engine()
    return engine.stream(engine.get_template(template_name_or_list), context)


def stream_template_string(source, /, **context):
    """Renders template source text as HTML, as an iterator of text parts."""
    engine = _engine()
    return engine.stream(engine.string_template(source), context)
