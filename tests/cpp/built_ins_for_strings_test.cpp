// built_ins_for_strings_test.cpp — the pure text functions of the string
// built-ins: case mapping by locale, UTF-16 lengths and the number reading
// of ?number. Everything else is tested through templates
// (tests/cases/strings.json, tests/python/test_strings.py).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "builtins/built_ins_for_strings.h"
#include "builtins/built_ins_for_regexps.h"

namespace tovarn {
namespace {

// The expected strings show full mappings, final sigma and Turkic i: ß becomes SS, and one ǰ
// becomes J plus a combining caron. ΟΔΟΣ lowers to οδος with the word-final ς, while a lone Σ
// gives σ. The dotless ı appears for the languages tr and az, whatever separator or region
// follows. "tra_XX" is not Turkish, so the language has to match whole.
TEST(LocaleCase, FullMappingsAndTurkicI) {
  struct Case {
    const char* text;
    const char* locale;
    bool upper;
    const char* expected;
  };
  for (const Case& c : {
           Case{"stra\u00dfe \u01f0", "en_US", true, "STRASSE J\u030c"},
           Case{"\u039f\u0394\u039f\u03a3 \u03a3", "en_US", false, "\u03bf\u03b4\u03bf\u03c2 \u03c3"},
           Case{"Istanbul", "tr_TR", false, "\u0131stanbul"},
           Case{"Istanbul", "tr", false, "\u0131stanbul"},
           Case{"Istanbul", "az-AZ", false, "\u0131stanbul"},
           Case{"Istanbul", "en_US", false, "istanbul"},
           Case{"Istanbul", "tra_XX", false, "istanbul"},
           Case{"I\u0307x", "tr_TR", false, "i\u0307x"},
           Case{"\u0130", "tr_TR", false, "i\u0307"},
           Case{"i\u0307\u0131i", "tr_TR", true, "\u0130I\u0130"},
           Case{"i", "", true, "I"},
       }) {
    EXPECT_EQ(c.expected, locale_case(c.text, c.locale, c.upper)) << c.text << " " << c.locale;
  }
  // Without a locale, lower_case maps İ to i plus a combining dot above, which is two code points
  // and three bytes.
  EXPECT_EQ("i\u0307", lower_case("\u0130"));
}

TEST(FindOccurrence, CaseInsensitiveRangesFallOnCharacterBoundaries) {
  using Range = std::optional<std::pair<size_t, size_t>>;
  auto find = [](std::string_view text, std::string_view needle, bool last) -> Range {
    Result<std::optional<TextSpan>> r = find_occurrence(text, needle, parse_flags("i"), last);
    if (!r.ok() || !*r) return std::nullopt;
    return std::pair<size_t, size_t>((*r)->begin, (*r)->end);
  };
  // Ranges are byte offsets into the original text, not into its lower-cased form. x is one byte
  // and each İ is two, so the first İ spans [1,3) and the second, after y, spans [4,6).
  EXPECT_EQ(Range({1, 3}), find("x\u0130y\u0130z", "i\u0307", false));
  EXPECT_EQ(Range({4, 6}), find("x\u0130y\u0130z", "i\u0307", true));
  // "i" alone is only the first half of the lower-cased U+0130.
  EXPECT_EQ(Range(), find("\u0130", "i", false));
  EXPECT_EQ(Range(), find("\u0130", "i", true));
  EXPECT_EQ(Range({0, 3}), find("\u212a!", "K", false));  // KELVIN SIGN lower-cases to "k"
  EXPECT_EQ(Range({2, 4}), find("abAB", "ab", true));
  EXPECT_EQ(Range({1, 3}), find("AAA", "aa", true));  // the last to begin, as rfind
  // An empty needle matches at the start when searching forward and at the end (byte 2) when
  // searching backward.
  EXPECT_EQ(Range({0, 0}), find("ab", "", false));
  EXPECT_EQ(Range({2, 2}), find("ab", "", true));
  EXPECT_EQ(Range(), find("ab", "abc", false));
}

// utf16_length counts one unit per code point below U+10000 and two above it. So "a😀" is 1 + 2 =
// 3, and U+10FFFF, the highest code point, is 2.
TEST(Utf16Length, CountsPairsTwice) {
  EXPECT_EQ(0u, utf16_length(""));
  EXPECT_EQ(3u, utf16_length("a\U0001F600"));
  EXPECT_EQ(2u, utf16_length("\u00e9\uffff"));
  EXPECT_EQ(2u, utf16_length("\U0010FFFF"));
}

// Either the kind name and the plain digits, or the user message after "error: ", so each
// expectation fits in one string.
std::string read(const char* text) {
  Result<TNumber> n = parse_number_text(text);
  if (!n.ok()) return "error: " + n.error().to_user_message();
  return std::string(number_kind_name(n->kind())) + " " + n->to_plain_string();
}

// A plain integer takes the smallest kind that holds it: Int down to -2147483648, Long from
// 2147483648, and BigInteger past the 64-bit range. Any underscore gives BigInteger whatever the
// size. A point or an exponent gives BigDecimal, which keeps written trailing zeros (1.50) but
// prints 12E-3 as 0.012.
TEST(ParseNumberText, KindsBySize) {
  EXPECT_EQ("Int 12", read(" 12 "));
  EXPECT_EQ("Int -2147483648", read("-2147483648"));
  EXPECT_EQ("Long 2147483648", read("+2147483648"));
  EXPECT_EQ("BigInteger 9223372036854775808", read("9223372036854775808"));
  EXPECT_EQ("BigInteger -1000", read("-1_000"));
  EXPECT_EQ("BigInteger 1000000", read("1__000_000"));
  EXPECT_EQ("BigDecimal 1.50", read("1.50"));
  EXPECT_EQ("BigDecimal 0.5", read(".5"));
  EXPECT_EQ("BigDecimal 1500", read("1.5e3"));
  EXPECT_EQ("BigDecimal 0.012", read("12E-3"));
}

TEST(ParseNumberText, InfinitiesAndNaN) {
  for (const char* text : {"INF", "Infinity", "-INF", "-Infinity", "NaN"}) {
    Result<TNumber> n = parse_number_text(text);
    ASSERT_TRUE(n.ok()) << text;
    ASSERT_EQ(NumberKind::Double, n->kind());
    // The first character tells the cases apart: 'N' is NaN and anything else is an infinity, and
    // only a leading '-' sets the sign bit.
    EXPECT_EQ(text[0] == 'N', std::isnan(n->double_value())) << text;
    EXPECT_EQ(text[0] != 'N', std::isinf(n->double_value())) << text;
    EXPECT_EQ(text[0] == '-', std::signbit(n->double_value())) << text;
  }
}

// Each text here is refused with the same message naming it: spaces alone, underscores at either
// end or beside a fraction, a lone point, double signs, the lowercase inf, +INF and hexadecimal.
TEST(ParseNumberText, Refusals) {
  for (const char* text : {"", " ", "abc", "1a", "_1", "1_", "1_000.5", "1e", "+-1", "--1", "1.2.3", ".", "+INF",
                           "inf", "0x10"})
    EXPECT_EQ(std::string("error: ") + text + " is not a number", read(text)) << text;
  // An exponent too large in either direction gets its own message quoting the text, while 1e0 is
  // read as the BigDecimal 1.
  EXPECT_EQ("error: Exponent overflow when parsing '1e10001'", read("1e10001"));
  EXPECT_EQ("error: Exponent overflow when parsing '1e-99999999999999999999'", read("1e-99999999999999999999"));
  EXPECT_EQ("BigDecimal 1", read("1e0"));
}

}  // namespace
}  // namespace tovarn
