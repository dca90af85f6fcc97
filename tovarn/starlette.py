"""Starlette (and FastAPI) integration: tovarn templates as responses.

    from tovarn.starlette import TovarnTemplates

    templates = TovarnTemplates(directory="templates")

    async def homepage(request):
        return templates.TemplateResponse(request, "index.html", {"user": user})

TemplateResponse takes both call forms Starlette's own template responses
have had: (request, name, context, ...) and (name, {"request": request, ...}, ...).
StreamingTemplateResponse takes the same and sends the output in parts as it
is made. Templates see `request`, `url_for` (whose values come as one hash:
${url_for("user", {"id": 3})}), the context processors' values and the
caller's, which win. Names ending in .html are HTML-escaped; an edited
template shows on the next request unless a `delay` (seconds) is given.

Touches Starlette's public API only; FastAPI uses the same classes.
"""
import mimetypes
import os

from starlette.concurrency import iterate_in_threadpool
from starlette.responses import Response, StreamingResponse

from . import TovConfiguration
from ._web import engine_options, url_for_with_values
from .loaders import ChoiceLoader, FileSystemLoader

__all__ = ["TovarnTemplates"]


def _loader(directory):
    if isinstance(directory, (str, os.PathLike)):
        return FileSystemLoader(directory)
    return ChoiceLoader([FileSystemLoader(d) for d in directory])


def _new_form(request, name, context=None, status_code=200, headers=None, media_type=None, background=None):
    return request, name, context, status_code, headers, media_type, background


def _old_form(name, context, status_code=200, headers=None, media_type=None, background=None):
    if "request" not in context:
        raise ValueError('context must include a "request" key')
    return context["request"], name, context, status_code, headers, media_type, background


def _call_form(args, kwargs):
    """(request, name, context, status_code, headers, media_type, background)
    from either call form: the request first, or the name first with the
    request inside the context."""
    if args and isinstance(args[0], str) or not args and "request" not in kwargs:
        return _old_form(*args, **kwargs)
    return _new_form(*args, **kwargs)


class _SendsTemplate:
    """Tells a test client which template and context made the response, by
    the debug message Starlette's own template responses send."""

    async def __call__(self, scope, receive, send):
        if "http.response.debug" in scope.get("extensions", {}):
            await send({"type": "http.response.debug", "info": {"template": self.template, "context": self.context}})
        await super().__call__(scope, receive, send)


class _TemplateResponse(_SendsTemplate, Response):
    def __init__(self, template, context, status_code, headers, media_type, background):
        self.template = template
        self.context = context
        super().__init__(template.process(context), status_code, headers, media_type, background)


async def _closing(parts):
    # Closing the parts stops the run when the client goes away mid-response.
    try:
        async for part in iterate_in_threadpool(parts):
            yield part
    finally:
        parts.close()


class _StreamingTemplateResponse(_SendsTemplate, StreamingResponse):
    def __init__(self, template, context, status_code, headers, media_type, background):
        self.template = template
        self.context = context
        super().__init__(_closing(template.stream(context)), status_code, headers, media_type, background)


class TovarnTemplates:
    """Templates from a directory (or a list of them, searched in order).
    Keyword settings go to TovConfiguration (locale="de_DE", delay=60, ...);
    context_processors are functions of the request returning a dict of
    values for every template."""

    def __init__(self, directory, context_processors=None, **settings):
        self.configuration = TovConfiguration(loader=_loader(directory), **engine_options(settings, reload=True))
        self.context_processors = list(context_processors or [])

    def get_template(self, name):
        return self.configuration.get_template(name)

    def context(self, request, context):
        """The request and url_for, then the context processors' values, then the caller's."""
        ctx = {"request": request, "url_for": url_for_with_values(request.url_for)}
        for processor in self.context_processors:
            ctx.update(processor(request))
        ctx.update(context)
        return ctx

    def _response(self, response_class, args, kwargs):
        request, name, context, status_code, headers, media_type, background = _call_form(args, kwargs)
        if media_type is None:
            media_type = mimetypes.guess_type(name)[0] or "text/html"
        ctx = self.context(request, context or {})
        return response_class(self.get_template(name), ctx, status_code, headers, media_type, background)

    def TemplateResponse(self, *args, **kwargs):
        """The rendered template as a response; rendering errors raise here."""
        return self._response(_TemplateResponse, args, kwargs)

    def StreamingTemplateResponse(self, *args, **kwargs):
        """The template as a response sent in parts while it renders, so a large
        page never sits whole in memory; an error stops the response midway."""
        return self._response(_StreamingTemplateResponse, args, kwargs)
