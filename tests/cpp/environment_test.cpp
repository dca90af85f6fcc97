// The processing environment: the run loop, output and its limit, capture,
// the exception handler modes, traces and variable lookup.
#include <gtest/gtest.h>

#include "core/environment.h"
#include "cache/string_template_loader.h"
#include "cache/configuration.h"
#include "template/simple_hash.h"

namespace tovarn {
namespace {

// Builds a template over a fresh Configuration that carries the given settings. The name "t.tvl"
// is the one that error traces quote, and later tests downcast `configuration` back to
// Configuration to reach its loader and its shared variables.
Rc<Template> make_template(ElementList root, Settings settings = {}) {
  Rc<Configuration> cfg = Configuration::create();
  cfg->settings = std::move(settings);
  Rc<Template> t = make_rc<Template>();
  t->name = "t.tvl";
  t->root = std::move(root);
  t->configuration = cfg;
  return t;
}

// Every text element starts at column 1 of the given line, so only the line number varies in trace
// positions.
Element text(std::string s, uint32_t line = 1) { return Element::make_text(std::move(s), line, 1); }

// The comma fold pushes the elements in argument order, and forwarding moves temporaries into the
// list.
template <class... E>
ElementList list_of(E&&... e) {
  ElementList l;
  (l.push_back(std::forward<E>(e)), ...);
  return l;
}

// An empty hash is the default root, because process_template refuses any root that is not a hash.
TModel empty_hash() { return TModel::from_hash(OrderedHash()); }

// Runs the whole template into a string and turns a failed Status into the Result's error, so a
// test can compare either the output or the user message.
Result<std::string> render(const Rc<Template>& t, TModel root = empty_hash()) {
  std::string out;
  Status st = process_template(t, root, out);
  if (!st.ok()) return st.take_error();
  return out;
}

// The Comment element writes nothing, so the text elements appear in list order with nothing
// between them.
TEST(Environment, RunsTextInOrder) {
  auto t = make_template(list_of(text("a"), Element(ElementKind::Comment, 1, 2), text("b")));
  EXPECT_EQ("ab", render(t).value());
}

// Null, string and number roots each fail with the same message before any text is written.
TEST(Environment, RootMustBeAHash) {
  auto t = make_template(list_of(text("a")));
  for (TModel root : {TModel::null(), TModel::from_scalar("s"), TModel::from_int(3)}) {
    Result<std::string> r = render(t, root);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ("The data model must be a hash", r.error().to_user_message());
  }
}

TEST(Environment, FailureCarriesLocationAndTrace) {
  auto t = make_template(list_of(text("a\n"), Element(ElementKind::Fallback, 2, 3)));
  Result<std::string> r = render(t);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(
      "#fallback needs XML node support (a Java-specific feature)."
      "\n\n----\nTVL stack trace (\"~\" means nesting-related):\n"
      "\t- Failed at: #fallback  [in template \"t.tvl\" at line 2, column 3]\n----",
      r.error().to_user_message());
}

TEST(Environment, ExceptionHandlerModes) {
  const std::string trace =
      "\n\n----\nTVL stack trace (\"~\" means nesting-related):\n"
      "\t- Failed at: #fallback  [in template \"t.tvl\" at line 1, column 2]\n----";
  const std::string msg = "#fallback needs XML node support (a Java-specific feature)." + trace;
  // Only double quotes are escaped. The message quotes "~" and the template name, so that is all
  // that separates the html_debug report from the DEBUG one.
  auto escaped = [](std::string s) {
    std::string out;
    for (char c : s) {
      if (c == '"') out += "&quot;";
      else out += c;
    }
    return out;
  };
  struct Case {
    std::string handler;
    bool ok;
    std::string result;
  };
  // "Rethrow" matches like "rethrow", so handler names ignore case. In every mode the "lost" text
  // written before the failure is absent: ignore yields empty output, and the debug modes yield
  // only their report.
  std::vector<Case> cases = {
      {"rethrow", false, msg},
      {"Rethrow", false, msg},
      {"ignore", true, ""},
      {"DEBUG", true,
       "Tovarn template error (DEBUG mode; use RETHROW in production!):\n" + msg + "\n----\n(Java stack trace omitted)"},
      {"html_debug", true,
       "Tovarn template error (DEBUG mode; use RETHROW in production!):\n" + escaped(msg) +
           "\n----\n(Java stack trace omitted)"},
  };
  // Each name in the table must parse, since `.value()` is taken before the template is built.
  for (const Case& c : cases) {
    Settings s;
    s.template_exception_handler = parse_exception_handler(c.handler).value();
    auto t = make_template(list_of(text("lost"), Element(ElementKind::Fallback, 1, 2)), s);
    Result<std::string> r = render(t);
    // Checks success first so that the comparison below reads value() or error() from the right
    // side of the Result.
    ASSERT_EQ(c.ok, r.ok()) << c.handler;
    EXPECT_EQ(c.result, c.ok ? r.value() : r.error().to_user_message()) << c.handler;
  }
  // Any other name is refused when it is set, so no run ever meets it.
  EXPECT_FALSE(parse_exception_handler("loud").has_value());
}

TEST(Environment, OutputLimit) {
  // Two texts of half the limit plus one byte each total the limit plus two bytes, which is just
  // past 67108864, that is 64 × 1024 × 1024.
  std::string big(kMaxOutputBytes / 2 + 1, 'x');
  auto t = make_template(list_of(text(big), text(big)));
  Result<std::string> r = render(t);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ("Template output exceeds the 67108864-byte safety limit.", r.error().to_user_message());

  // A single text of exactly kMaxOutputBytes succeeds, so the limit is inclusive.
  auto exact = make_template(list_of(text(std::string(kMaxOutputBytes, 'y'))));
  EXPECT_EQ(kMaxOutputBytes, render(exact).value().size());
}

TEST(Environment, CaptureDivertsAndNests) {
  auto t = make_template({});
  Environment env(t, empty_hash());
  // Writes to the main output before capturing, so the test can show that capture leaves it
  // untouched.
  ASSERT_TRUE(env.emit("main").ok());
  ElementList inner = list_of(text("in\xFF"));
  auto [sig, captured] = env.capture(inner);
  EXPECT_TRUE(sig.is_done());
  // The invalid byte 0xFF comes back in the captured text as U+FFFD (EF BF BD).
  EXPECT_EQ("in\xEF\xBF\xBD", captured);
  EXPECT_EQ("main", env.output_text());
}

TEST(Environment, OutputEncoding) {
  Settings s;
  s.output_encoding = "UTF-16";
  // With no text, "UTF-16" still yields the big-endian byte order mark FE FF.
  EXPECT_EQ(std::string("\xFE\xFF", 2), render(make_template({}, s)).value());
  s.output_encoding = "UTF-16LE";
  // "UTF-16LE" writes no byte order mark, and "a" becomes 61 00.
  EXPECT_EQ(std::string("a\0", 2), render(make_template(list_of(text("a")), s)).value());
  s.output_encoding = "ISO-8859-1";
  // é maps to the Latin-1 byte E9, and €, which Latin-1 lacks, becomes '?'.
  EXPECT_EQ("\xE9?", render(make_template(list_of(text("\xC3\xA9\xE2\x82\xAC")), s)).value());
  s.output_encoding = "no-such-charset";
  EXPECT_EQ("Unknown output encoding: \"no-such-charset\"",
            render(make_template(list_of(text("a")), s)).error().to_user_message());
}

// The expectations fix the lookup order: the main namespace ("h"), then globals ("g"), then the
// data model ("both"), then shared variables ("shared").
TEST(Environment, VariableLookupOrder) {
  auto t = make_template({});
  // set_shared_variable is reached through Configuration, so the template's configuration is
  // downcast to it.
  static_cast<Configuration&>(*t->configuration).set_shared_variable("shared", TModel::from_scalar("S"));
  static_cast<Configuration&>(*t->configuration).set_shared_variable("both", TModel::from_scalar("shared"));
  OrderedHash data;
  data.put("both", TModel::from_scalar("data"));
  data.put("g", TModel::from_scalar("data-g"));
  Environment env(t, TModel::from_hash(std::move(data)));
  env.set_global_variable("g", TModel::from_scalar("global"));
  env.set_global_variable("h", TModel::from_scalar("global-h"));
  env.set_variable("h", TModel::from_scalar("main-h"));

  auto get = [&](std::string_view name) -> std::string {
    Result<TModel> v = env.get_variable(name);
    // The missing-variable message is cut to its first 47 characters, which is exactly the fixed
    // line "The following has evaluated to null or missing:".
    if (!v.ok()) return "error: " + v.error().to_user_message().substr(0, 47);
    return std::string(v->get_scalar().value().view());
  };
  EXPECT_EQ("data", get("both"));
  EXPECT_EQ("global", get("g"));
  EXPECT_EQ("main-h", get("h"));
  EXPECT_EQ("S", get("shared"));
  EXPECT_EQ("error: The following has evaluated to null or missing:", get("nope"));
}

// With classic_compatible, an unknown name evaluates to null instead of failing.
TEST(Environment, ClassicCompatibleMissingIsNull) {
  Settings s;
  s.classic_compatible = true;
  auto t = make_template({}, s);
  Environment env(t, empty_hash());
  Result<TModel> v = env.get_variable("nope");
  ASSERT_TRUE(v.ok());
  EXPECT_TRUE(v->is_null());
}

}  // namespace
}  // namespace tovarn

namespace tovarn {
namespace {

TEST(Environment, LookupTemplateOrder) {
  Settings s;
  s.locale = "en_US";
  auto t = make_template({}, s);
  // The test relies on Configuration::create having installed a StringLoader, whose put() supplies
  // the template sources.
  auto& loader = static_cast<StringLoader&>(*static_cast<Configuration&>(*t->configuration).loader);
  loader.put("a/b/x.tvl", "deep plain");
  loader.put("x_en_US.tvl", "root localized");
  Environment env(t, empty_hash());

  // Localized candidates come first, each expanded deepest directory first.
  Result<LookupOutcome> raw = env.lookup_template("a/b/*/x.tvl", false, std::nullopt);
  // Although only "a/b/x.tvl" matches the wildcard path without a locale, the localized root
  // candidate is returned, together with its raw text.
  ASSERT_TRUE(raw.ok());
  ASSERT_TRUE(raw->found());
  EXPECT_EQ("x_en_US.tvl", *raw->found_name);
  EXPECT_EQ("root localized", raw->result.raw->text);

  // A template that cannot be found is not a failed Result: it is an ok outcome whose `missing`
  // error carries the message.
  Result<LookupOutcome> none = env.lookup_template("nope.tvl", false, std::nullopt);
  ASSERT_TRUE(none.ok());
  ASSERT_FALSE(none->found());
  EXPECT_EQ("Template not found for name \"nope.tvl\".", none->missing->to_user_message());

  // With parsing, a broken more specific candidate is passed over.
  loader.put("p_en.tvl", "<#-- never closed");
  loader.put("p.tvl", "fine");
  // The second argument asks for parsing, so the outcome holds a parsed template, and its name is
  // the candidate that was found.
  Result<LookupOutcome> parsed = env.lookup_template("p.tvl", true, std::nullopt);
  ASSERT_TRUE(parsed.ok());
  ASSERT_TRUE(parsed->found());
  EXPECT_EQ("p.tvl", *parsed->found_name);
  EXPECT_EQ("p.tvl", parsed->result.parsed->name);
}

TEST(Environment, ResolveTemplateName) {
  auto t = make_template({});
  t->name = "pages/home.tvl";
  Environment env(t, empty_hash());
  // Relative names resolve against the current template's directory, "pages/".
  EXPECT_EQ("pages/footer.tvl", env.resolve_template_name("footer.tvl"));
  // ".." climbs out of "pages/", so "../lib/x.tvl" resolves from the root, and a leading "/" is
  // kept as it is.
  EXPECT_EQ("lib/x.tvl", env.resolve_template_name("../lib/x.tvl"));
  EXPECT_EQ("/abs.tvl", env.resolve_template_name("/abs.tvl"));
}

}  // namespace
}  // namespace tovarn
