"""The long soak (`make soak`, not part of the test suite): renders a realistic
page 100,000 times (a layout include, a macro library import, objects,
mappings, dates, numbers, callables, an #attempt that fails and recovers) from
a configuration reading files with delay 0, with the cycle collector running
as usual, and checks every output, the live-object count and that the
resident memory stays flat once warm.

    PYTHONPATH=build/python python3 tests/python/soak.py [renders]
"""
import datetime as dt
import decimal
import gc
import os
import shutil
import sys
import tempfile
import time

from tovarn import TovConfiguration
from tovarn.loaders import FileSystemLoader

RENDERS = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
WARM_UP = min(10_000, RENDERS // 5)
RSS_SLACK_KB = 4096
OBJECT_SLACK = 500

FILES = {
    "layout.tvl": '<#macro page title><html><head><title>${title}</title></head>'
                  '<body><#include "header.tvl"><#nested></body></html></#macro>',
    "header.tvl": '<header>${site.name} — ${stamp?string("yyyy-MM-dd HH:mm")}</header>',
    "macros.tvl": '<#macro row o><tr><td>${o.name}</td><td>${o.price?string("0.00")}</td>'
                  '<td>${o.added?string.iso}</td><td>${o.tags?join(", ")}</td></tr></#macro>'
                  '<#function total rows><#local s = 0><#list rows as r><#local s += r.price></#list>'
                  '<#return s></#function>',
    "page.tvl": '<#import "macros.tvl" as m><#include "layout.tvl">'
                '<@page title=title><table><#list rows as r><@m.row r/></#list></table>'
                '<p>${m.total(rows)?string("0.00")} in ${rows?size} rows, ${counts.open} open, '
                '${fmt(3)}</p><#attempt>${missing.member}<#recover>[none]</#attempt></@page>',
}


class Product:
    def __init__(self, n):
        self.name = f"product {n}"
        self.price = decimal.Decimal(n) + decimal.Decimal("0.5")
        self.added = dt.date(2024, 1, 1) + dt.timedelta(days=n)
        self.tags = ["t%d" % (n % 3), "new"]


class Site:
    name = "Soak shop"


def rss_kb():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024


def main():
    folder = tempfile.mkdtemp()
    try:
        for name, text in FILES.items():
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(text)
        cfg = TovConfiguration(loader=FileSystemLoader(folder), delay=0, time_zone="UTC")
        cfg.set_shared_variable("site", Site())
        rows = [Product(n) for n in range(20)]
        stamp = dt.datetime(2024, 5, 6, 7, 8, 9)
        expected_total = f"{sum(float(p.price) for p in rows):.2f}"
        rss_warm = objects_warm = None
        started = time.monotonic()
        for i in range(RENDERS):
            data = {"title": f"Page {i % 50}", "rows": rows, "stamp": stamp, "counts": {"open": i % 7},
                    "fmt": lambda n: "x" * n}
            out = cfg.get_template("page.tvl").process(data)
            if (f"<title>Page {i % 50}</title>" not in out or expected_total not in out
                    or "[none]" not in out or f"{i % 7} open" not in out or "2024-05-06 07:08" not in out):
                raise AssertionError(f"render {i}: unexpected output {out[:300]!r}")
            if i + 1 == WARM_UP:
                gc.collect()
                rss_warm, objects_warm = rss_kb(), len(gc.get_objects())
            if (i + 1) % 10_000 == 0:
                print(f"{i + 1} renders, {time.monotonic() - started:.0f} s, rss {rss_kb()} KB", flush=True)
        gc.collect()
        grew_kb = rss_kb() - rss_warm
        grew_objects = len(gc.get_objects()) - objects_warm
        print(f"after warm-up: rss grew {grew_kb} KB, live objects grew {grew_objects}")
        if grew_kb > RSS_SLACK_KB or grew_objects > OBJECT_SLACK:
            raise AssertionError("memory grew during the soak")
    finally:
        shutil.rmtree(folder)
    print("soak passed")


if __name__ == "__main__":
    main()
