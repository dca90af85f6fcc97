// lexer_test.cpp — the lexer: expression tokens in the three modes, their
// descriptions and positions, lexical errors, text chunks and tag openings.
#include "parser/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/grammar_helpers.h"

namespace tovarn {
namespace {

// Gathers what lex_all read from one input: the tokens in order and, when lexing stopped on an
// error, that error's message and where it was reported.
struct Lexed {
  std::vector<Token> tokens;  // without the final Eof
  std::string error;          // empty when the whole input lexed
  // Line and column of the error; it is filled in only when error is non-empty.
  Pos error_pos;
};

// Reads expression tokens in a single mode until Eof or the first error, with strict syntax off.
// The 1000-step guard stops a lexer that never reaches Eof from hanging the suite; in that case
// the test is failed and the tokens read so far are returned.
Lexed lex_all(std::string_view src, LexMode mode) {
  Lexer lx("t.tvl", src, false);
  Lexed out;
  for (int guard = 0; guard < 1000; ++guard) {
    Result<Token> t = lx.next_expr_token(mode);
    if (!t.ok()) {
      out.error = t.error()->text;
      out.error_pos = {t.error()->line, t.error()->column};
      // Every lexical error reached through this helper must be a Parse error that names the
      // template, so each case that hits an error checks this as well.
      EXPECT_EQ(t.error()->kind, ErrorKind::Parse);
      EXPECT_EQ(t.error()->template_name, "t.tvl");
      return out;
    }
    // Eof is not stored, so tokens.size() counts only real tokens. For example, "a\nb" gives 2.
    if (t->kind == Tok::Eof) return out;
    out.tokens.push_back(std::move(t.value()));
  }
  ADD_FAILURE() << "lexer did not reach the end of " << src;
  return out;
}

// Joins the tok_desc of each token with single blanks and, if there was an error, appends " !" and
// its message. For example, "a×b" gives `identifier "a" !Unexpected character "×".`, which lets
// one expected string cover both the tokens and the failure.
std::string kinds_of(const Lexed& l) {
  std::string s;
  for (const Token& t : l.tokens) {
    if (!s.empty()) s += ' ';
    s += tok_desc(t);
  }
  return l.error.empty() ? s : s + " !" + l.error;
}

// Short names for the three modes used in the case tables.
constexpr LexMode kAngle = LexMode::AngleTag;
constexpr LexMode kSquare = LexMode::SquareTag;
constexpr LexMode kInterp = LexMode::Interpolation;

// Every spelling of every token kind, alone in the input.
TEST(LexerTest, EverySpellingGivesItsTokenAndPositions) {
  // One token alone in the input. text is the token's stored text: empty for kinds that carry
  // none, and the literal's inner characters for strings, with escapes left as written.
  struct Case {
    std::string_view src;
    LexMode mode;
    Tok kind;
    std::string_view text;
  };
  // The same spelling can lex differently by mode. ">" is TagEnd in an angle tag but Gt in an
  // interpolation or a square tag. Several spellings fold into one kind: "<", "lt", "\\lt" and
  // "&lt;" all give Lt, and "&", "&&", "\\and" and "&amp;&amp;" all give And.
  const std::vector<Case> cases = {
      {"name", kAngle, Tok::Ident, "name"},
      {"$x_1@y", kAngle, Tok::Ident, "$x_1@y"},
      {"42", kAngle, Tok::Number, "42"},
      {"\"a\\\"b\"", kAngle, Tok::Str, "a\\\"b"},
      {"'it'", kAngle, Tok::Str, "it"},
      {"r\"a\\b\"", kAngle, Tok::RawStr, "a\\b"},
      {"r'x'", kAngle, Tok::RawStr, "x"},
      {"true", kAngle, Tok::True, ""},
      {"false", kAngle, Tok::False, ""},
      {"in", kAngle, Tok::In, ""},
      {"as", kAngle, Tok::As, ""},
      {"using", kAngle, Tok::Using, ""},
      {"<", kAngle, Tok::Lt, ""},
      {"lt", kAngle, Tok::Lt, ""},
      {"\\lt", kAngle, Tok::Lt, ""},
      {"&lt;", kAngle, Tok::Lt, ""},
      {"<=", kAngle, Tok::Lte, ""},
      {"lte", kAngle, Tok::Lte, ""},
      {"\\lte", kAngle, Tok::Lte, ""},
      {"&lt;=", kAngle, Tok::Lte, ""},
      {"gt", kAngle, Tok::Gt, ""},
      {"\\gt", kAngle, Tok::Gt, ""},
      {"&gt;", kAngle, Tok::Gt, ""},
      {">", kInterp, Tok::Gt, ""},
      {">=", kInterp, Tok::Gte, ""},
      {"gte", kAngle, Tok::Gte, ""},
      {"\\gte", kAngle, Tok::Gte, ""},
      {"&gt;=", kAngle, Tok::Gte, ""},
      {"+", kAngle, Tok::Plus, ""},
      {"-", kAngle, Tok::Minus, ""},
      {"*", kAngle, Tok::Star, ""},
      {"**", kAngle, Tok::StarStar, ""},
      {"/", kAngle, Tok::Slash, ""},
      {"%", kAngle, Tok::Percent, ""},
      {"+=", kAngle, Tok::PlusAssign, ""},
      {"-=", kAngle, Tok::MinusAssign, ""},
      {"*=", kAngle, Tok::StarAssign, ""},
      {"/=", kAngle, Tok::SlashAssign, ""},
      {"%=", kAngle, Tok::PercentAssign, ""},
      {"++", kAngle, Tok::PlusPlus, ""},
      {"--", kAngle, Tok::MinusMinus, ""},
      {"=", kAngle, Tok::Eq, ""},
      {"==", kAngle, Tok::Eq, ""},
      {"!=", kAngle, Tok::NotEq, ""},
      {"!", kAngle, Tok::Bang, ""},
      {"??", kAngle, Tok::DoubleQuestion, ""},
      {"?", kAngle, Tok::Question, ""},
      {"&&", kAngle, Tok::And, ""},
      {"&", kAngle, Tok::And, ""},
      {"\\and", kAngle, Tok::And, ""},
      {"&amp;&amp;", kAngle, Tok::And, ""},
      {"||", kAngle, Tok::Or, ""},
      {"|", kAngle, Tok::Or, ""},
      {"->", kAngle, Tok::Arrow, ""},
      {"-&gt;", kAngle, Tok::Arrow, ""},
      {".", kAngle, Tok::Dot, ""},
      {"..", kAngle, Tok::DotDot, ""},
      {"..<", kAngle, Tok::DotDotLess, ""},
      {"..!", kAngle, Tok::DotDotLess, ""},
      {"..*", kAngle, Tok::DotDotStar, ""},
      {"...", kAngle, Tok::Ellipsis, ""},
      {",", kAngle, Tok::Comma, ""},
      {";", kAngle, Tok::Semicolon, ""},
      {":", kAngle, Tok::Colon, ""},
      {"(", kAngle, Tok::LParen, ""},
      {")", kAngle, Tok::RParen, ""},
      {"[", kAngle, Tok::LBracket, ""},
      {"{", kAngle, Tok::LBrace, ""},
      {">", kAngle, Tok::TagEnd, ""},
      {">", kSquare, Tok::Gt, ""},  // only "]" ends a square-bracket tag
      {"]", kSquare, Tok::TagEnd, ""},
      {"/>", kAngle, Tok::EmptyTagEnd, ""},
      {"/]", kSquare, Tok::EmptyTagEnd, ""},
      {"/]", kAngle, Tok::EmptyTagEnd, ""},
      {"}", kInterp, Tok::InterpolationEnd, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.src));
    // Leading blanks move the start; the end is the column after the token.
    std::string src = "  " + std::string(c.src);
    Lexer lx("t.tvl", src, false);
    Result<Token> t = lx.next_expr_token(c.mode);
    ASSERT_TRUE(t.ok()) << t.error()->text;
    EXPECT_EQ(t->kind, c.kind);
    EXPECT_EQ(t->text, c.text);
    EXPECT_EQ(t->start, (Pos{1, 3}));
    EXPECT_EQ(t->end, (Pos{1, static_cast<uint32_t>(3 + c.src.size())}));
    // A second read must give Eof starting exactly where the token ended. This shows the token
    // consumed all of its spelling and nothing more.
    Result<Token> eof = lx.next_expr_token(c.mode);
    ASSERT_TRUE(eof.ok());
    EXPECT_EQ(eof->kind, Tok::Eof);
    EXPECT_EQ(eof->start, t->end);
  }
}

TEST(LexerTest, DescriptionsOfEveryKind) {
  // tok_desc(kind, text) quotes the text only for identifiers and numbers. String literals get a
  // fixed phrase without their content. Every other kind gets one canonical spelling, whatever
  // spelling was read.
  struct Case {
    Tok kind;
    std::string_view text;
    std::string_view desc;
  };
  // The canonical spellings are not always the shortest input. Lt reads as "lt" rather than "<",
  // And as "&&", TagEnd as ">" even when "]" ended a square tag, and Eof as a phrase.
  const std::vector<Case> cases = {
      {Tok::Ident, "foo", "identifier \"foo\""}, {Tok::Number, "1.5", "number \"1.5\""},
      {Tok::Str, "x", "string literal"},       {Tok::RawStr, "x", "raw string literal"},
      {Tok::True, "", "\"true\""},             {Tok::False, "", "\"false\""},
      {Tok::In, "", "\"in\""},                 {Tok::As, "", "\"as\""},
      {Tok::Using, "", "\"using\""},           {Tok::Lt, "", "\"lt\""},
      {Tok::Lte, "", "\"lte\""},               {Tok::Gt, "", "\"gt\""},
      {Tok::Gte, "", "\"gte\""},               {Tok::Plus, "", "\"+\""},
      {Tok::Minus, "", "\"-\""},               {Tok::Star, "", "\"*\""},
      {Tok::StarStar, "", "\"**\""},           {Tok::Slash, "", "\"/\""},
      {Tok::Percent, "", "\"%\""},             {Tok::PlusAssign, "", "\"+=\""},
      {Tok::MinusAssign, "", "\"-=\""},        {Tok::StarAssign, "", "\"*=\""},
      {Tok::SlashAssign, "", "\"/=\""},        {Tok::PercentAssign, "", "\"%=\""},
      {Tok::PlusPlus, "", "\"++\""},           {Tok::MinusMinus, "", "\"--\""},
      {Tok::Eq, "", "\"=\""},                  {Tok::NotEq, "", "\"!=\""},
      {Tok::Bang, "", "\"!\""},                {Tok::DoubleQuestion, "", "\"??\""},
      {Tok::Question, "", "\"?\""},            {Tok::And, "", "\"&&\""},
      {Tok::Or, "", "\"||\""},                 {Tok::Arrow, "", "\"->\""},
      {Tok::Dot, "", "\".\""},                 {Tok::DotDot, "", "\"..\""},
      {Tok::DotDotLess, "", "\"..<\""},        {Tok::DotDotStar, "", "\"..*\""},
      {Tok::Ellipsis, "", "\"...\""},          {Tok::Comma, "", "\",\""},
      {Tok::Semicolon, "", "\";\""},           {Tok::Colon, "", "\":\""},
      {Tok::LParen, "", "\"(\""},              {Tok::RParen, "", "\")\""},
      {Tok::LBracket, "", "\"[\""},            {Tok::RBracket, "", "\"]\""},
      {Tok::LBrace, "", "\"{\""},              {Tok::RBrace, "", "\"}\""},
      {Tok::TagEnd, "", "\">\""},              {Tok::EmptyTagEnd, "", "\"/>\""},
      {Tok::InterpolationEnd, "", "\"}\""},    {Tok::Eof, "", "the end of the template"},
  };
  for (const Case& c : cases) EXPECT_EQ(tok_desc(c.kind, c.text), c.desc);
}

// Token sequences where the mode, the nesting counters or longest-match rules decide.
TEST(LexerTest, SequencesAndModes) {
  // Each case runs lex_all and compares kinds_of; "!message" marks an error that ends the
  // sequence.
  struct Case {
    std::string_view src;
    LexMode mode;
    std::string_view expected;  // descriptions joined by blanks; "!message" for an error
  };
  // Nesting decides what a closer means. In an angle tag a bare ">" ends the tag, but inside
  // "(...)" it is a comparison ("gt"). In square mode the "]" that matches "[" is a bracket, and
  // the extra one ends the tag. In an interpolation the "}" of a "{}" pair is a brace, and the
  // next one ends the interpolation. Longest match applies otherwise: "a---b" gives "--" then "-",
  // and "1e" with no digits after "e" splits into a number and an identifier.
  const std::vector<Case> cases = {
      {"a > b", kAngle, "identifier \"a\" \">\" identifier \"b\""},
      {"(a > b)", kAngle, "\"(\" identifier \"a\" \"gt\" identifier \"b\" \")\""},
      {"(a >= b)", kSquare, "\"(\" identifier \"a\" \"gte\" identifier \"b\" \")\""},
      {"a >= b", kAngle, "identifier \"a\" \">\" \"=\" identifier \"b\""},
      {"a > b", kInterp, "identifier \"a\" \"gt\" identifier \"b\""},
      {"x[1]]", kSquare, "identifier \"x\" \"[\" number \"1\" \"]\" \">\""},
      {"{}}", kInterp, "\"{\" \"}\" \"}\""},
      {"a/>", kInterp, "identifier \"a\" \"/\" \"gt\""},
      {"a/]", kSquare, "identifier \"a\" \"/>\""},
      {"a /= 2", kAngle, "identifier \"a\" \"/=\" number \"2\""},
      {"))(", kAngle, "\")\" \")\" \"(\""},
      {"1..3", kAngle, "number \"1\" \"..\" number \"3\""},
      {"1..<3", kAngle, "number \"1\" \"..<\" number \"3\""},
      {"1..*3", kAngle, "number \"1\" \"..*\" number \"3\""},
      {"1.5e3f", kAngle, "number \"1.5e3f\""},
      {"1.5E-2d 2e+5", kAngle, "number \"1.5E-2d\" number \"2e+5\""},
      {"0x1F 0X1fL", kAngle, "number \"0x1F\" number \"0X1fL\""},
      {"12L 3b 007", kAngle, "number \"12L\" number \"3b\" number \"007\""},
      {"1.x 1e", kAngle, "number \"1\" \".\" identifier \"x\" number \"1\" identifier \"e\""},
      {"x->y", kAngle, "identifier \"x\" \"->\" identifier \"y\""},
      {"a---b", kAngle, "identifier \"a\" \"--\" \"-\" identifier \"b\""},
      {"a**=2", kAngle, "identifier \"a\" \"**\" \"=\" number \"2\""},
      {"!!=", kAngle, "\"!\" \"!=\""},
      {"a!b", kAngle, "identifier \"a\" \"!\" identifier \"b\""},
      {"a??b?c", kAngle, "identifier \"a\" \"??\" identifier \"b\" \"?\" identifier \"c\""},
      {"a.b...c", kAngle, "identifier \"a\" \".\" identifier \"b\" \"...\" identifier \"c\""},
      {"In As TRUE lte_x", kAngle,
       "identifier \"In\" identifier \"As\" identifier \"TRUE\" identifier \"lte_x\""},
      {"rx r 'a'", kAngle, "identifier \"rx\" identifier \"r\" string literal"},
      {"a\\-b\\.c\\:d\\#e", kAngle, "identifier \"a-b.c:d#e\""},
      {"\\-x", kAngle, "identifier \"-x\""},
      {"a <#-- note --> b", kAngle, "identifier \"a\" identifier \"b\""},
      {"a <!-- note --] b [#-- x --> [!-- y --] c", kAngle,
       "identifier \"a\" identifier \"b\" identifier \"c\""},
      {"a\t\r\n b", kAngle, "identifier \"a\" identifier \"b\""},
      {"\"a'b\" 'a\"b' \"\\\\\"", kAngle, "string literal string literal string literal"},
  };
  // A failure prints the source so the offending row of the table can be found.
  for (const Case& c : cases) EXPECT_EQ(kinds_of(lex_all(c.src, c.mode)), c.expected) << c.src;
}

// Non-ASCII letters may start or continue an identifier. A non-alphabetic character such as "×" or
// "²" ends the identifier before it and is then reported as unexpected.
TEST(LexerTest, UnicodeIdentifiers) {
  struct Case {
    std::string_view src;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {"äbc", "identifier \"äbc\""},
      {"日本語 x", "identifier \"日本語\" identifier \"x\""},
      {"ªb", "identifier \"ªb\""},          // U+00AA is the first code point that may be alphabetic
      {"straße2", "identifier \"straße2\""},
      {"a×b", "identifier \"a\" !Unexpected character \"×\"."},  // not alphabetic
      {"x²", "identifier \"x\" !Unexpected character \"²\"."},
  };
  for (const Case& c : cases) EXPECT_EQ(kinds_of(lex_all(c.src, kAngle)), c.expected) << c.src;
}

TEST(LexerTest, LexicalErrorsAndTheirPositions) {
  // These three messages differ only in the interpolation spelling they quote, matching the opener
  // the lexer met.
  const std::string interp_msg =
      "You can't use ${...} (an interpolation) here as you are already in Tovarn-expression-mode. Thus, instead "
      "of ${myExpression}, just write myExpression. (${...} is only used where otherwise static text is "
      "expected, i.e., outside Tovarn tags and interpolations, or inside string literals.)";
  const std::string hash_msg =
      "You can't use #{...} (an interpolation) here as you are already in Tovarn-expression-mode. Thus, instead "
      "of #{myExpression}, just write myExpression. (#{...} is only used where otherwise static text is "
      "expected, i.e., outside Tovarn tags and interpolations, or inside string literals.)";
  const std::string square_msg =
      "You can't use [=...] (an interpolation) here as you are already in Tovarn-expression-mode. Thus, instead "
      "of [=myExpression], just write myExpression. ([=...] is only used where otherwise static text is "
      "expected, i.e., outside Tovarn tags and interpolations, or inside string literals.)";
  struct Case {
    std::string_view src;
    LexMode mode;
    std::string message;
    Pos pos;
  };
  // Each position is where the error is reported. For an unclosed string that is the end of input,
  // counted in code points: "\"a\nb\tc" reports {2, 4} because the tab takes one column. The
  // message shows the consumed text through add_escapes. For the other errors, the position is the
  // start of the offending construct, such as the "$" of "${" or the "r" of a raw string.
  const std::vector<Case> cases = {
      {"\"abc", kAngle, "Lexical error: encountered <EOF> after \"\\\"abc\".", {1, 5}},
      {"x 'a\\", kAngle, "Lexical error: encountered <EOF> after \"\\'a\\\\\".", {1, 6}},
      {"\"a\nb\tc", kAngle, "Lexical error: encountered <EOF> after \"\\\"a\\nb\\tc\".", {2, 4}},
      {"\"é", kAngle, "Lexical error: encountered <EOF> after \"\\\"\\u00e9\".", {1, 3}},
      {"a ${b}", kAngle, interp_msg, {1, 3}},
      {"a #{b}", kInterp, hash_msg, {1, 3}},
      {"x[=1]", kSquare, square_msg, {1, 2}},
      {"a ]", kAngle, "You can't have a \"]\" here, as there's nothing open that it could close.", {1, 3}},
      {"a ]", kInterp, "You can't have a \"]\" here, as there's nothing open that it could close.", {1, 3}},
      {"\n }", kAngle, "You can't have a \"}\" here, as there's nothing open that it could close.", {2, 2}},
      {"}", kSquare, "You can't have a \"}\" here, as there's nothing open that it could close.", {1, 1}},
      {"a r\"abc", kAngle, "Unclosed raw string literal.", {1, 3}},
      {"a <#-- x\n-- >", kAngle, "Unclosed comment in expression.", {2, 5}},
      {"a \\x", kAngle, "Unexpected character \"\\x\".", {1, 3}},
      {"a \\", kAngle, "Unexpected character \"\\\".", {1, 3}},
      {"a # b", kAngle, "Unexpected character \"#\".", {1, 3}},
      {"~", kAngle, "Unexpected character \"~\".", {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.src));
    Lexed l = lex_all(c.src, c.mode);
    EXPECT_EQ(l.error, c.message);
    EXPECT_EQ(l.error_pos, c.pos);
  }
}

// Only "\n" and "\r\n" start a new line. A lone "\r" keeps the line and puts the column back to 1,
// so "a\rb" and "a\r\rb" both start b at {1, 1}. A tab is one column, and each code point is one
// column whatever its byte length: in "'日本' b" the literal takes 4 columns, so b is at column 6.
TEST(LexerTest, LineBreaksAndColumnsCountCodePoints) {
  struct Case {
    std::string_view src;
    Pos second_start;
  };
  const std::vector<Case> cases = {
      {"a\nb", {2, 1}},     {"a\r\nb", {2, 1}},  {"a\rb", {1, 1}},      {"a\r\rb", {1, 1}},
      {"a\n\n  b", {3, 3}}, {"a\tb", {1, 3}},    {"'日本' b", {1, 6}},  {"'😀' b", {1, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.src));
    Lexed l = lex_all(c.src, kAngle);
    ASSERT_EQ(l.tokens.size(), 2u) << l.error;
    EXPECT_EQ(l.tokens[0].start, (Pos{1, 1}));
    EXPECT_EQ(l.tokens[1].start, c.second_start);
  }
}

TEST(LexerTest, AddEscapes) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const std::vector<Case> cases = {
      {"plain ~text", "plain ~text"},
      {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
      {"\"'\\", "\\\"\\'\\\\"},
      {std::string_view("a\0b", 3), "ab"},
      {"\x7f\x01", "\\u007f\\u0001"},
      {"é€", "\\u00e9\\u20ac"},
      {"😀", "\\u1f600"},
  };
  for (const Case& c : cases) EXPECT_EQ(add_escapes(c.in), c.out);
}

// What stops static text, by tag syntax and strictness.
TEST(LexerTest, TextChunksStopAtTagAndInterpolationStarts) {
  struct Case {
    std::string_view src;
    bool strict;
    TagSyntax syntax;
    std::string_view text;
    ChunkEnd end;
  };
  // The tag syntax and strictness are set before the first chunk is read, because both change what
  // counts as a tag start.
  const auto U = TagSyntax::Undecided, A = TagSyntax::Angle, S = TagSyntax::Square;
  const auto Tag = ChunkEnd::TagStart, Int = ChunkEnd::InterpolationStart, Eoi = ChunkEnd::EndOfInput;
  // "${" and "#{" always stop the text, but "[=" does not while the syntax is undecided. "<#"
  // starts a tag only before a name character or "--". Once the syntax is Angle, square-bracket
  // tags are plain text, and once it is Square, angle tags are. With strictness off, only some
  // "#"-less tags are accepted. "<if x>", "<else >" and "</if >" stop the text, while "<if>",
  // "<stop>", "<tvl x>", "</if x>" and every square form stay text.
  const std::vector<Case> cases = {
      {"ab${x}", true, U, "ab", Int},
      {"ab#{x}", true, U, "ab", Int},
      {"a$ b# c[=x]", true, U, "a$ b# c[=x]", Eoi},
      {"a<#if x>", true, U, "a", Tag},
      {"a<#_x>", true, U, "a", Tag},
      {"a<#--c-->", true, U, "a", Tag},
      {"a<#-c <#1 <# x", true, U, "a<#-c <#1 <# x", Eoi},
      {"a<@x/>", true, U, "a", Tag},
      {"a</#if>", true, U, "a", Tag},
      {"a</@>", true, U, "a", Tag},
      {"a[#if x]", true, U, "a", Tag},
      {"a[@x/]", true, U, "a", Tag},
      {"a[/#if]", true, U, "a", Tag},
      {"a[/@x]", true, U, "a", Tag},
      {"a[#if x]<#if y>", true, A, "a[#if x]", Tag},
      {"a<#if x></#if><@m/>${x}", true, S, "a<#if x></#if><@m/>", Int},
      // Legacy tags without '#' only when strict syntax is off.
      {"a<if x>", false, U, "a", Tag},
      {"a<if x>", true, U, "a<if x>", Eoi},
      {"a<IF\tx>", false, U, "a", Tag},
      {"a<if>", false, U, "a<if>", Eoi},
      {"a<stop>", false, U, "a<stop>", Eoi},
      {"a<else >", false, U, "a", Tag},
      {"a<else/]", false, U, "a", Tag},
      {"a<break/x", false, U, "a<break/x", Eoi},
      {"a<tvl x>", false, U, "a<tvl x>", Eoi},
      {"a<foo x>", false, U, "a<foo x>", Eoi},
      {"a</if >", false, U, "a", Tag},
      {"a</if x>", false, U, "a</if x>", Eoi},
      {"a</tvl>", false, U, "a</tvl>", Eoi},
      {"a[if x]", false, U, "a[if x]", Eoi},
      {"a<if x>", false, S, "a<if x>", Eoi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.src));
    // The third constructor argument is strictness, and it is passed per case only in this test.
    Lexer lx("t.tvl", c.src, c.strict);
    lx.set_tag_syntax(c.syntax);
    TextChunk chunk = lx.next_text_chunk();
    EXPECT_EQ(chunk.text, c.text);
    EXPECT_EQ(chunk.end, c.end);
    EXPECT_EQ(chunk.start, (Pos{1, 1}));
  }
}

// read_tag_open classifies the opening, records whether it was square and where it began, and
// leaves the lexer right before the name. That is why read_name can be called next. Names keep
// their case, a terse comment has no name, and "<1" is not a tag.
TEST(LexerTest, TagOpeningsAndNames) {
  struct Case {
    std::string_view src;
    TagKind kind;
    bool square;
    std::string_view name;  // read right after the opening
  };
  const std::vector<Case> cases = {
      {"<#If x>", TagKind::Directive, false, "If"},
      {"[#list x]", TagKind::Directive, true, "list"},
      {"<#-- c -->", TagKind::TerseComment, false, ""},
      {"[#-- c --]", TagKind::TerseComment, true, ""},
      {"</#if>", TagKind::EndTag, false, "if"},
      {"[/#noParse]", TagKind::EndTag, true, "noParse"},
      {"</if>", TagKind::EndTag, false, "if"},
      {"</@m>", TagKind::CallEnd, false, "m"},
      {"<@m/>", TagKind::UserCall, false, "m"},
      {"[@m/]", TagKind::UserCall, true, "m"},
      {"<else>", TagKind::Directive, false, "else"},
      {"<_x>", TagKind::Directive, false, "_x"},
      {"<1", TagKind::None, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.src));
    Lexer lx("t.tvl", c.src, false);
    TagOpen open = lx.read_tag_open();
    EXPECT_EQ(open.kind, c.kind);
    EXPECT_EQ(open.square, c.square);
    EXPECT_EQ(open.start, (Pos{1, 1}));
    EXPECT_EQ(lx.read_name(), c.name);
  }
}

TEST(LexerTest, TerseCommentScanning) {
  // In the angle form only "-->" closes the comment, so "--" and "]" inside are part of its text.
  // Afterwards the position is column 17, right after the 16 characters of "<#-- a -- b ]-->".
  Lexer lx("t.tvl", "<#-- a -- b ]-->rest", false);
  TagOpen open = lx.read_tag_open();
  Result<std::string> text = lx.scan_comment(open.square, open.start);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, " a -- b ]");
  EXPECT_EQ(lx.pos(), (Pos{1, 17}));

  // In the square form only "--]" closes the comment, so "-->" inside is kept as text.
  Lexer sq("t.tvl", "[#-- a --> b --]", false);
  open = sq.read_tag_open();
  Result<std::string> square_text = sq.scan_comment(open.square, open.start);
  ASSERT_TRUE(square_text.ok());
  EXPECT_EQ(*square_text, " a --> b ");

  Lexer bad("t.tvl", "x\n  [#-- a -->", false);
  bad.advance(4);
  open = bad.read_tag_open();
  Result<std::string> unclosed = bad.scan_comment(open.square, open.start);
  ASSERT_FALSE(unclosed.ok());
  EXPECT_EQ(unclosed.error()->text, "Unclosed \"[#--\"");
  EXPECT_EQ(unclosed.error()->line, 2u);
  EXPECT_EQ(unclosed.error()->column, 3u);
}

// try_raw_tag_close skips blanks and then accepts ">", "]", "/>" or "/]", leaving the position
// after it. On failure the blanks are still consumed, as " x>" ends at column 2. A "/" must be
// followed directly by the closer: "/ >" consumes nothing.
TEST(LexerTest, RawTagClose) {
  struct Case {
    std::string_view src;
    bool accepted;
    uint32_t column_after;
  };
  const std::vector<Case> cases = {
      {">", true, 2}, {"  ]", true, 4}, {" />", true, 4}, {"/]", true, 3}, {" x>", false, 2}, {"/ >", false, 1},
  };
  for (const Case& c : cases) {
    Lexer lx("t.tvl", c.src, false);
    EXPECT_EQ(lx.try_raw_tag_close(), c.accepted) << c.src;
    EXPECT_EQ(lx.pos().column, c.column_after) << c.src;
  }
}

TEST(LexerTest, MalformedUtf8DoesNotCrash) {
  // The invalid bytes inside the literal each become one U+FFFD, and lexing goes on to read "x".
  // The trailing bytes "\xe2\x82" are the start of a three-byte sequence cut off by the end of
  // input. They give a single U+FFFD, which is then reported as an unexpected character.
  Lexed l = lex_all(std::string_view("'\xff\xc3' x \xe2\x82", 9), kAngle);
  ASSERT_EQ(l.tokens.size(), 2u);
  EXPECT_EQ(l.tokens[0].text, "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(l.tokens[1].text, "x");
  EXPECT_EQ(l.error, "Unexpected character \"\xEF\xBF\xBD\".");
}

// Each ill-formed sequence is followed by a valid "é" inside the same literal. The expected text
// checks both the number of replacements and that decoding recovers, so the "é" comes through
// intact. A lead byte that no sequence may start with is replaced byte by byte, and so are
// surrogates, overlong forms and code points past U+10FFFF, even when their follower bytes look
// valid.
TEST(LexerTest, EveryByteOfAnIllFormedSequenceIsOneReplacement) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string_view bytes;
    size_t replacements;
  };
  const std::vector<Case> cases = {
      {"\xF5\x80\x80", 3},      // a lead no sequence starts with, even with followers
      {"\xED\xA0\x80", 3},      // a surrogate
      {"\xE0\x80\xAF", 3},      // an overlong '/'
      {"\xF4\x90\x80\x80", 4},  // past U+10FFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bytes));
    Lexed l = lex_all("'" + std::string(c.bytes) + "\xC3\xA9'", kAngle);
    ASSERT_EQ(l.tokens.size(), 1u);
    std::string expected;
    for (size_t k = 0; k < c.replacements; ++k) expected += r;
    EXPECT_EQ(l.tokens[0].text, expected + "\xC3\xA9");
  }
}

}  // namespace
}  // namespace tovarn
