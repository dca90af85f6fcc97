# Type information for tovarn.starlette, the Starlette and FastAPI integration.
from os import PathLike
from typing import Any, Callable, Mapping, Sequence, overload

from starlette.background import BackgroundTask
from starlette.requests import Request
from starlette.responses import Response, StreamingResponse

from . import TovConfiguration, TovTemplate

__all__: list[str]

_Directory = str | PathLike[str]
_ContextProcessor = Callable[[Request], Mapping[str, Any]]

class _TemplateResponse(Response):
    template: TovTemplate
    context: dict[str, Any]

class _StreamingTemplateResponse(StreamingResponse):
    template: TovTemplate
    context: dict[str, Any]

class TovarnTemplates:
    """Templates from a directory (or several, searched in order) as Starlette
    responses; keyword settings go to TovConfiguration."""
    configuration: TovConfiguration
    context_processors: list[_ContextProcessor]
    def __init__(self, directory: _Directory | Sequence[_Directory],
                 context_processors: Sequence[_ContextProcessor] | None = None, **settings: Any) -> None: ...
    def get_template(self, name: str) -> TovTemplate: ...
    def context(self, request: Request, context: Mapping[str, Any]) -> dict[str, Any]: ...
    @overload
    def TemplateResponse(self, request: Request, name: str, context: Mapping[str, Any] | None = None,
                         status_code: int = 200, headers: Mapping[str, str] | None = None,
                         media_type: str | None = None, background: BackgroundTask | None = None) -> _TemplateResponse: ...
    @overload
    def TemplateResponse(self, name: str, context: Mapping[str, Any], status_code: int = 200,
                         headers: Mapping[str, str] | None = None, media_type: str | None = None,
                         background: BackgroundTask | None = None) -> _TemplateResponse: ...
    @overload
    def StreamingTemplateResponse(self, request: Request, name: str, context: Mapping[str, Any] | None = None,
                                  status_code: int = 200, headers: Mapping[str, str] | None = None,
                                  media_type: str | None = None,
                                  background: BackgroundTask | None = None) -> _StreamingTemplateResponse: ...
    @overload
    def StreamingTemplateResponse(self, name: str, context: Mapping[str, Any], status_code: int = 200,
                                  headers: Mapping[str, str] | None = None, media_type: str | None = None,
                                  background: BackgroundTask | None = None) -> _StreamingTemplateResponse: ...
