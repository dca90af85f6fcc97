# Type information for tovarn.django, the Django template backend.
# tests/python/test_django.py keeps it in step with the module.
import os
from typing import Any, Callable, Iterable, Iterator, Mapping, Sequence

from django.http import HttpRequest, StreamingHttpResponse
from django.template.base import Origin

from . import TovarnError, TovConfiguration, TovTemplate
from .loaders import ChoiceLoader

__all__: list[str]

STRING_TEMPLATE_NAME: str

class DirectoriesLoader(ChoiceLoader):
    """The template folders in order; the first that has the name wins."""

    def __init__(self, dirs: Iterable[str | os.PathLike[str]]) -> None: ...
    def candidates(self, name: str) -> list[str]: ...
    def find(self, name: str, read: bool = True) -> tuple[str, str | None] | None: ...

# A subclass of django.template.backends.base.BaseEngine. Without Django's own
# type information that base is Any, which a strict check refuses to subclass,
# so its members are written out here instead.
class Tovarn:
    """The backend: "BACKEND": "tovarn.django.Tovarn" in TEMPLATES. OPTIONS:
    context_processors, and settings k that call TovConfiguration.set_k."""

    name: str
    dirs: list[str | os.PathLike[str]]
    app_dirs: bool
    app_dirname: str
    context_processors: list[str]
    options: dict[str, Any]
    loader: DirectoriesLoader
    configuration: TovConfiguration
    def __init__(self, params: Mapping[str, Any]) -> None: ...
    @property
    def template_context_processors(self) -> list[Callable[[HttpRequest], Mapping[str, Any]]]: ...
    @property
    def template_dirs(self) -> tuple[str | os.PathLike[str], ...]: ...
    def iter_template_filenames(self, template_name: str) -> Iterator[str]: ...
    def get_template(self, template_name: str) -> Template: ...
    def from_string(self, template_code: str) -> Template: ...
    def translate_error(self, error: TovarnError, template_name: str | None,
                        sources: Mapping[str, str]) -> Exception: ...
    def debug_info(self, error: TovarnError, sources: Mapping[str, str]) -> dict[str, Any] | None: ...

class Template:
    """A tovarn template as Django's template API wants it."""

    template: TovTemplate
    backend: Tovarn
    name: str
    def __init__(self, template: TovTemplate, backend: Tovarn, sources: Mapping[str, str] | None = None) -> None: ...
    @property
    def origin(self) -> Origin: ...
    def context(self, context: Mapping[str, Any] | None = None,
                request: HttpRequest | None = None) -> dict[str, Any]: ...
    def render(self, context: Mapping[str, Any] | None = None, request: HttpRequest | None = None) -> str: ...
    def stream(self, context: Mapping[str, Any] | None = None,
               request: HttpRequest | None = None) -> Iterator[str]: ...

def stream_template(request: HttpRequest, template_name: str | Sequence[str],
                    context: Mapping[str, Any] | None = None, content_type: str | None = None,
                    status: int | None = None, using: str | None = None) -> StreamingHttpResponse: ...
