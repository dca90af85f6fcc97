"""Differential rendering: every template the render fuzzer has kept, rendered
through the Python module over data the fast paths read (exact dicts, lists
and plain objects) and over the same data in forms that always take the
general road (dict and list subclasses, objects whose attribute lookup is
their own). The two outputs, or the two error messages, must be equal.

    python3 fuzz/differential.py [seconds] [corpus folders...]

With no folders it reads fuzz/corpus/render_fuzz and fuzz/seeds. After the
kept inputs it mutates them (byte flips, cuts and splices of two inputs)
until `seconds` (default 0: the kept inputs only) have passed, and writes
every input whose two renders disagree to differential-<n>.tvl in the
current folder. It exits 1 when any disagreed.

Renders run under a one-second time budget; an input that runs out of time
in either render is not compared, since where it stops depends on timing.
"""
import datetime
import decimal
import os
import random
import sys
import time

import tovarn

HERE = os.path.dirname(os.path.abspath(__file__))


class SubDict(dict):
    """A dict subclass: every read goes the general way."""


class SubList(list):
    pass


class Row:
    """A plain object: members are instance attributes."""

    def __init__(self, **members):
        self.__dict__.update(members)

    def __str__(self):  # the same text for both kinds, unlike the default
        return "a row"


class OwnLookup(Row):
    """The same object with a lookup of its own, which no fast path takes."""

    def __getattribute__(self, name):
        return object.__getattribute__(self, name)


def model(mapping, sequence, record):
    """The render fuzzer's data model, built with the given kinds."""
    user = record(x=7, label="<b>&\"'", flag=True, seq=sequence(["a", "b"]))
    return mapping({
        "name": "World", "empty": "", "text": "The quick brown fox, 12.5 jumps over 3 dogs",
        "json": '{"a": [1, 2.5, "x", null, true], "b": {"c": -3e2}}',
        "n": 42, "neg": -3, "big": 9007199254740993, "dec": decimal.Decimal("12.345"), "dbl": 0.1,
        "yes": True, "no": False,
        "when": datetime.datetime(2023, 11, 14, 22, 13, 20, tzinfo=datetime.timezone.utc),
        "day": datetime.date(2020, 9, 13), "clock": datetime.time(12, 34, 56),
        "seq": sequence([1, "two", 3]), "nums": sequence([5, -2, 9]),
        "user": user, "rows": sequence([record(x=i, label=f"r{i}", flag=i % 2 == 0, seq=sequence([i]))
                                        for i in range(3)]),
        "a": "", "t": "",
    })


def as_mapping(**kw):
    return dict(kw)


def as_submapping(**kw):
    return SubDict(kw)


# (name, the fast model, the general model)
PAIRS = [
    ("dicts", lambda: model(dict, list, as_mapping), lambda: model(SubDict, SubList, as_submapping)),
    ("objects", lambda: model(dict, list, Row), lambda: model(SubDict, SubList, OwnLookup)),
]


def configuration():
    cfg = tovarn.TovConfiguration()
    cfg.set_time_zone("UTC")
    cfg.set_max_render_time(1)
    return cfg


def outcome(cfg, template, data):
    try:
        return "ok", template.process(data)
    except tovarn.TovarnError as e:
        text = str(e)
        if "max_render_time" in text:
            return "timeout", None
        return "error", text


def compare(source, serial=[0]):
    """None when every pair agrees, else (pair name, fast outcome, general outcome)."""
    cfg = configuration()
    serial[0] += 1
    name = f"d{serial[0]}.tvl"
    try:
        cfg.put_template(name, source)
        template = cfg.get_template(name)
    except tovarn.TovarnError:
        return None
    for pair, fast, general in PAIRS:
        a = outcome(cfg, template, fast())
        b = outcome(cfg, template, general())
        if "timeout" in (a[0], b[0]):
            continue
        if a != b:
            return pair, a, b
    return None


def inputs(folders):
    for folder in folders:
        for entry in sorted(os.listdir(folder)):
            with open(os.path.join(folder, entry), "rb") as f:
                yield f.read()


def mutate(rng, a, b):
    data = bytearray(a)
    for _ in range(rng.randint(1, 4)):
        choice = rng.random()
        if choice < 0.4 and data:
            data[rng.randrange(len(data))] = rng.randrange(32, 127)
        elif choice < 0.7 and data:
            i = rng.randrange(len(data))
            del data[i:i + rng.randint(1, 8)]
        else:
            i, j = rng.randrange(len(data) + 1), rng.randrange(len(b) + 1)
            data[i:i] = b[j:j + rng.randint(1, 40)]
    return bytes(data)


def check(raw, found):
    try:
        source = raw.decode("utf-8")
    except UnicodeDecodeError:
        return
    diff = compare(source)
    if diff:
        found.append((source, diff))
        with open(f"differential-{len(found)}.tvl", "w", encoding="utf-8") as f:
            f.write(source)
        print(f"disagree ({diff[0]}): {source[:120]!r}\n  fast:    {diff[1]!r}\n  general: {diff[2]!r}")


def main(argv):
    seconds = float(argv[1]) if len(argv) > 1 else 0
    folders = argv[2:] or [os.path.join(HERE, "corpus", "render_fuzz"), os.path.join(HERE, "seeds")]
    kept = list(inputs(folders))
    found = []
    start = time.monotonic()
    for raw in kept:
        check(raw, found)
    replayed = len(kept)
    rng = random.Random(len(kept))
    mutated = 0
    while time.monotonic() - start < seconds:
        check(mutate(rng, rng.choice(kept), rng.choice(kept)), found)
        mutated += 1
    print(f"{replayed} kept inputs and {mutated} mutations in {time.monotonic() - start:.0f} s: "
          f"{len(found)} disagreed")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
