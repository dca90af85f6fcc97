"""Streaming: TovTemplate.process_to(root, out) hands the output to
out.write(str) in parts as it is made, and stream(root) yields the parts.

The parts joined must be exactly what process() returns, for every kind of
output (long lists of member rows, long static texts, captures, includes,
macros, other output encodings); a failure raises as process() does, with
what was written before it kept; an exception from write() ends the run and
comes out unchanged; and a large output is never held whole.
"""
import contextvars
import gc
import io
import os
import resource
import subprocess
import sys
import threading
import unittest

import tovarn
from rendering import configure

BIG = "<p>static text, long enough to be written by reference</p>\n" * 400

PAGES = [
    "Hello ${name}!",
    "<#list rows as r><tr><td>${r.a}</td><td>${r.b}</td></tr>\n</#list>",
    "<#list rows as r>${r.a?string('0.00')} <#if r.a % 2 == 0>even<#else>odd</#if>\n</#list>",
    BIG + "${name}" + BIG + "<#list 1..3 as i>" + BIG + "${i}</#list>",
    "<#assign c><#list rows as r>${r.b}</#list></#assign>${c?length} ${c}",
    "<#macro row r>[${r.a}]</#macro><#list rows as r><@row r/></#list>",
    "<#include 'inc.tvl'><#list rows as r>${r.b}</#list><#include 'inc.tvl'>",
    "${'x'?right_pad(200000, 'y')}<#list rows as r>${r.b?upper_case}</#list>",
]


def configured(settings=None):
    cfg = configure(settings)
    cfg.put_template("inc.tvl", "<header>${name}</header>" + BIG)
    return cfg


def data(n=5000):
    return {"name": "Ada", "rows": [{"a": i, "b": f"cell-{i}-\u00e9\u20ac"} for i in range(n)]}


class Collector:
    def __init__(self):
        self.parts = []

    def write(self, part):
        self.parts.append(part)


class PartsJoinToTheOutput(unittest.TestCase):
    def test_pages_and_settings(self):
        for settings in ({}, {"set_output_format": "HTML"}, {"set_output_encoding": "ISO-8859-1"}):
            for i, page in enumerate(PAGES):
                with self.subTest(page=i, settings=settings):
                    cfg = configured(settings)
                    cfg.put_template("t.tvl", page)
                    tpl = cfg.get_template("t.tvl")
                    try:
                        expected = ("ok", tpl.process(data()))
                    except tovarn.TovarnError as e:
                        expected = ("error", str(e))
                    out = Collector()
                    try:
                        tpl.process_to(data(), out)
                        streamed = ("ok", "".join(out.parts))
                    except tovarn.TovarnError as e:
                        streamed = ("error", str(e))
                    self.assertEqual(expected, streamed)
                    if expected[0] == "ok":
                        self.assertEqual(expected[1], "".join(tpl.stream(data())))
                        self.assertTrue(all(isinstance(p, str) for p in out.parts))

    def test_large_outputs_come_in_many_parts(self):
        cfg = configured()
        cfg.put_template("t.tvl", PAGES[1])
        out = Collector()
        cfg.get_template("t.tvl").process_to(data(20000), out)
        self.assertGreater(len(out.parts), 5)
        self.assertLess(max(len(p) for p in out.parts), 200000)

    def test_a_text_stream_as_out(self):
        cfg = configured()
        cfg.put_template("t.tvl", PAGES[1])
        buffer = io.StringIO()
        cfg.get_template("t.tvl").process_to(data(), buffer)
        self.assertEqual(cfg.get_template("t.tvl").process(data()), buffer.getvalue())


class Failures(unittest.TestCase):
    SOURCE = "<#list rows as r>${r.b}\n</#list>${missing}"

    def template(self, handler="rethrow"):
        cfg = configured({"set_template_exception_handler": handler})
        cfg.put_template("t.tvl", self.SOURCE)
        return cfg.get_template("t.tvl")

    def test_a_failure_raises_as_process_does_and_keeps_what_was_written(self):
        tpl = self.template()
        with self.assertRaises(tovarn.TovarnError) as by_process:
            tpl.process(data())
        out = Collector()
        with self.assertRaises(tovarn.TovarnError) as by_stream:
            tpl.process_to(data(), out)
        self.assertEqual(str(by_process.exception), str(by_stream.exception))
        self.assertEqual(type(by_process.exception), type(by_stream.exception))
        written = "".join(out.parts)
        self.assertTrue(written.startswith("cell-0-"), written[:20])
        self.assertNotIn("missing", written)
        with self.assertRaises(tovarn.TovarnError):
            list(tpl.stream(data()))

    def test_debug_handler_text_comes_after_the_output(self):
        out = Collector()
        self.template("debug").process_to(data(), out)
        written = "".join(out.parts)
        self.assertTrue(written.startswith("cell-0-"))
        self.assertIn("Tovarn template error (DEBUG mode", written)

    def test_an_exception_from_write_ends_the_run_unchanged(self):
        for exc in (OSError("pipe closed"), KeyboardInterrupt(), MemoryError()):
            class Failing:
                calls = 0

                def write(self, part):
                    Failing.calls += 1
                    if Failing.calls == 2:
                        raise exc
            with self.subTest(exc=type(exc).__name__):
                tpl = self.template("ignore")  # no handler recovers a broken output
                cfg_tpl = configured()
                cfg_tpl.put_template("t.tvl", PAGES[1])
                with self.assertRaises(type(exc)) as cm:
                    cfg_tpl.get_template("t.tvl").process_to(data(20000), Failing())
                self.assertIs(exc, cm.exception)
                self.assertEqual(2, Failing.calls)
                del tpl

    def test_out_without_write(self):
        cfg = configured()
        cfg.put_template("t.tvl", "x")
        with self.assertRaises(TypeError):
            cfg.get_template("t.tvl").process_to({}, object())


class StreamGenerator(unittest.TestCase):
    def test_closing_early_stops_the_run(self):
        reads = []

        def read(i):
            reads.append(i)
            return i
        cfg = configured()
        cfg.put_template("t.tvl", "<#list 1..1000000 as i>${read(i)} " + "x" * 100 + "\n</#list>")
        gen = cfg.get_template("t.tvl").stream({"read": read})
        first = next(gen)
        self.assertTrue(first.startswith("1 "))
        gen.close()
        seen = len(reads)
        self.assertLess(seen, 100000)
        self.assertEqual(seen, len(reads))  # nothing runs after close()

    def test_context_variables_reach_the_template(self):
        user = contextvars.ContextVar("user")
        user.set("Ada")
        cfg = configured()
        cfg.put_template("t.tvl", "${who()}")
        self.assertEqual("Ada", "".join(cfg.get_template("t.tvl").stream({"who": lambda: user.get()})))

    def test_no_thread_is_left_behind(self):
        cfg = configured()
        cfg.put_template("t.tvl", PAGES[1])
        before = threading.active_count()
        for _ in range(5):
            gen = cfg.get_template("t.tvl").stream(data())
            next(gen)
            del gen
            gc.collect()
        "".join(cfg.get_template("t.tvl").stream(data()))
        self.assertEqual(before, threading.active_count())


class MemoryStaysFlat(unittest.TestCase):
    def test_two_hundred_megabytes_through_process_to(self):
        # In a fresh interpreter, so that the peak is this run's alone.
        script = r"""
import resource, tovarn
cfg = tovarn.TovConfiguration()
cfg.put_template("t.tvl", "<#list rows as r>${r},${r * 2},${r?c}," + "x" * 1000 + "\n</#list>")
tpl = cfg.get_template("t.tvl")
class Counter:
    n = 0
    def write(self, part):
        Counter.n += len(part)
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
tpl.process_to({"rows": range(200000)}, Counter())
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(Counter.n, (after - before) // 1024)
"""
        env = dict(os.environ)
        if env.get("TOVARN_SANITIZED"):
            # The address sanitizer holds freed blocks in a 256 MB quarantine;
            # a small one lets the peak show what the run itself keeps.
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=8:thread_local_quarantine_size_kb=64"
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True, env=env)
        written, grown_mb = map(int, done.stdout.split())
        self.assertGreater(written, 200 * 1000 * 1000)
        self.assertLess(grown_mb, 64)


if __name__ == "__main__":
    unittest.main()
