"""Parsing lets other threads run: a thread that counts keeps counting while
another parses a long template, and threads that load templates through a
Python loader at the same time all get them right."""
import threading
import time
import unittest

from tovarn import TovConfiguration
from tovarn.loaders import FunctionLoader

# About 2 MB of interpolations, conditions and listings.
BLOCK = ('<tr><td>${row.name?trim}</td><#if row.stock gt 0>${row.price?string("0.00")}<#else>-</#if>'
         '<#list row.tags as t>${t}<#sep>, </#list></tr>\n')
LONG = BLOCK * (2_000_000 // len(BLOCK))


class Counter:
    """A thread that adds one to a number for as long as it runs."""

    def __init__(self):
        self.n = 0
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        while self.running:
            self.n += 1

    def __enter__(self):
        self.thread.start()
        while self.n == 0:
            time.sleep(0.001)
        return self

    def __exit__(self, *exc):
        self.running = False
        self.thread.join()


def parse(name, source):
    cfg = TovConfiguration()
    cfg.put_template(name, source)
    started = time.perf_counter()
    tpl = cfg.get_template(name)
    return tpl, time.perf_counter() - started


class ParseThreadsTest(unittest.TestCase):
    def test_counting_thread_keeps_counting_during_a_long_parse(self):
        # Compared with the counter alone for as long as the parse took, in
        # this process and right before, so a loaded machine slows both.
        # With the lock held through the parse the counter would get almost
        # nothing; a quarter leaves room for a second core that is busy.
        ratios = []
        with Counter() as counter:
            for k in range(3):
                start = counter.n
                alone_started = time.perf_counter()
                time.sleep(0.2)
                alone_rate = (counter.n - start) / (time.perf_counter() - alone_started)
                start = counter.n
                tpl, took = parse(f"long{k}.tvl", LONG)
                ratios.append((counter.n - start) / took / alone_rate)
                if ratios[-1] >= 0.25:
                    break
        self.assertGreaterEqual(max(ratios), 0.25, ratios)
        row = {"name": " a ", "stock": 1, "price": 2.5, "tags": ["x", "y"]}
        self.assertTrue(tpl.process({"row": row}).startswith("<tr><td>a</td>2.50x, y</tr>\n"))

    def test_threads_load_through_a_python_loader_at_once(self):
        # Each thread asks for every name, in its own order: the loader is
        # called with the lock and the parses run side by side, some of the
        # same name at the same moment.
        sources = {f"p{i}.tvl": f"<#assign n = {i}>" + BLOCK * 200 + "${n}" for i in range(6)}
        cfg = TovConfiguration()
        cfg.set_template_loader(FunctionLoader(sources.get))
        row = {"name": "a", "stock": 0, "price": 1, "tags": []}
        results, errors = [], []

        def load(order):
            try:
                for name in order:
                    results.append((name, cfg.get_template(name).process({"row": row})))
            except BaseException as e:  # handed to the main thread
                errors.append(e)

        names = sorted(sources)
        threads = [threading.Thread(target=load, args=(names[k:] + names[:k],)) for k in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual([], errors)
        self.assertEqual(24, len(results))
        for name, out in results:
            self.assertEqual("<tr><td>a</td>-</tr>\n" * 200 + name[1:-4], out)

    def test_a_parse_error_comes_back_on_the_calling_thread(self):
        cfg = TovConfiguration()
        cfg.put_template("bad.tvl", BLOCK * 1000 + "<#if x>")
        box = {}

        def run():
            try:
                cfg.get_template("bad.tvl")
            except BaseException as e:  # handed to the main thread
                box["error"] = e

        th = threading.Thread(target=run)
        th.start()
        th.join()
        message = str(box.get("error"))
        self.assertIn('in template "bad.tvl" in line 1001, column 7', message)
        self.assertIn("You have an unclosed #if.", message)


if __name__ == "__main__":
    unittest.main()
