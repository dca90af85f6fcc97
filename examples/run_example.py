"""Renders the examples with a small data model and prints the results:
hello.tvl (interpolation, lists, switch, macros) and invoice.tvl (an
imported macro library, an included header and footer)."""
import datetime
import os

import tovarn

HERE = os.path.dirname(os.path.abspath(__file__))

cfg = tovarn.TovConfiguration()
cfg.set_date_format("yyyy-MM-dd")
# Every .tvl file under examples/, by its path relative to the folder.
for folder, _, files in os.walk(HERE):
    for file in sorted(files):
        if file.endswith(".tvl"):
            path = os.path.join(folder, file)
            with open(path, encoding="utf-8") as f:
                cfg.put_template(os.path.relpath(path, HERE).replace(os.sep, "/"), f.read())

data = {
    "user": {"name": "Ada", "level": "gold"},
    "today": datetime.date(2026, 12, 11),
    "balance": 1234.5,
    "orders": [{"item": "tea", "qty": 2}, {"item": "scones", "qty": 6}],
    "shop": {"name": "The Corner Shop"},
    "customer": "Ada",
    "issued": datetime.date(2026, 12, 11),
    "items": [
        {"name": "tea", "qty": 2, "price": 3.5},
        {"name": "jam", "qty": 1, "price": 4.25},
        {"name": "scones", "qty": 6, "price": 1.2},
    ],
}
for name in ("hello.tvl", "invoice.tvl"):
    text = cfg.get_template(name).process(data)
    print(text, end="" if text.endswith("\n") else "\n")
