// built_in_test.cpp — the built-in framework: the name table against the
// parser's name list, parse-time resolution of `?name`, dispatch and the
// blame rule, the argument helpers and their messages, the legacy-escaping
// ban, the type tests on every kind of value, `?then`, `?switch`, the node
// built-ins and the placeholder of families not yet plugged in.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "builtins/built_in.h"
#include "core/environment.h"
#include "core/eval.h"
#include "core/tree/macro_def.h"
#include "parser/grammar.h"
#include "parser/grammar_expression.h"
#include "parser/grammar_literals.h"
#include "cache/configuration.h"
#include "template/simple_hash.h"

namespace tovarn {
namespace {

// One store for every tree the tests parse by hand: such trees outlive
// their parser, so their nodes must outlive it too.
const Rc<NodeStore>& test_store() {
  // A function-local static is built on the first call and lives until the program exits, so every
  // test in this binary shares one store and no parsed node is freed between tests.
  static const Rc<NodeStore> store = make_rc<NodeStore>();
  return store;
}

// A value with chosen kind and capabilities; its date can be made to fail.
class FakeValue final : public ModelObject {
 public:
  // `date_kind` and `date_fails` default to Unknown and false, so `fake(kind, type, caps)` yields
  // a value whose `as_date` succeeds with an unknown kind.
  FakeValue(ModelKind kind, const char* type, uint16_t caps, DateKind date_kind = DateKind::Unknown,
            bool date_fails = false)
      : ModelObject(kind, type, caps), date_kind_(date_kind), date_fails_(date_fails) {}
  // With `date_fails_` set, every date read fails with a misc error. The type table expects such a
  // value (d_broken) to be true for is_date and is_date_like only, and false for each test that
  // needs the date's kind.
  Result<DateValue> as_date() const override {
    if (date_fails_) return Error::misc("no date");
    // Only the kind is filled in; the type tests read nothing else of the date.
    DateValue d;
    d.kind = date_kind_;
    return d;
  }

 private:
  // The kind that `as_date` reports when it succeeds.
  DateKind date_kind_;
  bool date_fails_;
};

// Wraps a freshly allocated FakeValue in a TModel; the defaulted parameters mirror FakeValue's
// constructor.
TModel fake(ModelKind kind, const char* type, uint16_t caps, DateKind dk = DateKind::Unknown, bool fails = false) {
  return TModel(new FakeValue(kind, type, caps, dk, fails));
}

// A real date model whose only chosen field is its kind, which is all the is_date_only, is_time,
// is_datetime and is_unknown_date_like tests tell apart.
TModel date_of(DateKind kind) {
  DateValue d;
  d.kind = kind;
  return TModel::from_date(d);
}

// The data model every test evaluates against.
TModel data_model() {
  // Each key is a variable name used in the expression texts below, and each entry is one row of
  // the type-test table in EveryKindOfValue.
  OrderedHash m;
  m.put("s", TModel::from_scalar("abc"));
  m.put("n", TModel::from_int(1));
  m.put("two", TModel::from_int(2));
  m.put("b", TModel::from_boolean(true));
  m.put("d_date", date_of(DateKind::Date));
  m.put("d_time", date_of(DateKind::Time));
  m.put("d_dt", date_of(DateKind::DateTime));
  m.put("d_unknown", date_of(DateKind::Unknown));
  // Date kind and Date capability, but `as_date` fails: it shows which tests look at the date
  // itself.
  m.put("d_broken", fake(ModelKind::Date, "date", Cap::Date, DateKind::Date, true));
  m.put("seq", TModel::from_sequence({TModel::from_int(1)}));
  // Only the Collection capability: the table expects is_collection and is_enumerable, but not
  // is_sequence or is_indexable.
  m.put("coll", fake(ModelKind::PythonObject, "collection", Cap::Collection));
  // Sequence plus Method capabilities; the table expects it to count as indexable and as a method,
  // but not as a sequence or an enumerable.
  m.put("seq_method", fake(ModelKind::Method, "method", Cap::Sequence | Cap::Method));
  m.put("hash", TModel::from_hash(OrderedHash()));
  // A Hash capability without anything else, unlike `hash` above: the table expects is_hash true
  // but is_hash_ex false.
  m.put("plain_hash", fake(ModelKind::Hash, "hash", Cap::Hash));
  // A method that ignores its arguments and returns null; enough for is_method.
  m.put("method", TModel::from_method([](const RefCounted*, Environment&, std::vector<TModel>&) -> Result<TModel> {
    return TModel::null();
  }));
  // Both directive and transform share ModelKind::Directive. Only the Cap::Transform one is also
  // expected to pass is_transform, while both pass is_directive.
  m.put("directive", fake(ModelKind::Directive, "directive", Cap::Directive));
  m.put("transform", fake(ModelKind::Directive, "transform", Cap::Transform));
  // A named macro definition wrapped by macro_value; the table expects it to count as a directive
  // and a macro.
  Rc<MacroDef> def = make_rc<MacroDef>();
  def->name = "m";
  m.put("macro", macro_value(def));
  // No capabilities at all, so only is_lambda may be true for it.
  m.put("lambda", fake(ModelKind::Lambda, "lambda", 0));
  // HTML markup whose markup text is "&lt;" and whose plain text is "<"; expected true for
  // is_string and is_markup_output.
  m.put("markup", TModel::from_markup("&lt;", std::string("<"), OutputFormatKind::HTML));
  // The "nothing" value: the table expects it to pass as string, boolean, sequence, indexable,
  // enumerable, hash, hash_ex and nothing at once.
  m.put("nothing", TModel::gpn());
  // Built anew on each call, so every Harness gets its own data model.
  return TModel::from_hash(std::move(m));
}

// One environment over an empty template named "t.tvl", with `settings`.
struct Harness {
  // The environment gets the template and the data model; Settings default to an empty set unless
  // a test passes its own.
  explicit Harness(Settings settings = {}) : env(make_template(std::move(settings)), data_model()) {}

  // The name "t.tvl" matches the file name given to each Parser here, so locations in messages
  // read as kLoc.
  static Rc<Template> make_template(Settings settings) {
    Rc<Configuration> cfg = Configuration::create();
    cfg->settings = std::move(settings);
    Rc<Template> t = make_rc<Template>();
    t->name = "t.tvl";
    t->configuration = cfg;
    return t;
  }

  // Parses `text` as the inside of "${...}" and evaluates it; a built-in at
  // the root is dispatched through call_builtin.
  Result<TModel> eval_text(std::string_view text) {
    // Parsing always uses default_settings(); only the evaluation sees the harness's own settings,
    // such as output format and auto-escaping.
    Parser p(default_settings(), "t.tvl", text, test_store());
    // Interpolation mode lets the text be written without the surrounding "${" and "}".
    p.set_mode(LexMode::Interpolation);
    // A parse error is returned as the Result, so show() prints it as "error: ..." like an
    // evaluation error.
    ASSIGN_OR_RETURN(ExprPtr e, parse_expression(p));
    // Stored before evaluating, so the tree outlives any value or error that still points into it.
    exprs.push_back(std::move(e));
    const Expr& root = *exprs.back();
    if (root.kind == ExprKind::BuiltIn) return eval_builtin(env, root.as<BuiltInExpr>());
    return eval(env, root);
  }

  // The value as a short text for comparisons: "true", "abc", "1", "null".
  std::string show(Result<TModel>& r) {
    // Errors become "error: " plus the user message; test cases compare that whole text or, for
    // messages with a trailing location, its start.
    if (!r.ok()) return "error: " + r.error().to_user_message();
    const TModel& v = *r;
    if (v.is_null()) return "null";
    // Boolean is checked before Number and Scalar, but only for values without Scalar, so a value
    // that is both prints as text. Examples: from_int(1) gives "1", "abc" gives "abc", and
    // anything else gives its type name in angle brackets, such as "<method>".
    if (v.has(Cap::Boolean) && !v.has(Cap::Scalar)) return v.get_boolean().value() ? "true" : "false";
    if (v.has(Cap::Number)) return v.get_number().value().to_plain_string();
    if (v.has(Cap::Scalar)) return std::string(v.get_scalar().value().view());
    return std::string("<") + v.type_name() + ">";
  }

  // Parse, evaluate and print in one step, for cases that only compare text.
  std::string run(std::string_view text) {
    Result<TModel> r = eval_text(text);
    return show(r);
  }

  Environment env;
  std::vector<ExprPtr> exprs;  // keeps the parsed trees alive while values point into them
};

const std::string kLoc = "  [in template \"t.tvl\" at line 1, column 1]";

// ---------------------------------------------------------------------------
// The name table

TEST(BuiltinTable, ListedAndUnlistedNames) {
  std::span<const BuiltinName> names = builtin_names();
  // 190 entries, of which the 7 below are unlisted: 190 - 7 = 183, the count ListText finds in the
  // printed list.
  EXPECT_EQ(190u, names.size());
  std::set<std::string_view> unlisted;
  for (const BuiltinName& b : names)
    if (!b.listed) unlisted.insert(b.name);
  // Unlisted names are left out of the printed list only; the loop below still requires them to
  // resolve.
  EXPECT_EQ((std::set<std::string_view>{"is_odd", "is_even", "is_lambda", "is_nothing", "iso_fz", "replace_re",
                                        "has_previous"}),
            unlisted);
  // An id is an index into builtin_names(). Lookup by name, the implementation's own name and a
  // non-null function must agree for every id.
  for (size_t id = 0; id < names.size(); ++id) {
    EXPECT_EQ(std::optional<BuiltinId>(id), find_builtin_id(names[id].name)) << names[id].name;
    EXPECT_EQ(names[id].name, builtin_impl(static_cast<BuiltinId>(id)).name);
    EXPECT_NE(nullptr, builtin_impl(static_cast<BuiltinId>(id)).fn) << names[id].name;
  }
  // Lookup is exact: no camelCase conversion, no case folding and no trimming happen at this
  // level. An empty name finds nothing.
  for (std::string_view n : {"", "upperCase", "HTML", "nope", "is_string "}) EXPECT_EQ(nullptr, find_builtin(n)) << n;
  // An empty result means every implementation entry has a place in the name table.
  EXPECT_EQ(std::vector<std::string_view>{}, builtin_entries_outside_table());
}

// The printed list: listed names only, alphabetical, one line per first letter.
TEST(BuiltinTable, ListText) {
  std::string_view list = builtin_list_text();
  // find() returning 0 means the list begins with exactly these names, including where the first
  // two lines break.
  EXPECT_EQ(0u, list.find("abs, absolute_template_name, ancestors, api,\nblank_to_null, boolean, byte,\n"));
  EXPECT_TRUE(list.ends_with(",\nxhtml, xml"));
  size_t count = 0;
  std::string previous;
  size_t start = 0;
  // Splits the list on newlines, then each line on ", ". The last line has no newline, so npos
  // stands for the end of the text.
  while (start < list.size()) {
    size_t end = list.find('\n', start);
    std::string_view line = list.substr(start, end == std::string_view::npos ? list.size() - start : end - start);
    // A line ends with "," exactly when another line follows it.
    EXPECT_EQ(end != std::string_view::npos, line.ends_with(",")) << line;
    for (size_t i = 0; i < line.size();) {
      // The last name of a non-final line keeps the line's trailing comma, which is stripped just
      // below.
      size_t stop = line.find(", ", i);
      std::string name(line.substr(i, stop == std::string_view::npos ? line.size() - i : stop - i));
      if (name.ends_with(",")) name.pop_back();
      // Every name on a line starts with that line's first character: one line per initial letter.
      EXPECT_EQ(line[0], name[0]) << name;
      // Strictly increasing across the whole list, so the names are sorted with no duplicates; the
      // empty `previous` is less than any name.
      EXPECT_LT(previous, name);
      EXPECT_TRUE(find_builtin_id(name).has_value()) << name;
      previous = name;
      ++count;
      i = stop == std::string_view::npos ? line.size() : stop + 2;
    }
    start = end == std::string_view::npos ? list.size() : end + 1;
  }
  // Only listed names are printed: 190 in the table minus 7 unlisted.
  EXPECT_EQ(183u, count);
}

TEST(BuiltinTable, FamiliesAndDirectDispatch) {
  // One representative name per family, so each family is checked at least once.
  struct Case {
    std::string_view name;
    BuiltinFamily family;
  };
  const std::vector<Case> cases = {
      {"is_string", BuiltinFamily::Types},       {"then", BuiltinFamily::Types},
      {"upper_case", BuiltinFamily::Strings},    {"html", BuiltinFamily::Escaping},
      {"replace_re", BuiltinFamily::Regexps},    {"sort_by", BuiltinFamily::Sequences},
      {"round", BuiltinFamily::Numbers},         {"iso_utc_fz", BuiltinFamily::Dates},
      {"has_content", BuiltinFamily::Existence}, {"keys", BuiltinFamily::Hashes},
      {"item_cycle", BuiltinFamily::LoopVariables}, {"new", BuiltinFamily::Callables},
      {"no_esc", BuiltinFamily::OutputFormats},  {"node_name", BuiltinFamily::Nodes},
  };
  for (const Case& c : cases) {
    const BuiltinImpl* b = find_builtin(c.name);
    ASSERT_NE(nullptr, b) << c.name;
    // Compared through builtin_family_name so that a mismatch prints readable family names.
    EXPECT_EQ(builtin_family_name(c.family), builtin_family_name(b->family)) << c.name;
  }
  // Across all built-ins, only ?new and ?item_cycle take their arguments directly.
  for (const BuiltinImpl& b : all_builtins())
    EXPECT_EQ(b.name == "new" || b.name == "item_cycle", b.direct_with_args) << b.name;
}

// ---------------------------------------------------------------------------
// Parse-time resolution

TEST(BuiltinParse, NamesAreConvertedAndResolved) {
  struct Case {
    std::string_view text;
    std::string_view name;
  };
  // camelCase names become snake_case at parse time; names already in snake_case, unlisted names,
  // and a name followed by an argument list resolve the same way.
  for (const Case& c : std::vector<Case>{{"x?upperCase", "upper_case"},
                                         {"x?upper_case", "upper_case"},
                                         {"x?isDateLike", "is_date_like"},
                                         {"x?is_odd", "is_odd"},
                                         {"x?has_previous", "has_previous"},
                                         {"x?itemCycle(1)", "item_cycle"}}) {
    Parser p(default_settings(), "t.tvl", c.text, test_store());
    p.set_mode(LexMode::Interpolation);
    Result<ExprPtr> r = parse_expression(p);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error()->text;
    ASSERT_EQ(ExprKind::BuiltIn, (*r)->kind) << c.text;
    const BuiltInExpr& node = (*r)->as<BuiltInExpr>();
    EXPECT_EQ(c.name, node.name) << c.text;
    // The parser stores both the converted name and its table id in the node.
    EXPECT_EQ(find_builtin_id(c.name), std::optional<BuiltinId>(node.id)) << c.text;
  }
}

TEST(BuiltinParse, UnknownNameListsEveryBuiltin) {
  // "UPPERCASE" is not turned into a known name, any more than "nope" is.
  for (std::string_view name : {"UPPERCASE", "nope"}) {
    std::string text = "x?" + std::string(name);
    Parser p(default_settings(), "t.tvl", text, test_store());
    p.set_mode(LexMode::Interpolation);
    Result<ExprPtr> r = parse_expression(p);
    ASSERT_FALSE(r.ok());
    const std::string& msg = r.error()->text;
    // The message starts with the quoted unknown name and ends with the full printed list after a
    // fixed heading; only the text in between is left unchecked.
    EXPECT_EQ(0u, msg.find("Unknown built-in: \"" + std::string(name) + "\". Help (latest version): ")) << msg;
    std::string tail = "\nThe alphabetical list of built-ins:\n" + std::string(builtin_list_text());
    ASSERT_GE(msg.size(), tail.size());
    EXPECT_EQ(tail, msg.substr(msg.size() - tail.size()));
  }
  EXPECT_EQ(0u, builtin_list_text().find("abs, absolute_template_name, ancestors, api,\n"));
}

// ---------------------------------------------------------------------------
// Dispatch

TEST(BuiltinDispatch, UnresolvedNodesResolveByName) {
  // The node's id is cleared after parsing to kNoBuiltinId, so eval_builtin must look the built-in
  // up by its name.
  Harness r;
  Parser p(default_settings(), "t.tvl", "s?is_string", test_store());
  p.set_mode(LexMode::Interpolation);
  Result<ExprPtr> e = parse_expression(p);
  ASSERT_TRUE(e.ok());
  BuiltInExpr& node = (*e)->as<BuiltInExpr>();
  node.id = kNoBuiltinId;
  Result<TModel> v = eval_builtin(r.env, node);
  EXPECT_EQ("true", r.show(v));
  // Renaming the node to an unknown name turns the lookup failure into an evaluation error, not a
  // parse error.
  node.name = "no_such_builtin";
  Result<TModel> u = eval_builtin(r.env, node);
  EXPECT_EQ("error: Unknown built-in: ?no_such_builtin", r.show(u));
}

TEST(BuiltinDispatch, BlameRule) {
  Harness r;
  Parser p(default_settings(), "t.tvl", "a.b?is_string", test_store());
  p.set_mode(LexMode::Interpolation);
  Result<ExprPtr> e = parse_expression(p);
  ASSERT_TRUE(e.ok());
  const BuiltInExpr& node = (*e)->as<BuiltInExpr>();
  // The call record holds the node and its target expression; the blame rule reads the target's
  // text ("a.b") and the built-in's name from it.
  BuiltinCall call{node, *node.target, nullptr};

  // An unblamed type mismatch is rewritten to name the built-in's left-hand operand, quote its
  // source and add its location.
  Error plain = blame_builtin_operand(Error::type_mismatch("string", "number"), r.env, call);
  EXPECT_EQ("For \"?is_string\" left-hand operand: Expected a string, but this has evaluated to a number:\n==> a.b" +
                kLoc,
            plain.to_user_message());

  // An error that already carries blame keeps its own message unchanged.
  Error blamed = Error::type_mismatch("string", "number").with_blame_at("+", "right-hand operand", "x", "t.tvl", 3, 4);
  std::string before = blamed.to_user_message();
  EXPECT_EQ(before, blame_builtin_operand(std::move(blamed), r.env, call).to_user_message());

  // Errors other than type mismatches pass through: a misc error keeps its text and an invalid
  // reference keeps its kind.
  EXPECT_EQ("boom", blame_builtin_operand(Error::misc("boom"), r.env, call).to_user_message());
  Error ref = blame_builtin_operand(Error::invalid_reference("a"), r.env, call);
  EXPECT_EQ(ErrorKind::InvalidReference, ref.kind());
}

// ---------------------------------------------------------------------------
// Helpers

TEST(BuiltinHelpers, CheckArgCountMessages) {
  struct Case {
    std::string_view name;
    int count;  // -1: no argument list
    size_t min, max;
    std::string_view message;  // empty: accepted
  };
  // Expected wording: "no argument" when min and max are 0, "1 argument" when both are 1, "A or B"
  // when max is min + 1, and "A to B" when wider. The count reads "none" both for an empty list
  // and for no list.
  const std::vector<Case> cases = {
      {"then", 1, 2, 2, "?then(...) expects 2 arguments but has received 1."},
      {"then", 3, 2, 2, "?then(...) expects 2 arguments but has received 3."},
      {"then", 2, 2, 2, ""},
      {"size", 1, 0, 0, "?size(...) expects no argument but has received 1."},
      {"size", -1, 0, 0, ""},
      {"size", 0, 0, 0, ""},
      {"url", 2, 0, 1, "?url(...) expects 0 or 1 argument but has received 2."},
      {"join", 0, 1, 3, "?join(...) expects 1 to 3 arguments but has received none."},
      {"join", -1, 1, 3, "?join(...) expects 1 to 3 arguments but has received none."},
      {"left_pad", 3, 1, 2, "?left_pad(...) expects 1 or 2 arguments but has received 3."},
      {"sort_by", 0, 1, 1, "?sort_by(...) expects 1 argument but has received none."},
      {"abc", 4, 1, 3, "?abc(...) expects 1 to 3 arguments but has received 4."},
  };
  for (const Case& c : cases) {
    ExprList list;
    // The items are placeholder literals; only their number matters to check_arg_count.
    for (int i = 0; i < c.count; ++i) list.push_back(make_expr<BooleanLiteralExpr>(ExprKind::BooleanLiteral, 1, 1));
    // A negative count passes no list at all; ?size accepts both that and an empty list, and ?join
    // rejects both as "none".
    Status st = check_arg_count(c.name, c.count < 0 ? nullptr : &list, c.min, c.max);
    if (c.message.empty()) {
      EXPECT_TRUE(st.ok()) << c.name << " " << c.count;
    } else {
      ASSERT_FALSE(st.ok()) << c.message;
      EXPECT_EQ(c.message, st.error().to_user_message());
    }
  }
}

// Parses "[a, b, ...]" and reads its items as an argument list.
struct Args {
  // If parsing fails, `expr` stays empty; every test checks `a.expr` before calling list().
  Args(std::string_view text) {
    Parser p(default_settings(), "t.tvl", text, test_store());
    p.set_mode(LexMode::Interpolation);
    Result<ExprPtr> r = parse_expression(p);
    EXPECT_TRUE(r.ok()) << text;
    if (r.ok()) expr = std::move(*r);
  }
  // Assumes the parsed text is a list literal.
  const ExprList* list() const { return &expr->as<ListLiteralExpr>().items; }
  ExprPtr expr;
};

TEST(BuiltinHelpers, ArgumentReaders) {
  Harness r;
  // Item 0 is a number, 1 a string, 2 an undefined variable, 3 a missing hash key and 4 a
  // sequence.
  Args a("[n, s, nothing_here, hash.missing, [1]]");
  ASSERT_TRUE(a.expr);
  const ExprList* list = a.list();

  Result<TNumber> num = arg_number(r.env, list, 0);
  ASSERT_TRUE(num.ok());
  EXPECT_EQ("1", num->to_plain_string());
  Result<TNumber> not_num = arg_number(r.env, list, 1);
  ASSERT_FALSE(not_num.ok());
  EXPECT_EQ(ErrorKind::UnexpectedType, not_num.error().kind());
  EXPECT_EQ("Expected a number, but this has evaluated to a string.", not_num.error().to_user_message());
  // An index past the end and a null list both give "Missing argument".
  EXPECT_EQ("Missing argument", arg_number(r.env, list, 5).error().to_user_message());
  EXPECT_EQ("Missing argument", arg_number(r.env, nullptr, 0).error().to_user_message());

  Result<std::string> text = arg_string(r.env, list, 1);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ("abc", *text);
  // An undefined variable is reported as an invalid reference whose text is the variable's name,
  // while a missing hash key (item 3) gets the generic null-or-missing text.
  Result<std::string> undefined = arg_string(r.env, list, 2);
  ASSERT_FALSE(undefined.ok());
  EXPECT_EQ(ErrorKind::InvalidReference, undefined.error().kind());
  EXPECT_EQ("nothing_here", undefined.error()->text);
  Result<std::string> null_value = arg_string(r.env, list, 3);
  ASSERT_FALSE(null_value.ok());
  EXPECT_EQ(ErrorKind::InvalidReference, null_value.error().kind());
  EXPECT_EQ("The value is null or missing", null_value.error()->text);
  Result<std::string> seq = arg_string(r.env, list, 4);
  ASSERT_FALSE(seq.ok());
  EXPECT_EQ(ErrorKind::UnexpectedType, seq.error().kind());
  EXPECT_EQ("Missing argument", arg_string(r.env, list, 9).error().to_user_message());

  // target_string takes an expression directly rather than an index into a list.
  Result<std::string> target = target_string(r.env, *(*list)[1]);
  ASSERT_TRUE(target.ok());
  EXPECT_EQ("abc", *target);
  EXPECT_EQ("The value is null or missing", target_string(r.env, *(*list)[3]).error()->text);

  // arg_expr hands back the first item without evaluating it; a null or empty list fails with the
  // caller's own message.
  Result<const Expr*> first = arg_expr(list, "?contains requires one argument");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ((*list)[0].get(), *first);
  ExprList empty;
  for (const ExprList* l : {static_cast<const ExprList*>(nullptr), static_cast<const ExprList*>(&empty)}) {
    Result<const Expr*> none = arg_expr(l, "?contains requires one argument");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ("?contains requires one argument", none.error().to_user_message());
  }
}

TEST(BuiltinHelpers, StringSkeleton) {
  Harness r;
  Args a("[s, hash.missing, seq]");
  ASSERT_TRUE(a.expr);
  const ExprList& l = *a.list();
  // ASCII-only upper-casing for the test: a-z move down by 32 and every other byte stays as it is.
  auto upper = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return out;
  };
  // str_builtin reads the target as a string, applies the function and returns the result as a
  // model.
  Result<TModel> ok_value = str_builtin(r.env, *l[0], upper);
  EXPECT_EQ("ABC", r.show(ok_value));
  // Unlike arg_string, a missing hash key here is reported with the expression text
  // "hash.missing".
  Result<TModel> missing = str_builtin(r.env, *l[1], upper);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(ErrorKind::InvalidReference, missing.error().kind());
  EXPECT_EQ("hash.missing", missing.error()->text);
  Result<TModel> seq = str_builtin(r.env, *l[2], upper);
  ASSERT_FALSE(seq.ok());
  EXPECT_EQ(ErrorKind::UnexpectedType, seq.error().kind());
}

TEST(BuiltinHelpers, LegacyEscapingBan) {
  struct Case {
    OutputFormatKind format;
    AutoEscapingPolicy policy;
    bool banned;
  };
  // The table expects a ban for HTML, XML, XHTML, CSS and RTF unless auto-escaping is Off, and
  // never for plain text, JavaScript or JSON, whatever the policy.
  const std::vector<Case> cases = {
      {OutputFormatKind::HTML, AutoEscapingPolicy::Default, true},
      {OutputFormatKind::HTML, AutoEscapingPolicy::On, true},
      {OutputFormatKind::HTML, AutoEscapingPolicy::Off, false},
      {OutputFormatKind::XML, AutoEscapingPolicy::Default, true},
      {OutputFormatKind::XHTML, AutoEscapingPolicy::Default, true},
      {OutputFormatKind::CSS, AutoEscapingPolicy::Default, true},
      {OutputFormatKind::RTF, AutoEscapingPolicy::On, true},
      {OutputFormatKind::PlainText, AutoEscapingPolicy::On, false},
      {OutputFormatKind::PlainText, AutoEscapingPolicy::Default, false},
      {OutputFormatKind::JavaScript, AutoEscapingPolicy::On, false},
      {OutputFormatKind::JSON, AutoEscapingPolicy::Default, false},
  };
  for (const Case& c : cases) {
    Settings s;
    s.output_format = c.format;
    s.auto_escaping = c.policy;
    Harness r(s);
    // The built-in's name is passed in and only shapes the message.
    Status st = check_legacy_escaping_ban(r.env, "html");
    EXPECT_EQ(c.banned, !st.ok()) << int(c.format) << " " << int(c.policy);
  }
  // The Default policy with HTML is banned; the message names the built-in and the format.
  Settings s;
  s.output_format = OutputFormatKind::HTML;
  Harness r(s);
  Status st = check_legacy_escaping_ban(r.env, "web_safe");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(
      "Using ?web_safe (legacy escaping) is not allowed when auto-escaping is on with a markup output format "
      "(HTML), to avoid double-escaping mistakes.",
      st.error().to_user_message());
}

// ---------------------------------------------------------------------------
// Type tests

const std::vector<std::string_view> kTypeTests = {
    "has_api",      "is_boolean",   "is_collection", "is_collection_ex", "is_date",      "is_date_like",
    "is_date_only", "is_datetime",  "is_directive",  "is_enumerable",    "is_hash",      "is_hash_ex",
    "is_indexable", "is_lambda",    "is_macro",      "is_markup_output", "is_method",    "is_node",
    "is_nothing",   "is_number",    "is_sequence",   "is_string",        "is_time",      "is_transform",
    "is_unknown_date_like"};

// Runs every type test against every target: 24 targets times 25 tests gives 600 evaluations. A
// test absent from `true_for` must answer "false", not an error.
TEST(BuiltinTypes, EveryKindOfValue) {
  struct Case {
    std::string_view target;
    std::set<std::string_view> true_for;
  };
  // An undefined target answers false to every test, even is_nothing, while a missing hash key
  // counts as nothing.
  const std::vector<Case> cases = {
      {"s", {"is_string"}},
      {"n", {"is_number"}},
      {"b", {"is_boolean"}},
      {"d_date", {"is_date", "is_date_like", "is_date_only"}},
      {"d_time", {"is_date", "is_date_like", "is_time"}},
      {"d_dt", {"is_date", "is_date_like", "is_datetime"}},
      {"d_unknown", {"is_date", "is_date_like", "is_unknown_date_like"}},
      {"d_broken", {"is_date", "is_date_like"}},
      {"seq", {"is_sequence", "is_indexable", "is_enumerable"}},
      {"coll", {"is_collection", "is_enumerable"}},
      {"seq_method", {"is_indexable", "is_method"}},
      {"hash", {"is_hash", "is_hash_ex"}},
      {"plain_hash", {"is_hash"}},
      {"method", {"is_method"}},
      {"directive", {"is_directive"}},
      {"transform", {"is_directive", "is_transform"}},
      {"macro", {"is_directive", "is_macro"}},
      {"lambda", {"is_lambda"}},
      {"markup", {"is_string", "is_markup_output"}},
      {"nothing",
       {"is_string", "is_boolean", "is_sequence", "is_indexable", "is_enumerable", "is_hash", "is_hash_ex",
        "is_nothing"}},
      {"hash.missing", {"is_nothing"}},
      {"undefined_var", {}},
      {"undefined_var.x", {}},
      {"(undefined_var)", {}},
  };
  // One harness serves all cases; type tests change nothing in the environment.
  Harness r;
  for (const Case& c : cases)
    for (std::string_view test : kTypeTests) {
      std::string text = std::string(c.target) + "?" + std::string(test);
      EXPECT_EQ(c.true_for.count(test) ? "true" : "false", r.run(text)) << text;
    }
}

TEST(BuiltinTypes, ArgumentsAreIgnoredAndOtherErrorsPropagate) {
  Harness r;
  // Arguments to a type test are ignored without being evaluated, so even an undefined variable in
  // them passes.
  EXPECT_EQ("true", r.run("s?is_string(1, 2)"));
  EXPECT_EQ("true", r.run("s?isString(undefined_var)"));
  // An error inside the target is propagated rather than turned into "false".
  EXPECT_EQ("error: ?then(...) expects 2 arguments but has received 1.", r.run("(b?then(1))?is_number"));
  EXPECT_EQ("error: Can't compare values of these types. Allowed comparisons are between two numbers, two "
            "strings, two dates, or two booleans.",
            r.run("(1 == \"1\")?is_boolean"));
}

// ---------------------------------------------------------------------------
// ?then and ?switch

TEST(BuiltinConditionals, Then) {
  struct Case {
    std::string_view text;
    std::string expected;
  };
  // Only the chosen branch is evaluated, so an undefined variable in the other one is harmless.
  // The "nothing" value counts as false.
  const std::vector<Case> cases = {
      {"b?then(1, 2)", "1"},
      {"(n == 2)?then(1, 2)", "2"},
      {"true?then(\"yes\", undefined_var)", "yes"},
      {"false?then(undefined_var, \"no\")", "no"},
      {"nothing?then(1, 2)", "2"},
      {"b?then(1)", "error: ?then(...) expects 2 arguments but has received 1."},
      {"b?then(1, 2, 3)", "error: ?then(...) expects 2 arguments but has received 3."},
      {"b?then", "error: ?then(...) expects 2 arguments but has received none."},
      {"s?then(1, 2)",
       "error: For \"?then\" left-hand operand: Expected a boolean, but this has evaluated to a string:\n==> s" + kLoc},
      {"b?then(undefined_var, 1)", "error: The following has evaluated to null or missing:\n==> undefined_var"},
  };
  Harness r;
  for (const Case& c : cases) {
    std::string got = r.run(c.text);
    // A message starting "error: The following" is followed by more text, so only its start is
    // compared; rfind with position 0 tests for a prefix.
    if (c.expected.rfind("error: The following", 0) == 0) {
      EXPECT_EQ(0u, got.find(c.expected)) << c.text << ": " << got;
    } else {
      EXPECT_EQ(c.expected, got) << c.text;
    }
  }
  // A branch that yields the Null value is reported as missing, naming the branch.
  Result<TModel> null_branch = r.eval_text("b?then(hash.missing, 1)");
  ASSERT_FALSE(null_branch.ok());
  EXPECT_EQ(ErrorKind::InvalidReference, null_branch.error().kind());
  EXPECT_EQ("hash.missing", null_branch.error()->text);
}

TEST(BuiltinConditionals, Switch) {
  const std::string no_match =
      "error: The value before ?switch(case1, value1, case2, value2, ...) didn't match any of the cases, and there "
      "was no default value (the last argument without a case before it).";
  struct Case {
    std::string_view text;
    std::string expected;
  };
  // The first matching case wins, even over a later duplicate. Arguments after the match are not
  // evaluated, and an odd count makes the last argument the default. A string target compared with
  // a number case is an error.
  const std::vector<Case> cases = {
      {"two?switch(1, \"one\")", no_match},
      {"two?switch(1, \"one\", \"other\")", "other"},
      {"two?switch(1, \"one\", 2, \"two\", \"other\")", "two"},
      {"n?switch(1, \"first\", 1, \"second\")", "first"},
      {"n?switch(1, \"a\", undefined_var, \"b\")", "a"},
      {"n?switch(1, \"a\", 2, undefined_var)", "a"},
      {"s?switch(\"x\", 1, \"abc\", 2)", "2"},
      {"s?switch", "error: ?switch expects arguments"},
      {"s?switch()", "error: ?switch must have at least 2 arguments"},
      {"s?switch(1)", "error: ?switch must have at least 2 arguments"},
      {"s?switch(1, 2)",
       "error: Can't compare values of these types. Allowed comparisons are between two numbers, two strings, two "
       "dates, or two booleans."},
  };
  Harness r;
  // Each case's full text is compared, so these errors carry no location.
  for (const Case& c : cases) EXPECT_EQ(c.expected, r.run(c.text)) << c.text;

  struct Missing {
    std::string_view text;
    std::string_view named;
  };
  // A missing target, a missing chosen value or a missing default each give an invalid reference
  // named by that expression's text.
  for (const Missing& m : std::vector<Missing>{{"hash.missing?switch(1, 2)", "hash.missing"},
                                               {"two?switch(1, 2, hash.missing)", "hash.missing"},
                                               {"n?switch(1, hash.x)", "hash.x"},
                                               {"undefined_var?switch(1, 2)", "undefined_var"}}) {
    Result<TModel> v = r.eval_text(m.text);
    ASSERT_FALSE(v.ok()) << m.text;
    EXPECT_EQ(ErrorKind::InvalidReference, v.error().kind()) << m.text;
    EXPECT_EQ(m.named, v.error()->text) << m.text;
  }
}

// ---------------------------------------------------------------------------
// Node built-ins

TEST(BuiltinNodes, NoValueIsANode) {
  Harness r;
  // No value in the data model is a node, so ?children on a string fails with the blame rule's
  // message.
  EXPECT_EQ("error: For \"?children\" left-hand operand: Expected a node, but this has evaluated to a string:\n==> s" +
                kLoc,
            r.run("s?children"));
  // An undefined target gives an invalid reference rather than a type error.
  Result<TModel> missing = r.eval_text("undefined_var?parent");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(ErrorKind::InvalidReference, missing.error().kind());
}

// ---------------------------------------------------------------------------
// Built-ins that hand the evaluated target to their subject's unit

TEST(BuiltinOnTarget, MarkupAndNew) {
  // With HTML output, ?esc turns the string into HTML markup.
  Settings html;
  html.output_format = OutputFormatKind::HTML;
  Harness r(html);
  Result<TModel> esc = r.eval_text("\"a<b\"?esc");
  ASSERT_TRUE(esc.ok()) << esc.error().to_user_message();
  EXPECT_TRUE(esc->kind() == ModelKind::Markup);
  EXPECT_EQ("a&lt;b", r.show(esc));
  // ?no_esc keeps the text as markup unescaped, and ?markup_string gives it back as written.
  EXPECT_EQ("a<b", r.run("(\"a<b\"?no_esc)?markup_string"));
  EXPECT_EQ("error: For \"?markup_string\" left-hand operand: Expected a markup output, but this has evaluated "
            "to a string:\n==> s" + kLoc,
            r.run("s?markup_string"));
  Result<TModel> missing = r.eval_text("undefined_var?esc");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ("undefined_var", missing.error()->text);

  const std::string model = "\"tovarn.test.templatesuite.models.NewTestModel\"";
  // ?new with an argument list constructs the value; an undefined argument shows up as "nothing"
  // in the result text.
  EXPECT_EQ("default constructor", r.run(model + "?new()"));
  EXPECT_EQ("1:nothing", r.run(model + "?new(1, undefined_var)"));
  // Without an argument list, ?new yields a method value, printed by show() as "<method>".
  EXPECT_EQ("<method>", r.run(model + "?new"));
  EXPECT_EQ("<transform>", r.run("\"tovarn.template.utility.HtmlEscape\"?new()"));
  std::string no_method = r.run("\"tovarn.template.utility.HtmlEscape\"?new(1)");
  EXPECT_NE(std::string::npos, no_method.find("NoSuchMethodException")) << no_method;
  // The last 16 characters are exactly ".<init>(number).", the constructor signature the lookup
  // failed on.
  EXPECT_EQ(".<init>(number).", no_method.substr(no_method.size() - 16));
}

}  // namespace
}  // namespace tovarn
