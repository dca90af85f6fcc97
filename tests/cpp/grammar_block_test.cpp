// grammar_block_test.cpp — the block structure: static text and comments
// with their positions, tag-syntax decision, legacy tags, the block loop's
// stops and messages, token access on the Parser, and top-level clean-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/grammar.h"
#include "parser/grammar_helpers.h"
#include "cache/configuration.h"
#include "core/tree/template.h"

namespace tovarn {
namespace {

// One store for every tree the tests parse by hand: such trees outlive
// their parser, so their nodes must outlive it too.
const Rc<NodeStore>& test_store() {
  // Created on the first call and kept until the program ends, so every Parser built in these
  // tests shares one store and trees from earlier cases still have their nodes.
  static const Rc<NodeStore> store = make_rc<NodeStore>();
  return store;
}

// The settings of config(), for tests that drive a Parser directly.
const Settings& parse_settings() {
  // Built once by the lambda, so the returned reference stays valid. Stripping is off here as in
  // config(), so element lists in the direct Parser tests show text exactly as written.
  static const Settings s = [] {
    Settings s;
    s.whitespace_stripping = false;
    return s;
  }();
  return s;
}

// Each call makes a fresh Configuration, so the strict_syntax chosen for one case never carries
// into the next. The default of false lets legacy tags such as <if x> be recognised.
Rc<Configuration> config(bool strict = false) {
  Rc<Configuration> cfg = Configuration::create();
  cfg->settings.strict_syntax = strict;
  cfg->settings.whitespace_stripping = false;  // stripping has tests of its own
  return cfg;
}

// One line per element: Kind@line:column[..end line] "text".
std::string describe(const ElementList& elements) {
  // Elements are joined with " | " and nothing is added before the first, so an empty list gives
  // an empty string. The first static-text case relies on that. Only Text gets the "..end line"
  // part: "a\nb" at 1:1 gives Text@1:1..2 "a\nb".
  std::string out;
  for (const Element& e : elements) {
    if (!out.empty()) out += " | ";
    out += std::string(element_kind_name(e.kind)) + "@" + std::to_string(e.line) + ":" + std::to_string(e.column);
    if (e.kind == ElementKind::Text) out += ".." + std::to_string(e.end_line);
    out += " \"" + std::string(e.text) + "\"";
  }
  return out;
}

std::string describe(const BlockStop& s) {
  // The array is indexed by the numeric value of s.kind, so its entries must stay in the order of
  // BlockStopKind's values. For example, an end tag named if at 1:2 prints as EndTag(if)@1:2.
  static const char* kinds[] = {"EndTag", "CallEnd", "Directive", "EndOfFile"};
  return std::string(kinds[static_cast<int>(s.kind)]) + "(" + s.name + ")@" + std::to_string(s.tag_start.line) +
         ":" + std::to_string(s.tag_start.column);
}

// An empty elements string does not mean failure, since an empty template also gives one, so
// callers check error.
struct Outcome {
  std::string elements;  // describe() of the root, or empty on error
  std::string error;     // message, empty on success
  Pos error_pos;
};

// Every template is named "t.tvl". On failure the error's kind and template name are also checked,
// and a mismatch fails the running test without stopping it.
Outcome parse_src(std::string_view src, bool strict = false) {
  Result<Rc<Template>> t = parse_template(config(strict), "t.tvl", src);
  Outcome o;
  if (t.ok()) {
    o.elements = describe((*t)->root);
  } else {
    EXPECT_EQ(t.error()->kind, ErrorKind::Parse);
    EXPECT_EQ(t.error()->template_name, "t.tvl");
    o.error = t.error()->text;
    o.error_pos = {t.error()->line, t.error()->column};
  }
  return o;
}

// Shared by the file-level eof() and by the unmatched and eof lambdas in BlockErrors, which all
// end with this note.
const std::string kEndTagNote = "(Note that Tovarn end-tags must have # or @ after the / character.)";

// descs is the description of what is still open, for example "#if", which gives "...You have an
// unclosed #if. Check if...".
std::string eof(std::string_view descs) {
  return "Unexpected end of file reached. You have an unclosed " + std::string(descs) +
         ". Check if the Tovarn end-tags are present, and aren't malformed. " + kEndTagNote;
}

// The two spaces before "(See" are part of the expected text. Callers pass the lower-cased name:
// "<#ATTEMPT/>" expects malformed("attempt").
std::string malformed(std::string_view name) {
  return "#" + std::string(name) +
         " is an existing directive, but the tag is malformed.  (See Tovarn Manual / Directive Reference.)";
}

TEST(GrammarBlockTest, StaticTextAndCommentsWithPositions) {
  struct Case {
    std::string_view src;
    std::string_view expected;
  };
  // Comment elements are placed at their content, not at the opening. In "a\nb<#-- c -->d", b is
  // at 2:1 and "<#--" takes columns 2 to 5, so the comment is at 2:6. " c " and "-->" then take
  // columns 6 to 11, so "d" starts at 2:12. Columns count characters: 日 and 本 take one column
  // each, so "x" after "<#--" lands on column 7.
  const std::vector<Case> cases = {
      {"", ""},
      {"abc", "Text@1:1..1 \"abc\""},
      {"a\nb<#-- c -->d", "Text@1:1..2 \"a\nb\" | Comment@2:6 \" c \" | Text@2:12..2 \"d\""},
      {"a\r\nb\n\nc", "Text@1:1..4 \"a\r\nb\n\nc\""},
      // A lone CR returns to column 1 without starting a line.
      {"a\rb\r<#--x-->\rc", "Text@1:1..1 \"a\rb\r\" | Comment@1:5 \"x\" | Text@1:9..1 \"\rc\""},
      {"日本<#--x-->", "Text@1:1..1 \"日本\" | Comment@1:7 \"x\""},
      {"[#-- x --]y", "Comment@1:5 \" x \" | Text@1:11..1 \"y\""},
      {"<#-- a --] b -->", "Comment@1:5 \" a --] b \""},
      {"<#---->", "Comment@1:5 \"\""},
      // Not tag starts: text.
      {"a <# b <#1 <#- c $ # [= x]", "Text@1:1..1 \"a <# b <#1 <#- c $ # [= x]\""},
      // Top-level clean-up of white-space-only text around comments.
      {"  <#--x-->  \n<#--y-->", "Comment@1:7 \"x\" | Comment@2:5 \"y\""},
      {" \n ", ""},
      {"x<#--c-->  ", "Text@1:1..1 \"x\" | Comment@1:6 \"c\""},
      {"<#--c-->\nx", "Comment@1:5 \"c\" | Text@1:9..2 \"\nx\""},
  };
  // SCOPED_TRACE labels any failure with the source, since all cases share one test.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.src));
    Outcome o = parse_src(c.src);
    // The error is checked first, so a parse failure shows its message and not just a mismatched
    // empty elements string.
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.elements, c.expected);
  }
}

TEST(GrammarBlockTest, TemplateFields) {
  Rc<Configuration> cfg = config();
  Result<Rc<Template>> t = parse_template(cfg, "dir/page.tvl", "hi");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ((*t)->name, "dir/page.tvl");
  // This compares raw pointers, so the template must hold the very Configuration object it was
  // parsed with.
  EXPECT_EQ((*t)->configuration.get(), cfg.get());
  EXPECT_FALSE((*t)->declared_encoding.has_value());
  EXPECT_TRUE((*t)->macros.empty());
  EXPECT_TRUE((*t)->ns_prefixes.empty());
}

// Every error the block loop reports, with its position. Constructs whose
// grammar is built elsewhere report themselves as not supported yet.
TEST(GrammarBlockTest, BlockLoopMessages) {
  // This is the list expected for a stray end tag at top level. The four spaces after each newline
  // are part of the message.
  const std::string top_patterns =
      "<EOF>\n    <ATTEMPT>\n    <IF>\n    <LIST>\n    <ITEMS>\n    <SEP>\n    <FOREACH>\n    <SWITCH>\n    "
      "<ASSIGN>\n    <GLOBALASSIGN>\n    <LOCALASSIGN>\n    <_INCLUDE>\n    <IMPORT>\n    <FUNCTION>\n    "
      "<MACRO>\n    <TRANSFORM>\n    <VISIT>\n    <STOP>\n    <RETURN>\n    <CALL>\n    <SETTING>\n    "
      "<OUTPUTFORMAT>\n    <AUTOESC>\n    <NOAUTOESC>\n    <COMPRESS>\n    <COMMENT>\n    <TERSE_COMMENT>\n    "
      "<NOPARSE>\n    <BREAK>\n    <CONTINUE>\n    <SIMPLE_RETURN>\n    <HALT>\n    <FLUSH>\n    <TRIM>\n    "
      "<LTRIM>\n    <RTRIM>\n    <NOTRIM>\n    <SIMPLE_NESTED>\n    <NESTED>\n    <SIMPLE_RECURSE>\n    "
      "<RECURSE>\n    <FALLBACK>\n    <ESCAPE>\n    <NOESCAPE>\n    <UNIFIED_CALL>\n    <STATIC_TEXT_WS>\n    "
      "<STATIC_TEXT_NON_WS>\n    <STATIC_TEXT_FALSE_ALARM>\n    \"${\"\n    \"#{\"\n    \"[=\"";
  // Only the #set, #var and #prefix hints end with this sentence.
  const std::string planned =
      " (If you have seen this directive in use elsewhere, this was a planned directive, so maybe you need to "
      "upgrade Tovarn.)";
  // strict defaults to false and no case sets it here, so legacy tags such as <IF x> are taken as
  // directives in these cases.
  struct Case {
    std::string_view src;
    std::string message;
    Pos pos;
    bool strict = false;
  };
  // Positions differ by message. Unknown and malformed directives point at the '#': "x\n
  // <#Template>" gives 2:4. Stray end tags point at the '<'. "</@x y>" points at y, column 6.
  // "<#outputFormat \"HTML\">" points at column 22, its closing '>'. The hint is chosen by the
  // lower-cased name, but the message keeps the name as written, as in #Template.
  const std::vector<Case> cases = {
      // Unknown directives and their hints (chosen by the lower-cased name).
      {"<#head>", "Unknown directive: #head. You may meant #tvl.", {1, 2}},
      {"x\n  <#Template>", "Unknown directive: #Template. You may meant #tvl.", {2, 4}},
      {"<#set x=1>",
       "Unknown directive: #set. Use #assign or #local or #global, depending on the intented scope (#assign is "
       "template-scope)." + planned,
       {1, 2}},
      {"<#var>",
       "Unknown directive: #var. Use #assign or #local or #global, depending on the intented scope (#assign is "
       "template-scope)." + planned,
       {1, 2}},
      {"<#try>", "Unknown directive: #try. You may meant #attempt.", {1, 2}},
      {"<#atempt>", "Unknown directive: #atempt. You may meant #attempt.", {1, 2}},
      {"<#rows>", "Unknown directive: #rows. You may meant #items.", {1, 2}},
      {"<#elif x>", "Unknown directive: #elif. Use #elseif.", {1, 2}},
      {"[#else_if x]", "Unknown directive: #else_if. Use #elseif.", {1, 2}},
      {"<#separator>", "Unknown directive: #separator. You may meant #sep.", {1, 2}},
      {"<#method>", "Unknown directive: #method. Use #function instead.", {1, 2}},
      {"<#no_escape>", "Unknown directive: #no_escape. Use #noescape instead.", {1, 2}},
      {"<#prefix>", "Unknown directive: #prefix. You may meant #import." + planned, {1, 2}},
      // The version in the note is the package's (tests/python/test_errors.py compares the two).
      {"</#foo>", "Unknown directive: #foo. " + help_note("https://tovarn.dev/manual/directives.html"), {1, 2}},
      {"<foo x><#_>", "Unknown directive: #_. " + help_note("https://tovarn.dev/manual/directives.html"), {1, 9}},
      // Malformed tags: the character after the name does not fit the directive.
      {"<#if/>", malformed("if"), {1, 2}},
      {"<#if>", malformed("if"), {1, 2}},
      {"<#if", malformed("if"), {1, 2}},
      {"<#list>", malformed("list"), {1, 2}},
      {"<#sep x>", malformed("sep"), {1, 2}},
      {"<#assign=1>", malformed("assign"), {1, 2}},
      {"a\n  <#break x>", malformed("break"), {2, 4}},
      {"<#ATTEMPT/>", malformed("attempt"), {1, 2}},
      {"</#else>", malformed("else"), {1, 2}},
      {"</#if x>", malformed("if"), {1, 2}},
      {"</#if", malformed("if"), {1, 2}},
      // An end tag nothing opened.
      {"ab\n </#if>", "Encountered \"</#if>\", but was expecting one of these patterns:\n    " + top_patterns, {2, 2}},
      {"[/#List]", "Encountered \"</#list>\", but was expecting one of these patterns:\n    " + top_patterns, {1, 1}},
      {"</if >", "Encountered \"</#if>\", but was expecting one of these patterns:\n    " + top_patterns, {1, 1}},
      {"</@x>", "Unexpected </@...> outside of any user directive call body.", {1, 1}},
      {"</@x y>", "Expected \">\" or \"/>\" to close the tag.", {1, 6}},
      // Terse comments.
      {"a\n <#-- x", "Unclosed \"<#--\"", {2, 2}},
      {"[#-- x -->", "Unclosed \"[#--\"", {1, 1}},
      // Names are lower-cased before they reach the directive grammar.
      {"x<#IF a>", eof("#if"), {1, 8}},
      {"<#elseIf a>", "Unexpected directive <#elseif> here (it must be inside the matching block).", {1, 1}},
      {"<#noParse>", "Unclosed \"<#noparse>\" (missing \"</#noparse>\" or \"</noparse>\").", {1, 1}},
      {"<#outputFormat \"HTML\">", "Unexpected end of file reached.", {1, 22}},
      {"<#else/>", "Unexpected directive <#else> here (it must be inside the matching block).", {1, 1}},
      {"<#nested/>", "Cannot use a \"nested\" instruction outside a macro.", {1, 1}},
      {"x<#tvl>", "The #tvl header is only allowed at the very beginning of the template.", {1, 2}},
      // Legacy tags only without strict syntax.
      {"<IF x>", eof("#if"), {1, 6}},
      {"a <else>", "Unexpected directive <#else> here (it must be inside the matching block).", {1, 3}},
  };
  // Both the message and the position must match, so a correct message at the wrong place still
  // fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.src));
    Outcome o = parse_src(c.src, c.strict);
    EXPECT_EQ(o.error, c.message);
    EXPECT_EQ(o.error_pos, c.pos);
  }
}

// Without strict syntax, a tag without '#' becomes a directive only when its name and what follows
// fit one. <if x> and <break/> are taken, while <if>, <stop>, <tvl x>, HTML tags and the square
// form [if x] stay text. With strict syntax even <else> is text.
TEST(GrammarBlockTest, LegacyTagsFollowStrictSyntax) {
  struct Case {
    std::string_view src;
    bool strict;
    std::string_view expected;  // elements, or "!" + error message
  };
  const std::vector<Case> cases = {
      {"<if x>y</if>", true, "Text@1:1..1 \"<if x>y</if>\""},
      {"<if x>y</if>", false, "If@1:1 \"\""},
      {"<if>", false, "Text@1:1..1 \"<if>\""},
      {"<stop>", false, "Text@1:1..1 \"<stop>\""},
      {"<tvl x>", false, "Text@1:1..1 \"<tvl x>\""},
      {"<br> <b>x</b>", false, "Text@1:1..1 \"<br> <b>x</b>\""},
      {"<else>", true, "Text@1:1..1 \"<else>\""},
      {"<break/>", false, "!<#break> must be nested inside a directive that supports it:  #list with \"as\", #items, #switch (or the deprecated #foreach)"},
      {"[if x]", false, "Text@1:1..1 \"[if x]\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.src));
    Outcome o = parse_src(c.src, c.strict);
    // The "!" prefix lets one expected string stand for either outcome.
    EXPECT_EQ(o.error.empty() ? o.elements : "!" + o.error, c.expected);
  }
}

// Drives the block loop directly, as the directive grammar does.
struct BlockRun {
  // elements stays empty when the block fails, because run_block fills it only on success.
  std::string elements;
  std::string stop;   // describe(stop), or "!" + message
  Pos error_pos;
};

// parse_block_impl is called with the caller's end names, stop names and loose flag. A failure is
// folded into stop with a "!" prefix, and its position is kept.
BlockRun run_block(Parser& p, const NameList& end_names, const NameList& stop_names, bool loose) {
  Result<Block> b = p.parse_block_impl(end_names, stop_names, loose);
  BlockRun r;
  if (b.ok()) {
    r.elements = describe(b->elements);
    r.stop = describe(b->stop);
  } else {
    r.stop = "!" + b.error()->text;
    r.error_pos = {b.error()->line, b.error()->column};
  }
  return r;
}

// The block returns the elements before the first stop, and the stop's position is its tag start.
// The '<' of "</#if>" in "a</#if>b" is at 1:2, and "b" is left unread. End-tag names are
// lower-cased and may be followed by a space. A backslash in a call-end name is removed, so a.b\-c
// becomes a.b-c. End of file is reported one past the last character: "text" gives 1:5.
TEST(GrammarBlockTest, BlockStops) {
  struct Case {
    std::string_view src;
    NameList end_names;
    NameList stop_names;
    bool loose;
    std::string_view elements;
    std::string_view stop;
  };
  const std::vector<Case> cases = {
      {"a</#if>b", {"if"}, {"elseif", "else"}, false, "Text@1:1..1 \"a\"", "EndTag(if)@1:2"},
      {"a</#If >", {"if"}, {}, false, "Text@1:1..1 \"a\"", "EndTag(if)@1:2"},
      {"a[/#recover]", {"recover", "attempt"}, {}, false, "Text@1:1..1 \"a\"", "EndTag(recover)@1:2"},
      {"a\n<#elseif x>", {"if"}, {"elseif", "else"}, false, "Text@1:1..2 \"a\n\"", "Directive(elseif)@2:1"},
      {"<#else>", {"if"}, {"elseif", "else"}, false, "", "Directive(else)@1:1"},
      {"<#ELSE/>", {"list"}, {"else"}, false, "", "Directive(else)@1:1"},
      {"<#recover>", {}, {"recover"}, false, "", "Directive(recover)@1:1"},
      {"x</@a.b\\-c >", {"if"}, {}, false, "Text@1:1..1 \"x\"", "CallEnd(a.b-c)@1:2"},
      {"</@>", {}, {}, false, "", "CallEnd()@1:1"},
      {"[/@x]", {"list"}, {}, false, "", "CallEnd(x)@1:1"},
      {"text", {}, {}, false, "Text@1:1..1 \"text\"", "EndOfFile()@1:5"},
      // A loose body ends at any end tag, at the loose siblings and at the end of input.
      {", </#list>", {"sep"}, {}, true, "Text@1:1..1 \", \"", "EndTag(list)@1:3"},
      {",<#case 2>", {"sep"}, {}, true, "Text@1:1..1 \",\"", "Directive(case)@1:2"},
      {"<#default>", {"sep"}, {}, true, "", "Directive(default)@1:1"},
      {"<#recover>", {"sep"}, {}, true, "", "Directive(recover)@1:1"},
      {",", {"sep"}, {}, true, "Text@1:1..1 \",\"", "EndOfFile()@1:2"},
  };
  // Each case gets a fresh Parser, so tag-syntax choices and lookahead never cross cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.src));
    Parser p(parse_settings(), "t.tvl", c.src, test_store());
    BlockRun r = run_block(p, c.end_names, c.stop_names, c.loose);
    EXPECT_EQ(r.elements, c.elements);
    EXPECT_EQ(r.stop, c.stop);
  }
}

// After a Directive stop, the parser is left in AngleTag mode just after the name. The caller then
// reads the parameters itself, so here ">" after "a" ends the tag even though the source goes on
// with " 1>".
TEST(GrammarBlockTest, DirectiveStopLeavesParametersUnread) {
  Parser p(parse_settings(), "t.tvl", "<#elseif a > 1>rest", test_store());
  Result<Block> b = p.parse_block_impl({"if"}, {"elseif", "else"}, false);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(p.mode(), LexMode::AngleTag);
  Result<Token> t = p.next_tok();
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->text, "a");
  ASSERT_TRUE(p.next_tok().ok());  // ">" ends the tag here
  // This drops any token read ahead, so character reading restarts right after the consumed '>' at
  // column 12 and yields " 1>rest".
  p.discard_lookahead();
  EXPECT_EQ(p.lexer().next_text_chunk().text, " 1>rest");
}

TEST(GrammarBlockTest, BlockErrors) {
  // Unlike top_patterns, this list has no <EOF> and adds <ELSE_IF>, <END_IF> and <ELSE>.
  const std::string block_patterns =
      "<ATTEMPT>\n    <IF>\n    <ELSE_IF>\n    <LIST>\n    <ITEMS>\n    <SEP>\n    <FOREACH>\n    <SWITCH>\n    "
      "<ASSIGN>\n    <GLOBALASSIGN>\n    <LOCALASSIGN>\n    <_INCLUDE>\n    <IMPORT>\n    <FUNCTION>\n    "
      "<MACRO>\n    <TRANSFORM>\n    <VISIT>\n    <STOP>\n    <RETURN>\n    <CALL>\n    <SETTING>\n    "
      "<OUTPUTFORMAT>\n    <AUTOESC>\n    <NOAUTOESC>\n    <COMPRESS>\n    <COMMENT>\n    <TERSE_COMMENT>\n    "
      "<NOPARSE>\n    <END_IF>\n    <ELSE>\n    <BREAK>\n    <CONTINUE>\n    <SIMPLE_RETURN>\n    <HALT>\n    "
      "<FLUSH>\n    <TRIM>\n    <LTRIM>\n    <RTRIM>\n    <NOTRIM>\n    <SIMPLE_NESTED>\n    <NESTED>\n    "
      "<SIMPLE_RECURSE>\n    <RECURSE>\n    <FALLBACK>\n    <ESCAPE>\n    <NOESCAPE>\n    <UNIFIED_CALL>\n    "
      "<STATIC_TEXT_WS>\n    <STATIC_TEXT_NON_WS>\n    <STATIC_TEXT_FALSE_ALARM>\n    \"${\"\n    \"#{\"\n    "
      "\"[=\"";
  // closable follows end_names. The pair recover/attempt is described as "#attempt", trim has no
  // '#', assign/local adds #global, and two unrelated names give "these can be closed: #if,
  // #list".
  auto unmatched = [&](std::string_view name, std::string_view closable) {
    return "Encountered \"</#" + std::string(name) + ">\", but at this place only " + std::string(closable) +
           ". This usually because of wrong nesting of Tovarn directives, like a missed or malformed end-tag "
           "somewhere. " + kEndTagNote + "\nWas expecting one of these patterns:\n    " + block_patterns;
  };
  // This gives the same text as the file-level eof() and hides it inside this test.
  auto eof = [&](std::string_view descs) {
    return "Unexpected end of file reached. You have an unclosed " + std::string(descs) +
           ". Check if the Tovarn end-tags are present, and aren't malformed. " + kEndTagNote;
  };
  struct Case {
    std::string_view src;
    NameList end_names;
    std::string message;
    Pos pos;
  };
  // The expected end-of-file descriptions drop repeated names: {"if","list","if"} gives "#if and
  // #list". {"trim"} gives only the first sentence, with no description and no note.
  const std::vector<Case> cases = {
      {"x\n </#list>", {"if"}, unmatched("list", "this can be closed: \"#if\""), {2, 2}},
      {"</#if>", {"recover", "attempt"}, unmatched("if", "this can be closed: \"#attempt\""), {1, 1}},
      {"</#if>", {"trim"}, unmatched("if", "this can be closed: \"trim\""), {1, 1}},
      {"</#if>", {"assign", "local"}, unmatched("if", "this can be closed: \"#assign or #local or #global\""), {1, 1}},
      {"</#sep>", {"if", "list"}, unmatched("sep", "these can be closed: #if, #list"), {1, 1}},
      {"abc\nde", {"if"}, eof("#if"), {2, 2}},
      {"", {"if"}, eof("#if"), {1, 1}},
      {"x\n", {"macro", "function"}, eof("#macro or #function"), {2, 1}},
      {"x", {"if", "list", "if"}, eof("#if and #list"), {1, 1}},
      {"x", {"trim"}, "Unexpected end of file reached.", {1, 1}},
  };
  // No stop names are given and loose is false, so only end_names decides what may close the
  // block.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.src));
    Parser p(parse_settings(), "t.tvl", c.src, test_store());
    BlockRun r = run_block(p, c.end_names, {}, false);
    EXPECT_EQ(r.stop, "!" + c.message);
    EXPECT_EQ(r.error_pos, c.pos);
  }
}

// The first tag (not a comment) fixes the bracket form; the other form is text from then on.
TEST(GrammarBlockTest, TagSyntaxDecision) {
  // The first run ends at </#if>, and the second continues on the same Parser. That is how these
  // cases show that the bracket choice outlives one parse_block_impl call.
  struct Case {
    std::string_view first;   // parsed as a block closed by </#if>
    std::string_view second;  // then parsed as a top-level block
    std::string_view expected_second;
  };
  // In the first case both comment forms are comments until </#if> picks the angle form. The first
  // part is 22 characters, so "[#--c--]" becomes text from 1:23. "<#--" then takes columns 31 to
  // 34, which puts the "d" comment at 1:35.
  const std::vector<Case> cases = {
      {"[#--a--]<#--b--></#if>", "[#--c--]<#--d-->", "Text@1:23..1 \"[#--c--]\" | Comment@1:35 \"d\""},
      {"<#--a--></#if>", "[/#if]x", "Text@1:15..1 \"[/#if]x\""},
      {"[#--a--][/#if]", "<#--b--></#if>x", "Text@1:15..1 \"<#--b--></#if>x\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + std::string(c.second));
    std::string src = std::string(c.first) + std::string(c.second);
    Parser p(parse_settings(), "t.tvl", src, test_store());
    BlockRun head = run_block(p, {"if"}, {}, false);
    // ASSERT ends the case early, because the second run's expected columns assume the first
    // stopped at </#if>.
    ASSERT_EQ(head.stop.substr(0, 10), "EndTag(if)") << head.stop;
    BlockRun rest = run_block(p, {}, {}, false);
    EXPECT_EQ(rest.elements, c.expected_second);
    EXPECT_EQ(rest.stop.substr(0, 11), "EndOfFile()");
  }
}

// With a stop already pending, the block still reads "x" and the comment. It then returns the
// pending stop in place of reading "y". A pending EndOfFile is reported at the current position
// 1:10, not its stored 3:1, while the other kinds keep 3:1. A pending stop that the names do not
// allow fails just as a stop met in the source would.
TEST(GrammarBlockTest, PendingStopIsTakenAsTheBlocksOwn) {
  struct Case {
    BlockStop pending;
    NameList end_names;
    NameList stop_names;
    std::string_view stop;  // describe(stop) or "!" + message
  };
  const std::vector<Case> cases = {
      {{BlockStopKind::EndTag, "list", {3, 1}}, {"list"}, {}, "EndTag(list)@3:1"},
      {{BlockStopKind::Directive, "else", {3, 1}}, {"list"}, {"else"}, "Directive(else)@3:1"},
      {{BlockStopKind::CallEnd, "m", {3, 1}}, {"if"}, {}, "CallEnd(m)@3:1"},
      {{BlockStopKind::EndOfFile, "", {3, 1}}, {}, {}, "EndOfFile()@1:10"},
      {{BlockStopKind::EndTag, "list", {3, 1}}, {"if"}, {},
       "!Encountered \"</#list>\", but at this place only this can be closed: \"#if\". This usually"},
      {{BlockStopKind::Directive, "elseif", {3, 1}}, {"list"}, {"else"}, "!Unexpected directive <#elseif> here (it"},
      {{BlockStopKind::EndOfFile, "", {3, 1}}, {"if"}, {}, "!Unexpected end of file reached. You have an unclosed #if."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.pending));
    Parser p(parse_settings(), "t.tvl", "x<#--c-->y", test_store());
    p.pending_stop = c.pending;
    BlockRun r = run_block(p, c.end_names, c.stop_names, false);
    // Only a prefix is compared, since the full error messages are long.
    EXPECT_EQ(r.stop.substr(0, c.stop.size()), c.stop);
    if (r.stop[0] != '!') EXPECT_EQ(r.elements, "Text@1:1..1 \"x\" | Comment@1:6 \"c\"");
    // The pending stop is cleared whether it was accepted or rejected.
    EXPECT_FALSE(p.pending_stop.has_value());
  }
}

// Up to two tokens can be looked at without consuming them. last_end is one past the last consumed
// token: "a" at column 1 gives 1:2, and the '>' at column 9 gives 1:10. The optional third
// argument of expect_tok must also match the token text, so identifier c fails against "d" at
// column 11.
TEST(GrammarBlockTest, TokenAccess) {
  Parser p(parse_settings(), "t.tvl", "a = 'b' > c", test_store());
  p.set_mode(LexMode::AngleTag);
  Result<const Token*> first = p.peek_tok();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ((*first)->text, "a");
  Result<const Token*> second = p.peek_tok2();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ((*second)->kind, Tok::Eq);
  EXPECT_EQ((*first)->text, "a");  // still valid after looking further

  Result<Token> a = p.expect_tok(Tok::Ident, "a name", "a");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(p.last_end, (Pos{1, 2}));
  ASSERT_TRUE(p.expect_tok(Tok::Eq, "\"=\" after the parameter name").ok());
  Result<Token> wrong = p.expect_tok(Tok::Ident, "a variable name");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error()->text, "Expected a variable name, but found string literal.");
  EXPECT_EQ(wrong.error()->column, 5u);
  EXPECT_TRUE(p.expect_tag_end().ok());
  EXPECT_EQ(p.last_end, (Pos{1, 10}));
  Result<Token> c = p.expect_tok(Tok::Ident, "\"d\"", "d");
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error()->text, "Expected \"d\", but found identifier \"c\".");
  EXPECT_EQ(c.error()->column, 11u);
}

TEST(GrammarBlockTest, TagEndChecks) {
  struct Case {
    std::string_view src;
    // In AngleTag mode, expect_tag_end takes '>' but rejects " />" because the directive needs a
    // body. loose_end accepts both '>' and '/>'. expect_tag_end_raw accepts "/]" and "]" here too.
    int which;  // 0 expect_tag_end, 1 loose_end, 2 expect_tag_end_raw
    std::string_view error;
    uint32_t column;
  };
  const std::vector<Case> cases = {
      {" >", 0, "", 3},
      {"]", 0, "", 2},  // square-bracket mode below
      {" />", 0, "The tag can't be self-closing (\" />\"): this directive needs a body.", 2},
      {" x", 0, "Expected \">\" to close the tag, but found identifier \"x\".", 2},
      {"", 0, "Expected \">\" to close the tag, but found the end of the template.", 1},
      {"/>", 1, "", 3},
      {" >", 1, "", 3},
      {" ,", 1, "Expected \">\" or \"/>\" to close the tag, but found \",\".", 2},
      {"  /]", 2, "", 5},
      {" ]", 2, "", 3},
      {" x>", 2, "Expected \">\" or \"/>\" to close the tag.", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.src));
    Parser p(parse_settings(), "t.tvl", c.src, test_store());
    // Only the "]" case runs in SquareTag mode, where ']' closes the tag for expect_tag_end.
    p.set_mode(c.src == "]" ? LexMode::SquareTag : LexMode::AngleTag);
    std::string err;
    uint32_t col = 0;
    // This handles the Status from the two expect_tag_end variants. loose_end returns a token and
    // is handled on its own below.
    auto take = [&](Status s) {
      if (!s.ok()) {
        err = s.error()->text;
        col = s.error()->column;
      }
    };
    if (c.which == 0) take(p.expect_tag_end());
    if (c.which == 1) {
      Result<Token> t = p.loose_end();
      if (!t.ok()) {
        err = t.error()->text;
        col = t.error()->column;
      }
    }
    if (c.which == 2) take(p.expect_tag_end_raw());
    EXPECT_EQ(err, c.error);
    // On success the column is last_end, one past the closing character: "  /]" gives 5. On
    // failure it is where the offending token starts: " x" gives 2.
    if (c.error.empty()) EXPECT_EQ(p.last_end.column, c.column);
    else EXPECT_EQ(col, c.column);
  }
}

// Character-level reading after a peek continues right after the last consumed token.
TEST(GrammarBlockTest, DiscardLookaheadRewindsTheLexer) {
  // This peeks two tokens ahead, to "b" and ">", before the failing tag-end check.
  Parser p(parse_settings(), "t.tvl", "a b>text", test_store());
  ASSERT_TRUE(p.next_tok().ok());
  ASSERT_TRUE(p.peek_tok2().ok());
  EXPECT_TRUE(p.expect_tag_end_raw().ok() == false);  // "b" is no tag end
  // The second parser peeks only one token. The tag end succeeds, and text reading starts right
  // after '>' and not after anything peeked.
  Parser q(parse_settings(), "t.tvl", "x >text", test_store());
  ASSERT_TRUE(q.next_tok().ok());
  ASSERT_TRUE(q.peek_tok().ok());
  ASSERT_TRUE(q.expect_tag_end_raw().ok());
  EXPECT_EQ(q.lexer().next_text_chunk().text, "text");
}

TEST(GrammarBlockTest, TopLevelCleanUp) {
  // Every element sits at 1:1, since clean-up is judged here only by kind and text.
  auto el = [](ElementKind k, std::string text = {}) {
    Element e(k, 1, 1);
    e.text = keep_text(text);
    return e;
  };
  ElementList list;
  list.push_back(el(ElementKind::Text, " \n"));         // first, before a declaration: dropped
  list.push_back(el(ElementKind::Assignment));
  list.push_back(el(ElementKind::Text, "\t"));          // between declarations: dropped
  list.push_back(el(ElementKind::T));                   // marker: dropped
  list.push_back(el(ElementKind::MacroDef));
  list.push_back(el(ElementKind::Text, " "));           // before a non-declaration: kept
  list.push_back(el(ElementKind::If));
  list.push_back(el(ElementKind::Text, "\n"));          // after a non-declaration: kept
  list.push_back(el(ElementKind::Import));
  list.push_back(el(ElementKind::Text, "x"));           // not white space: kept
  list.push_back(el(ElementKind::Setting));
  list.push_back(el(ElementKind::Lt));
  list.push_back(el(ElementKind::TextChunk, "\r\n"));   // between declarations (marker gone): dropped
  list.push_back(el(ElementKind::Comment, " "));
  list.push_back(el(ElementKind::Nt));
  list.push_back(el(ElementKind::Rt));
  list.push_back(el(ElementKind::Text, ""));            // last, after a declaration: dropped
  // The markers T, Lt, Nt and Rt all go. White-space-only text next to declarations or comments
  // also goes, including the empty text at the end. The rest keep their order.
  clean_up_top_level(list);
  std::string kinds;
  for (const Element& e : list) kinds += std::string(element_kind_name(e.kind)) + "'" + std::string(e.text) + "' ";
  EXPECT_EQ(kinds, "Assignment'' MacroDef'' Text' ' If'' Text'\n' Import'' Text'x' Setting'' Comment' ' ");

  ElementList only;
  only.push_back(el(ElementKind::Text, "  "));
  clean_up_top_level(only);
  // A list holding only white space ends empty, as the " \n " template does in the first test.
  EXPECT_TRUE(only.empty());

  ElementList kept;
  kept.push_back(el(ElementKind::Text, " "));
  kept.push_back(el(ElementKind::DollarVariable));
  clean_up_top_level(kept);
  // The white space stays, because its only neighbour, DollarVariable, is not a declaration.
  EXPECT_EQ(kept.size(), 2u);
}

}  // namespace
}  // namespace tovarn
