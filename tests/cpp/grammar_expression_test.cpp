// grammar_expression_test.cpp — the expression grammar: tree shapes and
// precedence, canonical descriptions, node kinds and positions, literal
// decoding and number typing, every parse message with its position, deep
// nesting limits, and the pure helpers (names, legacy formats, braces).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tree/expr.h"
#include "parser/grammar.h"
#include "parser/grammar_expression.h"
#include "parser/grammar_helpers.h"
#include "parser/grammar_literals.h"
#include "cache/configuration.h"

namespace tovarn {
namespace {

// One store for every tree the tests parse by hand: such trees outlive
// their parser, so their nodes must outlive it too.
const Rc<NodeStore>& test_store() {
  // The store is a function-local static, so it is built on the first call and shared by every
  // test until the program exits. Trees returned by parse_whole therefore keep valid nodes after
  // their ExprParser is destroyed.
  static const Rc<NodeStore> store = make_rc<NodeStore>();
  return store;
}

// A parser over `text` alone, reading it as the inside of "${...}".
struct ExprParser {
  // Every parser here is named "t.tvl", and ParseErrorsWithPositions checks that name on each
  // error. The shared store is passed so that nodes land where they outlive this object.
  explicit ExprParser(std::string_view text) : p(default_settings(), "t.tvl", text, test_store()) {
    // The mode is set before any token is read, so the text is lexed as the body of an
    // interpolation rather than as a tag.
    p.set_mode(LexMode::Interpolation);
  }
  Parser p;
};

// Parses `text` as one whole expression (nothing may follow it).
Result<ExprPtr> parse_whole(std::string_view text) {
  // The parser lives only for this call; the returned tree relies on test_store for its nodes.
  ExprParser ep(text);
  // A parse failure is returned unchanged, so its text and position reach the caller as the
  // grammar produced them.
  ASSIGN_OR_RETURN(ExprPtr e, parse_expression(ep.p));
  // The next token is only peeked, so on success nothing beyond the expression has been consumed.
  ASSIGN_OR_RETURN(const Token* t, ep.p.peek_tok());
  // Any token other than Eof fails as "trailing" plus its description, at that token's position.
  // For example, "a == b == c" parses "a == b" and then fails with trailing "=" @1:8, because
  // equality does not chain.
  if (t->kind != Tok::Eof) return ep.p.error_at(*t, "trailing " + tok_desc(*t));
  return e;
}

// This requires r to hold an error. The ASSERT and ADD_FAILURE messages below evaluate their
// streamed text only when the check fails, so the call is reached only on failure. The output is
// the error text followed by " @line:column".
std::string error_text(Result<ExprPtr>& r) {
  const TemplateError& e = *r.error();
  return e.text + " @" + std::to_string(e.line) + ":" + std::to_string(e.column);
}

// A structural dump that shows the tree's shape, unlike expr_desc.
std::string dump(const Expr& e);

// Each item is prefixed with one space, so an empty list yields "". Callers close with " ]" or "
// )", which gives "[ ]" for an empty list.
std::string dump_list(const ExprList& list) {
  std::string out;
  for (const ExprPtr& x : list) out += " " + dump(*x);
  return out;
}

// Leaves print their value and compound nodes print as "(Tag child...)". Any kind without its own
// case falls to default and is read as a BinaryExpr. That is how every arithmetic, comparison and
// logical operator prints, named by expr_kind_name.
std::string dump(const Expr& e) {
  switch (e.kind) {
    // Decoded text is always wrapped in double quotes, whatever quote style the source used;
    // '#{x}[=y]' dumps as "#{x}[=y]".
    case ExprKind::StringLiteral: return "\"" + e.as<StringLiteralExpr>().text + "\"";
    // Plain form shows the literal's value rather than its spelling, so "0x1F" would dump as 31.
    case ExprKind::NumberLiteral: return e.as<NumberLiteralExpr>().number.to_plain_string();
    case ExprKind::BooleanLiteral: return e.as<BooleanLiteralExpr>().flag ? "true" : "false";
    case ExprKind::Variable: return std::string(e.as<VariableExpr>().name);
    // A part with an expression prints as ${...} and a text part prints in single quotes. For
    // example, "a${x}b" dumps as (Str 'a' ${x} 'b').
    case ExprKind::InterpolatedString: {
      std::string out = "(Str";
      for (const StrPart& part : e.as<InterpolatedStringExpr>().parts)
        out += part.expr ? " ${" + dump(*part.expr) + "}" : " '" + part.text + "'";
      return out + ")";
    }
    case ExprKind::Dot: return "(Dot " + dump(*e.as<DotExpr>().target) + " " + std::string(e.as<DotExpr>().name) + ")";
    // A bracketed key becomes a Key node whose key is any expression, e.g. a[b][0] is (Key (Key a
    // b) 0).
    case ExprKind::DynamicKeyName: {
      const auto& n = e.as<DynamicKeyNameExpr>();
      return "(Key " + dump(*n.target) + " " + dump(*n.key) + ")";
    }
    // The arguments follow the target directly, so a call with no arguments prints as "(Call f)".
    case ExprKind::MethodCall: {
      const auto& n = e.as<MethodCallExpr>();
      return "(Call " + dump(*n.target) + dump_list(n.args) + ")";
    }
    // Both unary kinds share the UnaryExpr layout, and their tag is taken from expr_kind_name.
    case ExprKind::UnaryMinus:
    case ExprKind::Not:
      return "(" + std::string(expr_kind_name(e.kind)) + " " + dump(*e.as<UnaryExpr>().operand) + ")";
    case ExprKind::Range: {
      const auto& n = e.as<RangeExpr>();
      // The array is indexed by the range kind's integer value, so its order must follow that
      // enumeration. "..!" produces the same kind as "..<", as the case "1..!3" shows.
      static const char* kinds[] = {"..", "..<", "..*"};
      return "(Range" + std::string(kinds[static_cast<int>(n.range_kind)]) + " " + dump(*n.start) +
             (n.end ? " " + dump(*n.end) : "") + ")";
    }
    case ExprKind::DefaultToExpression: {
      const auto& n = e.as<DefaultToExpr>();
      // A default with no value after "!" has a null default_value and prints as "(Default x)".
      return "(Default " + dump(*n.target) + (n.default_value ? " " + dump(*n.default_value) : "") + ")";
    }
    case ExprKind::Exists: return "(Exists " + dump(*e.as<ExistsExpr>().target) + ")";
    case ExprKind::BuiltIn: {
      const auto& n = e.as<BuiltInExpr>();
      // A null args means no parentheses were written, while an empty list prints "( )". This
      // separates "x?size" from "x?string()".
      std::string out = "(?" + std::string(n.name) + " " + dump(*n.target);
      if (n.args) out += " (" + dump_list(*n.args) + " )";
      return out + ")";
    }
    case ExprKind::ListLiteral: return "[" + dump_list(e.as<ListLiteralExpr>().items) + " ]";
    case ExprKind::HashLiteral: {
      std::string out = "{";
      // Each entry prints as key:value with no spaces, so {"a": 1} becomes { "a":1 }.
      for (const HashEntry& h : e.as<HashLiteralExpr>().entries) out += " " + dump(*h.key) + ":" + dump(*h.value);
      return out + " }";
    }
    case ExprKind::LocalLambdaExpression: {
      const auto& n = e.as<LambdaExpr>();
      std::string out = "(Lambda (";
      // Parameters are joined by single spaces without a leading one, so () -> 1 prints "(Lambda
      // () 1)".
      for (size_t i = 0; i < n.params.size(); ++i) out += (i ? " " : "") + n.params[i];
      return out + ") " + dump(*n.body) + ")";
    }
    case ExprKind::Parenthetical: return "(Paren " + dump(*e.as<ParentheticalExpr>().inner) + ")";
    case ExprKind::BuiltinVariable:
      // The special variable prints as its enumeration's integer, not its name, so the
      // expectations below carry those integers.
      return "(Special " + std::to_string(static_cast<int>(e.as<BuiltinVariableExpr>().which)) + ")";
    default: {
      // This reads the node as a BinaryExpr; any new non-binary kind would need its own case
      // above.
      const auto& n = e.as<BinaryExpr>();
      return "(" + std::string(expr_kind_name(e.kind)) + " " + dump(*n.left) + " " + dump(*n.right) + ")";
    }
  }
}

// Pairs a source text with its expected output. The output is a dump, a description or an error
// text, depending on the test.
struct Case {
  std::string src;
  std::string want;
};

// Each case is parsed as a whole expression and rendered with f, which is dump or expr_desc. A
// parse failure is recorded as a non-fatal failure and the loop continues, so one broken case does
// not hide the rest.
void expect_all(const std::vector<Case>& cases, std::string (*f)(const Expr&)) {
  for (const Case& c : cases) {
    Result<ExprPtr> r = parse_whole(c.src);
    if (!r.ok()) {
      ADD_FAILURE() << c.src << " -> error " << error_text(r);
      continue;
    }
    // The first "*" unwraps the Result and the second dereferences the ExprPtr.
    EXPECT_EQ(f(**r), c.want) << c.src;
  }
}

// The table fixes the precedence ladder. Multiplicative operators bind tighter than additive ones,
// and ranges sit between additive and comparison operators ("a + 1..b * 2", "1..3 < x").
// Relational operators sit above equality, && above ||, and word or entity spellings (lt, &gt;,
// \and) give the same nodes as the symbols. Same-level binary operators lean left, while "!"
// defaults nest to the right. "+x" leaves no node of its own.
TEST(GrammarExpression, PrecedenceAndTreeShape) {
  expect_all(
      {
          {"1 + 2 * 3", "(AddConcat 1 (Multiply 2 3))"},
          {"1 * 2 + 3", "(AddConcat (Multiply 1 2) 3)"},
          {"a - b - c", "(Subtract (Subtract a b) c)"},
          {"a / b % c * d", "(Multiply (Modulus (Divide a b) c) d)"},
          {"a || b && c", "(OrExpression a (AndExpression b c))"},
          {"a && b || c && d", "(OrExpression (AndExpression a b) (AndExpression c d))"},
          {"a | b & c", "(OrExpression a (AndExpression b c))"},
          {"a \\and b", "(AndExpression a b)"},
          {"a == b && c != d", "(AndExpression (Equals a b) (NotEquals c d))"},
          {"a = b", "(Equals a b)"},
          {"a < b == c >= d", "(Equals (LessThan a b) (GreaterThanEquals c d))"},
          {"a lt b", "(LessThan a b)"},
          {"a lte b", "(LessThanEquals a b)"},
          {"a gt b", "(GreaterThan a b)"},
          {"a > b", "(GreaterThan a b)"},
          {"a \\gte b", "(GreaterThanEquals a b)"},
          {"a &gt; b", "(GreaterThan a b)"},
          {"a &lt;= b", "(LessThanEquals a b)"},
          {"1..3", "(Range.. 1 3)"},
          {"1..<3", "(Range..< 1 3)"},
          {"1..!3", "(Range..< 1 3)"},
          {"1..*3", "(Range..* 1 3)"},
          {"1..", "(Range.. 1)"},
          {"[1..]", "[ (Range.. 1) ]"},
          {"f(1..)", "(Call f (Range.. 1))"},
          {"a + 1..b * 2", "(Range.. (AddConcat a 1) (Multiply b 2))"},
          {"1..3 < x", "(LessThan (Range.. 1 3) x)"},
          {"-x", "(UnaryMinus x)"},
          {"+x", "x"},
          {"-x.y", "(UnaryMinus (Dot x y))"},
          {"!x", "(Not x)"},
          {"!!x", "(Not (Not x))"},
          {"!x && y", "(AndExpression (Not x) y)"},
          {"-a * b", "(Multiply (UnaryMinus a) b)"},
          {"(a + b) * 2", "(Multiply (Paren (AddConcat a b)) 2)"},
          {"a.b.c", "(Dot (Dot a b) c)"},
          {"a.true.in.lt.gte.*.**", "(Dot (Dot (Dot (Dot (Dot (Dot a true) in) lt) gte) *) **)"},
          {"a[b][0]", "(Key (Key a b) 0)"},
          {"f()", "(Call f)"},
          {"f(1, x + 1)(2)", "(Call (Call f 1 (AddConcat x 1)) 2)"},
          {"x?size", "(?size x)"},
          {"x?upperCase", "(?upper_case x)"},
          {"x?string()", "(?string x ( ))"},
          {"x?string(\"0.0\", y)", "(?string x ( \"0.0\" y ))"},
          {"x?c?length", "(?length (?c x))"},
          {"x??", "(Exists x)"},
          {"x.y??", "(Exists (Dot x y))"},
          {"x!", "(Default x)"},
          {"x!??", "(Exists (Default x))"},
          {"x!\"d\" + \"e\"", "(Default x (AddConcat \"d\" \"e\"))"},
          {"a!b!c", "(Default a (Default b c))"},
          {"a.b!c.d", "(Default (Dot a b) (Dot c d))"},
          {"x!-1", "(Default x (UnaryMinus 1))"},
          {"[]", "[ ]"},
          {"[1, [2], a]", "[ 1 [ 2 ] a ]"},
          {"{}", "{ }"},
          {"{\"a\": 1, \"b\": x}", "{ \"a\":1 \"b\":x }"},
          {"{\"a\", 1}", "{ \"a\":1 }"},
          {"{\"a\": 1: \"b\", 2}", "{ \"a\":1 \"b\":2 }"},
          {"{k: v}", "{ k:v }"},
          {"x?filter(y -> y > 1)", "(?filter x ( (Lambda (y) (GreaterThan y 1)) ))"},
          {"x?map((a, b) -> a + b)", "(?map x ( (Lambda (a b) (AddConcat a b)) ))"},
          {"x?map(() -> 1)", "(?map x ( (Lambda () 1) ))"},
          {"x?map((a) -> a, (b))", "(?map x ( (Lambda (a) a) (Paren b) ))"},
          {"x?then((a), b)", "(?then x ( (Paren a) b ))"},
          {"x?filter(y -&gt; y)", "(?filter x ( (Lambda (y) y) ))"},
          {"now", "(Special 23)"},
          {".now", "(Special 23)"},
          {".dataModel", "(Special 4)"},
          {".node", "(Special 14)"},
          {".current_node", "(Special 14)"},
          {".vars[\"x\"]", "(Key (Special 5) \"x\")"},
          {"\"a${x}b\"", "(Str 'a' ${x} 'b')"},
          {"\"${x}${y + 1}\"", "(Str ${x} ${(AddConcat y 1)})"},
          {"'${\"}\"}'", "(Str ${\"}\"})"},
          {"\"${ {'a': 1}['a'] }!\"", "(Str ${(Key { \"a\":1 } \"a\")} '!')"},
          {"'#{x}[=y]'", "\"#{x}[=y]\""},
          {"\"${\\\"a\\\" + x}\"", "(Str ${(AddConcat \"a\" x)})"},
          {"'${\"b${x}\"}'", "(Str ${(Str 'b' ${x})})"},
          {"r\"${x}\\n\"", "\"${x}\\n\""},
          {"a <#-- note --> + b", "(AddConcat a b)"},
      },
      dump);
}

// expr_desc gives a canonical spelling. Word and single-character operators become symbols (gt is
// >, & is &&, = is ==) and the value after "!" is dropped. Ranges, hashes, interpolated strings
// and special variables collapse to "...", and lambda arguments to "(...)". Strings are re-quoted
// with decoded text, so "a\tb" shows a real tab, and numbers take plain form (0x1F is 31) while
// keeping the scale of "1.50".
TEST(GrammarExpression, Descriptions) {
  expect_all(
      {
          {"user.name!", "user.name!"},
          {"user.name!\"x\"", "user.name!"},
          {"(a + b) * 2", "(a + b) * 2"},
          {"x gt 1", "x > 1"},
          {"x \\gte 1", "x >= 1"},
          {"x lt 1 = y", "x < 1 == y"},
          {"x &lt;= 1", "x <= 1"},
          {"a != b", "a != b"},
          {"a & b", "a && b"},
          {"a \\and b", "a && b"},
          {"a | b", "a || b"},
          {"a - b / c % d", "a - b / c % d"},
          {"1..3", "..."},
          {"{\"a\": 1}", "..."},
          {"\"a${x}\"", "..."},
          {".now", "..."},
          {"now", "..."},
          {"x?map(y -> y)", "x?map(...)"},
          {"\"a\\tb\"", "\"a\tb\""},
          {"'q\"uote'", "\"q\"uote\""},
          {"r'raw\\n'", "\"raw\\n\""},
          {"1.50", "1.50"},
          {"0x1F", "31"},
          {"1e3", "1000"},
          {"2.5f", "2.5"},
          {"true", "true"},
          {"-x", "-x"},
          {"!x", "!x"},
          {"!!x", "!!x"},
          {"a.b[c](1, \"s\")", "a.b[c](1, \"s\")"},
          {"f()", "f()"},
          {"x?size", "x?size"},
          {"x?isDateLike", "x?is_date_like"},
          {"x?string(\"0\", y)", "x?string(\"0\", y)"},
          {"x?string()", "x?string()"},
          {"x??", "x??"},
          {"[1, \"a\", [true]]", "[1, \"a\", [true]]"},
          {"[]", "[]"},
      },
      expr_desc);
}

// Node kind and position: literals, variables and special variables at their
// first token, unary operators and "(" at their token, binary and postfix
// nodes at their left operand or target.
TEST(GrammarExpression, KindsAndPositions) {
  // Holds the expected kind and the 1-based line and column of the root node for one source.
  struct KindCase {
    std::string src;
    ExprKind kind;
    uint32_t line, column;
  };
  // The leading spaces and newlines shift the expected position. "(a)\n + b" sits at 1:1 because a
  // binary node takes its left operand's start, which is the "(".
  const std::vector<KindCase> cases = {
      {"\"s\"", ExprKind::StringLiteral, 1, 1},
      {"  r'x'", ExprKind::StringLiteral, 1, 3},
      {"\"a${x}\"", ExprKind::InterpolatedString, 1, 1},
      {" 12", ExprKind::NumberLiteral, 1, 2},
      {"false", ExprKind::BooleanLiteral, 1, 1},
      {"\n  abc", ExprKind::Variable, 2, 3},
      {" a.b", ExprKind::Dot, 1, 2},
      {" a[1]", ExprKind::DynamicKeyName, 1, 2},
      {" a(1)", ExprKind::MethodCall, 1, 2},
      {" - a", ExprKind::UnaryMinus, 1, 2},
      {"  !a", ExprKind::Not, 1, 3},
      {" a + b", ExprKind::AddConcat, 1, 2},
      {" a - b", ExprKind::Subtract, 1, 2},
      {" a * b", ExprKind::Multiply, 1, 2},
      {" a / b", ExprKind::Divide, 1, 2},
      {" a % b", ExprKind::Modulus, 1, 2},
      {" a == b", ExprKind::Equals, 1, 2},
      {" a != b", ExprKind::NotEquals, 1, 2},
      {" a > b", ExprKind::GreaterThan, 1, 2},
      {" a >= b", ExprKind::GreaterThanEquals, 1, 2},
      {" a < b", ExprKind::LessThan, 1, 2},
      {" a <= b", ExprKind::LessThanEquals, 1, 2},
      {" a && b", ExprKind::AndExpression, 1, 2},
      {" a || b", ExprKind::OrExpression, 1, 2},
      {" 1..2", ExprKind::Range, 1, 2},
      {" a!b", ExprKind::DefaultToExpression, 1, 2},
      {" a??", ExprKind::Exists, 1, 2},
      {" a?size", ExprKind::BuiltIn, 1, 2},
      {" [1]", ExprKind::ListLiteral, 1, 2},
      {" {}", ExprKind::HashLiteral, 1, 2},
      {" (a)", ExprKind::Parenthetical, 1, 2},
      {"  .now", ExprKind::BuiltinVariable, 1, 3},
      {"  now", ExprKind::BuiltinVariable, 1, 3},
      {"(a)\n + b", ExprKind::AddConcat, 1, 1},
      {"x\n.y.z", ExprKind::Dot, 1, 1},
  };
  // Parsing must succeed before the kind and position are compared.
  for (const KindCase& c : cases) {
    Result<ExprPtr> r = parse_whole(c.src);
    ASSERT_TRUE(r.ok()) << c.src << " -> " << error_text(r);
    // Kinds are compared through their names, so a mismatch prints readable names instead of
    // integers.
    EXPECT_EQ(expr_kind_name((*r)->kind), expr_kind_name(c.kind)) << c.src;
    EXPECT_EQ((*r)->line, c.line) << c.src;
    EXPECT_EQ((*r)->column, c.column) << c.src;
  }
  // Each "!" of a chain is positioned at its own token; the lambda at its start.
  Result<ExprPtr> r = parse_whole("! !x");
  ASSERT_TRUE(r.ok());
  // The outer Not's operand is the inner Not, which stands at its own "!" in column 3, not at the
  // outer one's column.
  const Expr& inner = *(*r)->as<UnaryExpr>().operand;
  EXPECT_EQ(inner.column, 3u);
  Result<ExprPtr> r2 = parse_whole("x?map( (a) -> a)");
  ASSERT_TRUE(r2.ok());
  // args points to the argument list, and [0] is the lambda. In "x?map( (a) -> a)" it sits at the
  // "(" of its parameter list, column 8, not at the space before it.
  const Expr& lam = *(*(*r2)->as<BuiltInExpr>().args)[0];
  EXPECT_EQ(lam.kind, ExprKind::LocalLambdaExpression);
  EXPECT_EQ(lam.column, 8u);
}

// Literals carry both decoded text and a prebuilt value, and each case checks that the two agree.
TEST(GrammarExpression, LiteralValuesAreReadyModels) {
  struct StrCase {
    std::string src;
    std::string text;
  };
  // The cases fix escape decoding. \l, \g and \a give "<", ">" and "&", and code points are
  // written as UTF-8. \x takes one to four hex digits, so "\x00411" reads 0041 and leaves "1" as
  // text. Both lone-surrogate escapes give the same three-byte sequence rather than an error.
  const std::vector<StrCase> strings = {
      {"\"plain\"", "plain"},
      {"'single \"q\"'", "single \"q\""},
      {R"("\"\'\\")", "\"'\\"},
      {R"("\n\r\t\f\b")", "\n\r\t\f\b"},
      {R"("\l\g\a\{\=")", "<>&{="},
      {R"("\u00e9")", "\xC3\xA9"},
      {R"("\x41\x4a")", "AJ"},
      {R"("\x7")", "\x07"},
      {R"("\x00411")", "A1"},  // at most four digits
      {R"("\x20AC!")", "\xE2\x82\xAC!"},
      {R"("\uD800")", "\xEF\xBF\xBD"},
      {R"("\xdfff")", "\xEF\xBF\xBD"},
      {"r'a\\tb'", "a\\tb"},
      {"\"h\xC3\xA9\"", "h\xC3\xA9"},
  };
  for (const StrCase& c : strings) {
    Result<ExprPtr> r = parse_whole(c.src);
    ASSERT_TRUE(r.ok()) << c.src << " -> " << error_text(r);
    ASSERT_EQ((*r)->kind, ExprKind::StringLiteral) << c.src;
    const auto& s = (*r)->as<StringLiteralExpr>();
    EXPECT_EQ(s.text, c.text) << c.src;
    // The scalar view must equal the decoded text, showing that the value was built from the same
    // decoding.
    Result<TextRef> v = s.value.get_scalar();
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->view(), c.text) << c.src;
  }
  // An escaped brace never starts an interpolation: "$\{x}" is the text ${x}.
  Result<ExprPtr> r = parse_whole(R"("$\{x}")");
  // "$\{x}" must stay a plain string literal, not become an interpolation.
  ASSERT_TRUE(r.ok());
  ASSERT_EQ((*r)->kind, ExprKind::StringLiteral);
  EXPECT_EQ((*r)->as<StringLiteralExpr>().text, "${x}");
  // With one escaped "${" and one real one, the literal still becomes an InterpolatedString.
  Result<ExprPtr> mixed = parse_whole(R"("$\{a} ${b}")");
  ASSERT_TRUE(mixed.ok());
  EXPECT_EQ((*mixed)->kind, ExprKind::InterpolatedString);

  Result<ExprPtr> b = parse_whole("true");
  ASSERT_TRUE(b.ok());
  // same_object checks identity: the literal true holds the very object from_boolean(true)
  // returns, not an equal copy.
  EXPECT_TRUE((*b)->as<BooleanLiteralExpr>().value.same_object(TModel::from_boolean(true)));
  Result<ExprPtr> num = parse_whole("42");
  ASSERT_TRUE(num.ok());
  // Number literals also hold a ready value, which here reads back as the integer 42.
  Result<TNumber> n = (*num)->as<NumberLiteralExpr>().value.get_number();
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(n->as_i64(), 42);
}

// Plain integers take the smallest of Int, Long and BigInteger that fits: 2147483647 is Int,
// 2147483648 is Long, 9223372036854775808 is BigInteger. A fraction or exponent without a suffix
// gives BigDecimal and keeps scale ("1.50"). The f, d and b suffixes force Float, Double and
// BigDecimal, and a Double overflows to inf or underflows to 0 instead of failing. L forces Long
// but widens to BigInteger when too large. Hex follows the integer rules, so 0xFFFFFFFF becomes
// Long 4294967295 rather than a negative Int.
TEST(GrammarExpression, NumberTyping) {
  struct NumCase {
    std::string text;
    NumberKind kind;
    std::string plain;
  };
  const std::vector<NumCase> cases = {
      {"0", NumberKind::Int, "0"},
      {"2147483647", NumberKind::Int, "2147483647"},
      {"2147483648", NumberKind::Long, "2147483648"},
      {"9223372036854775807", NumberKind::Long, "9223372036854775807"},
      {"9223372036854775808", NumberKind::BigInteger, "9223372036854775808"},
      {"1.0", NumberKind::BigDecimal, "1.0"},
      {"1.50", NumberKind::BigDecimal, "1.50"},
      {"1e3", NumberKind::BigDecimal, "1000"},
      {"15e-1", NumberKind::BigDecimal, "1.5"},
      {"1f", NumberKind::Float, "1"},
      {"1.5F", NumberKind::Float, "1.5"},
      {"1.5e3f", NumberKind::Float, "1500"},
      {"2d", NumberKind::Double, "2"},
      {"0.1D", NumberKind::Double, "0.1"},
      {"1e999d", NumberKind::Double, "inf"},
      {"1e-999d", NumberKind::Double, "0"},
      {"3b", NumberKind::BigDecimal, "3"},
      {"3.25B", NumberKind::BigDecimal, "3.25"},
      {"2L", NumberKind::Long, "2"},
      {"2l", NumberKind::Long, "2"},
      {"99999999999999999999L", NumberKind::BigInteger, "99999999999999999999"},
      {"0x1F", NumberKind::Int, "31"},
      {"0XfF", NumberKind::Int, "255"},
      {"0xFFL", NumberKind::Long, "255"},
      {"0xFFFFFFFF", NumberKind::Long, "4294967295"},
      {"0x1FFFFFFFFFFFFFFFF", NumberKind::BigInteger, "36893488147419103231"},
      {"0xBD", NumberKind::Int, "189"},
  };
  for (const NumCase& c : cases) {
    std::optional<TNumber> n = number_literal(c.text);
    ASSERT_TRUE(n.has_value()) << c.text;
    EXPECT_EQ(static_cast<int>(n->kind()), static_cast<int>(c.kind)) << c.text;
    EXPECT_EQ(n->to_plain_string(), c.plain) << c.text;
  }
  // These are rejected: an L suffix on a fraction or exponent, hex with no digits or with a
  // fraction, empty text and a second dot.
  for (std::string bad : {"1.5L", "1e3L", "0x", "0xL", "0x1.5", "", "1.2.3"})
    EXPECT_FALSE(number_literal(bad).has_value()) << bad;
}

TEST(GrammarExpression, ParseErrorsWithPositions) {
  // This is the shared tail of every "Encountered" message, listing the tokens that may start an
  // operand. It is built once and appended to each such expectation.
  const std::string encountered = ", but was expecting one of these patterns:\n    <STRING_LITERAL>\n    <RAW_STRING>\n"
                                  "    \"false\"\n    \"true\"\n    <INTEGER>\n    <DECIMAL>\n    \".\"\n    \"+\"\n"
                                  "    \"-\"\n    \"!\"\n    \"[\"\n    \"(\"\n    \"{\"\n    <ID>";
  // An empty expectation means the source must parse. Positions point at the offending token or
  // literal. Literal operands of the wrong type are rejected at parse time at the literal:
  // strings, lists, hashes and booleans for &&, ||, arithmetic and ranges, and lists and hashes
  // for equality. Special variable names are converted to snake case before lookup and the message
  // shows the converted name, while unknown built-in names are reported as written.
  const std::vector<Case> cases = {
      {"a.", "Expected a name after \".\", but found the end of the template. @1:3"},
      {"a.1", "Expected a name after \".\", but found number \"1\". @1:3"},
      {"a.<", "Expected a name after \".\", but found \"lt\". @1:3"},
      {".", "Expected a name after \".\", but found the end of the template. @1:2"},
      {"a[1", "Expected \"]\" to close the key expression, but found the end of the template. @1:4"},
      {"f(1 2)", "Expected \")\" to close the argument list, but found number \"2\". @1:5"},
      {"f(x -> 1)", "Expected \")\" to close the argument list, but found \"->\". @1:5"},
      {"x?1", "Expected a built-in name after \"?\", but found number \"1\". @1:3"},
      {"x?size(1", "Expected \")\" to close the built-in parameter list, but found the end of the template. @1:9"},
      {"x?filter(y -> )", "Encountered \")\"" + encountered + " @1:15"},
      {"99999999999999999999999999999999d", ""},  // a huge double is infinity, not an error
      {".nope", "The built-in variable \".nope\" doesn't exist. The allowed special variable names are: namespace, "
                "main, globals, locals, data_model, vars, lang, locale, locale_object, time_zone, template_name, "
                "main_template_name, current_template_name, caller_template_name, node, current_node, error, "
                "output_encoding, output_format, auto_esc, url_escaping_charset, version, "
                "incompatible_improvements, args, now, get_optional_template. @1:1"},
      {" .mainTemplateNam", "The built-in variable \".main_template_nam\" doesn't exist. The allowed special variable "
                            "names are: namespace, main, globals, locals, data_model, vars, lang, locale, "
                            "locale_object, time_zone, template_name, main_template_name, current_template_name, "
                            "caller_template_name, node, current_node, error, output_encoding, output_format, "
                            "auto_esc, url_escaping_charset, version, incompatible_improvements, args, now, "
                            "get_optional_template. @1:2"},
      {".true", "Expected a name after \".\", but found \"true\". @1:2"},
      {"(a", "Unexpected end of file reached. You have an unclosed \"(\". Check if the Tovarn end-tags are "
             "present, and aren't malformed. (Note that Tovarn end-tags must have # or @ after the / character.) @1:2"},
      {"(a b", "Expected \")\" to close the parenthesized expression, but found identifier \"b\". @1:4"},
      {"[1, 2", "Expected \"]\" to close the list literal, but found the end of the template. @1:6"},
      {"[1,]", "Encountered \"]\"" + encountered + " @1:4"},
      {"{\"a\" 1}", "Expected \",\" or \":\" between the hash key and value. @1:1"},
      {"{\"a\": 1 \"b\"}", "Expected \"}\" to close the hash literal, but found string literal. @1:9"},
      {"{1: 2}", "Found number literal: 1. Expecting string @1:2"},
      {"{[1]: 2}", "Found list literal: [1]. Expecting string @1:2"},
      {"{{}: 2}", "Found hash literal: {}. Expecting string @1:2"},
      {"{true: 2}", "Found: true literal. Expecting string @1:2"},
      {"a +  ", "Unexpected end of file reached. @1:5"},
      {"", "Unexpected end of file reached. @1:1"},
      {"a + )", "Encountered \")\"" + encountered + " @1:5"},
      {"- -x", "Encountered \"-\"" + encountered + " @1:3"},
      {"-!x", "Encountered \"!\"" + encountered + " @1:2"},
      {"a + in", "Encountered \"in\"" + encountered + " @1:5"},
      {"a == b == c", "trailing \"=\" @1:8"},
      {"a < b < c", "trailing \"lt\" @1:7"},
      {"1..2..3", "trailing \"..\" @1:5"},
      {"12.5x", "trailing identifier \"x\" @1:5"},
      {"\"a\" && true", "Found string literal: \"a\". Expecting: boolean (true/false) @1:1"},
      {"true || 1", "Found number literal: 1. Expecting boolean (true/false) @1:9"},
      {"x && [1, \"b\"]", "Found list literal: [1, \"b\"]. Expecting boolean (true/false) @1:6"},
      {"x || {\"k\": y}", "Found hash literal: {\"k\": y}. Expecting boolean (true/false) @1:6"},
      {"\"a${x}\" || y", "Found string literal: \"a${x}\". Expecting: boolean (true/false) @1:1"},
      {"[1] == x", "Found list literal: [1]. Expecting different type for equality check @1:1"},
      {"x != {}", "Found hash literal: {}. Expecting different type for equality check @1:6"},
      {"\"a\" < 1", "Found string literal: \"a\". Expecting: number @1:1"},
      {"1 - true", "Found: true literal. Expecting number @1:5"},
      {"x * \"2\"", "Found string literal: \"2\". Expecting: number @1:5"},
      {"x / [1]", "Found list literal: [1]. Expecting number @1:5"},
      {"x % false", "Found: false literal. Expecting number @1:5"},
      {"\"a\"..", "Found string literal: \"a\". Expecting: number @1:1"},
      {"1..\"b\"", "Found string literal: \"b\". Expecting: number @1:4"},
      {"1..<true", "Found: true literal. Expecting number @1:5"},
      {"x..*[2]", "Found list literal: [2]. Expecting number @1:5"},
      {" \"\\q\"", "Invalid escape sequence (\\q) in a string literal @1:2"},
      {"\"\\\xC3\xA9\"", "Invalid escape sequence (\\\xC3\xA9) in a string literal @1:1"},
      {"\"ab\\x\"", "Invalid \\x escape in a string literal @1:1"},
      {"\"\\u12\"", "Invalid \\u escape in a string literal (expected 4 hex digits) @1:1"},
      {"\"\\u12G4\"", "Invalid \\u escape in a string literal (expected 4 hex digits) @1:1"},
      {"x + \"${a\"", "Unclosed \"${\" interpolation in a string literal. @1:5"},
      {"'${\"}'", "Unclosed \"${\" interpolation in a string literal. @1:1"},
      {"\"${a b}\"", "Unexpected identifier \"b\" in a string interpolation. @1:3"},
      {"\"x${}\"", "Unexpected end of file reached. @1:1"},
      {"\"${a +\n }\"", "Unexpected end of file reached. @2:1"},
      {"\"${a.}\"", "Expected a name after \".\", but found the end of the template. @1:3"},
      {"x?nope", "Unknown built-in: \"nope\". " + help_note("https://tovarn.dev/manual/builtins.html") +
                     "\nThe alphabetical list of built-ins:\n" +
                     std::string(builtin_list_text()) + " @1:3"},
      {"x?HTML", "Unknown built-in: \"HTML\". " + help_note("https://tovarn.dev/manual/builtins.html") +
                     "\nThe alphabetical list of built-ins:\n" +
                     std::string(builtin_list_text()) + " @1:3"},
      {"12x3", "trailing identifier \"x3\" @1:3"},
      {"a ${b}", "You can't use ${...} (an interpolation) here as you are already in Tovarn-expression-mode. Thus, "
                 "instead of ${myExpression}, just write myExpression. (${...} is only used where otherwise static "
                 "text is expected, i.e., outside Tovarn tags and interpolations, or inside string literals.) @1:3"},
  };
  // Each case runs through parse_whole, so trailing tokens also surface as errors here.
  for (const Case& c : cases) {
    Result<ExprPtr> r = parse_whole(c.src);
    // A success case checks only that parsing worked; its tree is not inspected.
    if (c.want.empty()) {
      EXPECT_TRUE(r.ok()) << c.src;
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.src;
    // Every failure must be a Parse error carrying the name the Parser was built with.
    EXPECT_EQ(r.error()->kind, ErrorKind::Parse) << c.src;
    EXPECT_EQ(r.error()->template_name, "t.tvl") << c.src;
    EXPECT_EQ(error_text(r), c.want) << c.src;
  }
}

// Shapes that fail the lambda lookahead are read as ordinary expressions.
TEST(GrammarExpression, MalformedLambdasFallBackToExpressions) {
  // A parenthesised shape that is not a valid parameter list is parsed as an ordinary expression,
  // and the error then comes from that path. For example, "(1) -> a" reads "(1)" as a
  // parenthetical and fails at "->", where the built-in's ")" was expected.
  const std::vector<Case> cases = {
      {"x?map((a, ) -> a)", "Expected \")\" to close the parenthesized expression, but found \",\". @1:9"},
      {"x?map((a b) -> a)", "Expected \")\" to close the parenthesized expression, but found identifier \"b\". @1:10"},
      {"x?map((1) -> a)", "Expected \")\" to close the built-in parameter list, but found \"->\". @1:11"},
      {"x?map(a -> )", "Encountered \")\", but was expecting one of these patterns:"},
  };
  for (const Case& c : cases) {
    Result<ExprPtr> r = parse_whole(c.src);
    ASSERT_FALSE(r.ok()) << c.src;
    // Only a prefix is compared, since the last case's full message carries the long list of
    // patterns.
    EXPECT_EQ(error_text(r).substr(0, c.want.size()), c.want) << c.src;
  }
}

// The first token after an expression stays unconsumed.
TEST(GrammarExpression, StopsBeforeTheNextToken) {
  // The mode selects the lexer's rules. Under AngleTag, a bare ">" ends the tag, but inside
  // parentheses it stays a comparison, as "(x > 1)>" shows.
  struct StopCase {
    std::string src;
    LexMode mode;
    Tok next;
    std::string desc;
  };
  // Each case names the token that must be left unread after the expression. For example, "x = 1
  // y" under AngleTag reads "=" as equality and stops at the identifier y.
  const std::vector<StopCase> cases = {
      {"a + b as c", LexMode::AngleTag, Tok::As, "a + b"},
      {"x > 1", LexMode::AngleTag, Tok::TagEnd, "x"},
      {"(x > 1)>", LexMode::AngleTag, Tok::TagEnd, "(x > 1)"},
      {"x]", LexMode::SquareTag, Tok::TagEnd, "x"},
      {"x!}", LexMode::Interpolation, Tok::InterpolationEnd, "x!"},
      {"x! />", LexMode::AngleTag, Tok::EmptyTagEnd, "x!"},
      {"1..; m2", LexMode::Interpolation, Tok::Semicolon, "..."},
      {"a == b == c", LexMode::Interpolation, Tok::Eq, "a == b"},
      {"x = 1 y", LexMode::AngleTag, Tok::Ident, "x == 1"},
  };
  for (const StopCase& c : cases) {
    // A Parser is built directly instead of through parse_whole, because these inputs continue
    // after the expression on purpose.
    Parser p(default_settings(), "t.tvl", c.src, test_store());
    p.set_mode(c.mode);
    Result<ExprPtr> r = parse_expression(p);
    ASSERT_TRUE(r.ok()) << c.src << " -> " << error_text(r);
    EXPECT_EQ(expr_desc(**r), c.desc) << c.src;
    // Peeking after the parse shows which token the expression stopped before, without consuming
    // it.
    Result<const Token*> t = p.peek_tok();
    ASSERT_TRUE(t.ok());
    EXPECT_EQ((*t)->kind, c.next) << c.src;
  }
}

// Setting directive_arg_depth to 1 puts the parser inside a directive's arguments. There a default
// value is taken only when it directly follows "!". After whitespace, "!" ends the expression and
// the next token, such as the name of a named argument, is left for the caller.
TEST(GrammarExpression, DefaultOperandInNamedArgumentContext) {
  struct DefCase {
    std::string src;
    std::string dump;
    Tok next;
  };
  const std::vector<DefCase> cases = {
      {"x! b=1", "(Default x)", Tok::Ident},
      {"x!y b=1", "(Default x y)", Tok::Ident},
      {"x!\n1", "(Default x)", Tok::Number},
      {"x!(1 + 2) b=1", "(Default x (Paren (AddConcat 1 2)))", Tok::Ident},
  };
  for (const DefCase& c : cases) {
    Parser p(default_settings(), "t.tvl", c.src, test_store());
    p.set_mode(LexMode::AngleTag);
    // The depth is set by hand here; the cases treat any non-zero value as being inside directive
    // arguments.
    p.directive_arg_depth = 1;
    Result<ExprPtr> r = parse_expression(p);
    ASSERT_TRUE(r.ok()) << c.src << " -> " << error_text(r);
    EXPECT_EQ(dump(**r), c.dump) << c.src;
    Result<const Token*> next = p.peek_tok();
    ASSERT_TRUE(next.ok());
    EXPECT_EQ((*next)->kind, c.next) << c.src;
  }
  // Outside that context the default may stand apart from the "!".
  Result<ExprPtr> r = parse_whole("x! y");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(dump(**r), "(Default x y)");
}

// call_target_expression reads a macro call's target. Postfix steps continue only while no
// whitespace comes before them. So "a.b .c" stops at (Dot a b), "m?size (1)" leaves "(1)" for the
// arguments, and a default value after "!" is dropped once a space intervenes.
TEST(GrammarExpression, CallTargetStopsAtWhiteSpace) {
  const std::vector<Case> cases = {
      {"m a=1", "m"},
      {"ns.m x", "(Dot ns m)"},
      {"a.b .c", "(Dot a b)"},
      {"m?with_args({}) 1", "(?with_args m ( { } ))"},
      {"m?size (1)", "(?size m)"},
      {"m[\"k\"](1)!  2", "(Default (Call (Key m \"k\") 1))"},
      {"m!x y", "(Default m x)"},
      {"(a + b).c d", "(Dot (Paren (AddConcat a b)) c)"},
  };
  for (const Case& c : cases) {
    Parser p(default_settings(), "t.tvl", c.src, test_store());
    p.set_mode(LexMode::AngleTag);
    Result<ExprPtr> r = call_target_expression(p);
    ASSERT_TRUE(r.ok()) << c.src << " -> " << error_text(r);
    EXPECT_EQ(dump(**r), c.want) << c.src;
  }
}

// positional_args reads comma-separated expressions until a token that cannot start one, and
// returns an empty list when the first token is ")" or "as". The flag enables lambdas; with it,
// "(x)" without an arrow still stays a parenthetical.
TEST(GrammarExpression, PositionalArgsAndStartTokens) {
  struct ArgCase {
    std::string src;
    bool lambdas;
    std::string dump;
  };
  const std::vector<ArgCase> cases = {
      {")", false, ""},
      {"as x", false, ""},
      {"1, a + b, [c] as x", false, " 1 (AddConcat a b) [ c ]"},
      {"x -> x, 2", true, " (Lambda (x) x) 2"},
      {"(x) -> x", true, " (Lambda (x) x)"},
      {"(x)", true, " (Paren x)"},
  };
  for (const ArgCase& c : cases) {
    Parser p(default_settings(), "t.tvl", c.src, test_store());
    p.set_mode(LexMode::AngleTag);
    Result<ExprList> r = positional_args(p, c.lambdas);
    ASSERT_TRUE(r.ok()) << c.src;
    EXPECT_EQ(dump_list(*r), c.dump) << c.src;
  }
  // at_expr_start answers from the next token alone. "." counts, because it starts a special
  // variable, and so do unary "+", "-" and "!". Operators, ")" and empty input do not.
  const std::vector<std::pair<std::string, bool>> starts = {
      {"x", true},  {"1", true},  {"'s'", true},  {"r's'", true}, {"true", true}, {"false", true},
      {"+", true},  {"-", true},  {"!", true},    {".", true},    {"(", true},    {"[", true},
      {"{", true},  {"in", false}, {")", false},  {"..", false},  {"?", false},   {"=", false},
      {",", false}, {"", false},  {"*", false},   {"??", false},
  };
  for (const auto& [src, want] : starts) {
    Parser p(default_settings(), "t.tvl", src, test_store());
    p.set_mode(LexMode::Interpolation);
    Result<bool> r = at_expr_start(p);
    ASSERT_TRUE(r.ok()) << src;
    EXPECT_EQ(*r, want) << src;
  }
}

// ident_or_string_literal yields a name from an identifier or from a decoded quoted string. Inside
// that string, "${x}" stays literal text. Numbers and raw strings are refused, and escape errors
// pass through with their position.
TEST(GrammarExpression, IdentOrStringLiteral) {
  const std::vector<Case> cases = {
      {"name", "name"},
      {"\"my lib\"", "my lib"},
      {"'a\\tb'", "a\tb"},
      {"\"${x}\"", "${x}"},
      {"1", "error: Expected a name (identifier or string literal), but found number \"1\". @1:1"},
      {"r'x'", "error: Expected a name (identifier or string literal), but found raw string literal. @1:1"},
      {"'\\z'", "error: Invalid escape sequence (\\z) in a string literal @1:1"},
  };
  for (const Case& c : cases) {
    Parser p(default_settings(), "t.tvl", c.src, test_store());
    p.set_mode(LexMode::AngleTag);
    Result<std::string> r = ident_or_string_literal(p);
    // The error is formatted by hand because error_text accepts only a Result<ExprPtr>.
    std::string got = r.ok() ? *r
                             : "error: " + r.error()->text + " @" + std::to_string(r.error()->line) + ":" +
                                   std::to_string(r.error()->column);
    EXPECT_EQ(got, c.want) << c.src;
  }
}

// Nesting deeper than the limit fails cleanly at the token where the limit
// was passed; operator and postfix chains of any length are fine.
TEST(GrammarExpression, DeepNestingFailsCleanly) {
  // The limit is 200 levels, and the expected message names that number.
  const std::string too_deep = "Expression nesting is too deep (more than 200 levels).";
  // nest builds n openers, the middle text, then n closers; for example, nest("(", "1", ")", 2)
  // gives "((1))".
  auto nest = [](std::string open, std::string mid, std::string close, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += open;
    s += mid;
    for (int i = 0; i < n; ++i) s += close;
    return s;
  };
  struct DeepCase {
    std::string src;
    // For most cases the column is 200 times the opener's length plus one: "(" gives 201, "x?c("
    // gives 801 and "x?map(y->" gives 1801. The hash case fails at 997, the key just inside the
    // 200th "{" (199 × 5 + 2).
    uint32_t column;  // where the 201st level starts
  };
  // The text is "a" followed by 5000 "!a" pairs. Defaults nest to the right, so this chain deepens
  // the tree and fails at the "a" after the 200th "!", column 401.
  std::string defaults = "a";
  for (int i = 0; i < 5000; ++i) defaults += "!a";
  const std::vector<DeepCase> cases = {
      {nest("(", "1", ")", 5000), 201},
      {nest("-(", "1", ")", 5000), 401},
      {nest("[", "1", "]", 5000), 201},
      {nest("{'k':", "1", "}", 5000), 997},  // the key of the 200th hash
      {nest("f(", "1", ")", 5000), 401},
      {nest("a[", "1", "]", 5000), 401},
      {nest("x?c(", "1", ")", 5000), 801},
      {nest("x?map(y->", "1", ")", 5000), 1801},
      {nest("!(", "x", ")", 5000), 401},
      {defaults, 401},
  };
  for (const DeepCase& c : cases) {
    Result<ExprPtr> r = parse_whole(c.src);
    ASSERT_FALSE(r.ok()) << c.src.substr(0, 20);
    EXPECT_EQ(r.error()->text, too_deep) << c.src.substr(0, 20);
    EXPECT_EQ(r.error()->line, 1u);
    EXPECT_EQ(r.error()->column, c.column) << c.src.substr(0, 20);
  }
  // Exactly at the limit still parses: the outermost expression is level 1.
  EXPECT_TRUE(parse_whole(nest("(", "1", ")", 199)).ok());
  EXPECT_FALSE(parse_whole(nest("(", "1", ")", 200)).ok());
  // Embedded string expressions count too.
  EXPECT_TRUE(parse_whole("'${\"${x}\"}'").ok());
  // Depth carries across string interpolation, so 300 parentheses inside "${...}" fail with the
  // same message as outside.
  Result<ExprPtr> r = parse_whole("'${" + nest("(", "1", ")", 300) + "}'");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error()->text, too_deep);

  // Long chains are loops, and dropping their left-leaning trees does not recurse.
  std::string sum = "a";
  std::string path = "a";
  std::string calls = "f";
  for (int i = 0; i < 100000; ++i) {
    sum += "+a";
    path += ".b";
    calls += "()";
  }
  for (const std::string* s : {&sum, &path, &calls}) {
    Result<ExprPtr> ok = parse_whole(*s);
    ASSERT_TRUE(ok.ok()) << error_text(ok);
    // Descriptions reproduce each chain exactly, except that expr_desc puts spaces around every
    // "+". "a+a" (3 characters) becomes "a + a" (5), so the sum grows by 2 per operator.
    EXPECT_EQ(expr_desc(**ok).size(), s->size() + (s == &sum ? 2 * 100000 : 0));
  }
}

// literal_only_check looks only at the expression's own node. Parentheses, operators and unary
// minus around a string pass unchecked, while a list or hash literal is rejected whole with its
// source text in the message. The mask picks which literal kinds fail: kNumberLiterals lets a
// string through but rejects "1.50". The parser over empty text only serves to build the errors.
TEST(GrammarExpression, LiteralOnlyCheckIsShallow) {
  Parser p(default_settings(), "t.tvl", "", test_store());
  struct CheckCase {
    std::string src;
    unsigned rejected;
    std::string want;  // empty: passes
  };
  const std::vector<CheckCase> cases = {
      {"(\"a\")", kRejectedForNumber, ""},
      {"x + \"a\"", kRejectedForNumber, ""},
      {"-\"a\"", kRejectedForNumber, ""},
      {"\"a\"", kNumberLiterals, ""},
      {"\"a\"", kRejectedForNumber, "Found string literal: \"a\". Expecting: number"},
      {"[1, [\"x\", {}]]", kRejectedForNumber, "Found list literal: [1, [\"x\", {}]]. Expecting number"},
      {"{'a': [1], 'b': \"s${x}\"}", kRejectedForNumber,
       "Found hash literal: {\"a\": [1], \"b\": \"s${x}\"}. Expecting number"},
      {"1.50", kNumberLiterals, "Found number literal: 1.50. Expecting number"},
  };
  for (const CheckCase& c : cases) {
    Result<ExprPtr> e = parse_whole(c.src);
    ASSERT_TRUE(e.ok()) << c.src;
    // "number" fills the expected-type part of each message, as in "Expecting number".
    Status s = literal_only_check(p, **e, "number", c.rejected);
    EXPECT_EQ(s.ok() ? std::string() : s.error()->text, c.want) << c.src;
  }
}

// Per these cases, a name with both capitals and lowercase letters has each uppercase ASCII letter
// replaced by "_" and its lowercase, even at the start ("Xy" becomes "_xy"). All-capital names
// such as "HTML" and "X1", names already in snake case, and non-ASCII letters stay as they are.
TEST(GrammarLiterals, CamelToSnake) {
  const std::vector<Case> cases = {
      {"upperCase", "upper_case"}, {"dataModel", "data_model"}, {"isDateLike", "is_date_like"},
      {"HTML", "HTML"},            {"upper_case", "upper_case"}, {"iso_utc", "iso_utc"},
      {"aBC", "a_b_c"},            {"Xy", "_xy"},               {"", ""},
      {"X1", "X1"},                {"é", "é"},                   {"aÉb", "aÉb"},
  };
  for (const Case& c : cases) EXPECT_EQ(camel_to_snake(c.src), c.want) << c.src;
}

TEST(GrammarLiterals, LegacyNumberFormat) {
  struct FmtCase {
    std::string text;
    int min, max;
    std::string error;
  };
  // "m" sets the minimum and "M" the maximum fraction digits, in either order. "m" alone sets both
  // ("m2" gives 2,2), while "M" alone leaves the minimum at 0. Leading zeros are accepted, and a
  // value above 50 or min above max fails. So do a repeated letter, a letter without digits, and a
  // number too large to read.
  const std::vector<FmtCase> cases = {
      {"m2M4", 2, 4, ""},
      {"M4m2", 2, 4, ""},
      {"m2", 2, 2, ""},
      {"M3", 0, 3, ""},
      {"m0M0", 0, 0, ""},
      {"m50M50", 50, 50, ""},
      {"m007", 7, 7, ""},
      {"", 0, 0, "Invalid format specification, at least one of m and M must be specified!"},
      {"m3M2", 0, 0, "Invalid format specification, min cannot be greater than max!"},
      {"m51", 0, 0, "Cannot specify more than 50 fraction digits"},
      {"M51", 0, 0, "Cannot specify more than 50 fraction digits"},
      {"m2m3", 0, 0, "Invalid format specifier m3"},
      {"x2", 0, 0, "Invalid format specifier x2"},
      {"m", 0, 0, "Invalid format specifier m"},
      {"mM2", 0, 0, "Invalid format specifier m"},
      {"2m", 0, 0, "Invalid format specifier 2"},
      {"m99999999999", 0, 0, "Invalid number in the format specifier m99999999999"},
  };
  for (const FmtCase& c : cases) {
    Result<LegacyNumberFormat> r = parse_legacy_number_format(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error()->text;
      // Success compares the whole struct, so both min and max must match.
      EXPECT_EQ(*r, (LegacyNumberFormat{c.min, c.max})) << c.text;
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error()->text, c.error) << c.text;
    }
  }
  // Through the parser the failure is a parse error at the identifier.
  Parser p(default_settings(), "t.tvl", "  m9M2", test_store());
  p.set_mode(LexMode::Interpolation);
  // next_tok consumes the identifier "m9M2", whose minimum 9 exceeds its maximum 2.
  Result<Token> t = p.next_tok();
  ASSERT_TRUE(t.ok());
  // Through the parser, a format error becomes a Parse error positioned at the token instead of a
  // bare message.
  Result<LegacyNumberFormat> r = legacy_number_format(p, *t);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error()->kind, ErrorKind::Parse);
  EXPECT_EQ(r.error()->column, 3u);
}

TEST(GrammarLiterals, DecodeStringAndBraces) {
  // decode_string works on a literal's inside without quotes. "\\\\x" in C++ source is backslash,
  // backslash, x, which decodes to "\x". \x stops at the first non-hex character ("\x41g" gives
  // "Ag"), and a trailing lone backslash is an error.
  const std::vector<Case> decode = {
      {"", ""},
      {"no escapes", "no escapes"},
      {"\\\\x", "\\x"},
      {"\\x41g", "Ag"},
      {"\\x0041", "A"},
      {"\\u0041", "A"},
      {"\\", "error: The last character of string literal is backslash"},
      {"ab\\", "error: The last character of string literal is backslash"},
      {"\\xg", "error: Invalid \\x escape in a string literal"},
      {"\\u004", "error: Invalid \\u escape in a string literal (expected 4 hex digits)"},
      {"\\$", "error: Invalid escape sequence (\\$) in a string literal"},
  };
  for (const Case& c : decode) {
    Result<std::string> r = decode_string(c.src);
    EXPECT_EQ(r.ok() ? *r : "error: " + r.error()->text, c.want) << c.src;
  }
  struct BraceCase {
    std::string text;
    size_t want;
  };
  // npos means no closing brace was found.
  const size_t none = std::string_view::npos;
  // find_matching_brace returns the index of the "}" that closes an already-open brace. It skips
  // nested pairs and braces inside quoted strings, including a quote escaped with a backslash. In
  // "'\\'}'}" the string is '\'}', so the match is at index 5; "{}}" matches at 2 and "a + {\"}\":
  // 1}} x" at 12.
  const std::vector<BraceCase> braces = {
      {"x}", 1},           {"a + {\"}\": 1}} x", 12}, {"'}' + \"}\"}", 9}, {"'\\'}'}", 5},
      {"{}}", 2},          {"{", none},               {"'}", none},       {"", none},
  };
  for (const BraceCase& c : braces) EXPECT_EQ(find_matching_brace(c.text, 0), c.want) << c.text;
}

// find_builtin_id matches exact snake-case names only. camelCase, other letter cases, trailing
// space or punctuation, and empty names all fail.
TEST(GrammarLiterals, BuiltinNames) {
  for (std::string_view n : {"abs", "upper_case", "xml", "is_odd", "has_previous", "iso_fz", "replace_re",
                             "is_lambda", "is_nothing", "is_even", "ancestors", "root"})
    EXPECT_TRUE(find_builtin_id(n).has_value()) << n;
  for (std::string_view n : {"", "upperCase", "HTML", "abs ", "nope", "xml,"}) EXPECT_FALSE(find_builtin_id(n).has_value()) << n;
  // The list is alphabetical and comma-separated. Its last twelve characters show that a line
  // break can follow a comma.
  std::string_view list = builtin_list_text();
  EXPECT_EQ(list.substr(0, 43), "abs, absolute_template_name, ancestors, api");
  EXPECT_EQ(list.substr(list.size() - 12), ",\nxhtml, xml");
  // n names are separated by n − 1 commas, so counting starts at 1; the list holds 183 names.
  size_t names = 1;
  for (char c : list) names += c == ',';
  EXPECT_EQ(names, 183u);
}

}  // namespace
}  // namespace tovarn
