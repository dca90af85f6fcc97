// text_basics.h — the character facts every layer reads text by: ASCII
// classes, the Unicode White_Space test, the shape of UTF-8 (continuation
// bytes, lead lengths, where characters start), reading and writing one code
// point, and decimal integer text. Depends on nothing of the engine; ICU
// answers the non-ASCII White_Space question.
//
//   size_t i = 0;
//   char32_t c = decode_utf8_lenient("\xE2\x82\xAC!", i);   // c == U'\u20AC', i == 3
//   std::string out;
//   append_utf8(out, c);                                     // out == "\xE2\x82\xAC"
//   int32_t n;
//   parse_decimal("2147483648", n) == DecimalText::Overflow
//
// Most of it is inline: the renderer and the lexer call these per character.
// UTF-8 that is not well formed is read by one of two explicit policies
// (`decode_utf8_lenient`, `decode_utf8_replacing`); the helpers that only
// look at byte shapes (`utf8_lead_length`, `utf8_char_start`,
// `next_char_start`, `count_code_points`) each say what a stray byte counts as.
#pragma once

#include <unicode/uchar.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace tovarn {

// ---- ASCII classes ---------------------------------------------------------
// Take any character type; a char above 0x7F (negative or not) is neither.

constexpr bool is_ascii_digit(char32_t c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_letter(char32_t c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The length of the leading run of ASCII bytes (all of `s` when it is ASCII).
// Most template text is ASCII, so the run is checked eight bytes at a time.
inline size_t ascii_prefix_length(std::string_view s) noexcept {
  size_t i = 0;
  for (uint64_t word; i + 8 <= s.size(); i += 8) {
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ull) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// ---- Unicode White_Space ---------------------------------------------------

// The Unicode White_Space property: U+0009-U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000. Values that
// are no code point (a negative UChar32 passed in) are not white space.
inline bool is_unicode_white_space(char32_t c) noexcept {
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == 0x20;
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

// ---- The shape of UTF-8 ----------------------------------------------------

// 10xxxxxx: a byte that continues a sequence and never starts one.
constexpr bool is_utf8_continuation(char b) noexcept { return (static_cast<unsigned char>(b) & 0xC0) == 0x80; }

// The sequence length a lead byte announces, from its high bits alone: 1 below
// 0xC0 (ASCII, and continuation bytes standing alone), 2 for 0xC0-0xDF, 3 for
// 0xE0-0xEF, 4 from 0xF0 on. Nothing is validated.
constexpr size_t utf8_lead_length(unsigned char lead) noexcept {
  return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The start of the character that byte `i` (< s.size()) belongs to: the
// nearest byte at or before `i` that is not a continuation byte, but never
// before `floor`.
inline size_t utf8_char_start(std::string_view s, size_t i, size_t floor = 0) noexcept {
  while (i > floor && is_utf8_continuation(s[i])) --i;
  return i;
}

// The start of the character after the one at `pos`: the first byte past
// `pos` that is not a continuation byte, or s.size().
inline size_t next_char_start(std::string_view s, size_t pos) noexcept {
  ++pos;
  while (pos < s.size() && is_utf8_continuation(s[pos])) ++pos;
  return pos;
}

// The bytes of `s` that are not continuation bytes: the number of code points
// of valid UTF-8, the number of `next_char_start` steps through any text.
inline size_t count_code_points(std::string_view s) noexcept {
  size_t n = 0;
  for (char b : s) n += !is_utf8_continuation(b);
  return n;
}

// ---- Well-formed UTF-8 -----------------------------------------------------

// What the sequence starting at p[0] (avail >= 1 bytes readable) is under the
// Unicode rules: no overlongs, no surrogates, nothing above U+10FFFF. `len` is
// the length of the valid sequence, or of the maximal invalid subpart that a
// decoder replaces by one U+FFFD ("\xE2\x82" then "A": 2; "\xFF": 1).
struct Utf8Step {
  uint32_t len;
  bool valid;
  bool truncated;  // invalid only because the input ended inside it
};

inline Utf8Step scan_utf8(const unsigned char* p, size_t avail) noexcept {
  const unsigned char b = p[0];
  if (b < 0x80) return {1, true, false};
  uint32_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the next continuation byte
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;       // no overlongs
    else if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;       // no overlongs
    else if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {1, false, false};
  }
  for (uint32_t i = 1; i <= need; ++i) {
    if (i >= avail) return {i, false, true};
    if (p[i] < lo || p[i] > hi) return {i, false, false};
    lo = 0x80;
    hi = 0xBF;
  }
  return {need + 1, true, false};
}

// ---- Reading one code point ------------------------------------------------

namespace text_detail {

// The value a lead byte and its n - 1 continuation bytes spell.
inline char32_t utf8_value(const unsigned char* p, size_t n) noexcept {
  switch (n) {
    case 2: return ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    case 3: return ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    case 4:
      return ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    default: return p[0];
  }
}

}  // namespace text_detail

// Reads the code point at s[i] (i < s.size()) and moves `i` past it, by shape
// alone: a lead byte 0xC0-0xDF, 0xE0-0xEF or 0xF0-0xF7 with its full count of
// continuation bytes gives the value those bits spell (overlongs, surrogates
// and values above U+10FFFF included); any other byte reads as itself
// (U+0080-U+00FF for 0x80-0xFF) and takes one byte. Exact on valid UTF-8.
inline char32_t decode_utf8_lenient(std::string_view s, size_t& i) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  const unsigned char b = p[0];
  size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  if (n > s.size() - i) n = 1;
  for (size_t k = 1; k < n; ++k)
    if ((p[k] & 0xC0) != 0x80) n = 1;
  i += n;
  return text_detail::utf8_value(p, n);
}

// Reads the code point at s[i] (i < s.size()) and moves `i` past it, under
// the Unicode rules (`scan_utf8`): a byte that does not start a well-formed
// sequence reads as U+FFFD and takes one byte, so a malformed run of n bytes
// gives n replacement characters.
inline char32_t decode_utf8_replacing(std::string_view s, size_t& i) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  const Utf8Step st = scan_utf8(p, s.size() - i);
  if (!st.valid) {
    ++i;
    return 0xFFFD;
  }
  i += st.len;
  return text_detail::utf8_value(p, st.len);
}

// ---- Writing one code point ------------------------------------------------

// Appends the UTF-8 form of `c` (<= U+10FFFF; a surrogate is written as its
// three bytes, so callers that must not produce one map it first).
inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
    return;
  }
  char buf[4];
  size_t n;
  if (c < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (c >> 6));
    buf[1] = static_cast<char>(0x80 | (c & 0x3F));
    n = 2;
  } else if (c < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (c >> 12));
    buf[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (c & 0x3F));
    n = 3;
  } else {
    buf[0] = static_cast<char>(0xF0 | (c >> 18));
    buf[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (c & 0x3F));
    n = 4;
  }
  out.append(buf, n);
}

// ---- Decimal integer text --------------------------------------------------

enum class DecimalText : uint8_t { Ok, Malformed, Overflow };

// Reads all of `text` as a decimal integer: ASCII digits, after one '-' when
// Int is signed; no '+', no spaces, nothing after. Overflow: digits that are
// well formed but out of Int's range. `out` is set only on Ok.
//   parse_decimal("007", u32) == Ok (7);  parse_decimal("-1", u32) == Malformed
template <class Int>
  requires std::is_integral_v<Int>
DecimalText parse_decimal(std::string_view text, Int& out) noexcept {
  Int v{};
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, v);
  if (ec == std::errc::invalid_argument || p != end) return DecimalText::Malformed;
  if (ec == std::errc::result_out_of_range) return DecimalText::Overflow;
  out = v;
  return DecimalText::Ok;
}

}  // namespace tovarn
