"""What the web framework integrations (tovarn.flask, tovarn.starlette) share:
the settings their configurations start from and the url_for that templates
call. Imports no framework; the integrations hand their own pieces in.
"""

__all__ = ["NEVER", "engine_options", "url_for_with_values"]

# An update delay no process outlives: the cache keeps what it loaded, as a
# framework's own engine does when template reloading is off.
NEVER = 2**32


def engine_options(settings, reload):
    """The TovConfiguration keywords of an integration's configuration: the
    output format follows the template's name (page.html escapes HTML), and
    reloading re-checks the source on every render. A delay the caller set
    wins either way."""
    options = {"output_format_by_name": True, **settings}
    options.setdefault("delay", 0 if reload else NEVER)
    return options


def url_for_with_values(build):
    """A url_for for templates around the framework's `build(name, **values)`.
    A template passes the values as one hash (url_for("user", {"id": 3})),
    since a call in a template has no keyword arguments; the result is text."""

    def url_for(name, values=None, **kwargs):
        return str(build(name, **(dict(values) if values else {}), **kwargs))
    return url_for
