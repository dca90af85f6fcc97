"""The TextMate grammar in editors/: every expression compiles, and sample lines
get the scopes an editor would show, through a small tokenizer that follows the
TextMate rules (earliest match wins, ties go to the rule listed first, a begin
rule's end is tried before its inner patterns)."""
import json
import os
import re
import unittest

GRAMMAR = os.path.join(os.path.dirname(__file__), "..", "..", "editors", "tvl.tmLanguage.json")


def load():
    with open(GRAMMAR, encoding="utf-8") as f:
        return json.load(f)


def all_rules(node):
    if isinstance(node, dict):
        yield node
        for v in node.values():
            yield from all_rules(v)
    elif isinstance(node, list):
        for v in node:
            yield from all_rules(v)


class Tokenizer:
    def __init__(self, grammar):
        self.repo = grammar["repository"]
        self.top = grammar["patterns"]

    def expand(self, patterns):
        for p in patterns:
            if "include" in p:
                target = self.repo[p["include"][1:]]
                yield from self.expand(target["patterns"]) if "patterns" in target and not (
                    "begin" in target or "match" in target) else [target]
            else:
                yield p

    def tokens(self, line):
        """-> list of (text, scopes) for the line; scopes from the outside in."""
        out, stack, pos = [], [], 0  # stack: (rule, compiled end, scopes)
        while pos < len(line):
            scopes = stack[-1][2] if stack else []
            best = None
            if stack:
                m = stack[-1][1].search(line, pos)
                if m:
                    best = (m.start(), 0, "end", stack[-1][0], m)
            for i, rule in enumerate(self.expand(stack[-1][0].get("patterns", []) if stack else self.top)):
                m = re.compile(rule.get("match") or rule["begin"]).search(line, pos)
                if m and (best is None or (m.start(), i + 1) < best[:2]):
                    best = (m.start(), i + 1, "match" if "match" in rule else "begin", rule, m)
            if best is None:
                out.append((line[pos:], scopes))
                break
            start, _, kind, rule, m = best
            if start > pos:
                out.append((line[pos:start], scopes))
            if kind == "end":
                self.emit(out, m, scopes, rule.get("endCaptures", {}))
                stack.pop()
            elif kind == "match":
                inner = scopes + ([rule["name"]] if "name" in rule else [])
                self.emit(out, m, inner, rule.get("captures", {}))
            else:
                inner = scopes + ([rule["name"]] if "name" in rule else [])
                self.emit(out, m, inner, rule.get("beginCaptures", {}))
                stack.append((rule, re.compile(rule["end"]), inner))
            pos = max(m.end(), pos + (m.end() == start))
        return [(t, s) for t, s in out if t]

    @staticmethod
    def emit(out, m, scopes, captures):
        at = m.start()
        for group in sorted((int(k) for k in captures if k != "0" and m.group(int(k)) is not None),
                            key=lambda g: m.start(g)):
            if m.start(group) > at:
                out.append((m.string[at:m.start(group)], scopes))
            out.append((m.group(group), scopes + [captures[str(group)]["name"]]))
            at = m.end(group)
        whole = scopes + ([captures["0"]["name"]] if "0" in captures else [])
        out.append((m.string[at:m.end()], whole))


class GrammarTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.grammar = load()
        cls.tok = Tokenizer(cls.grammar)

    def test_header_and_every_expression_compiles(self):
        self.assertEqual("text.tvl", self.grammar["scopeName"])
        self.assertIn("tvl", self.grammar["fileTypes"])
        for rule in all_rules(self.grammar):
            for key in ("match", "begin", "end"):
                if isinstance(rule.get(key), str):
                    with self.subTest(rule=rule.get("name"), key=key):
                        re.compile(rule[key])
            if "include" in rule and rule["include"].startswith("#"):
                self.assertIn(rule["include"][1:], self.grammar["repository"])

    def scopes_over(self, line, text):
        """The scopes that every character of the last `text` in `line` has."""
        start = line.rindex(text)
        common, at = None, 0
        for t, scopes in self.tok.tokens(line):
            if at < start + len(text) and at + len(t) > start:
                common = set(scopes) if common is None else common & set(scopes)
            at += len(t)
        return common or set()

    def test_sample_lines(self):
        cases = [
            ('<#if user.age gte 18>', "if", "entity.name.tag.directive.tvl"),
            ('<#if user.age gte 18>', "gte", "keyword.operator.word.tvl"),
            ('<#if user.age gte 18>', "18", "constant.numeric.tvl"),
            ('<#if user.age gte 18>', ">", "punctuation.definition.tag.end.tvl"),
            ('[#list items as i][/#list]', "list", "entity.name.tag.directive.tvl"),
            ('[#list items as i][/#list]', "[/", "punctuation.definition.tag.begin.tvl"),
            ('[#if xs[0] == 1]yes[/#if]', "]", "punctuation.definition.tag.end.tvl"),
            ('</#list>', "list", "entity.name.tag.directive.tvl"),
            ('<@layout.page title="Home">', "layout.page", "entity.name.function.macro.tvl"),
            ('<@layout.page title="Home">', "title", "variable.parameter.tvl"),
            ('<@layout.page title="Home">', '"Home"', "string.quoted.double.tvl"),
            ('</@layout.page>', "layout.page", "entity.name.function.macro.tvl"),
            ('Hi ${name?upper_case}!', "upper_case", "support.function.builtin.tvl"),
            ('Hi ${name?upper_case}!', "name", "variable.other.tvl"),
            ('Hi ${name?upper_case}!', "${", "punctuation.section.interpolation.begin.tvl"),
            ('#{price; m2M2}', "; m2M2", "constant.other.format.tvl"),
            ('<#-- a ${comment} -->', "<#-- a ${comment} -->", "comment.block.tvl"),
            ('[#-- a comment --]', "[#-- a comment --]", "comment.block.tvl"),
            ('${"a\\n${b}" + r"c\\d"}', "\\n", "constant.character.escape.tvl"),
            ('${"a\\n${b}" + r"c\\d"}', "b", "meta.interpolation.tvl"),
            ('${"a\\n${b}" + r"c\\d"}', 'r"c\\d"', "string.quoted.raw.tvl"),
            ('${xs?filter(x -> x > 1)}', "->", "keyword.operator.lambda.tvl"),
            ('${.now?string("yyyy")}', ".now", "variable.language.special.tvl"),
            ('${a!"d"} ${b??}', "??", "keyword.operator.tvl"),
            ('<#assign x = true>', "true", "constant.language.boolean.tvl"),
            ('${h["k"]}', '"k"', "string.quoted.double.tvl"),
        ]
        for line, text, scope in cases:
            with self.subTest(line=line, text=text):
                self.assertIn(scope, self.scopes_over(line, text), self.tok.tokens(line))

    def test_plain_text_has_no_scope(self):
        self.assertEqual([("a < b and [c] {d}", [])], self.tok.tokens("a < b and [c] {d}"))
        # The tag ends at the first ">" outside parentheses, as the engine reads it.
        self.assertEqual((" b>x", []), self.tok.tokens("<#if a > b>x")[-1])


if __name__ == "__main__":
    unittest.main()
