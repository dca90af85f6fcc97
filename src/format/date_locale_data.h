// date_locale_data.h — the locale texts of the date formatters: month and
// weekday names, AM/PM texts and the date and time patterns of the four
// named styles, for every locale. "en", "en_US", "hu" and "hu_HU" (and what
// falls back to them, such as "en_ZZ") use tables of our own; every other
// locale whose language ICU has data for gets ICU's Gregorian-calendar names
// and style patterns for its language, script and region (icu_locale.h),
// converted to the pattern letters the formatter knows, built once per ICU
// locale and kept for the life of the process. Languages ICU does not know
// get the English texts. May use ICU's locale data and icu_locale.h.
//
//   date_locale_texts("de_DE").months[2]          == "März"
//   date_locale_texts("de_DE").date_patterns[2]   == "d. MMMM yyyy"   (long)
//   date_locale_texts("de_AT").months[0]          == "Jänner"
//   date_locale_texts("en_GB").date_patterns[0]   == "dd/MM/yyyy"
//   date_locale_texts("hu").months_short[2]       == "márc."
//   date_locale_texts("xx_YY").months[2]          == "March"
//   convert_icu_date_pattern("EEEE, d. MMMM y")   == "EEEE, d. MMMM yyyy"
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tovarn {

// The texts of one language. Names are in the formatting form of ICU's
// data (the form used next to a day number); patterns are indexed by
// DateStyle - 1 (short, medium, long, full). The views stay valid for the
// life of the program.
struct DateLocaleTexts {
  std::array<std::string_view, 12> months;          // January first
  std::array<std::string_view, 12> months_short;
  std::array<std::string_view, 7> weekdays;         // Monday first
  std::array<std::string_view, 7> weekdays_short;
  std::string_view am;
  std::string_view pm;
  std::array<std::string_view, 4> date_patterns;
  std::array<std::string_view, 4> time_patterns;
};

// The texts for `locale`. Its language (the text before the first "_") is
// compared exactly: "de_AT" is Austrian German, "DE_at" is no ICU language.
const DateLocaleTexts& date_locale_texts(std::string_view locale);

// Rewrites a pattern of ICU's letter set into the letters the date
// formatter supports, keeping literal text (re-quoted where needed):
//   y, u, r, Y          year: "y" (ICU's unpadded year) becomes "yyyy", "yy" stays
//   M, L                month; the narrow form (5 letters) becomes "MMM"
//   E, c, e             weekday: 4 letters full, otherwise abbreviated;
//                       numeric "c"/"e" (1-2 letters) are dropped
//   a, b, B             AM/PM
//   K, k                hour 0-11 as "h", hour 1-24 as "H"
//   z, O, v, V          "z" ("zzzz" for the long forms)
//   Z                   "Z"; "ZZZZ" is "z" (GMT form); "ZZZZZ" is "XXX"
//   X, x                "X" with at most 3 letters
//   d, H, h, m, s, S    unchanged
// Every other letter (era G, quarter, week and day-of-year fields) is
// dropped together with the white space that separated it from the rest.
std::string convert_icu_date_pattern(std::string_view icu_pattern);

}  // namespace tovarn
