"""The tovarn command line: `tovarn render` runs one template over a data file,
`tovarn check` parses every template under folders and reports errors and likely
mistakes as name:line:column lines for CI and editors. Reads the data file and
lists the folders it is given (templates only through tovarn.loaders); writes
only standard output, standard error and the -o file.
"""
import argparse
import json
import os
import re
import sys

import tovarn
from tovarn.loaders import FileSystemLoader

# Setters the command line drives itself: a string from --set would break them.
NOT_SETTABLE = {"template_loader", "object_wrapper", "shared_variable", "auto_import"}
TRUE_WORDS = {"true", "yes", "on", "1"}
FALSE_WORDS = {"false", "no", "off", "0"}
DEFAULT_EXTENSIONS = (".tvl", ".tvlh", ".tvlx", ".html", ".htm", ".xhtml", ".xml")


class UsageError(Exception):
    """A problem with the command's arguments or input files, reported without a trace."""


class Parser(argparse.ArgumentParser):
    # Every failure of the command exits with 1, usage mistakes included.
    def error(self, message):
        self.print_usage(sys.stderr)
        self.exit(1, f"{self.prog}: error: {message}\n")


def build_parser():
    p = Parser(prog="tovarn", description="Render and check TVL templates.",
               epilog="Run 'tovarn render --help' or 'tovarn check --help' for each command's options. "
                      "Any failure exits with status 1 and a message on standard error.")
    p.add_argument("--version", action="version", version=f"tovarn {tovarn.__version__}")
    sub = p.add_subparsers(dest="command", required=True, metavar="COMMAND", parser_class=Parser)

    r = sub.add_parser("render", help="render a template with a data model",
                       description="Render TEMPLATE with the data model of --data and print the result.")
    r.add_argument("template", metavar="TEMPLATE",
                   help="the template file; with --dir, its path inside DIR or its name relative to DIR")
    r.add_argument("--dir", metavar="DIR",
                   help="folder the template and its includes and imports are read from "
                        "(default: the template's folder); names outside it are not found")
    r.add_argument("--data", metavar="FILE",
                   help="data model: a JSON object, or YAML when FILE ends in .yaml/.yml "
                        "(needs PyYAML); - reads JSON from standard input (default: empty)")
    r.add_argument("--set", metavar="NAME=VALUE", action="append", default=[], dest="settings",
                   help="apply a setting through its set_NAME setter, e.g. --set date_format=yyyy-MM-dd "
                        "or --set whitespace_stripping=false; may be repeated")
    r.add_argument("--locale", metavar="L", help="locale, e.g. en_US or de_DE")
    r.add_argument("--time-zone", metavar="Z", help="time zone, e.g. UTC or Europe/Paris")
    r.add_argument("--output-format", metavar="F",
                   help="output format (plainText, HTML, XHTML, XML, JavaScript, JSON, CSS, RTF); "
                        "without it the format follows the template's extension (.html is HTML...)")
    r.add_argument("-o", "--output", metavar="OUT",
                   help="write the result to OUT (written only when rendering succeeds; default: standard output)")

    c = sub.add_parser("check", help="parse templates and report errors",
                       description="Parse every template under the folders and print each problem as "
                                   "name:line:column: message, then a count. Exit status 1 when a "
                                   "template has an error (or, with --strict, a warning).")
    c.add_argument("paths", metavar="DIR", nargs="+", help="folders (searched recursively) or template files")
    c.add_argument("--ext", metavar="EXT", action="append",
                   help="file extension of templates, may be repeated (default: %s)" % " ".join(DEFAULT_EXTENSIONS))
    c.add_argument("--strict", action="store_true", help="warnings fail the check too")
    c.add_argument("--vars", action="store_true",
                   help="also print, per template, the names it reads from its data model")
    return p


# ---- render ----

def load_data(path):
    if path is None:
        return {}
    try:
        if path == "-":
            text, name = sys.stdin.read(), "standard input"
        else:
            with open(path, encoding="utf-8-sig") as f:
                text, name = f.read(), path
    except OSError as e:
        raise UsageError(f"cannot read data file {path}: {e.strerror}")
    if path.endswith((".yaml", ".yml")):
        try:
            import yaml
        except ImportError:
            raise UsageError(f"{path}: reading YAML needs PyYAML (pip install pyyaml), or give the data as JSON")
        try:
            data = yaml.safe_load(text)
        except (yaml.YAMLError, RecursionError) as e:
            raise UsageError(f"{name}: invalid YAML: {e or 'nested too deeply'}")
    else:
        try:
            data = json.loads(text)
        except (ValueError, RecursionError) as e:
            raise UsageError(f"{name}: invalid JSON: {e or 'nested too deeply'}")
    if data is None:
        return {}
    if not isinstance(data, dict):
        raise UsageError(f"{name}: the data model must be an object (a mapping of names to values), "
                         f"not {type(data).__name__}")
    return data


def setting_value(text):
    """The candidate argument values of a --set value, in the order to try."""
    yield text
    low = text.lower()
    if low in TRUE_WORDS or low in FALSE_WORDS:
        yield low in TRUE_WORDS
    if re.fullmatch(r"[+-]?\d+", text):
        yield int(text)
    if low in ("none", "null"):
        yield None


def apply_setting(cfg, name, text):
    setter = getattr(cfg, "set_" + name, None)
    if name in NOT_SETTABLE or not name.isidentifier() or setter is None:
        raise UsageError(f"unknown setting: {name}")
    last = None
    for value in setting_value(text):
        try:
            setter(value)
            return
        except TypeError as e:
            last = e  # the setter wants another type: try the next reading of the text
        except (ValueError, OverflowError) as e:
            raise UsageError(f"setting {name}: {e}")
    raise UsageError(f"setting {name}: {last}")


def template_location(template, folder):
    """(root folder, template name) for the render command."""
    if folder is None:
        if not os.path.isfile(template):
            raise UsageError(f"template not found: {template}")
        folder, name = os.path.split(os.path.abspath(template))
        return folder, name
    if not os.path.isdir(folder):
        raise UsageError(f"not a folder: {folder}")
    root = os.path.realpath(folder)
    path = os.path.realpath(template)
    if os.path.isfile(template) and os.path.commonpath([root, path]) == root:
        return folder, os.path.relpath(path, root).replace(os.sep, "/")
    return folder, template.replace(os.sep, "/")


def render(args):
    data = load_data(args.data)
    folder, name = template_location(args.template, args.dir)
    cfg = tovarn.TovConfiguration()
    cfg.set_template_loader(FileSystemLoader(folder))
    options = (("locale", args.locale), ("time_zone", args.time_zone), ("output_format", args.output_format))
    settings = [(setting, value) for setting, value in options if value is not None]
    for item in args.settings:
        setting, eq, value = item.partition("=")
        if not eq:
            raise UsageError(f"--set needs NAME=VALUE, got {item!r}")
        settings.append((setting.strip().replace("-", "_"), value))
    # A format asked for on the command line wins over the one the extension implies.
    if not any(setting == "output_format" for setting, _ in settings):
        cfg.set_output_format_by_name(True)
    for setting, value in settings:
        apply_setting(cfg, setting, value)
    text = cfg.get_template(name).process(data)
    if args.output:
        try:
            with open(args.output, "w", encoding="utf-8", newline="") as f:
                f.write(text)
        except OSError as e:
            raise UsageError(f"cannot write {args.output}: {e.strerror}")
    else:
        sys.stdout.write(text)
        sys.stdout.flush()
    return 0


# ---- check ----

# Directives whose parameters are an expression a bare `>` would cut short.
EXPR_DIRECTIVES = ("if", "elseif", "assign", "local", "global", "return", "switch", "case", "list")
COMMENT = re.compile(r"<#--.*?-->|\[#--.*?--\]", re.S)
TAG_START = re.compile(r"<#(%s)\b" % "|".join(EXPR_DIRECTIVES))
OPERAND = r"""(?:[\w.$?!\[\]()]+|"[^"\n]*"|'[^'\n]*')+"""
OPERATOR = r"(?:&&|\|\||==|!=|=|[-+*/%]|\?\?|gte|gt|lte|lt|\band\b|\bor\b)"
# What follows a `>` that closed such a tag when the author meant a comparison:
# `=` (from `>=`), or an operand and maybe more operators, then the real `>`.
EXPRESSION_TAIL = re.compile(r"(?:=|[ \t]+)[ \t]*%s(?:[ \t]*%s[ \t]*%s)*[ \t]*/?>" % (OPERAND, OPERATOR, OPERAND))


LOCATION_HEADER = re.compile(r".* in line \d+, column \d+:$")


def blank_comments(source):
    # Keeps offsets and line numbers: a comment's characters become spaces, its newlines stay.
    return COMMENT.sub(lambda m: re.sub(r"[^\n]", " ", m.group()), source)


def tag_end(source, start):
    """Index of the `>` that ends the tag starting at `start` (as the parser reads it:
    the first one outside strings and brackets), or -1."""
    depth, i, quote = 0, start, None
    while i < len(source):
        ch = source[i]
        if quote:
            if ch == "\\":
                i += 1
            elif ch == quote:
                quote = None
        elif ch in "\"'":
            quote = ch
        elif ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth = max(depth - 1, 0)
        elif ch == ">" and depth == 0:
            return i
        i += 1
    return -1


def line_column(source, index):
    line = source.count("\n", 0, index) + 1
    return line, index - (source.rfind("\n", 0, index) + 1) + 1


def comparison_warnings(source):
    """(line, column, message) for each tag whose parameters probably hold a bare `>`."""
    source = blank_comments(source)
    found = []
    for m in TAG_START.finditer(source):
        end = tag_end(source, m.end())
        if end < 0 or source[end - 1] == "/":
            continue
        if EXPRESSION_TAIL.match(source, end + 1):
            line, column = line_column(source, end)
            found.append((line, column, f"warning: this '>' ends the #{m.group(1)} tag, so what follows is "
                                        f"output; write the comparison as 'gt' (or 'gte') or in parentheses"))
    return found


def assignment_in_arguments(source_lines, line, name):
    """Whether the argument at `line` was written with a single `=` (the tree
    keeps no difference between `=` and `==`)."""
    text = source_lines[line - 1] if 0 < line <= len(source_lines) else ""
    return re.search(r"(?<![\w$])%s\s*=(?!=)" % re.escape(name), text) is not None


def digitless_example(subject):
    if subject == "currency":
        return '"$#,##0.00" (the currency sign is written in the pattern)'
    if subject == "percent":
        return '"0%" (the number is not multiplied by 100)'
    return '"#,##0.##"'


def lint_warnings(template, source):
    """(line, column, message) for what the template's tree shows as likely mistakes."""
    lines = source.splitlines()
    found = []
    for kind, line, column, subject in tovarn._tovarn._lint(template):
        if kind == "comparison_argument":
            if assignment_in_arguments(lines, line, subject):
                found.append((line, column, f"warning: '{subject}=' in call arguments is a comparison, so the "
                                            f"callee receives true or false; arguments go by position: pass the "
                                            f"value alone (or write '==' if you mean the comparison)"))
        elif kind == "digitless_number_format":
            found.append((line, column, f"warning: the number format \"{subject}\" has no digit character "
                                        f"(#, 0 or .), so it prints as a prefix of the number "
                                        f"(\"{subject}1234\"); write a pattern such as {digitless_example(subject)}"))
    return found


def template_names(path, extensions):
    """(root, name) of every template under path, in a stable order."""
    if os.path.isfile(path):
        folder, name = os.path.split(os.path.abspath(path))
        return [(folder, name)]
    if not os.path.isdir(path):
        raise UsageError(f"no such folder: {path}")
    found = []
    for folder, dirs, files in os.walk(path):
        dirs[:] = sorted(d for d in dirs if not d.startswith("."))
        for file in sorted(files):
            if file.endswith(extensions):
                found.append((path, os.path.relpath(os.path.join(folder, file), path).replace(os.sep, "/")))
    return found


def error_summary(error):
    """One line of an error's message: the location header, which check prints in
    its own form, is left out, and so are the lines after the first."""
    lines = [ln.strip() for ln in str(error).splitlines() if ln.strip()]
    if len(lines) > 1 and LOCATION_HEADER.match(lines[0]):
        lines.pop(0)
    return lines[0] if lines else type(error).__name__


def print_notes(error, file=None):
    # The suggestions ("Did you mean ...") the engine adds beside the message.
    for note in getattr(error, "__notes__", ()):
        print(f"    {note}", file=file)


def check(args):
    extensions = tuple(e if e.startswith(".") else "." + e for e in args.ext) if args.ext else DEFAULT_EXTENSIONS
    errors = warnings = count = 0
    for path in args.paths:
        configs, loaders = {}, {}
        for root, name in template_names(path, extensions):
            if root not in configs:
                loaders[root] = FileSystemLoader(root)
                configs[root] = tovarn.TovConfiguration()
                configs[root].set_template_loader(loaders[root])
                configs[root].set_output_format_by_name(True)
            shown = os.path.join(path, name) if os.path.isdir(path) else path
            count += 1
            try:
                template = configs[root].get_template(name)
            except tovarn.TovarnError as e:
                errors += 1
                line, column = getattr(e, "line", None) or 1, getattr(e, "column", None) or 1
                print(f"{shown}:{line}:{column}: {error_summary(e)}")
                print_notes(e)
                continue
            found = loaders[root].get_source(name)
            try:
                source = found[0]() if found else b""
            except OSError:
                source = b""  # parsed a moment ago; a file gone since then has nothing more to warn about
            text = source.decode("utf-8", "replace")
            for line, column, message in sorted(comparison_warnings(text) + lint_warnings(template, text)):
                warnings += 1
                print(f"{shown}:{line}:{column}: {message}")
            if args.vars:
                names = sorted(template.undeclared_variables())
                print(f"{shown}: reads {', '.join(names) if names else 'nothing'} from its data model")
    plural = lambda n, word: f"{n} {word}{'' if n == 1 else 's'}"
    print(f"{plural(errors, 'error')}, {plural(warnings, 'warning')} in {plural(count, 'template')}")
    return 1 if errors or (args.strict and warnings) else 0


def main(argv=None):
    args = build_parser().parse_args(argv)
    try:
        return (render if args.command == "render" else check)(args)
    except (UsageError, tovarn.TovarnError) as e:
        print(f"tovarn: error: {e}", file=sys.stderr)
        print_notes(e, file=sys.stderr)
        return 1
    except BrokenPipeError:
        # The reader went away (e.g. `| head`): nothing left to report.
        sys.stderr.close()
        return 1
