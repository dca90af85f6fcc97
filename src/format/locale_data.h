// locale_data.h — locale tables used by the formatters: the decimal and grouping
// separators of a locale's language.
//
// Only the language (the locale text before the first "_") matters, and only
// two-letter languages are looked up; anything else gets "." and ",":
//   decimal_separator("de_DE") == ","      group_separator("de_DE") == "."
//   decimal_separator("fr_FR") == ","      group_separator("fr_FR") == "\u202F"
//   decimal_separator("en_US") == "."      group_separator("deu")   == ","
//
// A small table of our own rather than ICU's locale data: the engine promises
// exactly these separators, and ICU's data differs (and changes between ICU
// versions) for several of these languages. Inline, since printing a number
// asks it every time.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tovarn {

// The two separators of one locale, as UTF-8 texts of one character each.
// The views point at static storage and stay valid for the program's life.
struct LocaleSymbols {
  std::string_view decimal_separator;
  std::string_view group_separator;
};

namespace locale_detail {

inline constexpr LocaleSymbols kDefaultSymbols{".", ","};
inline constexpr LocaleSymbols kCommaDotSymbols{",", "."};
// French groups with U+202F NARROW NO-BREAK SPACE.
inline constexpr LocaleSymbols kFrenchSymbols{",", "\xE2\x80\xAF"};

// Languages that write a decimal comma and group with a dot.
inline constexpr std::string_view kCommaDotLanguages[] = {
    "bg", "cs", "da", "de", "el", "es", "et", "fi", "hr", "hu", "id", "it", "lt", "lv",
    "nl", "no", "pl", "pt", "ro", "ru", "sk", "sl", "sv", "th", "tr", "uk", "vi",
};

enum class Style : uint8_t { Default, CommaDot, French };

// Style of every lower-case two-letter language, indexed by (c0 - 'a') * 26 +
// (c1 - 'a'): one load per lookup, since this runs for every printed number.
constexpr std::array<Style, 26 * 26> make_styles() {
  std::array<Style, 26 * 26> t{};
  for (std::string_view lang : kCommaDotLanguages) {
    t[(lang[0] - 'a') * 26 + (lang[1] - 'a')] = Style::CommaDot;
  }
  t[('f' - 'a') * 26 + ('r' - 'a')] = Style::French;
  return t;
}
inline constexpr std::array<Style, 26 * 26> kStyles = make_styles();

constexpr bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

constexpr const LocaleSymbols& symbols_of(std::string_view locale) {
  // The language is the text before the first '_'; only two letters count.
  if (locale.size() < 2 || (locale.size() > 2 && locale[2] != '_')) return kDefaultSymbols;
  if (!is_lower(locale[0]) || !is_lower(locale[1])) return kDefaultSymbols;
  switch (kStyles[(locale[0] - 'a') * 26 + (locale[1] - 'a')]) {
    case Style::CommaDot: return kCommaDotSymbols;
    case Style::French: return kFrenchSymbols;
    case Style::Default: break;
  }
  return kDefaultSymbols;
}

}  // namespace locale_detail

// The separators for `locale` (for example "en_US", "de", "fr_CA"). The
// language comparison is exact and case-sensitive ("DE_de" is not German).
inline LocaleSymbols locale_symbols(std::string_view locale) { return locale_detail::symbols_of(locale); }

// The decimal separator for `locale`: "," or ".".
inline std::string_view decimal_separator(std::string_view locale) {
  return locale_detail::symbols_of(locale).decimal_separator;
}

// The grouping separator for `locale`: ".", "," or U+202F (narrow no-break
// space, for French).
inline std::string_view group_separator(std::string_view locale) {
  return locale_detail::symbols_of(locale).group_separator;
}

}  // namespace tovarn
