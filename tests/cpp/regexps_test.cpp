// regexps_test.cpp — the regular-expression support the string built-ins
// share: flag letters, compiling (messages, whole-text scope, the per-thread
// cache and its bound) and the leftmost search with its limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins/built_ins_for_regexps.h"

namespace tovarn {
namespace {

PatternRef compiled(std::string_view pattern, std::string_view flags = "",
                    PatternScope scope = PatternScope::Search) {
  Result<PatternRef> r = compile_pattern(pattern, parse_flags(flags), "E: ", scope);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error()->text);
  return r.ok() ? r.value() : nullptr;
}

// "b-e" for a match from byte b to byte e, "none" without a match.
std::string find(std::string_view pattern, std::string_view text, std::string_view flags = "", size_t start = 0,
                 PatternScope scope = PatternScope::Search) {
  PatternRef p = compiled(pattern, flags, scope);
  if (!p) return "no pattern";
  Result<std::optional<TextSpan>> m = find_first(*p, text, start, "E: ");
  if (!m.ok()) return m.error()->text;
  if (!m.value()) return "none";
  return std::to_string(m.value()->begin) + "-" + std::to_string(m.value()->end);
}

TEST(RegexFlags, EachLetterSetsOneFlagAndOthersAreIgnored) {
  RegexFlags none = parse_flags("xyz IMSRF");
  EXPECT_FALSE(none.case_insensitive || none.multi_line || none.dot_all || none.comments || none.regex ||
               none.first_only);
  RegexFlags all = parse_flags("f-r c s m i");
  EXPECT_TRUE(all.case_insensitive && all.multi_line && all.dot_all && all.comments && all.regex && all.first_only);
  EXPECT_TRUE(parse_flags("i").case_insensitive);
  EXPECT_FALSE(parse_flags("i").multi_line);
}

TEST(CompilePattern, FlagsReachTheEngine) {
  struct Case {
    const char* pattern;
    const char* text;
    const char* flags;
    const char* expect;
  } cases[] = {
      {"b", "ABC", "", "none"},
      {"b", "ABC", "i", "1-2"},
      {"^b$", "a\nb", "", "none"},
      {"^b$", "a\nb", "m", "2-3"},
      {"a.b", "a\nb", "", "none"},
      {"a.b", "a\nb", "s", "0-3"},
      {"a b # comment", "xab", "c", "1-3"},
      {"\\w+", "-\xC3\xA9t\xC3\xA9-", "", "1-6"},         // Unicode word characters
      {"\xC3\xA9", "\xC3\x89", "i", "0-2"},              // Unicode case folding
      {"$", "a\n", "", "1-1"},                            // before a final line break
  };
  for (const Case& c : cases) EXPECT_EQ(c.expect, find(c.pattern, c.text, c.flags)) << c.pattern << " " << c.flags;
}

TEST(CompilePattern, WholeTextScopeMatchesOnlyTheWholeText) {
  EXPECT_EQ("0-2", find("a|ab", "ab", "", 0, PatternScope::WholeText));
  EXPECT_EQ("none", find("b", "ab", "", 0, PatternScope::WholeText));
  EXPECT_EQ("none", find("a", "a\n", "", 0, PatternScope::WholeText));
  // A trailing comment cannot swallow the anchoring.
  EXPECT_EQ("0-2", find("ab # comment", "ab", "c", 0, PatternScope::WholeText));
  EXPECT_EQ("none", find("ab # comment", "abc", "c", 0, PatternScope::WholeText));
}

TEST(CompilePattern, BadPatternsReportThePrefixMessageAndOffset) {
  Result<PatternRef> r = compile_pattern("a(b", {}, "Regexp error: ");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ("Regexp error: missing closing parenthesis at offset 3", r.error()->text);
  // \C could split a UTF-8 character, so it is refused.
  EXPECT_FALSE(compile_pattern("a\\Cb", {}, "").ok());
  EXPECT_FALSE(compile_pattern("\xC3", {}, "").ok());  // a pattern that is not UTF-8
}

TEST(CompilePattern, CachesByPatternAndFlagsWithinABound) {
  PatternRef a = compiled("ca+che");
  EXPECT_EQ(a.get(), compiled("ca+che").get());
  EXPECT_NE(a.get(), compiled("ca+che", "i").get());
  EXPECT_NE(a.get(), compiled("ca+che", "", PatternScope::WholeText).get());
  // The flags that do not change the pattern share the entry.
  EXPECT_EQ(a.get(), compiled("ca+che", "rf").get());
  // Enough other patterns push it out; a value still holding it keeps it alive.
  for (int i = 0; i < 100; ++i) compiled("p" + std::to_string(i));
  PatternRef again = compiled("ca+che");
  EXPECT_NE(a.get(), again.get());
  EXPECT_EQ("0-6", find("ca+che", "caache"));
  // Long patterns are never kept.
  std::string long_pattern(5000, 'x');
  EXPECT_NE(compiled(long_pattern).get(), compiled(long_pattern).get());
}

TEST(FindFirst, SearchesFromTheStartOffset) {
  EXPECT_EQ("0-1", find("a", "aba"));
  EXPECT_EQ("2-3", find("a", "aba", "", 1));
  EXPECT_EQ("none", find("a", "aba", "", 3));
  EXPECT_EQ("1-1", find("\\b", "-a", "", 0));
  // Look-behind sees the text before the start offset.
  EXPECT_EQ("none", find("(?<!a)b", "ab", "", 1));
}

TEST(FindFirst, RunawayBacktrackingFailsWithTheEngineMessage) {
  std::string text(40, 'a');
  text += '!';
  EXPECT_EQ("E: match limit exceeded", find("(a+)+$", text));
  // Deep but finite backtracking gets past the JIT stack's first size.
  std::string long_text;
  for (int i = 0; i < 200000; ++i) long_text += "ab";
  long_text += 'c';
  EXPECT_EQ("0-" + std::to_string(long_text.size()), find("(?:a|b)*c", long_text));
}

TEST(FindFirst, InvalidUtf8InTheTextNeverMatchesButDoesNotFail) {
  EXPECT_EQ("3-4", find("b", "a\xFF\xFE" "b"));
  EXPECT_EQ("none", find("\\xFF", "a\xFF"));
}

}  // namespace
}  // namespace tovarn
