"""The escaping built-ins checked against independent decoders.

Each table is generated from a fixed seed: texts full of the characters the
escapes care about (quotes, markup, control characters, line separators,
non-ASCII and astral characters). The escaped text must decode back to the
original with Python's html, urllib.parse, json and ast modules, and with a
real JavaScript engine (node) for ?js_string and ?json_string.
"""
import ast
import html
import json
import random
import re
import shutil
import subprocess
import unittest
import urllib.parse

import tovarn

SEED = 20261212
SEP = "\u0001"  # never left raw by any of the escapes below

# Characters the escapes treat specially, plus ordinary ones around them.
SPECIAL = list("<>&\"'\\/!?-]{}[ $%+=#;:,.~*()_") + [
    "\n", "\r", "\t", "\b", "\f", "\u0000", "\u0002", "\u001f", "\u007f", "\u0085", "\u009f",
    "\u2028", "\u2029", "\u00e9", "\u00ff", "\u0100", "\u20ac", "\u4e2d", "\U0001f600", "\ufeff",
]
PLAIN = list("abcXYZ019")


def random_texts(rng, pool, count, max_len=12):
    texts = ["", "a", "</script>", "<!--x-->", "]]>", ">", "a>", "-->", "\u2028"]
    texts = [t for t in texts if all(ch in pool for ch in t)]
    while len(texts) < count:
        texts.append("".join(rng.choice(pool) for _ in range(rng.randint(1, max_len))))
    return texts


def escape_all(builtin, texts, **settings):
    """Applies `?builtin` to every text in one template run."""
    cfg = tovarn.TovConfiguration()
    for method, arg in settings.items():
        getattr(cfg, method)(arg)
    cfg.put_template("t.tvl", "<#list texts as s>${s?%s}%s</#list>" % (builtin, SEP))
    out = cfg.get_template("t.tvl").process({"texts": texts})
    parts = out.split(SEP)
    assert parts[-1] == "" and len(parts) == len(texts) + 1, "separator leaked into an escaped text"
    return parts[:-1]


class MarkupEscapes(unittest.TestCase):
    def setUp(self):
        rng = random.Random(SEED)
        self.texts = random_texts(rng, SPECIAL + PLAIN, 300)

    def test_markup_escapes_round_trip_through_html_unescape(self):
        for builtin in ["html", "xhtml", "web_safe", "xml"]:
            for text, escaped in zip(self.texts, escape_all(builtin, self.texts)):
                with self.subTest(builtin=builtin, text=text):
                    self.assertEqual(text, html.unescape(escaped))
                    # Nothing that could open a tag or end an attribute survives raw,
                    # and every & starts one of the five entities.
                    self.assertFalse(set("<>\"'") & set(escaped), escaped)
                    self.assertEqual([], re.findall(r"&(?!lt;|gt;|amp;|quot;|#39;|apos;)", escaped))

    def test_rtf_escape_is_undone_by_dropping_each_backslash_escape(self):
        for text, escaped in zip(self.texts, escape_all("rtf", self.texts)):
            with self.subTest(text=text):
                self.assertEqual(text, re.sub(r"\\([\\{}])", r"\1", escaped))
                # Once the escape pairs are gone, no brace or backslash is left raw.
                self.assertFalse(set("\\{}") & set(re.sub(r"\\[\\{}]", "", escaped)), escaped)


class UrlEscapes(unittest.TestCase):
    SAFE = "-_.!~*'()"

    def check_charset(self, charset, pool, python_encoding):
        rng = random.Random(SEED)
        texts = random_texts(rng, pool, 300) + ["a b/c?d", "/", "%", "+"]
        for builtin, safe in [("url", self.SAFE), ("url_path", self.SAFE + "/")]:
            escaped_all = escape_all('%s("%s")' % (builtin, charset), texts)
            for text, escaped in zip(texts, escaped_all):
                with self.subTest(builtin=builtin, charset=charset, text=text):
                    self.assertEqual(text, urllib.parse.unquote(escaped, encoding=python_encoding, errors="strict"))
                    self.assertEqual(urllib.parse.quote(text, safe=safe, encoding=python_encoding), escaped)

    def test_utf8(self):
        self.check_charset("UTF-8", SPECIAL + PLAIN, "utf-8")

    def test_iso_8859_1(self):
        latin1 = [ch for ch in SPECIAL + PLAIN if ord(ch) <= 0xFF]
        self.check_charset("ISO-8859-1", latin1, "latin-1")

    def test_utf16_runs_each_carry_a_byte_order_mark(self):
        rng = random.Random(SEED)
        texts = random_texts(rng, SPECIAL + PLAIN, 200)
        for text, escaped in zip(texts, escape_all('url("UTF-16")', texts)):
            with self.subTest(text=text):
                # Each run of %XX is one UTF-16 text with its own byte-order mark.
                runs = re.findall(r"(?:%[0-9A-F]{2})+", escaped)
                self.assertTrue(all(r.startswith("%FE%FF") for r in runs), escaped)
                decoded = re.sub(r"(?:%[0-9A-F]{2})+",
                                 lambda m: urllib.parse.unquote_to_bytes(m.group(0)).decode("utf-16", "strict"),
                                 escaped)
                self.assertEqual(text, decoded)

    def test_default_charset_follows_the_settings(self):
        texts = ["\u00e9 \u00ff"]
        self.assertEqual(["%C3%A9%20%C3%BF"], escape_all("url", texts))
        self.assertEqual(["%E9%20%FF"], escape_all("url", texts, set_output_encoding="ISO-8859-1"))
        self.assertEqual(["%E9%20%FF"], escape_all("url", texts, set_output_encoding="UTF-8",
                                                   set_url_escaping_charset="ISO-8859-1"))


class StringLiteralEscapes(unittest.TestCase):
    def setUp(self):
        rng = random.Random(SEED)
        self.texts = random_texts(rng, SPECIAL + PLAIN, 400)

    def test_json_string_round_trips_through_json_loads(self):
        for text, escaped in zip(self.texts, escape_all("json_string", self.texts)):
            with self.subTest(text=text):
                self.assertEqual(text, json.loads('"' + escaped + '"'))
                self.assert_safe_in_script(escaped)

    def test_j_string_round_trips_as_a_double_quoted_literal(self):
        # Java's escapes (\b \t \n \f \r \" \\ \u00xx) mean the same in Python literals.
        for text, escaped in zip(self.texts, escape_all("j_string", self.texts)):
            with self.subTest(text=text):
                self.assertEqual(text, ast.literal_eval('"' + escaped + '"'))

    def test_js_string_evaluates_back_in_javascript(self):
        node = shutil.which("node") or shutil.which("nodejs")
        if not node:
            self.skipTest("node is not installed (scripts/install-deps installs the nodejs package)")
        escaped_all = escape_all("js_string", self.texts)
        script = (
            "const xs = JSON.parse(require('fs').readFileSync(0, 'utf8'));"
            "const out = xs.map(e => [eval(\"'\" + e + \"'\"), eval('\"' + e + '\"')]);"
            "process.stdout.write(JSON.stringify(out));"
        )
        done = subprocess.run([node, "-e", script], input=json.dumps(escaped_all), capture_output=True,
                              text=True, encoding="utf-8", timeout=120)
        self.assertEqual(0, done.returncode, done.stderr)
        results = json.loads(done.stdout)
        for text, escaped, (single, double) in zip(self.texts, escaped_all, results):
            with self.subTest(text=text):
                self.assertEqual(text, single)
                self.assertEqual(text, double)
                self.assert_safe_in_script(escaped)

    def assert_safe_in_script(self, escaped):
        # Inside an inline <script>, nothing may end the element or open a comment or CDATA end.
        for bad in ["</", "<!", "<?", "]]>", "-->", "\u2028", "\u2029"]:
            self.assertNotIn(bad, escaped)
        self.assertFalse(escaped.startswith(">"), escaped)
        self.assertIsNone(re.search(r"[\x00-\x1f\x7f-\x9f]", escaped), escaped)


if __name__ == "__main__":
    unittest.main()
