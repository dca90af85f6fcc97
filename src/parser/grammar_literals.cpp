// grammar_literals.cpp — string-literal decoding, brace matching for "${",
// number-literal typing, name conversion, the legacy number format, and the
// unknown-built-in message.
#include "parser/grammar_literals.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "core/tree/builtin_names.h"
#include "parser/grammar_helpers.h"
#include "template/suggest.h"

namespace tovarn {

namespace {

// Returns -1 for anything that is not a hex digit, so is_hex and the escape decoders share it both
// for checking and for the value.
int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// \x and \u codes are UTF-16 units; a lone surrogate has no character.
void append_code_unit(std::string& out, char32_t cp) {
  append_utf8(out, cp >= 0xD800 && cp <= 0xDFFF ? char32_t{0xFFFD} : cp);
}

// 0 means "not a simple escape". No escape maps to NUL, so 0 can serve as that mark. \l, \g and \a
// stand for <, > and &.
char simple_escape(char c) {
  switch (c) {
    case '"': return '"';
    case '\'': return '\'';
    case '\\': return '\\';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'f': return '\f';
    case 'b': return '\b';
    case 'l': return '<';
    case 'g': return '>';
    case 'a': return '&';
    case '{': return '{';
    case '=': return '=';
    default: return 0;
  }
}

template <class Pred>
bool is_all(std::string_view s, Pred pred) {
  // False on an empty string, so "0x" with no digits, or an empty text, is not a number.
  return !s.empty() && std::all_of(s.begin(), s.end(), pred);
}
bool is_hex(char c) { return hex_value(c) >= 0; }

// Digits of an integer literal (decimal, or hexadecimal after "0x").
std::optional<BigInteger> integer_value(std::string_view digits, bool hex) {
  // Only pure digit runs reach mpz_set_str; a sign, a point or an exponent makes the result
  // nullopt.
  if (!(hex ? is_all(digits, is_hex) : is_all(digits, is_ascii_digit))) return std::nullopt;
  BigInteger v;
  std::string z(digits);
  // Validated above, so mpz_set_str cannot fail (and nothing throws).
  mpz_set_str(v.get_mpz_t(), z.c_str(), hex ? 16 : 10);
  return v;
}

bool is_decimal_text(std::string_view s) {
  // digits, optional "." digits, optional exponent: what the lexer delivers
  return !s.empty() && BigDecimal::parse(s).has_value() && is_ascii_digit(s.front());
}

// A decimal text as a binary floating-point value. Out-of-range magnitudes
// become infinity or zero (by the decimal exponent), as a float parser would.
template <class F>
std::optional<F> float_value(std::string_view s) {
  if (!is_decimal_text(s)) return std::nullopt;
  F v{};
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc() && p == s.data() + s.size()) return v;
  // Any failure other than overflow or underflow, or unconsumed trailing text, gives nullopt.
  if (ec != std::errc::result_out_of_range) return std::nullopt;
  std::optional<BigDecimal> d = BigDecimal::parse(s);
  if (!d || d->sign() == 0) return F(0);
  // value ~ 10^(digits - scale): a large exponent overflowed, a small one underflowed
  auto digits = static_cast<int64_t>(mpz_sizeinbase(d->unscaled().get_mpz_t(), 10));
  // The decimal exponent is estimated as digits - scale. "1e400" has 1 digit and scale -400, so
  // 401 > 0 gives infinity; "1e-400" gives 1 - 400 < 0, so zero.
  return digits - d->scale() > 0 ? std::numeric_limits<F>::infinity() : F(0);
}

constexpr std::string_view kBuiltinHelpLink = "https://tovarn.dev/manual/builtins.html";


}  // namespace

Result<std::string> decode_string(std::string_view raw, std::vector<size_t>* escaped_braces) {
  // Without a backslash the raw text is returned as is.
  if (raw.find('\\') == std::string_view::npos) return std::string(raw);
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i + 1 >= raw.size()) return Error::misc("The last character of string literal is backslash");
    char e = raw[++i];
    if (char s = simple_escape(e)) {
      // Records the output offset of each "{" produced by \{, so the caller can tell it from one
      // written plainly.
      if (e == '{' && escaped_braces) escaped_braces->push_back(out.size());
      out += s;
    } else if (e == 'x') {
      char32_t cp = 0;
      size_t n = 0;
      // Takes one to four hex digits greedily: "\x41B" is the single unit 0x41B, not "A" followed
      // by "B".
      while (n < 4 && i + 1 < raw.size() && is_hex(raw[i + 1])) {
        cp = cp * 16 + static_cast<char32_t>(hex_value(raw[++i]));
        ++n;
      }
      if (n == 0) return Error::misc("Invalid \\x escape in a string literal");
      append_code_unit(out, cp);
    } else if (e == 'u') {
      // i is at the 'u', so the four digits occupy i+1..i+4 and i+4 must still be inside raw.
      if (i + 4 >= raw.size())
        return Error::misc("Invalid \\u escape in a string literal (expected 4 hex digits)");
      char32_t cp = 0;
      for (size_t k = 1; k <= 4; ++k) {
        int h = hex_value(raw[i + k]);
        if (h < 0) return Error::misc("Invalid \\u escape in a string literal (expected 4 hex digits)");
        cp = cp * 16 + static_cast<char32_t>(h);
      }
      i += 4;
      append_code_unit(out, cp);
    } else {
      // The message quotes the whole UTF-8 character after the backslash, clamped to the bytes
      // that remain.
      size_t len = std::min(utf8_lead_length(static_cast<unsigned char>(e)), raw.size() - i);
      return Error::misc("Invalid escape sequence (\\" + std::string(raw.substr(i, len)) + ") in a string literal");
    }
  }
  return out;
}

// Returns the index of the "}" that closes depth 0, counting nested braces. Quoted runs are
// skipped with their backslash escapes, so in `a + "}" }` the quoted brace is ignored. An
// unterminated quote or no closing brace gives npos.
size_t find_matching_brace(std::string_view text, size_t from) {
  size_t depth = 0;
  for (size_t i = from; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"' || c == '\'') {
      // skip the quoted run; a backslash protects the character after it
      for (++i; i < text.size() && text[i] != c; ++i)
        if (text[i] == '\\') ++i;
      if (i >= text.size()) return std::string_view::npos;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (depth == 0) return i;
      --depth;
    }
  }
  return std::string_view::npos;
}

std::optional<TNumber> number_literal(std::string_view text) {
  bool hex = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  char suffix = 0;
  if (!text.empty()) {
    // Clearing bit 0x20 upper-cases letters. Digits change to non-letter codes, so they never
    // match a suffix; "10l" and "10L" are read alike.
    char last = static_cast<char>(text.back() & ~0x20);  // upper case for letters
    // B, D and F are hexadecimal digits, so only L is a suffix after "0x"
    if (last == 'L' || (!hex && (last == 'B' || last == 'D' || last == 'F'))) {
      suffix = last;
      text.remove_suffix(1);
    }
  }
  if (hex) {
    // "0x" alone leaves no digits and fails. An oversized "0x...L" becomes an integer, not a big
    // integer as in the decimal case.
    std::optional<BigInteger> v = integer_value(text.substr(2), true);
    if (!v) return std::nullopt;
    if (suffix == 'L' && v->fits_slong_p()) return TNumber::from_long(v->get_si());
    return TNumber::from_integer(*v);
  }
  switch (suffix) {
    case 'D': {
      std::optional<double> d = float_value<double>(text);
      if (!d) return std::nullopt;
      return TNumber::from_double(*d);
    }
    case 'F': {
      std::optional<float> f = float_value<float>(text);
      if (!f) return std::nullopt;
      return TNumber::from_float(*f);
    }
    case 'B': {
      if (!is_decimal_text(text)) return std::nullopt;
      return TNumber::from_big_decimal(*BigDecimal::parse(text));
    }
    case 'L': {
      std::optional<BigInteger> v = integer_value(text, false);
      // "2.5L" fails here: L accepts only whole numbers.
      if (!v) return std::nullopt;
      if (v->fits_slong_p()) return TNumber::from_long(v->get_si());
      return TNumber::from_big_integer(*v);
    }
    default:
      break;
  }
  // Without a suffix, a pure digit run is an integer; anything else, such as "1.5" or "1e3", must
  // be decimal text and becomes a BigDecimal.
  if (std::optional<BigInteger> v = integer_value(text, false)) return TNumber::from_integer(*v);
  if (!is_decimal_text(text)) return std::nullopt;
  return TNumber::from_big_decimal(*BigDecimal::parse(text));
}

std::string camel_to_snake(std::string_view name) {
  // Names with no lowercase letter, such as "URL", stay unchanged. Otherwise each capital becomes
  // "_" plus its lower case: "toUpperCase" gives "to_upper_case", and a leading capital gives a
  // leading underscore.
  bool has_lower = std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  if (!has_lower) return std::string(name);
  std::string out;
  out.reserve(name.size() + 4);
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') {
      out += '_';
      out += ascii_lower(c);
    } else {
      out += c;
    }
  }
  return out;
}

Result<LegacyNumberFormat> parse_legacy_number_format(std::string_view text) {
  std::optional<int> min, max;
  size_t i = 0;
  while (i < text.size()) {
    // a part: one character, then the digits after it
    size_t start = i++;
    while (i < text.size() && is_ascii_digit(text[i])) ++i;
    std::string_view part = text.substr(start, i - start);
    char letter = part.front();
    std::string_view digits = part.substr(1);
    // Any letter other than 'm' selects max, but the check below rejects it; a second part with
    // the same letter is also rejected.
    std::optional<int>& slot = letter == 'm' ? min : max;
    if ((letter != 'm' && letter != 'M') || digits.empty() || slot)
      return Error::misc("Invalid format specifier " + std::string(part));
    int v = 0;
    if (parse_decimal(digits, v) != DecimalText::Ok)
      return Error::misc("Invalid number in the format specifier " + std::string(part));
    slot = v;
  }
  if (!min && !max) return Error::misc("Invalid format specification, at least one of m and M must be specified!");
  LegacyNumberFormat f;
  f.min_fraction_digits = min ? *min : 0;
  // "M3" gives min 0 and max 3, "m2" gives min and max both 2, and "m3M1" fails the order check.
  f.max_fraction_digits = max ? *max : *min;
  if (f.min_fraction_digits > f.max_fraction_digits)
    return Error::misc("Invalid format specification, min cannot be greater than max!");
  // The digits pass through parse_decimal, so the values are never negative and both counts end up
  // in 0..50.
  if (f.min_fraction_digits > 50 || f.max_fraction_digits > 50)
    return Error::misc("Cannot specify more than 50 fraction digits");
  return f;
}

std::string unknown_builtin_message(std::string_view name) {
  std::string msg = "Unknown built-in: \"";
  msg += name;
  msg += "\". ";
  msg += help_note(kBuiltinHelpLink);
  msg += "\nThe alphabetical list of built-ins:\n";
  // The full alphabetical list follows the help note, so this message can be long.
  msg += builtin_list_text();
  return msg;
}

std::optional<std::string> unknown_builtin_note(std::string_view name) {
  std::vector<std::string_view> names;
  for (const BuiltinName& b : builtin_names())
    if (b.listed) names.push_back(b.name);
  // Only listed built-in names are candidates. When closest_name finds none, no note is given;
  // otherwise the suggestion carries the "?" prefix, e.g. "?upper_case".
  std::optional<std::string> near = closest_name(name, names);
  if (!near) return std::nullopt;
  return did_you_mean("?" + *near);
}

}  // namespace tovarn
