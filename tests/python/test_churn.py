"""Churn: eight threads render from one configuration while another stores
templates, edits the files under a FileSystemLoader read with delay 0, sets
shared variables and clears the cache. Every output is checked against the
shapes the versions allow, no call fails, and afterwards the reference
counts, the number of live objects and the memory are where they were.
Bounded to a few seconds; the sanitizer build runs fewer rounds."""
import gc
import os
import re
import shutil
import sys
import tempfile
import threading
import unittest

from tovarn import TovConfiguration
from tovarn.loaders import FileSystemLoader

SANITIZED = bool(os.environ.get("TOVARN_SANITIZED"))
RENDER_THREADS = 8
ROUNDS = 25 if SANITIZED else 150  # renders per thread and phase

PAGE = ('<#import "lib.tvl" as lib><#include "inc.tvl">|<#include "stored.tvl">|${counter}|${lib.tag}|'
        '<@lib.box item/>|${site.name}|<#list item.tags as t>${t}<#sep>,</#list>')
OUTPUT = re.compile(r"inc-v(\d+)\|stored-v(\d+)\|(\d+)\|lib-v(\d+)\|\[item-(\d+)\]\|site\|a,b$")


class Item:
    def __init__(self, n):
        self.name = f"item-{n}"
        self.tags = ["a", "b"]


class Site:
    name = "site"


def rss_pages():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1])


def write_atomically(folder, name, text):
    # An editor's save: readers see the old file or the new one, never a part.
    tmp = os.path.join(folder, name + ".tmp")
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, os.path.join(folder, name))


class ChurnTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.cfg = TovConfiguration(loader=FileSystemLoader(self.folder), delay=0)
        self.site = Site()
        self.cfg.set_shared_variable("site", self.site)
        self.version = 0
        self.publish(0)
        self.cfg.put_template("page.tvl", PAGE)

    def publish(self, k):
        self.version = k  # first: a render may see the new files at once
        write_atomically(self.folder, "inc.tvl", f"inc-v{k}")
        write_atomically(self.folder, "lib.tvl", f'<#assign tag = "lib-v{k}"><#macro box x>[${{x.name}}]</#macro>')
        self.cfg.put_template("stored.tvl", f"stored-v{k}")
        self.cfg.set_shared_variable("counter", k)

    def churn(self):
        """One phase: the renderers run their rounds while the mutator changes things."""
        failures = []
        done = threading.Event()

        def render(thread_no):
            try:
                for i in range(ROUNDS):
                    n = thread_no * 100000 + i
                    out = self.cfg.get_template("page.tvl").process({"item": Item(n)})
                    m = OUTPUT.match(out)
                    if not m:
                        failures.append(f"unexpected output {out!r}")
                        return
                    versions = [int(v) for v in m.group(1, 2, 3, 4)]
                    if int(m.group(5)) != n or max(versions) > self.version:
                        failures.append(f"wrong values in {out!r} (item {n}, version {self.version})")
                        return
            except BaseException as e:  # noqa: BLE001 - handed to the test thread
                failures.append(repr(e))

        def mutate():
            try:
                k = self.version
                while not done.is_set():
                    k += 1
                    self.publish(k)
                    if k % 7 == 0:
                        self.cfg.clear_template_cache()
                    if k % 11 == 0:
                        # Another page under a name no renderer uses, replaced in place.
                        self.cfg.put_template("other.tvl", f"other {k}")
                        self.cfg.get_template("other.tvl").process({})
                    done.wait(0.002)
            except BaseException as e:  # noqa: BLE001
                failures.append("mutator: " + repr(e))

        renderers = [threading.Thread(target=render, args=(t,)) for t in range(RENDER_THREADS)]
        mutator = threading.Thread(target=mutate)
        mutator.start()
        for t in renderers:
            t.start()
        for t in renderers:
            t.join()
        done.set()
        mutator.join()
        self.assertEqual([], failures)
        return self.version

    def test_renders_stay_correct_and_nothing_accumulates(self):
        start = self.version
        self.churn()  # warm-up: caches, interned keys and allocator pools settle
        self.assertGreater(self.version, start, "the mutator never ran")
        gc.collect()
        watched = [self.site, Item, Site, self.cfg]
        refs_before = [sys.getrefcount(x) for x in watched]
        objects_before = len(gc.get_objects())
        rss_before = rss_pages()
        for _ in range(2):
            self.churn()
        gc.collect()
        self.assertEqual(refs_before, [sys.getrefcount(x) for x in watched])
        self.assertLess(len(gc.get_objects()) - objects_before, 200)
        # The address sanitizer keeps freed memory in quarantine, so the
        # resident size only says something about leaks in a normal build.
        if not SANITIZED:
            self.assertLess((rss_pages() - rss_before) * 4, 8192, "memory grew while churning")
        # After the churn, the latest version is what a fresh render shows.
        self.cfg.clear_template_cache()
        out = self.cfg.get_template("page.tvl").process({"item": Item(7)})
        v = self.version
        self.assertEqual(f"inc-v{v}|stored-v{v}|{v}|lib-v{v}|[item-7]|site|a,b", out)


class ChangesBesideALoadTest(unittest.TestCase):
    def test_store_and_shared_variables_change_while_a_loader_waits(self):
        # One thread's get_template waits inside its loader; meanwhile
        # another stores a template and sets a shared variable. Both take
        # effect, and the waiting load still finishes with its own source.
        entered, release = threading.Event(), threading.Event()

        class SlowLoader:
            def get_source(self, name):
                if name == "slow.tvl":
                    entered.set()
                    release.wait(10)
                    return "slow ${v}", 1
                return None

        cfg = TovConfiguration(loader=SlowLoader())
        cfg.set_shared_variable("v", 1)
        results = []
        loading = threading.Thread(target=lambda: results.append(cfg.get_template("slow.tvl").process({})))
        loading.start()
        try:
            self.assertTrue(entered.wait(10))
            cfg.put_template("stored.tvl", "stored ${v}")
            cfg.set_shared_variable("v", 2)
        finally:
            release.set()
            loading.join()
        self.assertEqual(1, len(results))
        self.assertIn(results[0], ("slow 1", "slow 2"))
        self.assertEqual("stored 2", cfg.get_template("stored.tvl").process({}))


if __name__ == "__main__":
    unittest.main()
