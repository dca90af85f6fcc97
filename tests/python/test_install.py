"""pip installs the package offline through the in-tree backend, and the installed
copy imports and renders from an unrelated folder. Reuses the test build's CMake
folder, so only the wheel is new work. TOVARN_SKIP_INSTALL_TEST=1 skips it."""
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

import tovarn

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
# <build>/python/tovarn/__init__.py -> <build>
BUILD_DIR = os.path.abspath(os.path.join(os.path.dirname(tovarn.__file__), "..", ".."))

sys.path.insert(0, os.path.join(ROOT, "build_backend"))
import tovarn_build  # noqa: E402


@unittest.skipIf(os.environ.get("TOVARN_SKIP_INSTALL_TEST"), "TOVARN_SKIP_INSTALL_TEST is set")
@unittest.skipIf(os.environ.get("TOVARN_SANITIZED"), "a sanitized module only loads with the runtime preloaded")
@unittest.skipUnless(os.path.exists(os.path.join(BUILD_DIR, "CMakeCache.txt")), "not run from a CMake build")
class InstallTest(unittest.TestCase):
    def env(self, **extra):
        env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
        env.update(TOVARN_BUILD_DIR=BUILD_DIR, PIP_DISABLE_PIP_VERSION_CHECK="1", **extra)
        return env

    def test_pip_install_then_import_elsewhere(self):
        with tempfile.TemporaryDirectory() as target, tempfile.TemporaryDirectory() as elsewhere:
            r = subprocess.run([sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-index",
                                "--no-deps", "--target", target, ROOT],
                               env=self.env(), capture_output=True, text=True)
            self.assertEqual(0, r.returncode, r.stdout + r.stderr)
            probe = ("import tovarn, sys\n"
                     "cfg = tovarn.TovConfiguration()\n"
                     "cfg.put_template('t', '${n * 2} ${s?upper_case}')\n"
                     "print(tovarn.__version__, tovarn.__file__, sep='\\n')\n"
                     "print(cfg.get_template('t').process({'n': 21, 's': 'ok'}))\n")
            r = subprocess.run([sys.executable, "-c", probe], cwd=elsewhere, capture_output=True, text=True,
                               env=self.env(PYTHONPATH=target))
            self.assertEqual(0, r.returncode, r.stderr)
            version, where, output = r.stdout.splitlines()
            self.assertEqual(tovarn.__version__, version)
            self.assertTrue(where.startswith(target), where)
            self.assertEqual("42 OK", output)
            installed = os.listdir(os.path.join(target, "tovarn"))
            for f in ("__init__.py", "__init__.pyi", "py.typed"):
                self.assertIn(f, installed)
            so = next(f for f in installed if f.endswith(".so"))
            with open(os.path.join(target, "tovarn", so), "rb") as f:
                self.assertNotIn(b".debug_info", f.read(), "the installed module is stripped")
            # The console script runs the command line of the installed copy.
            r = subprocess.run([os.path.join(target, "bin", "tovarn"), "--version"], cwd=elsewhere,
                               capture_output=True, text=True, env=self.env(PYTHONPATH=target))
            self.assertEqual((0, f"tovarn {tovarn.__version__}\n"), (r.returncode, r.stdout), r.stderr)
            dist = [d for d in os.listdir(target) if d.endswith(".dist-info")]
            self.assertEqual([f"tovarn-{tovarn.__version__}.dist-info"], dist)

    def test_wheel_record_lists_every_file_with_its_hash(self):
        with tempfile.TemporaryDirectory() as out:
            name = tovarn_build.build_wheel(out, config_settings={"build-dir": BUILD_DIR})
            self.assertRegex(name, r"^tovarn-[\d.]+-cp311-abi3-\w+\.whl$")
            with zipfile.ZipFile(os.path.join(out, name)) as z:
                names = z.namelist()
                record_name = next(n for n in names if n.endswith("/RECORD"))
                record = {line.split(",")[0]: line for line in z.read(record_name).decode().splitlines()}
                self.assertEqual(set(names), set(record))
                for n in names:
                    if n != record_name:
                        self.assertEqual(tovarn_build._record_line(n, z.read(n)), record[n])
                wheel = z.read(next(n for n in names if n.endswith("/WHEEL"))).decode()
                self.assertIn("Root-Is-Purelib: false", wheel)
                meta = z.read(next(n for n in names if n.endswith("/METADATA"))).decode()
                self.assertIn(f"Version: {tovarn.__version__}\n", meta)
                self.assertIn("Requires-Python: >=3.11\n", meta)


if __name__ == "__main__":
    unittest.main()
