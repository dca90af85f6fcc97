"""Printing values: dates by the three date settings, the blocks that change
escaping (#escape, #noescape, #outputformat, #autoesc, #noautoesc), markup
across formats, and the built-in transforms.

Cases whose data JSON cannot express (dates) live here; the rest of the
printing cases are in tests/cases/output_*.json.
"""
import datetime
import unittest

from case_runner import run_case

UTC = datetime.timezone.utc


def case(name, src, expect=None, data=None, settings=None, **kw):
    c = {"name": name, "templates": {"t.tvl": src}, "data": data or {}, "settings": settings or {}}
    if expect is not None:
        c["expect"] = expect
    c.update(kw)
    return c


class OutputCase(unittest.TestCase):
    def run_table(self, cases):
        for c in cases:
            with self.subTest(case=c["name"]):
                run_case(self, c)


DATES = {
    "d": datetime.date(2024, 3, 5),
    "t": datetime.time(14, 7, 9),
    "dt": datetime.datetime(2024, 3, 5, 14, 7, 9, tzinfo=UTC),
}


class DatePrinting(OutputCase):
    def test_each_kind_uses_its_setting(self):
        self.run_table([
            case("default styles are medium", "${d}|${t}|${dt}", "Mar 5, 2024|2:07:09 PM|Mar 5, 2024 2:07:09 PM",
                 data=DATES),
            case("patterns", "${d}|${t}|${dt}", "05.03.2024|14:07|2024-03-05 14:07:09", data=DATES,
                 settings={"set_date_format": "dd.MM.yyyy", "set_time_format": "HH:mm",
                           "set_date_time_format": "yyyy-MM-dd HH:mm:ss"}),
            case("each setting is read only for its kind", "${d}", "2024", data=DATES,
                 settings={"set_date_format": "yyyy", "set_time_format": "HH", "set_date_time_format": "mm"}),
            case("ISO and XS styles", "${d}|${t}|${dt}", "2024-03-05|14:07:09|2024-03-05T14:07Z", data=DATES,
                 settings={"set_date_format": "xs", "set_time_format": "xs nz", "set_date_time_format": "iso m"}),
            case("named styles", "${d}|${dt}", "3/5/24|Tuesday, March 5, 2024 2:07 PM", data=DATES,
                 settings={"set_date_format": "short", "set_date_time_format": "full_short"}),
            case("time zone setting shifts date-times", "${dt}", "2024-03-05 16:07", data=DATES,
                 settings={"set_date_time_format": "yyyy-MM-dd HH:mm", "set_time_zone": "GMT+02:00"}),
            case("custom date formats are never defined", "${d}", data=DATES,
                 settings={"set_date_format": "@fancy_x"},
                 error_starts='No custom date format was defined with name "fancy"'),
            case("dates are auto-escaped like text", "${d}", "&lt;2024&gt;", data=DATES,
                 settings={"set_date_format": "'<'yyyy'>'", "set_output_format": "HTML"}),
        ])


class EscapeBlocks(OutputCase):
    def test_escape_and_noescape(self):
        self.run_table([
            case("#escape with ?html and #noescape", '<#escape x as x?html>${"<"}<#noescape>${"<"}</#noescape></#escape>',
                 "&lt;<"),
            case("nested #escape applies the inner one first",
                 '<#escape x as x?html><#escape y as y?upper_case>${"<a>"}</#escape></#escape>', "&lt;A&gt;"),
            case("#escape with ?xml", "<#escape x as x?xml>${s}</#escape>", "&apos;&lt;", data={"s": "'<"}),
            case("#escape with an expression", '<#escape x as "[" + x + "]">${1}${"a"}</#escape>${"b"}',
                 "[1][a]b"),
            case("the placeholder hides a variable of the same name", '<#escape x as x + "!">${x}</#escape>${x}',
                 "v!v", data={"x": "v"}),
            case("#noescape suspends only the innermost #escape",
                 '<#escape x as x?html><#escape y as "(" + y + ")"><#noescape>${"<"}</#noescape></#escape></#escape>',
                 "&lt;"),
            case("escape state ends with the block", '<#escape x as x?html></#escape>${"<"}', "<"),
            case("escaping shows in the frame", '<#escape x as x?html>${[1]}</#escape>',
                 error_contains="\t- Failed at: ${[1]} auto-escaped  [in template"),
            case("an error in the escape expression stops printing", 'a<#escape x as x + missing>b${1}c</#escape>',
                 error_starts="The following has evaluated to null or missing:\n==> missing"),
        ])


class OutputFormatBlocks(OutputCase):
    def test_outputformat_autoesc_noautoesc(self):
        html = {"set_output_format": "HTML"}
        self.run_table([
            case("#outputformat leaves the flag off", '<#outputformat "HTML">${"<"}</#outputformat>', "<"),
            case("?esc follows the block's format", '<#outputformat "HTML">${"<"?esc}</#outputformat>', "&lt;"),
            case("format restored after the block", '<#outputformat "HTML"></#outputformat>${"<"?esc}', "<"),
            case("#noautoesc in HTML", '${"<"}<#noautoesc>${"<"}</#noautoesc>${"<"}', "&lt;<&lt;", settings=html),
            case("#autoesc under plainText is allowed", '<#autoesc>${"<"}</#autoesc>', "<"),
            case("#autoesc in an HTML block of a plainText template",
                 '<#outputformat "HTML"><#autoesc>${"<"}</#autoesc>${"<"}</#outputformat>', "&lt;<"),
            case("#outputformat XML keeps the flag and escapes for XML",
                 "<#outputformat 'XML'>${\"'\"}</#outputformat>", "&apos;", settings=html),
            case("HTML markup re-escaped for XML from its plain text",
                 '<#assign m = "a\'<"?esc><#outputformat "XML">${m}</#outputformat>', "a&apos;&lt;", settings=html),
            case("?no_esc markup cannot be converted",
                 '<#assign m = "<b>"?no_esc><#outputformat "XML">${m?esc}</#outputformat>', settings=html,
                 error_starts="The left side operand of ?esc is in HTML format, which differs from the current "
                              "output format, XML. Conversion wasn't possible."),
            case("markup without plain text cannot be printed in another format",
                 '<#assign m = "<b>"?no_esc><#outputformat "XML">${m}</#outputformat>', settings=html,
                 error_starts="The value to print is in HTML format, which differs from the current output "
                              "format, XML. Format conversion wasn't possible."),
            case("markup prints unchanged under plainText", '<#assign m = "<b>"?no_esc>'
                 '<#outputformat "plainText">${m}</#outputformat>', "<b>", settings=html),
            case("format name from an expression", '<#assign f = "xml"><#outputformat f>${"\'"?esc}</#outputformat>',
                 "&apos;"),
            case("unknown format name from an expression",
                 '<#assign f = "Html"><#outputformat f>x</#outputformat>',
                 error_starts="Unknown output format: Html"),
            case("legacy ?html refused even inside #noautoesc", '<#noautoesc>${"a"?html}</#noautoesc>', settings=html,
                 error_starts="Using ?html (legacy escaping) is not allowed when auto-escaping is on with a markup "
                              "output format (HTML), to avoid double-escaping mistakes."),
            case("captured #assign is markup under HTML", '<#assign x>a<b</#assign>${x}${x?is_markup_output?c}',
                 "a<btrue", settings=html),
        ])


class Transforms(OutputCase):
    def test_builtin_transforms(self):
        self.run_table([
            case("compress", "<#transform compress>  a  \n\n  b  </#transform>", "a\nb"),
            case("compress single_line", "<@compress single_line=true>  a  \n\n  b  </@compress>", "a b"),
            case("html_escape keeps the apostrophe", "<#transform html_escape>'<\"</#transform>", "'&lt;&quot;"),
            case("normalize_newlines", "<#transform normalize_newlines>a\r\nb\rc</#transform>", "a\nb\nc\n"),
            case("capture_output passes through", "<#transform capture_output><a></#transform>", "<a>"),
            case("xml_escape passes through", "<#transform xml_escape><a></#transform>", "<a>"),
            case("?new transform", '<#assign t = "tovarn.template.utility.HtmlEscape"?new()>'
                 "<#transform t><</#transform>", "&lt;"),
        ])


if __name__ == "__main__":
    unittest.main()
