"""Template loaders: where a TovConfiguration reads templates that are not in
its in-memory store. This module is the only part of tovarn that reads files.

    cfg = tovarn.TovConfiguration()
    cfg.set_template_loader(tovarn.loaders.FileSystemLoader("templates"))
    cfg.set_delay(0)          # re-check the file on every get_template

A loader is any object with get_source(name) returning None (no such
template) or a pair (source, stamp): source is a str, bytes (decoded with the
template's encoding) or a callable returning one of them, called only when the
template is (re)loaded; stamp is an int that changes when the source changes
(0 or None when the loader cannot tell, which means "never changes").
Names arrive normalised: relative to the root, without "..".
"""
import os
from typing import Protocol

__all__ = ["TemplateLoader", "FileSystemLoader", "PackageLoader", "FunctionLoader", "ChoiceLoader"]


class TemplateLoader(Protocol):
    """What set_template_loader accepts: any object with this method (for type
    checkers; the loaders below need not, and do not, inherit from it)."""

    def get_source(self, name):
        """None when there is no such template, else (source, stamp)."""


class FileSystemLoader:
    """Templates from a directory tree. A name, or a link, that resolves to a
    place outside the root is treated as missing; the stamp is the file's
    modification time in nanoseconds."""

    def __init__(self, root):
        self.root = os.path.realpath(os.fspath(root))

    def _path(self, name):
        if "\0" in name or os.path.isabs(name):
            return None
        path = os.path.realpath(os.path.join(self.root, *name.split("/")))
        # Links are resolved before the check, so one pointing out of the root is refused too.
        if os.path.commonpath([self.root, path]) != self.root or not os.path.isfile(path):
            return None
        return path

    def get_source(self, name):
        path = self._path(name)
        if path is None:
            return None
        try:
            stamp = os.stat(path).st_mtime_ns
        except OSError:
            return None

        def read():
            with open(path, "rb") as f:
                return f.read()
        return read, stamp

    def __repr__(self):
        return f"FileSystemLoader({self.root!r})"


class PackageLoader:
    """Templates shipped as resources of a Python package, under `path`
    inside it (read through importlib.resources)."""

    def __init__(self, package, path="templates"):
        from importlib import resources
        self.base = resources.files(package)
        for part in path.split("/"):
            if part:
                self.base = self.base.joinpath(part)

    def get_source(self, name):
        if "\0" in name or name.startswith("/"):
            return None
        res = self.base
        for part in name.split("/"):
            if part in ("", ".", ".."):
                return None
            res = res.joinpath(part)
        if not res.is_file():
            return None
        # A package unpacked on disk can tell when a file changed; a zipped one cannot.
        try:
            stamp = os.stat(os.fspath(res)).st_mtime_ns
        except (TypeError, OSError):
            stamp = 0
        return res.read_bytes, stamp


class FunctionLoader:
    """Templates from a function: fn(name) returns the source (str) or None."""

    def __init__(self, fn):
        self.fn = fn

    def get_source(self, name):
        text = self.fn(name)
        return None if text is None else (text, 0)


class ChoiceLoader:
    """Tries several loaders in order; the first that has the name wins."""

    def __init__(self, loaders):
        self.loaders = list(loaders)

    def get_source(self, name):
        for loader in self.loaders:
            found = loader.get_source(name)
            if found is not None:
                return found
        return None
