"""Long static texts: the run writes a long text of the main template by
reference and the str is joined from converted pieces.

What a template prints must not depend on that. Every case renders a
template holding long texts and compares the output with the same template
whose texts are short enough to be copied, scaled up afterwards, or with the
expected text itself: in order, in loops, in captures, macros, includes and
libraries, beside interpolations, under other output encodings and error
handlers, and against the output limit.
"""
import unittest

import tovarn
from rendering import configure, outcome

BIG = ("<p>static \u00e9\u20ac\U0001F600 text</p>\n" * 1200)  # about 36 KB, multi-byte characters
SMALL = "\u00e9\u20ac\U0001F600\n" * 1200  # as many lines, short enough to be copied


def render_with(sources, data=None, settings=None, main="t.tvl"):
    cfg = configure(settings)
    for name, source in sources.items():
        cfg.put_template(name, source)
    try:
        return "ok", cfg.get_template(main).process(data or {})
    except tovarn.TovarnError as e:
        return "error", str(e)


class StaticPiecesPrintAsText(unittest.TestCase):
    CASES = [
        ("alone", {"t.tvl": "{B}"}, "{B}"),
        ("around interpolations", {"t.tvl": "{B}${x}{B}${x}"}, "{B}1{B}1"),
        ("fused before an interpolation in a list",
         {"t.tvl": "<#list 1..3 as i>{B}${i}</#list>"}, "{B}1{B}2{B}3"),
        ("captured", {"t.tvl": "<#assign c>{B}</#assign>[${c?length}]${c}"}, None),
        ("in a macro of the page", {"t.tvl": "<#macro m>{B}</#macro><@m/>-<@m/>"}, "{B}-{B}"),
        ("in an include", {"t.tvl": "a<#include 'i.tvl'>b", "i.tvl": "{B}"}, "a{B}b"),
        ("in a library macro", {"t.tvl": "<#import 'l.tvl' as l><@l.m/>", "l.tvl": "<#macro m>{B}</#macro>"},
         "{B}"),
        ("as nested content", {"t.tvl": "<#macro m><#nested>|<#nested></#macro><@m>{B}</@m>"}, "{B}|{B}"),
        ("through ?interpret", {"t.tvl": "<@x?interpret/>"}, "{B}"),
        ("after #setting", {"t.tvl": "<#setting locale='de_DE'>{B}${1234}"}, "{B}1.234"),
    ]

    def test_cases(self):
        for name, sources, expect in self.CASES:
            for text in (BIG, SMALL):
                with self.subTest(name, size=len(text)):
                    srcs = {k: v.replace("{B}", text) for k, v in sources.items()}
                    data = {"x": 1}
                    if "interpret" in name:
                        data["x"] = text
                    result = render_with(srcs, data)
                    self.assertEqual("ok", result[0], result)
                    if expect is None:  # ?length counts UTF-16 units
                        self.assertEqual(f"[{len(text.encode('utf-16-le')) // 2:,}]{text}", result[1])
                    else:
                        self.assertEqual(expect.replace("{B}", text), result[1])

    def test_repeated_renders_and_templates(self):
        # The converted texts are kept between renders: each template must
        # still print its own, including after its source is replaced.
        cfg = tovarn.TovConfiguration()
        for turn in range(3):
            texts = {name: BIG.replace("static", f"{name}-{turn}") for name in ("a.tvl", "b.tvl")}
            for name, text in texts.items():
                cfg.put_template(name, text + "${x}" + text)
            cfg.clear_template_cache()
            for name, text in texts.items():
                with self.subTest(turn=turn, name=name):
                    self.assertEqual(text + "7" + text, cfg.get_template(name).process({"x": 7}))

    def test_other_output_encodings(self):
        for encoding in ("ISO-8859-1", "UTF-8", "utf-16"):
            with self.subTest(encoding=encoding):
                big = render_with({"t.tvl": BIG + "${x}"}, {"x": 1}, {"set_output_encoding": encoding})
                small = render_with({"t.tvl": SMALL + "${x}"}, {"x": 1}, {"set_output_encoding": encoding})
                self.assertEqual(small[0], big[0])
                if big[0] == "ok":
                    self.assertTrue(big[1].endswith("1"))

    def test_failures_after_static_text(self):
        for handler in ("rethrow", "ignore", "debug"):
            with self.subTest(handler=handler):
                big = render_with({"t.tvl": BIG + "${missing}" + BIG}, {}, {"set_template_exception_handler": handler})
                small = render_with({"t.tvl": SMALL + "${missing}" + SMALL}, {},
                                    {"set_template_exception_handler": handler})
                self.assertEqual(small[0], big[0])
                self.assertEqual(small[1].replace(SMALL, BIG), big[1])

    def test_static_text_counts_against_the_output_limit(self):
        # 2,000 copies of about 36 KB pass the 64 MiB limit.
        for source in ("<#list 1..2000 as i>" + BIG + "</#list>", "<#list 1..2000 as i>" + BIG + "${i}</#list>"):
            with self.subTest(source=source[-20:]):
                kind, message = outcome(source)
                self.assertEqual("error", kind)
                self.assertIn("safety limit", message)
        kind, text = outcome("<#list 1..500 as i>" + BIG + "</#list>")
        self.assertEqual(("ok", 500 * len(BIG)), (kind, len(text)))


if __name__ == "__main__":
    unittest.main()
