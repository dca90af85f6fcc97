// built_ins_for_strings.h — the pure text functions behind the string
// built-ins that other units share: case mapping by locale, the
// case-insensitive literal search (the regular-expression built-ins need it
// for their literal mode), UTF-16 lengths, and the text-to-number reading of
// `?number`.
//
//   locale_case("Istanbul", "tr_TR", false) == "ıstanbul"
//   locale_case("straße", "en_US", true)    == "STRASSE"
//   utf16_length("a\U0001F600")             == 3
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "error/template_error.h"
#include "template/t_number.h"

namespace tovarn {

// Full Unicode case mapping of the whole text (upper case when `upper`).
// When the language of `locale` (the text before the first "_" or "-") is
// "tr" or "az", the dotted and dotless i follow those languages: "i" (and
// "i" + U+0307) upper-case to U+0130, and "I" not followed by U+0307
// lower-cases to U+0131. Every other locale uses the language-neutral mapping.
std::string locale_case(std::string_view text, std::string_view locale, bool upper);
// locale_case() appended to `out`.
void append_locale_case(std::string_view text, std::string_view locale, bool upper, std::string& out);

// The full lower-case mapping of `text` with no locale rules.
std::string lower_case(std::string_view text);

// The number of UTF-16 code units of UTF-8 text: characters above U+FFFF
// count 2 (a malformed byte counts 1).
size_t utf16_length(std::string_view text);

// Reads a number as `?number` does. The text is trimmed of characters up to
// U+0020; "INF"/"Infinity", "-INF"/"-Infinity" and "NaN" are doubles; an
// integer text is Int, Long or BigInteger by size, and one with "_" between
// its digits a BigInteger; any other decimal text a BigDecimal.
//   parse_number_text(" 12 ")  -> Int 12
//   parse_number_text("1_000") -> BigInteger 1000
//   parse_number_text("1e400") -> BigDecimal
// Errors: "{text} is not a number"; "Exponent overflow when parsing '{text}'"
// when the exponent would move the decimal point more than 10000 places
// (Bounded, ?number) or more than a decimal's scale can hold (Unbounded: the
// conversions ?int, ?long, ?float, ?double, which round such a value at once,
// so "1e-999999999"?int is 0).
enum class ExponentRange : uint8_t { Bounded, Unbounded };
Result<TNumber> parse_number_text(std::string_view text, ExponentRange range = ExponentRange::Bounded);

}  // namespace tovarn
