"""The package's build backend: compiles the extension with CMake and writes
the wheel itself with the standard library, so `pip install --no-build-isolation .`
needs nothing from a package index. May touch its CMake build folder (`build-wheel/`
of the source tree, or the one named by the "build-dir" config setting or by
TOVARN_BUILD_DIR) and the folders pip hands it, nothing else.

Hooks follow the standard build-backend interface: get_requires_for_build_wheel,
prepare_metadata_for_build_wheel, build_wheel, get_requires_for_build_sdist and
build_sdist.
"""
import base64
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import tomllib
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PACKAGE = "tovarn"
MODULE_TARGET = "_tovarn"
# The module is built on the limited API of 3.11, so one wheel serves 3.11 and later.
ABI_TAG = "cp311-abi3"
# Files of the package that ship next to the compiled module.
PACKAGE_FILE_PATTERNS = ("*.py", "*.pyi", "py.typed")


def _project():
    with open(ROOT / "pyproject.toml", "rb") as f:
        return tomllib.load(f)["project"]


def version():
    """The version lives once, in the package, where `tovarn.__version__` reads it."""
    text = (ROOT / PACKAGE / "__init__.py").read_text(encoding="utf-8")
    m = re.search(r'^__version__\s*=\s*"([^"]+)"', text, re.M)
    if not m:
        raise RuntimeError(f"{PACKAGE}/__init__.py defines no __version__")
    return m.group(1)


def _dist_info_name():
    return f"{PACKAGE}-{version()}.dist-info"


def _metadata():
    p = _project()
    lines = ["Metadata-Version: 2.1", f"Name: {p['name']}", f"Version: {version()}"]
    if "description" in p:
        lines.append(f"Summary: {p['description']}")
    if "requires-python" in p:
        lines.append(f"Requires-Python: {p['requires-python']}")
    lic = p.get("license")
    if isinstance(lic, dict) and "text" in lic:
        lines.append(f"License: {lic['text']}")
    for a in p.get("authors", []):
        if "name" in a:
            lines.append(f"Author: {a['name']}")
    if p.get("keywords"):
        lines.append(f"Keywords: {','.join(p['keywords'])}")
    for c in p.get("classifiers", []):
        lines.append(f"Classifier: {c}")
    for label, url in p.get("urls", {}).items():
        lines.append(f"Project-URL: {label}, {url}")
    for extra, reqs in p.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines.extend(f'Requires-Dist: {r}; extra == "{extra}"' for r in reqs)
    lines.extend(f"Requires-Dist: {r}" for r in p.get("dependencies", []))
    body = ""
    readme = p.get("readme")
    if isinstance(readme, str):
        lines.append("Description-Content-Type: text/markdown")
        body = (ROOT / readme).read_text(encoding="utf-8")
    return "\n".join(lines) + "\n\n" + body


def _entry_points():
    scripts = _project().get("scripts", {})
    if not scripts:
        return None
    return "[console_scripts]\n" + "".join(f"{k} = {v}\n" for k, v in scripts.items())


def _wheel_file():
    return ("Wheel-Version: 1.0\nGenerator: tovarn_build\nRoot-Is-Purelib: false\n"
            f"Tag: {_wheel_tag()}\n")


def _wheel_tag():
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{ABI_TAG}-{platform}"


def _dist_info_files():
    files = {"METADATA": _metadata(), "WHEEL": _wheel_file()}
    ep = _entry_points()
    if ep:
        files["entry_points.txt"] = ep
    return files


# --- compiling -------------------------------------------------------------------

def _build_dir(config_settings):
    """The CMake build folder: the "build-dir" config setting
    (pip --config-settings build-dir=...), else TOVARN_BUILD_DIR, else build-wheel/."""
    chosen = (config_settings or {}).get("build-dir") or os.environ.get("TOVARN_BUILD_DIR")
    return Path(chosen or ROOT / "build-wheel").resolve()


def _run(cmd, env=None):
    print("+", " ".join(str(c) for c in cmd), file=sys.stderr, flush=True)
    subprocess.run([str(c) for c in cmd], check=True, cwd=ROOT, env=env)


def _compile(config_settings):
    """Builds only the module target. A build folder configured before is used as it
    is (the tests point at theirs); a new one is configured in Release."""
    build = _build_dir(config_settings)
    env = dict(os.environ)
    configure = ["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                 f"-DPython3_EXECUTABLE={sys.executable}"]
    if shutil.which("ninja"):
        configure += ["-G", "Ninja"]
    ccache = shutil.which("ccache")
    if ccache:
        configure.append(f"-DCMAKE_CXX_COMPILER_LAUNCHER={ccache}")
        env.setdefault("CCACHE_BASEDIR", str(ROOT))
        env.setdefault("CCACHE_NOHASHDIR", "true")
    if not (build / "CMakeCache.txt").exists():
        _run(configure, env)
    _run(["cmake", "--build", build, "--target", MODULE_TARGET, "-j", str(os.cpu_count() or 1)], env)
    built = sorted((build / "python" / PACKAGE).glob(f"{MODULE_TARGET}*.so"))
    if not built:
        raise RuntimeError(f"the build left no {MODULE_TARGET} module in {build / 'python' / PACKAGE}")
    return built[0]


def _stripped_copy(module, into):
    target = Path(into) / module.name
    shutil.copyfile(module, target)
    strip = shutil.which("strip")
    if strip:
        _run([strip, "--strip-unneeded", target])
    return target


# --- writing archives ----------------------------------------------------------

def _record_line(arcname, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{arcname},sha256={digest},{len(data)}"


def _package_files():
    found = []
    for pattern in PACKAGE_FILE_PATTERNS:
        found.extend(p for p in (ROOT / PACKAGE).glob(pattern) if p.is_file())
    return sorted(set(found))


def _write_wheel(directory, module):
    name = f"{PACKAGE}-{version()}-{_wheel_tag()}.whl"
    entries = [(f"{PACKAGE}/{p.name}", p.read_bytes(), 0o644) for p in _package_files()]
    entries.append((f"{PACKAGE}/{module.name}", module.read_bytes(), 0o755))
    dist_info = _dist_info_name()
    entries += [(f"{dist_info}/{n}", text.encode(), 0o644) for n, text in _dist_info_files().items()]
    record = [_record_line(a, d) for a, d, _ in entries] + [f"{dist_info}/RECORD,,"]
    entries.append((f"{dist_info}/RECORD", ("\n".join(record) + "\n").encode(), 0o644))
    with zipfile.ZipFile(Path(directory) / name, "w", zipfile.ZIP_DEFLATED) as z:
        for arcname, data, mode in entries:
            info = zipfile.ZipInfo(arcname, date_time=(2020, 1, 1, 0, 0, 0))
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
    return name


# --- the standard hooks --------------------------------------------------------

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    dist_info = Path(metadata_directory) / _dist_info_name()
    dist_info.mkdir(parents=True, exist_ok=True)
    for n, text in _dist_info_files().items():
        (dist_info / n).write_text(text, encoding="utf-8")
    return dist_info.name


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    module = _compile(config_settings)
    with tempfile.TemporaryDirectory() as tmp:
        return _write_wheel(wheel_directory, _stripped_copy(module, tmp))


def build_sdist(sdist_directory, config_settings=None):
    """The tracked files of the source tree (git's list when there is one)."""
    base = f"{PACKAGE}-{version()}"
    try:
        listed = subprocess.run(["git", "ls-files", "-z"], cwd=ROOT, check=True,
                                capture_output=True).stdout.decode().split("\0")
        files = [f for f in listed if f and (ROOT / f).is_file()]
    except (OSError, subprocess.CalledProcessError):
        skip = re.compile(r"^(build[^/]*|\.git)(/|$)|__pycache__")
        files = [str(p.relative_to(ROOT)) for p in ROOT.rglob("*")
                 if p.is_file() and not skip.search(str(p.relative_to(ROOT)))]
    name = f"{base}.tar.gz"
    with tarfile.open(Path(sdist_directory) / name, "w:gz", format=tarfile.PAX_FORMAT) as tar:
        for f in sorted(files):
            tar.add(ROOT / f, arcname=f"{base}/{f}", recursive=False)
        pkg_info = _metadata().encode()
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        info.size = len(pkg_info)
        tar.addfile(info, io.BytesIO(pkg_info))
    return name
