# Type information for tovarn.loaders: the loaders over folders, package
# resources and functions, and the protocol any loader object meets.
import os
from typing import Callable, Iterable, Protocol

from importlib.abc import Traversable

__all__: list[str]

# What get_source returns for a template it has: the source (or a callable
# giving it when the template is (re)loaded) and a stamp that changes with it.
Source = str | bytes | Callable[[], str | bytes]
Found = tuple[Source, int | None]

class TemplateLoader(Protocol):
    """Any object with get_source(name) -> (source, stamp) or None."""

    def get_source(self, name: str) -> Found | None: ...

class FileSystemLoader:
    root: str
    def __init__(self, root: str | os.PathLike[str]) -> None: ...
    def get_source(self, name: str) -> tuple[Callable[[], bytes], int] | None: ...

class PackageLoader:
    base: Traversable
    def __init__(self, package: str, path: str = "templates") -> None: ...
    def get_source(self, name: str) -> tuple[Callable[[], bytes], int] | None: ...

class FunctionLoader:
    fn: Callable[[str], str | None]
    def __init__(self, fn: Callable[[str], str | None]) -> None: ...
    def get_source(self, name: str) -> tuple[str, int] | None: ...

class ChoiceLoader:
    loaders: list[TemplateLoader]
    def __init__(self, loaders: Iterable[TemplateLoader]) -> None: ...
    def get_source(self, name: str) -> Found | None: ...
