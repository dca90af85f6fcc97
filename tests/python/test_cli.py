"""The command line, run as users run it: `python3 -m tovarn` in a subprocess,
with the module of the build (PYTHONPATH as set by the test runner)."""
import importlib.util
import json
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLES = os.path.join(ROOT, "examples")


def run(*args, stdin=None, cwd=None):
    # -P: a folder named tovarn in the working directory must not shadow the build's package.
    return subprocess.run([sys.executable, "-P", "-m", "tovarn", *args], input=stdin, cwd=cwd,
                          capture_output=True, text=True, encoding="utf-8")


def write(folder, files):
    for name, text in files.items():
        path = os.path.join(folder, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


class TempDirTest(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.dir = tmp.name

    def path(self, name):
        return os.path.join(self.dir, *name.split("/"))

    def assertFails(self, result, *fragments):
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertEqual(result.stdout, "")
        for fragment in fragments:
            self.assertIn(fragment, result.stderr)


class RenderTest(TempDirTest):
    def setUp(self):
        super().setUp()
        write(self.dir, {
            "site/page.tvl": '<#import "lib/m.tvl" as m><@m.hi name/> ${n} ${when?date("yyyy-MM-dd")}',
            "site/lib/m.tvl": "<#macro hi who>Hello, ${who}!</#macro>",
            "site/esc.html": "${name}",
            "data.json": json.dumps({"name": "Ada & <Bob>", "n": 1234.5, "when": "2026-12-11"}),
            "data.yaml": "name: Yaml\nn: 2\nwhen: '2026-01-02'\n",
        })

    def test_renders_with_imports_from_the_templates_folder_and_settings(self):
        cases = [
            ([], "Hello, Ada & <Bob>! 1,234.5 Dec 11, 2026"),
            (["--locale", "de_DE", "--time-zone", "Europe/Berlin"], "Hello, Ada & <Bob>! 1.234,5 11.12.2026"),
            (["--set", "number_format=0.00", "--set", "date_format=yyyy/MM/dd"], "Hello, Ada & <Bob>! 1234.50 2026/12/11"),
        ]
        for extra, expected in cases:
            with self.subTest(extra=extra):
                r = run("render", self.path("site/page.tvl"), "--data", self.path("data.json"), *extra)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertEqual(r.stdout, expected)

    @unittest.skipUnless(importlib.util.find_spec("yaml"), "PyYAML is not installed")
    def test_data_from_yaml_and_the_dir_option(self):
        r = run("render", "page.tvl", "--dir", self.path("site"), "--data", self.path("data.yaml"))
        self.assertEqual((r.returncode, r.stdout), (0, "Hello, Yaml! 2 Jan 2, 2026"), r.stderr)

    def test_data_from_standard_input(self):
        r = run("render", self.path("site/page.tvl"), "--data", "-", stdin='{"name": "In", "n": 3, "when": "2026-03-04"}')
        self.assertEqual((r.returncode, r.stdout), (0, "Hello, In! 3 Mar 4, 2026"), r.stderr)

    def test_output_format_follows_the_extension_unless_given(self):
        r = run("render", self.path("site/esc.html"), "--data", self.path("data.json"))
        self.assertEqual(r.stdout, "Ada &amp; &lt;Bob&gt;")
        for option in (["--output-format", "plainText"], ["--set", "output_format=plainText"]):
            r = run("render", self.path("site/esc.html"), "--data", self.path("data.json"), *option)
            self.assertEqual(r.stdout, "Ada & <Bob>")

    def test_output_file_is_written_only_on_success(self):
        out = self.path("out.txt")
        r = run("render", self.path("site/page.tvl"), "--data", self.path("data.json"), "-o", out)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "", ""))
        with open(out, encoding="utf-8") as f:
            self.assertTrue(f.read().startswith("Hello, Ada & <Bob>!"))
        write(self.dir, {"site/broken.tvl": "${missing.name}"})
        r = run("render", self.path("site/broken.tvl"), "-o", out)
        self.assertFails(r, "tovarn: error:", "missing")
        with open(out, encoding="utf-8") as f:
            self.assertTrue(f.read().startswith("Hello, Ada & <Bob>!"), "a failed render must not clobber OUT")

    def test_errors_go_to_standard_error_with_status_1(self):
        write(self.dir, {"list.json": "[1, 2]", "bad.json": "{", "deep.json": "[" * 100000, "site/syntax.tvl": "<#if x>"})
        page = self.path("site/page.tvl")
        cases = [
            (["render", self.path("nowhere.tvl")], "template not found"),
            (["render", page, "--data", self.path("bad.json")], "invalid JSON"),
            (["render", page, "--data", self.path("list.json")], "must be an object"),
            (["render", page, "--data", self.path("deep.json")], "invalid JSON"),
            (["render", page, "--data", self.path("absent.json")], "cannot read data file"),
            (["render", page, "--set", "no_such_thing=1"], "unknown setting: no_such_thing"),
            (["render", page, "--set", "template_loader=x"], "unknown setting: template_loader"),
            (["render", page, "--set", "locale"], "NAME=VALUE"),
            (["render", page, "--output-format", "Html"], "Unknown output format: Html"),
            (["render", self.path("site/syntax.tvl")], "unclosed #if"),
            (["render", "../data.json", "--dir", self.path("site")], "root directory"),
            (["render", page, "--no-such-option"], "unrecognized arguments"),
            ([], "required"),
        ]
        for args, fragment in cases:
            with self.subTest(args=args):
                self.assertFails(run(*args), fragment)

    def test_boolean_and_numeric_settings_from_text(self):
        write(self.dir, {"site/ws.tvl": "a\n  <#if true>\n  b\n  </#if>\n"})
        r = run("render", self.path("site/ws.tvl"), "--set", "whitespace_stripping=false")
        self.assertEqual(r.stdout, "a\n  \n  b\n  \n")
        self.assertNotIn("\n  \n", run("render", self.path("site/ws.tvl")).stdout)
        self.assertFails(run("render", self.path("site/ws.tvl"), "--set", "delay=-1"), "setting delay")

    def test_help_documents_every_option(self):
        r = run("render", "--help")
        self.assertEqual(r.returncode, 0)
        for option in ("--dir", "--data", "--set", "--locale", "--time-zone", "--output-format", "-o", "TEMPLATE"):
            self.assertIn(option, r.stdout)
        r = run("check", "--help")
        for option in ("--ext", "--strict", "DIR"):
            self.assertIn(option, r.stdout)
        self.assertIn("render", run("--help").stdout)


class CheckTest(TempDirTest):
    def test_examples_pass(self):
        r = run("check", EXAMPLES)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertRegex(r.stdout, r"^0 errors, 0 warnings in \d+ templates\n$")

    def test_reports_each_error_by_name_line_and_column(self):
        write(self.dir, {
            "good.tvl": "fine ${x}",
            "sub/unclosed.tvl": "a\nb <#if x>\n",
            "sub/builtin.html": "line 1\n  ${x?no_such_builtin}\n",
            "notes.txt": "${not checked",
        })
        r = run("check", self.dir)
        self.assertEqual(r.returncode, 1)
        lines = r.stdout.splitlines()
        self.assertEqual(len(lines), 3, r.stdout)
        self.assertTrue(lines[0].startswith(os.path.join(self.dir, "sub/builtin.html") + ":2:7: "), lines[0])
        self.assertIn("no_such_builtin", lines[0])
        self.assertRegex(lines[1], r"^" + os.path.join(self.dir, "sub/unclosed.tvl") + r":\d+:\d+: .*#if")
        self.assertEqual(lines[2], "2 errors, 0 warnings in 3 templates")
        # Extensions chosen by the user: the .txt file is now a template too.
        r = run("check", "--ext", "txt", self.dir)
        self.assertRegex(r.stdout, r"notes\.txt:1:\d+: ")
        self.assertTrue(r.stdout.endswith("1 error, 0 warnings in 1 template\n"))

    def test_warns_about_a_comparison_that_ends_the_tag(self):
        write(self.dir, {"w.tvl": (
            "<#if a > b>yes</#if>\n"             # warned: the tag ends at the first >
            "<#if (a > b)>x</#if>\n"             # parenthesised: fine
            "<#if a>yes > no</#if>\n"            # output text after the tag: fine
            "<#if a>1<#elseif n>=3>2</#if>\n"    # warned: >= cut in two
            '<#if "a>b" == s>q</#if>\n'          # > inside a string: fine
            "<#-- <#if a > b> -->\n"             # a comment: fine
            "<#list xs as x> ${x}></#list>\n")})  # fine
        r = run("check", self.dir)
        self.assertEqual(r.returncode, 0, r.stdout)
        name = os.path.join(self.dir, "w.tvl")
        self.assertEqual([ln.split(": warning:")[0] for ln in r.stdout.splitlines()[:-1]],
                         [f"{name}:1:8", f"{name}:4:19"])
        self.assertIn("'gt'", r.stdout)
        self.assertTrue(r.stdout.endswith("0 errors, 2 warnings in 1 template\n"))
        self.assertEqual(run("check", "--strict", self.dir).returncode, 1)

    def test_warns_about_call_arguments_and_number_formats_with_the_fix(self):
        write(self.dir, {"w.tvl": (
            "${url_for('index', lang='de')}\n"      # warned: lang='de' is a comparison
            "${f(a == b)} ${f(1, 'x=y')}\n"         # a comparison meant as one; = in a string: fine
            "<@m lang='de'/>\n"                     # a macro's named argument: fine
            "${n?string.currency} ${n?string('0.00')} ${d?string('short')}\n"  # the first is warned
            "<#setting number_format='bogus'>${n?string('percent')}\n")})  # both warned
        r = run("check", self.dir)
        self.assertEqual(r.returncode, 0, r.stdout)
        name = os.path.join(self.dir, "w.tvl")
        lines = r.stdout.splitlines()
        self.assertEqual([ln.split(": warning:")[0] for ln in lines[:-1]],
                         [f"{name}:1:20", f"{name}:4:3", f"{name}:5:25", f"{name}:5:44"])
        self.assertIn("'lang=' in call arguments is a comparison", lines[0])
        self.assertIn('"currency" has no digit character', lines[1])
        self.assertIn('"$#,##0.00"', lines[1])
        self.assertIn('"bogus"', lines[2])
        self.assertIn('"percent"', lines[3])
        self.assertEqual(lines[-1], "0 errors, 4 warnings in 1 template")
        self.assertEqual(run("check", "--strict", self.dir).returncode, 1)

    def test_vars_lists_what_each_template_reads(self):
        write(self.dir, {"a.tvl": "<#list items as i>${i.name} ${currency}</#list>",
                         "b.tvl": "<#assign x = 1>${x}"})
        r = run("check", "--vars", self.dir)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertEqual(r.stdout.splitlines(), [
            f"{os.path.join(self.dir, 'a.tvl')}: reads currency, items from its data model",
            f"{os.path.join(self.dir, 'b.tvl')}: reads nothing from its data model",
            "0 errors, 0 warnings in 2 templates"])

    def test_suggestions_follow_the_error(self):
        write(self.dir, {"t.tvl": "${x?uper_case}", "r.tvl": "${usr.name}"})
        r = run("check", self.dir)
        self.assertEqual(r.stdout.splitlines()[1], "    Did you mean `?upper_case`?")
        with open(self.path("d.json"), "w") as f:
            json.dump({"user": {"name": "Ada"}}, f)
        r = run("render", self.path("r.tvl"), "--data", self.path("d.json"))
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stderr.rstrip("\n").endswith("\n    Did you mean `user`?"), r.stderr)

    def test_missing_folder_is_an_error(self):
        r = run("check", self.path("absent"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("no such folder", r.stderr)


class ExamplesTest(unittest.TestCase):
    """The examples render through the command line with their data files."""

    def test_examples_render(self):
        cases = [
            ("page/index.html", "page.data.json", ["<title>Today&#39;s teas - Tea &amp; Scones</title>",
                                                   "Smoky &lt;and&gt; strong", "7.50 GBP", 'class="product sold-out"']),
            ("email.tvl", "email.data.json", ["Dear Ada,", "11 December 2026", "Total                         21.00"]),
            ("hello.tvl", "hello.data.json", ["Hello, Ada!", "2. scones x6", "gold member"]),
            ("invoice.tvl", "invoice.data.json", ["(parts/header.tvl included by invoice.tvl)", "Total: 18.45 EUR"]),
        ]
        for template, data, fragments in cases:
            with self.subTest(template=template):
                r = run("render", os.path.join(EXAMPLES, template), "--data", os.path.join(EXAMPLES, data))
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                for fragment in fragments:
                    self.assertIn(fragment, r.stdout)

    def test_json_example_is_valid_json(self):
        r = run("render", os.path.join(EXAMPLES, "stock.tvl"), "--data", os.path.join(EXAMPLES, "page.data.json"))
        self.assertEqual(r.returncode, 0, r.stderr)
        doc = json.loads(r.stdout)
        self.assertEqual(doc["count"], 3)
        self.assertEqual(doc["products"][1], {"name": "Darjeeling", "price": 9.25, "in_stock": False, "tags": []})


if __name__ == "__main__":
    unittest.main()
