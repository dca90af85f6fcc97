"""Debian's Python libraries (python3-starlette, python3-fastapi, python3-httpx,
python3-mypy) for the tests of the framework integrations and the stubs.

In this process their folder goes last on sys.path, so it never shadows the
interpreter's own packages. A child process can have it first instead, for
what needs Debian's versions of shared packages (FastAPI needs pydantic 1).
"""
import os
import subprocess
import sys

FOLDER = "/usr/lib/python3/dist-packages"
HERE = os.path.dirname(os.path.abspath(__file__))


def add():
    if os.path.isdir(FOLDER) and FOLDER not in sys.path:
        sys.path.append(FOLDER)


def run_first(args, with_module=True, env_extra=None, **kwargs):
    """Runs python3 with args, Debian's folder first on its path, then (with
    with_module) the module of this test run and this folder's helpers."""
    paths = [FOLDER, *os.environ.get("PYTHONPATH", "").split(os.pathsep), HERE] if with_module else [FOLDER]
    env = {**os.environ, "PYTHONPATH": os.pathsep.join(p for p in paths if p), **(env_extra or {})}
    return subprocess.run([sys.executable, *args], env=env, capture_output=True, text=True, timeout=600, **kwargs)
