// locale_data.h — locale tables used by the formatters: the decimal and grouping
// separators of a locale.
//
// The languages of our own table keep its separators whatever the region;
// English writes "." and ",". Every other language ICU has data for takes
// ICU's symbols of the whole locale (language, script, region; see
// icu_locale.h) in Latin digits; anything else gets "." and ",":
//   decimal_separator("de_DE") == ","      group_separator("de_DE") == "."
//   decimal_separator("de_CH") == ","      group_separator("de_CH") == "."
//   decimal_separator("fr_FR") == ","      group_separator("fr_FR") == "\u202F"
//   decimal_separator("en_ZA") == "."      group_separator("en_ZA") == ","
//   decimal_separator("ca_ES") == ","      group_separator("ca_ES") == "."
//   decimal_separator("nb_NO") == ","      group_separator("nb_NO") == "\u00A0"
//   decimal_separator("xx_YY") == "."      group_separator("deu")   == ","
//
// The table is our own rather than ICU's data: the engine promises exactly
// these separators, and ICU's data differs (and changes between ICU
// versions) for several of these languages. Inline, since printing a number
// asks it every time; only the languages outside the table call out.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tovarn {

// The two separators of one locale, as UTF-8 texts (one character each for
// the table's languages). The views stay valid for the program's life.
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

// Other: not in the table, ICU's symbols (or the defaults).
enum class Style : uint8_t { Other, English, CommaDot, French };

// Style of every lower-case two-letter language, indexed by (c0 - 'a') * 26 +
// (c1 - 'a'): one load per lookup, since this runs for every printed number.
constexpr std::array<Style, 26 * 26> make_styles() {
  std::array<Style, 26 * 26> t{};
  for (std::string_view lang : kCommaDotLanguages) {
    t[(lang[0] - 'a') * 26 + (lang[1] - 'a')] = Style::CommaDot;
  }
  t[('f' - 'a') * 26 + ('r' - 'a')] = Style::French;
  t[('e' - 'a') * 26 + ('n' - 'a')] = Style::English;
  return t;
}
inline constexpr std::array<Style, 26 * 26> kStyles = make_styles();

constexpr bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

// The separators ICU's data gives `locale` with Latin digits, built once per
// ICU locale; the defaults when its language is not ICU's.
const LocaleSymbols& icu_symbols(std::string_view locale);

inline const LocaleSymbols& symbols_of(std::string_view locale) {
  // The language is the text before the first '_'; the table has two-letter ones.
  if (locale.size() >= 2 && (locale.size() == 2 || locale[2] == '_') && is_lower(locale[0]) && is_lower(locale[1])) {
    switch (kStyles[(locale[0] - 'a') * 26 + (locale[1] - 'a')]) {
      case Style::English: return kDefaultSymbols;
      case Style::CommaDot: return kCommaDotSymbols;
      case Style::French: return kFrenchSymbols;
      case Style::Other: break;
    }
  }
  return icu_symbols(locale);
}

}  // namespace locale_detail

// The separators for `locale` (for example "en_US", "de", "fr_CA"). The
// language comparison is exact and case-sensitive ("DE_de" is not German).
inline LocaleSymbols locale_symbols(std::string_view locale) { return locale_detail::symbols_of(locale); }

// The decimal separator for `locale`: "," or "." for the table's languages.
inline std::string_view decimal_separator(std::string_view locale) {
  return locale_detail::symbols_of(locale).decimal_separator;
}

// The grouping separator for `locale`: ".", "," or U+202F (narrow no-break
// space, for French) for the table's languages.
inline std::string_view group_separator(std::string_view locale) {
  return locale_detail::symbols_of(locale).group_separator;
}

}  // namespace tovarn
