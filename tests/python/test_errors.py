"""Error messages as Python sees them: locations, tips, the TVL stack trace,
the exception-handler modes and Python exceptions raised in callbacks; the
exception class and the template_name, line and column of every kind of
error a run raises."""
import unittest

import tovarn
from tovarn import MissingValueError, ParseError, TemplateNotFoundError, TovarnError
from rendering import configure, render

TIP = ("If the failing expression is known to legally refer to something that's sometimes null or missing, "
       "either specify a default value like myOptionalVar!myDefault, or use "
       "<#if myOptionalVar??>when-present<#else>when-missing</#if>. (These only cover the last step of the "
       "expression; to cover the whole expression, use parenthesis: (myOptionalVar.foo)!myDefault, "
       "(myOptionalVar.foo)??")


def error_of(source, data=None):
    try:
        render(source, data)
    except TovarnError as e:
        return str(e)
    raise AssertionError("no error")


class MessageTest(unittest.TestCase):
    def test_missing_variable(self):
        self.assertEqual(
            "The following has evaluated to null or missing:\n==> missing  [in template \"t.tvl\" at line 1, "
            "column 1]\n\n----\nTip: " + TIP + "\n----\n\n----\nTVL stack trace (\"~\" means nesting-related):\n"
            "\t- Failed at: ${missing}  [in template \"t.tvl\" at line 1, column 1]\n----",
            error_of("${missing}"))

    def test_trace_of_a_member_print_in_a_listing_in_a_macro(self):
        # A failing ${r.name} keeps its own frame above the listing and the
        # call, and the text fused before it is not part of it.
        cases = [
            ("<#macro m rows><#list rows as r>a${r.missing}b</#list></#macro><@m [{}]/>",
             "\t- Failed at: ${r.missing}  [in template \"t.tvl\" in macro \"m\" at line 1, column 34]\n"
             "\t- Reached through: @m [...]  [in template \"t.tvl\" at line 1, column 64]\n----"),
            ("<#escape x as x?html><#list [{}] as r>${r.missing}</#list></#escape>",
             "\t- Failed at: ${r.missing} auto-escaped  [in template \"t.tvl\" at line 1, column 39]\n----"),
        ]
        for source, trace in cases:
            with self.subTest(source):
                self.assertTrue(error_of(source).endswith(trace), error_of(source))

    def test_member_of_missing_gets_the_dot_tip(self):
        msg = error_of("${user.name}", {"user": {}})
        self.assertTrue(msg.startswith("The following has evaluated to null or missing:\n==> user.name"), msg)
        self.assertIn("Tip: It's the step after the last dot that caused this error, not those before it.", msg)

    def test_if_condition_of_wrong_type(self):
        msg = error_of("<#if s>x</#if>", {"s": "text"})
        self.assertTrue(msg.startswith(
            "For \"#if\" condition: Expected a boolean, but this has evaluated to a string:\n==> s"), msg)

    def test_syntax_error(self):
        self.assertEqual("Syntax error in template \"t.tvl\" in line 2, column 3:\nUnclosed \"<#--\"",
                         error_of("x\n  <#-- open"))

    def test_python_exception_in_a_callback(self):
        def boom():
            raise ValueError("bad")
        msg = error_of("${f()}", {"f": boom})
        self.assertTrue(msg.startswith("ValueError: bad\n"), msg)
        self.assertIn("in boom", msg)  # the traceback follows
        self.assertIn("TVL stack trace", msg)

    def test_long_frame_descriptions_are_cut(self):
        msg = error_of("<#if aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa>x</#if>")
        self.assertIn("- Failed at: #if aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...  [in template", msg)


class HandlerTest(unittest.TestCase):
    def test_modes(self):
        message = error_of("a${missing}")
        debug = ("Tovarn template error (DEBUG mode; use RETHROW in production!):\n" + message +
                 "\n----\n(Java stack trace omitted)")
        html = (message.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
                .replace('"', "&quot;").replace("'", "&#39;"))
        cases = [
            ("ignore", ""),
            ("IGNORE", ""),
            ("debug", debug),
            ("DEBUG", debug),
            ("html_debug", "Tovarn template error (DEBUG mode; use RETHROW in production!):\n" + html +
             "\n----\n(Java stack trace omitted)"),
        ]
        for handler, expected in cases:
            with self.subTest(handler=handler):
                self.assertEqual(expected, render("a${missing}", set_template_exception_handler=handler))
        for handler in ("rethrow", "Rethrow"):
            with self.subTest(handler=handler), self.assertRaises(TovarnError) as cm:
                render("a${missing}", set_template_exception_handler=handler)
            self.assertEqual(message, str(cm.exception))

    def test_handler_does_not_hide_syntax_errors(self):
        with self.assertRaises(TovarnError):
            render("<#-- open", set_template_exception_handler="ignore")


class Host:
    def fail(self):
        raise ValueError("method failed")

    @property
    def broken(self):
        raise ValueError("property failed")


def callback(*args):
    raise ValueError("callback failed")


BIG = "x" * (40 * 1024 * 1024)
INC = "inc.tvl"  # an included template: its error sits on line 2, column 4
LIB = "lib.tvl"  # a library with macro m (line 2, column 5) and a failing top level (line 4, column 3)
SOURCES = {
    INC: "inc\n   ${f()}",
    LIB: "<#macro m>\n    ${f()}</#macro>\n<#macro ok a></#macro>",
    "lib_top.tvl": "top\n\n\n  ${f()}",
    "bad.tvl": "ok\n <#if>",
}
TRACE_OF_PYTHON = "ValueError: callback failed\n"
NO_BOOLEAN_FORMAT = "Can't convert boolean to string automatically, because the \"boolean_format\" setting was"

# (what fails, main template, expected class, (template_name, line, column),
#  the start of the message, data or None, settings or None). The main
# template is t.tvl; the failing element sits where the triple says.
LOCATED = [
    ("a callback raising", "a\n  ${f()}", TovarnError, ("t.tvl", 2, 3), TRACE_OF_PYTHON, None, None),
    ("a callback raising in an argument", "<#if true>\n  ${'x'?left_pad(f())}</#if>", TovarnError,
     ("t.tvl", 2, 3), TRACE_OF_PYTHON, None, None),
    ("a method raising", "a\n  ${o.fail()}", TovarnError, ("t.tvl", 2, 3), "ValueError: method failed\n", None, None),
    ("a property raising in a printed member read", "a\n  ${o.broken}", TovarnError, ("t.tvl", 2, 3),
     "ValueError: property failed\n", None, None),
    ("a property raising in a listed row", "<#list [o] as r>\n  ${r.broken}</#list>", TovarnError, ("t.tvl", 2, 3),
     "ValueError: property failed\n", None, None),
    ("a property raising in a condition", "a\n  <#if o.broken>x</#if>", TovarnError, ("t.tvl", 2, 3),
     "ValueError: property failed\n", None, None),
    ("a property raising under a built-in", "a\n  ${o.broken?upper_case}", TovarnError, ("t.tvl", 2, 3),
     "ValueError: property failed\n", None, None),
    ("an unknown macro parameter", "<#macro m a></#macro>\n  <@m b=1/>", TovarnError, ("t.tvl", 2, 3),
     'Macro "m" has no parameter with name "b". Valid parameter names are: a', None, None),
    ("too many macro arguments", "<#macro m></#macro>\n  <@m 1/>", TovarnError, ("t.tvl", 2, 3),
     'Macro "m" only accepts 0 parameters, but got 1.', None, None),
    ("too many function arguments", "<#function g a><#return a></#function>\n  ${g(1, 2)}", TovarnError,
     ("t.tvl", 2, 3), 'Function "g" only accepts 1 parameters, but got 2.', None, None),
    ("a missing required parameter", "<#macro m a></#macro>\n  <@m/>", TovarnError, ("t.tvl", 2, 3),
     'When calling macro "m", required parameter "a" (parameter #1) was not specified.', None, None),
    ("a library macro called with a wrong parameter", f"<#import '{LIB}' as l>\n  <@l.ok b=1/>", TovarnError,
     ("t.tvl", 2, 3), 'Macro "ok" has no parameter with name "b".', None, None),
    ("printing a boolean", "a\n  ${1 == 1}", TovarnError, ("t.tvl", 2, 3), NO_BOOLEAN_FORMAT, None, None),
    ("printing a boolean member", "<#list [{'b': true}] as r>\n  ${r.b}</#list>", TovarnError, ("t.tvl", 2, 3),
     NO_BOOLEAN_FORMAT, None, None),
    ("joining a boolean to a text", "a\n  ${'x' + (1 == 1)}", TovarnError, ("t.tvl", 2, 3), NO_BOOLEAN_FORMAT,
     None, None),
    ("arithmetic on a text", "a\n  ${s - 1}", TovarnError, ("t.tvl", 2, 5),
     "For \"-\" left-hand operand: Expected a number, but this has evaluated to a string:\n"
     "==> s  [in template \"t.tvl\" at line 2, column 5]",
     {"s": "a"}, None),
    ("dividing by zero", "a\n  ${1 / n}", TovarnError, ("t.tvl", 2, 3),
     "Arithmetic operation failed: / by zero", {"n": 0}, None),
    ("a compound assignment to a text", "<#assign x = 'a'>\n  <#assign x -= 1>", TovarnError, ("t.tvl", 2, 3),
     'Expected a number, but assignment target variable "x" has evaluated to a string.', None, None),
    ("a missing variable", "a\n  ${missing}", MissingValueError, ("t.tvl", 2, 3),
     "The following has evaluated to null or missing:\n==> missing  [in template \"t.tvl\" at line 2, column 3]",
     None, None),
    ("a missing member", "<#assign u = {}>\n  ${u.nick}", MissingValueError, ("t.tvl", 2, 5),
     "The following has evaluated to null or missing:\n==> u.nick  [in template \"t.tvl\" at line 2, column 5]",
     None, None),
    ("listing a number", "a\n  <#list n as x></#list>", TovarnError, ("t.tvl", 2, 3),
     "The value you try to list is a number; it must be a sequence or collection.", {"n": 3}, None),
    ("a built-in without its argument", "a\n  ${'x'?left_pad()}", TovarnError, ("t.tvl", 2, 3),
     "?left_pad(...) expects 1 or 2 arguments but has received none.", None, None),
    ("#stop with a message", "a\n  <#stop 'halt'>", TovarnError, ("t.tvl", 2, 3), "halt\n", None, None),
    ("#stop without one", "a\n  <#stop>", TovarnError, ("t.tvl", 2, 3),
     "[No error description was available.]\n", None, None),
    ("#fallback", "a\n  <#fallback>", TovarnError, ("t.tvl", 2, 3),
     "#fallback needs XML node support (a Java-specific feature).", None, None),
    ("an included template", f"a\n  <#include '{INC}'>", TovarnError, (INC, 2, 4), TRACE_OF_PYTHON, None, None),
    ("a macro of an imported library", f"<#import '{LIB}' as l>\n  <@l.m/>", TovarnError, (LIB, 2, 5),
     TRACE_OF_PYTHON, None, None),
    ("the top level of an imported library", "a\n  <#import 'lib_top.tvl' as l>", TovarnError,
     ("lib_top.tvl", 4, 3), TRACE_OF_PYTHON, None, None),
    ("#nested content", "<#macro m><#nested></#macro>\n  <@m>\n   ${f()}</@m>", TovarnError, ("t.tvl", 3, 4),
     TRACE_OF_PYTHON, None, None),
    ("an interpreted template", "a\n  <@r'x\n ${f()}'?interpret/>", TovarnError,
     ("t.tvl->anonymous_interpreted", 2, 2), TRACE_OF_PYTHON, None, None),
    ("a syntax error of an interpreted template", "a\n  <@r'x\n <#if>'?interpret/>", TovarnError,
     ("t.tvl", 2, 3), 'Template parsing with "?interpret" has failed with this error:\n\n'
     'Syntax error in template "t.tvl->anonymous_interpreted" in line 2, column 3:', None, None),
    ("?eval", "a\n  ${'f()'?eval}", TovarnError, ("t.tvl", 2, 3),
     'Failed to "?eval" string with this error:\n\n---begin-message---\nValueError: callback failed\n', None, None),
    ("a missing #include target", "a\n  <#include 'nope.tvl'>", TemplateNotFoundError, ("t.tvl", 2, 3),
     'Template inclusion failed (for parameter value "nope.tvl"):\nTemplate not found for name "nope.tvl".',
     None, None),
    ("a missing unparsed #include target", "a\n  <#include 'nope.tvl' parse=false>", TemplateNotFoundError,
     ("t.tvl", 2, 3), 'Template inclusion failed (for parameter value "nope.tvl"):\n'
     'Template not found for name "nope.tvl".', None, None),
    ("an #include target with a syntax error", "a\n  <#include 'bad.tvl'>", TovarnError, ("t.tvl", 2, 3),
     'Template inclusion failed (for parameter value "bad.tvl"):\nSyntax error in template "bad.tvl" in line 2, '
     'column 3:', None, None),
    ("a missing #import target", "a\n  <#import 'nope.tvl' as n>", TemplateNotFoundError, ("t.tvl", 2, 3),
     'Template not found for name "nope.tvl".', None, None),
    ("a missing lazily imported target", "<#import 'nope.tvl' as n>\n  ${n.x}", TemplateNotFoundError,
     ("t.tvl", 2, 3), 'Template not found for name "nope.tvl".', None, {"set_lazy_imports": True}),
    ("an #import target with a syntax error", "a\n  <#import 'bad.tvl' as n>", ParseError, ("bad.tvl", 2, 3),
     'Syntax error in template "bad.tvl" in line 2, column 3:', None, None),
    ("the #include depth", "a\n  <#include 't.tvl'>", TovarnError, ("t.tvl", 2, 3),
     "Maximum template include depth (16) exceeded.", None, None),
    ("a #recover body", "<#attempt>${missing}<#recover>\n  ${f()}</#attempt>", TovarnError, ("t.tvl", 2, 3),
     TRACE_OF_PYTHON, None, None),
    ("a #recover body printing a boolean", "<#attempt>${f()}<#recover>\n  ${1 == 1}</#attempt>", TovarnError,
     ("t.tvl", 2, 3), NO_BOOLEAN_FORMAT, None, None),
    ("the time budget inside #attempt", "<#attempt>\n  <#list 1.. as i>${i}</#list><#recover>r</#attempt>",
     TovarnError, ("t.tvl", 2, 19), "Template processing was stopped: it ran longer than the max_render_time "
     "limit of 0.05 seconds.", None, {"set_max_render_time": 0.05}),
    ("an unknown time zone in #setting", "a\n  <#setting time_zone='Nowhere/Land'>", TovarnError, ("t.tvl", 2, 3),
     "Unknown time zone: Nowhere/Land", None, None),
    ("a bad boolean format in #setting", "a\n  <#setting boolean_format='x'>", TovarnError, ("t.tvl", 2, 3),
     "Setting value must be a string that contains two comma-separated values for true and false", None, None),
    ("the output limit in an interpolation", "a\n  ${s}${s}", TovarnError, ("t.tvl", 2, 7),
     "Template output exceeds the 67108864-byte safety limit.", {"s": BIG}, None),
    ("the output limit in static text", "${s}\n  <#if true>bc</#if>", TovarnError, ("t.tvl", 2, 13),
     "Template output exceeds the 67108864-byte safety limit.", {"s": "x" * (64 * 1024 * 1024 - 3)}, None),
    ("the output limit in text before an interpolation", "${s}\n ${s}", TovarnError, ("t.tvl", 1, 5),
     "Template output exceeds the 67108864-byte safety limit.", {"s": "x" * (64 * 1024 * 1024 - 1)}, None),
    ("the time budget", "a\n  <#list 1.. as i>${i}</#list>", TovarnError, ("t.tvl", 2, 19),
     "Template processing was stopped: it ran longer than the max_render_time limit of 0.05 seconds.", None,
     {"set_max_render_time": 0.05}),
    ("an auto-imported library", "a", TovarnError, ("lib_top.tvl", 4, 3), TRACE_OF_PYTHON, None,
     {"set_auto_import": ["l", "lib_top.tvl"]}),
    ("an auto-included template", "a", TovarnError, (INC, 2, 4), TRACE_OF_PYTHON, None,
     {"set_auto_include": INC}),
    # No element fails here: the not-found record names the missing template only.
    ("a missing auto-import", "a", TemplateNotFoundError, ("nope.tvl", None, None),
     'Template not found for name "nope.tvl".', None, {"set_auto_import": ["l", "nope.tvl"]}),
]


def raised(source, data=None, settings=None):
    """The TovarnError that rendering t.tvl (beside SOURCES) raises."""
    cfg = configure(settings)
    for name, text in SOURCES.items():
        cfg.put_template(name, text)
    cfg.put_template("t.tvl", source)
    template = cfg.get_template("t.tvl")
    try:
        template.process({"f": callback, "o": Host(), **(data or {})})
    except TovarnError as e:
        return e
    raise AssertionError("no error")


class LocationTest(unittest.TestCase):
    def test_every_error_of_a_run_names_its_template_line_and_column(self):
        for what, source, kind, where, start, data, settings in LOCATED:
            with self.subTest(what):
                e = raised(source, data, settings)
                self.assertIs(kind, type(e))
                self.assertEqual(where, (e.template_name, e.line, e.column))
                self.assertTrue(str(e).startswith(start), str(e)[:300])

    def test_the_location_is_the_innermost_of_nested_templates(self):
        # The same failing include reached through a macro, a #nested body
        # and an include names the included template every time.
        cfg = configure()
        cfg.put_template(INC, SOURCES[INC])
        cfg.put_template("mid.tvl", f"<#macro m><#nested></#macro>\n<@m>\n <#include '{INC}'></@m>")
        cfg.put_template("t.tvl", "a\n<#include 'mid.tvl'>")
        with self.assertRaises(TovarnError) as cm:
            cfg.get_template("t.tvl").process({"f": callback})
        self.assertEqual((INC, 2, 4), (cm.exception.template_name, cm.exception.line, cm.exception.column))
        self.assertIn('- Failed at: ${f()}  [in template "inc.tvl" at line 2, column 4]', str(cm.exception))

    def test_a_missing_include_is_recovered_like_any_error(self):
        source = "<#attempt><#include 'nope.tvl'><#recover>${.error?keep_before('\n')}</#attempt>"
        self.assertEqual('Template inclusion failed (for parameter value "nope.tvl"):', render(source))
        self.assertEqual("", render("<#include 'nope.tvl' ignore_missing=true>"))


if __name__ == "__main__":
    unittest.main()
