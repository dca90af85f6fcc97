"""Every #include under src/ points to its own layer or a layer below it.

The order is written once, in the ```layers block of docs/architecture.md;
this test reads it from there.
"""
import os
import re
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SRC = os.path.join(ROOT, "src")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_order():
    with open(os.path.join(ROOT, "docs", "architecture.md"), encoding="utf-8") as f:
        text = f.read()
    block = re.search(r"```layers\n(.*?)```", text, re.S)
    if not block:
        raise AssertionError("docs/architecture.md has no ```layers block")
    return [line.strip() for line in block.group(1).splitlines() if line.strip()]


def layer_of(folder, order):
    """The layer of a folder under src/: the longest layer name that is a prefix."""
    best = None
    for name in order:
        if (folder == name or folder.startswith(name + "/")) and (best is None or len(name) > len(best)):
            best = name
    return best


def upward_includes(order, sources):
    """(file:line, included header, from layer, to layer) for each include pointing up."""
    rank = {name: i for i, name in enumerate(order)}
    found = []
    for rel_path, lines in sources:
        mine = layer_of(os.path.dirname(rel_path), order)
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            theirs = layer_of(os.path.dirname(m.group(1)), order)
            if mine is not None and theirs is not None and rank[theirs] > rank[mine]:
                found.append((f"{rel_path}:{number}", m.group(1), mine, theirs))
    return found


def source_files():
    for folder, _, files in os.walk(SRC):
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8") as f:
                    yield os.path.relpath(path, SRC).replace(os.sep, "/"), f.read().splitlines()


class Layering(unittest.TestCase):
    def test_every_source_folder_has_a_layer(self):
        order = layer_order()
        for rel_path, _ in source_files():
            self.assertIsNotNone(layer_of(os.path.dirname(rel_path), order), rel_path)

    def test_no_include_points_up(self):
        found = upward_includes(layer_order(), source_files())
        self.assertEqual([], found, "includes that point to a higher layer")

    def test_the_check_sees_a_backward_include(self):
        order = layer_order()
        sources = [("parser/x.cpp", ['#include "core/environment.h"', '#include "core/tree/expr.h"']),
                   ("core/expression/y.cpp", ['#include "builtins/built_in.h"', '#include "core/eval.h"'])]
        self.assertEqual([("parser/x.cpp:1", "core/environment.h", "parser", "core"),
                          ("core/expression/y.cpp:1", "builtins/built_in.h", "core", "builtins")],
                         upward_includes(order, sources))


if __name__ == "__main__":
    unittest.main()
