"""#list reads a sequence as it goes: a listing left early reads no further."""
import unittest

import rendering


class CountedList(list):
    """A list that counts the items read from it."""

    def __init__(self, *args):
        super().__init__(*args)
        self.reads = 0

    def __getitem__(self, i):
        self.reads += 1
        return list.__getitem__(self, i)


class ListingReadsAsItGoes(unittest.TestCase):
    def render(self, source, xs):
        return rendering.render(source, {"xs": xs})

    def test_break_stops_reading(self):
        xs = CountedList(range(100000))
        self.assertEqual("012", self.render("<#list xs as x>${x}<#if x == 2><#break></#if></#list>", xs))
        self.assertLess(xs.reads, 10)

    def test_items_and_sep_see_every_item(self):
        xs = CountedList(["a", "b", "c"])
        self.assertEqual("[a, b, c]", self.render("<#list xs>[<#items as x>${x}<#sep>, </#items>]</#list>", xs))


if __name__ == "__main__":
    unittest.main()
