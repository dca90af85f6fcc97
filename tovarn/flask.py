"""Flask integration: tovarn as the application's template engine.

    from flask import Flask
    from tovarn.flask import Tovarn, render_template

    app = Flask(__name__)
    Tovarn(app)                        # or Tovarn().init_app(app, locale="de_DE")

    @app.route("/")
    def index():
        return render_template("index.html", user=current_user)

Templates come from the application's `templates` folder, then from each
blueprint's; names ending in .html are HTML-escaped; in debug mode (or with
TEMPLATES_AUTO_RELOAD) an edited template is picked up on the next request.
Templates see what Flask gives its own: url_for, request, session, g, config,
get_flashed_messages and the values of the context processors. url_for takes
its values as a hash: ${url_for("user", {"name": user.name})}.
"""
import os

import flask

from . import TovConfiguration
from .loaders import FileSystemLoader

__all__ = ["Tovarn", "render_template", "render_template_string"]


class AppLoader:
    """The application's template folder, then its blueprints' in registration
    order. Blueprints registered after the extension was set up are seen too."""

    def __init__(self, app):
        self.app = app
        self._loaders = {}

    def _loader(self, owner):
        if owner.template_folder is None:
            return None
        path = os.path.join(owner.root_path, owner.template_folder)
        loader = self._loaders.get(path)
        if loader is None:
            loader = self._loaders[path] = FileSystemLoader(path)
        return loader

    def get_source(self, name):
        for owner in (self.app, *self.app.iter_blueprints()):
            loader = self._loader(owner)
            found = loader.get_source(name) if loader is not None else None
            if found is not None:
                return found
        return None


def _url_for(endpoint, values=None, **kwargs):
    """Flask's url_for, with the values also accepted as one mapping, which is
    how a template passes them."""
    return flask.url_for(endpoint, **(dict(values) if values else {}), **kwargs)


class Tovarn:
    """Makes tovarn the template engine of a Flask application. Keyword
    settings go to TovConfiguration (locale="de_DE", number_format=...)."""

    def __init__(self, app=None, **settings):
        self.settings = settings
        if app is not None:
            self.init_app(app)

    def init_app(self, app, **settings):
        options = {"output_format_by_name": True, **self.settings, **settings}
        reload = app.debug or app.config.get("TEMPLATES_AUTO_RELOAD")
        if reload:
            options.setdefault("delay", 0)
        self.options = options
        self.configuration = TovConfiguration(loader=AppLoader(app), **options)
        self.app = app
        app.extensions["tovarn"] = self
        return self

    def context(self, extra):
        """The names every template sees, then the context processors', then the caller's."""
        ctx = {
            "url_for": _url_for,
            "get_flashed_messages": flask.get_flashed_messages,
            "config": self.app.config,
        }
        if flask.has_request_context():
            # The objects behind Flask's proxies: a session is then a mapping to the template.
            ctx["request"] = flask.request._get_current_object()
            ctx["session"] = flask.session._get_current_object()
        ctx.update(extra)
        if flask.has_request_context() or flask.has_app_context():
            self.app.update_template_context(ctx)
            ctx.update(extra)  # the caller's values win over the processors'
        return ctx

    def render(self, template, context):
        ctx = self.context(context)
        app = self.app
        flask.before_render_template.send(app, _async_wrapper=app.ensure_sync, template=template, context=ctx)
        text = template.process(ctx)
        flask.template_rendered.send(app, _async_wrapper=app.ensure_sync, template=template, context=ctx)
        return text


def _engine():
    app = flask.current_app
    engine = app.extensions.get("tovarn")
    if engine is None:
        raise RuntimeError("tovarn is not set up for this application: call tovarn.flask.Tovarn(app) first")
    return engine


def render_template(template_name, **context):
    """Renders the named template with the context; the tovarn counterpart of
    flask.render_template."""
    engine = _engine()
    return engine.render(engine.configuration.get_template(template_name), context)


def render_template_string(source, name="<string>.html", **context):
    """Renders template source text; the name decides its output format."""
    engine = _engine()
    # A configuration of its own, so the shared one's store is never written to.
    cfg = TovConfiguration(loader=AppLoader(engine.app), **engine.options)
    cfg.put_template(name, source)
    return engine.render(cfg.get_template(name), context)
