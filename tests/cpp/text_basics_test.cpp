// text_basics_test.cpp — tests of the character toolkit: the two UTF-8
// reading policies on malformed input (truncated, overlong, surrogates, past
// U+10FFFF, stray bytes), the encoder at every length boundary, the
// byte-shape helpers, White_Space against ICU, the ASCII classes and the
// decimal integer parser's overflow.
#include "template/text_basics.h"

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace tovarn {
namespace {

using namespace std::string_literals;

// Every code point a text decodes to, by one policy.
template <class Decode>
std::u32string decode_all(std::string_view s, Decode decode) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) out += decode(s, i);
  return out;
}

std::u32string lenient(std::string_view s) { return decode_all(s, decode_utf8_lenient); }
std::u32string replacing(std::string_view s) { return decode_all(s, decode_utf8_replacing); }

// The code points at the edges of each UTF-8 length and around the
// surrogates, with their encodings.
struct Boundary {
  char32_t cp;
  std::string utf8;
};
const std::vector<Boundary> kBoundaries = {
    {0x0000, "\0"s},           {0x007F, "\x7F"},          {0x0080, "\xC2\x80"},
    {0x07FF, "\xDF\xBF"},      {0x0800, "\xE0\xA0\x80"},   {0xD7FF, "\xED\x9F\xBF"},
    {0xE000, "\xEE\x80\x80"},  {0xFFFD, "\xEF\xBF\xBD"},   {0xFFFF, "\xEF\xBF\xBF"},
    {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
};

TEST(TextBasicsUtf8, BoundariesEncodeAndDecodeAlikeUnderEveryPolicy) {
  for (const Boundary& b : kBoundaries) {
    SCOPED_TRACE(static_cast<uint32_t>(b.cp));
    std::string out = "x";
    append_utf8(out, b.cp);
    EXPECT_EQ(out, "x" + b.utf8);
    size_t i = 0;
    EXPECT_EQ(decode_utf8_lenient(b.utf8, i), b.cp);
    EXPECT_EQ(i, b.utf8.size());
    i = 0;
    EXPECT_EQ(decode_utf8_replacing(b.utf8, i), b.cp);
    EXPECT_EQ(i, b.utf8.size());
    // ICU reads it the same way.
    int32_t k = 0;
    UChar32 c;
    U8_NEXT(b.utf8.data(), k, static_cast<int32_t>(b.utf8.size()), c);
    EXPECT_EQ(static_cast<char32_t>(c), b.cp);
  }
}

TEST(TextBasicsUtf8, MalformedInputUnderEachPolicy) {
  struct Case {
    std::string bytes;
    std::u32string lenient;    // by shape: a bad byte reads as itself
    std::u32string replacing;  // by the Unicode rules: U+FFFD per bad byte
  };
  const std::vector<Case> cases = {
      // truncated sequences, at the end and before another character
      {"\xE2\x82", U"\u00E2\u0082", U"\uFFFD\uFFFD"},
      {"\xE2\x82"
       "A",
       U"\u00E2\u0082A", U"\uFFFD\uFFFDA"},
      {"\xF0\x9F\x98", U"\u00F0\u009F\u0098", U"\uFFFD\uFFFD\uFFFD"},
      {"\xC3", U"\u00C3", U"\uFFFD"},
      // overlong forms
      {"\xC0\x80", U"\u0000"s, U"\uFFFD\uFFFD"},
      {"\xC1\xBF", U"\u007F", U"\uFFFD\uFFFD"},
      {"\xE0\x80\xAF", U"\u002F", U"\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x8F\xBF\xBF", U"\uFFFF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      // surrogates
      {"\xED\xA0\x80", std::u32string(1, 0xD800), U"\uFFFD\uFFFD\uFFFD"},
      {"\xED\xBF\xBF", std::u32string(1, 0xDFFF), U"\uFFFD\uFFFD\uFFFD"},
      // past U+10FFFF
      {"\xF4\x90\x80\x80", std::u32string(1, 0x110000), U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF7\xBF\xBF\xBF", std::u32string(1, 0x1FFFFF), U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      // leads no sequence may start with, stray continuation bytes
      {"\xF5\x80\x80", U"\u00F5\u0080\u0080", U"\uFFFD\uFFFD\uFFFD"},
      {"\xF8\x88\x80\x80\x80", U"\u00F8\u0088\u0080\u0080\u0080", U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xFF"
       "a\x80",
       U"\u00FFa\u0080", U"\uFFFDa\uFFFD"},
      // a lead whose follower is no continuation byte
      {"\xC3"
       "A\xC3\xA9",
       U"\u00C3A\u00E9", U"\uFFFDA\u00E9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(lenient(c.bytes), c.lenient);
    EXPECT_EQ(replacing(c.bytes), c.replacing);
  }
}

TEST(TextBasicsUtf8, ScanGivesTheMaximalInvalidSubpart) {
  struct Case {
    std::string bytes;
    uint32_t len;
    bool valid;
    bool truncated;
  };
  const std::vector<Case> cases = {
      {"a", 1, true, false},
      {"\xF0\x9F\x98\x80", 4, true, false},
      {"\xE2\x82", 2, false, true},
      {"\xE2\x82"
       "A",
       2, false, false},
      {"\xF0\x80\x80", 1, false, false},  // F0 80 can start nothing: overlong
      {"\xED\xA0\x80", 1, false, false},  // surrogate
      {"\xF4\x90\x80\x80", 1, false, false},
      {"\xC1\x80", 1, false, false},
      {"\x80", 1, false, false},
      {"\xFF", 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const Utf8Step st = scan_utf8(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(st.len, c.len);
    EXPECT_EQ(st.valid, c.valid);
    EXPECT_EQ(st.truncated, c.truncated);
  }
}

TEST(TextBasicsUtf8, ByteShapes) {
  EXPECT_EQ(utf8_lead_length('a'), 1u);
  EXPECT_EQ(utf8_lead_length(0x80), 1u);  // a continuation byte stands alone
  EXPECT_EQ(utf8_lead_length(0xBF), 1u);
  EXPECT_EQ(utf8_lead_length(0xC0), 2u);
  EXPECT_EQ(utf8_lead_length(0xDF), 2u);
  EXPECT_EQ(utf8_lead_length(0xE0), 3u);
  EXPECT_EQ(utf8_lead_length(0xEF), 3u);
  EXPECT_EQ(utf8_lead_length(0xF0), 4u);
  EXPECT_EQ(utf8_lead_length(0xFF), 4u);

  // a, é, €, 😀, then a stray continuation byte and z
  const std::string_view s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x80z";
  std::vector<size_t> starts;
  for (size_t i = 0; i < s.size(); i = next_char_start(s, i)) starts.push_back(i);
  EXPECT_EQ(starts, (std::vector<size_t>{0, 1, 3, 6, 11}));  // the stray byte joins the emoji
  EXPECT_EQ(count_code_points(s), starts.size());
  EXPECT_EQ(count_code_points(""), 0u);

  EXPECT_EQ(utf8_char_start(s, 0), 0u);
  EXPECT_EQ(utf8_char_start(s, 2), 1u);
  EXPECT_EQ(utf8_char_start(s, 5), 3u);
  EXPECT_EQ(utf8_char_start(s, 10), 6u);   // back over the stray byte too
  EXPECT_EQ(utf8_char_start(s, 9, 8), 8u);  // never before the floor
  EXPECT_EQ(utf8_char_start("\x80\x80", 1), 0u);
}

TEST(TextBasicsAscii, PrefixLengthAtEveryPositionOfTheWordLoop) {
  // The eight-byte path must stop exactly where the byte loop does.
  for (size_t len = 0; len <= 20; ++len) {
    for (size_t at = 0; at <= len; ++at) {
      std::string s(len, 'x');
      if (at < len) s[at] = '\xC3';
      size_t expected = 0;
      while (expected < s.size() && static_cast<unsigned char>(s[expected]) < 0x80) ++expected;
      EXPECT_EQ(ascii_prefix_length(s), expected) << len << " " << at;
    }
  }
}

TEST(TextBasicsAscii, DigitsAndLettersAreAsciiOnly) {
  for (int c = 0; c < 0x80; ++c) {
    EXPECT_EQ(is_ascii_digit(static_cast<char>(c)), c >= '0' && c <= '9') << c;
    EXPECT_EQ(is_ascii_letter(static_cast<char>(c)), (c | 0x20) >= 'a' && (c | 0x20) <= 'z') << c;
  }
  // Bytes above 0x7F (negative as char), other scripts' digits, and letters
  // that look like ASCII are none of them.
  for (char b : "\xB0\xB9\xC1\xDA\xE1\xFF"s) {
    EXPECT_FALSE(is_ascii_digit(b));
    EXPECT_FALSE(is_ascii_letter(b));
  }
  for (char32_t c : {U'\u0660', U'\uFF10', U'\uFF19', U'\U0001D7CE', U'\u0130', U'\u212A', U'\uFF21'}) {
    EXPECT_FALSE(is_ascii_digit(c));
    EXPECT_FALSE(is_ascii_letter(c));
  }
  EXPECT_TRUE(is_ascii_digit(u'7'));
  EXPECT_TRUE(is_ascii_letter(u'Q'));
}

TEST(TextBasicsWhiteSpace, TheUnicodePropertyExactly) {
  const std::u32string members = U"\t\n\v\f\r \u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005"
                                 U"\u2006\u2007\u2008\u2009\u200A\u2028\u2029\u202F\u205F\u3000";
  for (char32_t c : members) EXPECT_TRUE(is_unicode_white_space(c)) << static_cast<uint32_t>(c);
  // Look-alikes and neighbours that are not White_Space.
  for (uint32_t c : {0x00u, 0x08u, 0x0Eu, 0x1Cu, 0x1Fu, 0x21u, 0x84u, 0x86u, 0x180Eu, 0x200Bu, 0x2060u, 0xFEFFu,
                     0x3001u, 0x10FFFFu})
    EXPECT_FALSE(is_unicode_white_space(c)) << c;
  // A failed ICU read (negative UChar32) is no white space.
  EXPECT_FALSE(is_unicode_white_space(static_cast<char32_t>(UChar32{-1})));
  // The inline ASCII answer is ICU's answer.
  for (UChar32 c = 0; c < 0x100; ++c)
    EXPECT_EQ(is_unicode_white_space(static_cast<char32_t>(c)), static_cast<bool>(u_isUWhiteSpace(c))) << c;
}

TEST(TextBasicsDecimal, WholeTextDigitsWithOverflowReported) {
  struct Case {
    std::string_view text;
    DecimalText result;
    int32_t value;  // on Ok
  };
  const std::vector<Case> cases = {
      {"0", DecimalText::Ok, 0},
      {"007", DecimalText::Ok, 7},
      {"2147483647", DecimalText::Ok, 2147483647},
      {"-2147483648", DecimalText::Ok, std::numeric_limits<int32_t>::min()},
      {"2147483648", DecimalText::Overflow, 0},
      {"-2147483649", DecimalText::Overflow, 0},
      {"99999999999999999999999999", DecimalText::Overflow, 0},
      {"", DecimalText::Malformed, 0},
      {"-", DecimalText::Malformed, 0},
      {"+1", DecimalText::Malformed, 0},
      {"--1", DecimalText::Malformed, 0},
      {" 1", DecimalText::Malformed, 0},
      {"1 ", DecimalText::Malformed, 0},
      {"12x", DecimalText::Malformed, 0},
      {"1.0", DecimalText::Malformed, 0},
      {"99999999999999999999x", DecimalText::Malformed, 0},  // junk outranks overflow
      {"\xD9\xA1", DecimalText::Malformed, 0},                // U+0661, an Arabic-Indic one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    int32_t v = 42;
    EXPECT_EQ(parse_decimal(c.text, v), c.result);
    EXPECT_EQ(v, c.result == DecimalText::Ok ? c.value : 42);  // untouched unless Ok
  }
  uint32_t u = 5;
  EXPECT_EQ(parse_decimal("-1", u), DecimalText::Malformed);  // no sign for unsigned types
  EXPECT_EQ(parse_decimal("4294967295", u), DecimalText::Ok);
  EXPECT_EQ(u, 4294967295u);
  EXPECT_EQ(parse_decimal("4294967296", u), DecimalText::Overflow);
  int64_t l = 0;
  EXPECT_EQ(parse_decimal("-9223372036854775808", l), DecimalText::Ok);
  EXPECT_EQ(l, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(parse_decimal("9223372036854775808", l), DecimalText::Overflow);
}

}  // namespace
}  // namespace tovarn
