"""Django integration: tovarn as a template backend of the TEMPLATES setting.

    TEMPLATES = [{
        "BACKEND": "tovarn.django.Tovarn",
        "NAME": "tovarn",                       # Django's own engine is "django"
        "DIRS": [BASE_DIR / "templates"],
        "APP_DIRS": True,                       # each installed app's templates/
        "OPTIONS": {
            "context_processors": ["django.template.context_processors.request"],
            "locale": "de_DE",                  # any other key k calls set_k(value)
        },
    }]

Views render through Django as usual (django.shortcuts.render, TemplateResponse,
generic views); stream_template() answers with a StreamingHttpResponse whose
body is made while it is sent. Templates see the view's context, `request`,
`csrf_input` and `csrf_token` and the context processors' values; names ending
in .html are HTML-escaped. tovarn's errors become Django's
TemplateDoesNotExist (with the paths tried) and TemplateSyntaxError, and every
error carries the `template_debug` record that Django's debug page shows.

This module imports Django; nothing else in tovarn does. It reads templates
through tovarn.loaders only.
"""
import os
import re
import sys
from collections.abc import Mapping

from django.conf import settings
from django.core.exceptions import ImproperlyConfigured
from django.http import StreamingHttpResponse
from django.middleware.csrf import get_token
from django.template import TemplateDoesNotExist, TemplateSyntaxError
from django.template.backends.base import BaseEngine
from django.template.base import Origin
from django.utils.functional import Promise, cached_property
from django.utils.html import format_html
from django.utils.module_loading import import_string

from . import ParseError, TemplateNotFoundError, TovarnError, TovConfiguration
from .loaders import ChoiceLoader, FileSystemLoader

__all__ = ["Tovarn", "Template", "stream_template"]

# The name under which from_string() keeps its source: .html, because Django's
# own engines escape templates made from strings too.
STRING_TEMPLATE_NAME = "<string>.html"
_CONTEXT_LINES = 10  # source lines shown on each side of an error's line
_MISSING_NAME = re.compile(r'^Template not found for name "(.*)"\.$', re.M)


class DirectoriesLoader(ChoiceLoader):
    """The template folders in order (DIRS, then the apps' templates/); the
    first that has the name wins. Also names the files it tried and finds a
    template's file and text for error reports."""

    def __init__(self, dirs):
        super().__init__(FileSystemLoader(d) for d in dirs)

    def candidates(self, name):
        return [_file_path(loader.root, name) for loader in self.loaders]

    def find(self, name, read=True):
        """(path, source text) of the template the engine would read, or None;
        the text is None unless `read`."""
        for loader in self.loaders:
            found = loader.get_source(name)
            if found is not None:
                source = None
                if read:
                    source = found[0]() if callable(found[0]) else found[0]
                    if isinstance(source, bytes):
                        source = source.decode("utf-8-sig", "replace")
                return _file_path(loader.root, name), source
        return None


def _file_path(root, name):
    return os.path.join(root, *[p for p in name.split("/") if p])


class Tovarn(BaseEngine):
    """The template backend. OPTIONS: `context_processors` (dotted paths, as
    for Django's own engine); every other key k calls TovConfiguration.set_k
    (locale, number_format, date_format, output_format_by_name, delay...).
    With DEBUG on, an edited template is read again on the next render."""

    app_dirname = "templates"

    def __init__(self, params):
        params = params.copy()
        options = dict(params.pop("OPTIONS", None) or {})
        super().__init__(params)
        self.context_processors = list(options.pop("context_processors", []))
        options.setdefault("output_format_by_name", True)
        if settings.DEBUG:
            options.setdefault("delay", 0)
        self.options = options
        self.loader = DirectoriesLoader(self.template_dirs)
        try:
            self.configuration = TovConfiguration(loader=self.loader, **options)
        except (TypeError, ValueError) as e:
            raise ImproperlyConfigured(f"OPTIONS of the template engine {self.name!r}: {e}") from e

    @cached_property
    def template_context_processors(self):
        return [import_string(path) for path in self.context_processors]

    def get_template(self, template_name):
        try:
            template = self.configuration.get_template(template_name)
        except TovarnError as e:
            raise self.translate_error(e, template_name, {}) from e
        return Template(template, self)

    def from_string(self, template_code):
        # A configuration of its own, so the shared one's store is never written
        # to; includes and imports still find the template folders' files.
        cfg = TovConfiguration(loader=self.loader, **self.options)
        cfg.put_template(STRING_TEMPLATE_NAME, template_code)
        sources = {STRING_TEMPLATE_NAME: template_code}
        try:
            template = cfg.get_template(STRING_TEMPLATE_NAME)
        except TovarnError as e:
            raise self.translate_error(e, STRING_TEMPLATE_NAME, sources) from e
        return Template(template, self, sources)

    def translate_error(self, error, template_name, sources):
        """The Django exception that reports a tovarn error: TemplateDoesNotExist
        for a missing template (listing the files tried for it),
        TemplateSyntaxError for a syntax error; any
        other error keeps its class. Each gets template_debug when the error
        has a line."""
        if isinstance(error, TemplateNotFoundError):
            # The missing one may be an include's or an import's, named (as
            # resolved against the template that asked) by the message.
            missing = _MISSING_NAME.search(str(error))
            missing = missing.group(1) if missing else template_name
            tried = [] if missing is None else [
                (Origin(path, missing, self.loader), "Source does not exist")
                for path in self.loader.candidates(missing)]
            new = TemplateDoesNotExist(str(error), tried=tried, backend=self)
        elif isinstance(error, ParseError):
            new = TemplateSyntaxError(str(error))
        elif template_name is not None and error.template_name is None:
            # A name that leaves the template folders: not found here, which
            # lets Django ask its next engine.
            new = TemplateDoesNotExist(str(error), backend=self)
        else:
            new = error
        info = self.debug_info(error, sources)
        if info is not None:
            new.template_debug = info
        return new

    def debug_info(self, error, sources):
        """The template_debug record Django's debug page reads: the file, the
        message, the lines around the failing one and the failing construct
        within its line (before, during, after; start and end in the source)."""
        if error.line is None or error.template_name is None:
            return None
        name = error.template_name
        if name in sources:
            path, source = name, sources[name]
        else:
            try:
                found = self.loader.find(name)
            except OSError:  # gone since it was parsed: the report goes without its lines
                found = None
            path, source = found if found else (name, "")
        return debug_record(str(error), path, source, error.line, error.column or 1)


def debug_record(message, name, source, line, column):
    raw = source.split("\n")
    lines = [text[:-1] if text.endswith("\r") else text for text in raw]
    total = len(lines)
    text = lines[line - 1] if 1 <= line <= total else ""
    col = min(max(column - 1, 0), len(text))
    end = construct_end(text, col)
    offset = sum(len(x) + 1 for x in raw[:line - 1])
    top = max(0, line - 1 - _CONTEXT_LINES)
    bottom = min(total, line + _CONTEXT_LINES)
    return {
        "name": name,
        "message": message,
        "source_lines": [(n + 1, lines[n]) for n in range(top, bottom)],
        "line": line,
        "before": text[:col],
        "during": text[col:end],
        "after": text[end:],
        "total": total,
        "top": top,
        "bottom": bottom,
        "start": offset + col,
        "end": offset + end,
    }


_OPENERS = {"(": ")", "[": "]", "{": "}"}


def construct_end(text, col):
    """Where the construct that starts at `col` ends within its line: a tag or
    interpolation at its closing bracket, an expression before the first blank
    or closing mark that is not inside brackets or quotes."""
    rest = text[col:]
    if rest.startswith(("${", "#{")):
        stop, i = "}", col + 2
    elif rest[:1] in ("<", "[") and rest[1:2] in ("#", "@", "/"):
        stop, i = (">" if rest[0] == "<" else "]"), col + 1
    else:
        stop, i = None, col
    closing = []
    quote = None
    while i < len(text):
        c = text[i]
        if quote:
            if c == "\\":
                i += 1
            elif c == quote:
                quote = None
        elif c in "\"'":
            quote = c
        elif c in _OPENERS:
            closing.append(_OPENERS[c])
        elif closing and c == closing[-1]:
            closing.pop()
        elif not closing:
            if stop is not None and c == stop:
                return i + 1
            if stop is None and (c.isspace() or c in ")]}>,;"):
                return i if i > col else col + 1
        i += 1
    return len(text)


def _csrf_input(request):
    return format_html('<input type="hidden" name="csrfmiddlewaretoken" value="{}">', get_token(request))


class _MadeOnRead:
    """csrf_input or csrf_token, made when a template first reads it: asking
    Django for the token makes it set the CSRF cookie and vary the response by
    Cookie, which a page without a form should not do. A template takes a
    value with __html__ at the moment it reads it, as text not to be escaped
    (the token is letters and digits, the field is markup)."""

    __slots__ = ("make", "request", "value")

    def __init__(self, make, request):
        self.make = make
        self.request = request
        self.value = None

    def __html__(self):
        if self.value is None:
            self.value = str(self.make(self.request))
        return self.value

    __str__ = __html__


def _plain(value):
    # Django's lazy texts (translations, reverse_lazy) are proxies, which a
    # template would read as objects of attributes; they are wanted as text.
    return str(value) if isinstance(value, Promise) else value


class Template:
    """A tovarn template as Django's template API wants it."""

    def __init__(self, template, backend, sources=None):
        self.template = template
        self.backend = backend
        self.name = template.name
        self._sources = sources or {}

    @cached_property
    def origin(self):
        # Asked for by debugging and test tools only, so the file is looked up then.
        if self.name in self._sources:
            return Origin(name=self.name, template_name=self.name)
        found = self.backend.loader.find(self.name, read=False)
        return Origin(name=found[0] if found else self.name, template_name=self.name, loader=self.backend.loader)

    def context(self, context=None, request=None):
        """The view's values over the context processors' over request,
        csrf_input and csrf_token, as Django's own engine layers them."""
        if context is not None and not isinstance(context, Mapping):
            raise TypeError(f"context must be a dict rather than {type(context).__name__}.")
        # A plain dict: the engine reads an exact dict's members the fast way.
        ctx = {}
        if request is not None:
            ctx["request"] = request
            ctx["csrf_input"] = _MadeOnRead(_csrf_input, request)
            ctx["csrf_token"] = _MadeOnRead(get_token, request)
            for processor in self.backend.template_context_processors:
                for key, value in processor(request).items():
                    # Django's csrf processor gives a lazy object that a
                    # template cannot print; the one above is the same token.
                    if key != "csrf_token":
                        ctx[key] = _plain(value)
        for key, value in (context or {}).items():
            ctx[key] = _plain(value)
        return ctx

    def render(self, context=None, request=None):
        ctx = self.context(context, request)
        try:
            text = self.template.process(ctx)
        except TovarnError as e:
            self._raise(e)
        _send_rendered(self, ctx)
        return text

    def stream(self, context=None, request=None):
        """The output in parts, made while they are consumed: the body of a
        StreamingHttpResponse. The template runs on a helper thread; an error
        after the first part ends the response early (its status is sent)."""
        ctx = self.context(context, request)
        _send_rendered(self, ctx)
        return self._parts(ctx)

    def _parts(self, ctx):
        try:
            yield from self.template.stream(ctx)
        except TovarnError as e:
            self._raise(e)

    def _raise(self, error):
        new = self.backend.translate_error(error, None, self._sources)
        if new is error:
            raise error
        raise new from error


def _send_rendered(template, context):
    # Django's test client learns which templates a response used from this
    # signal; its module is loaded only by test set-ups, so outside tests
    # nothing is imported or sent.
    signals = sys.modules.get("django.test.signals")
    if signals is not None:
        signals.template_rendered.send(sender=template, template=template, context=context)


def stream_template(request, template_name, context=None, content_type=None, status=None, using=None):
    """A StreamingHttpResponse with the rendered template as its body: the
    streaming counterpart of django.shortcuts.render. A template of another
    engine is rendered whole and sent as one part. A list of names takes the
    first that exists."""
    from django.template import loader
    if isinstance(template_name, (list, tuple)):
        template = loader.select_template(template_name, using=using)
    else:
        template = loader.get_template(template_name, using=using)
    if isinstance(template, Template):
        body = template.stream(context, request)
    else:
        body = iter([template.render(context, request)])
    return StreamingHttpResponse(body, content_type=content_type, status=status)
