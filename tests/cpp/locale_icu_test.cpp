// locale_icu_test.cpp — the locale data the formatters take, compared with
// ICU itself for every locale ICU lists (languages with their scripts and
// regions) and for texts that reach ICU's data through its fallbacks and
// aliases: the date and time of each named style, the month, weekday and
// AM/PM names, and the number separators. Our own English, Hungarian and
// separator tables must still hold where they apply, and many threads asking
// for locales at once must get the same data.
#include <gtest/gtest.h>

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "format/calendar.h"
#include "format/date_locale_data.h"
#include "format/icu_locale.h"
#include "format/java_date_format.h"
#include "format/locale_data.h"
#include "format/number_format.h"

namespace tovarn {
namespace {

constexpr const char* kNnbsp = "\xE2\x80\xAF";  // U+202F
constexpr const char* kNbsp = "\xC2\xA0";       // U+00A0

// Every locale ICU lists, and texts that only fallbacks or aliases resolve.
std::vector<std::string> locales_to_compare() {
  std::vector<std::string> out;
  int32_t count = 0;
  const icu::Locale* all = icu::Locale::getAvailableLocales(count);
  for (int32_t i = 0; i < count; ++i) out.emplace_back(all[i].getName());
  for (const char* extra : {"zh_TW", "zh_HK", "sr_RS", "sr_ME", "sr_Latn_ZZ", "es_ZZ", "de_DE_x", "pt_ZZ"})
    out.emplace_back(extra);
  return out;
}

icu::Locale icu_reference_locale(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale(name.c_str());
  locale.setKeywordValue("calendar", "gregorian", status);
  locale.setKeywordValue("numbers", "latn", status);  // the engine writes Latin digits
  EXPECT_TRUE(U_SUCCESS(status)) << name;
  return locale;
}

std::string icu_format(const icu::UnicodeString& pattern, const icu::Locale& locale, int64_t epoch_seconds) {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat f(pattern, locale, status);
  EXPECT_TRUE(U_SUCCESS(status));
  f.setTimeZone(*icu::TimeZone::getGMT());
  icu::UnicodeString text;
  f.format(static_cast<UDate>(epoch_seconds) * 1000.0, text);
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8;
}

std::string ours(std::string_view pattern, int64_t epoch_seconds, const std::string& locale) {
  DateValue d;
  d.epoch_seconds = epoch_seconds;
  d.kind = DateKind::DateTime;
  Result<std::string> text = format_java(pattern, d, locale, TzSetting{});
  EXPECT_TRUE(text.ok()) << locale << " " << pattern;
  return text.ok() ? *text : std::string();
}

// ICU's pattern of a style with its zone fields replaced by what the engine
// writes for them in UTC (zones are always written in the GMT form), or
// nothing when the pattern has a field the engine writes differently by
// design: eras, quarters, weeks, day of year, flexible day periods,
// stand-alone (L, c) and narrow (5 letters) names, numeric weekdays.
std::optional<icu::UnicodeString> comparable(const icu::UnicodeString& p) {
  icu::UnicodeString out;
  const int32_t n = p.length();
  for (int32_t i = 0; i < n;) {
    const char16_t c = p.charAt(i);
    if (c == u'\'') {  // quoted text, copied as it is
      int32_t j = i + 1;
      while (j < n && p.charAt(j) != u'\'') ++j;
      out.append(p, i, j + 1 - i);
      i = j + 1;
      continue;
    }
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) {
      out.append(c);
      ++i;
      continue;
    }
    int32_t j = i;
    while (j < n && p.charAt(j) == c) ++j;
    const int32_t count = j - i;
    i = j;
    switch (c) {
      case u'z': case u'O': case u'v': case u'V': out.append(u"'GMT'"); continue;
      case u'Z': out.append(count == 4 ? u"'GMT'" : count >= 5 ? u"'Z'" : u"'+0000'"); continue;
      case u'X': case u'x': out.append(u"'Z'"); continue;
      case u'M': case u'E': case u'a':
        if (count >= (c == u'a' ? 4 : 5)) return std::nullopt;
        break;
      case u'y': case u'd': case u'H': case u'h': case u'K': case u'k': case u'm': case u's': break;
      default: return std::nullopt;
    }
    out.append(icu::UnicodeString(count, c, count));
  }
  return out;
}

// 2024-11-23 18:45:07 UTC: two-digit day and month, a Saturday, afternoon.
const int64_t kInstant = days_from_civil(2024, 11, 23) * 86400 + 18 * 3600 + 45 * 60 + 7;

// ICU rebuilds the time styles of a locale whose region or script its data
// lacks ("es_ZZ" takes the data of "es") from skeletons, for the region's
// hour cycle, which drops literal decoration ("(zzzz)"); the engine keeps
// the time patterns of the data it takes, as for every other locale.
bool icu_rebuilds_times(const std::string& locale) {
  const icu::Locale asked(locale.c_str());
  const icu::Locale data(icu_data_locale(locale).value_or("").c_str());
  return (asked.getCountry()[0] != '\0' && std::string_view(asked.getCountry()) != data.getCountry()) ||
         std::string_view(asked.getScript()) != data.getScript();
}

bool is_our_table(const std::string& locale) {
  return locale == "en" || locale == "en_US" || locale == "hu" || locale == "hu_HU";
}

TEST(LocaleData, ManyThreadsGetTheSameDataAsOne) {
  const std::vector<std::string> locales = locales_to_compare();
  constexpr size_t kThreads = 4;
  // Each walk starts at another place of the list, so that first uses race.
  auto walk = [&](size_t t) {
    std::vector<const void*> seen;
    for (size_t k = 0; k < locales.size(); ++k) {
      const std::string& locale = locales[(k + t * locales.size() / kThreads) % locales.size()];
      seen.push_back(&date_locale_texts(locale));
      seen.push_back(group_separator(locale).data());
    }
    return seen;
  };
  std::vector<std::vector<const void*>> seen(kThreads);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { seen[t] = walk(t); });
  for (std::thread& t : threads) t.join();
  for (size_t t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], walk(t)) << "thread " << t;
}

TEST(LocaleData, DatesOfEveryStyleAreIcus) {
  size_t compared = 0;
  for (const std::string& locale : locales_to_compare()) {
    if (is_our_table(locale)) continue;
    const icu::Locale reference = icu_reference_locale(locale);
    const DateLocaleTexts& t = date_locale_texts(locale);
    for (int32_t style = 0; style < 4; ++style) {
      const auto icu_style = static_cast<icu::DateFormat::EStyle>(3 - style);
      for (bool date : {true, false}) {
        if (!date && icu_rebuilds_times(locale)) continue;
        std::unique_ptr<icu::DateFormat> f(date ? icu::DateFormat::createDateInstance(icu_style, reference)
                                                : icu::DateFormat::createTimeInstance(icu_style, reference));
        const auto* simple = dynamic_cast<const icu::SimpleDateFormat*>(f.get());
        ASSERT_NE(simple, nullptr) << locale;
        icu::UnicodeString pattern;
        simple->toPattern(pattern);
        const std::optional<icu::UnicodeString> p = comparable(pattern);
        if (!p) continue;
        const std::string_view mine = date ? t.date_patterns[style] : t.time_patterns[style];
        EXPECT_EQ(ours(mine, kInstant, locale), icu_format(*p, reference, kInstant))
            << locale << (date ? " date " : " time ") << style << " " << mine;
        ++compared;
      }
    }
  }
  // Most styles of most locales are compared, not skipped.
  EXPECT_GT(compared, 5000u);
}

TEST(LocaleData, NamesAreIcus) {
  for (const std::string& locale : locales_to_compare()) {
    if (is_our_table(locale)) continue;
    const icu::Locale reference = icu_reference_locale(locale);
    std::vector<std::pair<const char16_t*, int64_t>> probes;
    for (int m = 1; m <= 12; ++m) probes.emplace_back(u"MMMM|MMM", days_from_civil(2024, m, 15) * 86400);
    for (int d = 4; d <= 10; ++d) probes.emplace_back(u"EEEE|EEE", days_from_civil(2024, 3, d) * 86400);
    for (int h : {6, 18}) probes.emplace_back(u"a", h * 3600);
    for (const auto& [pattern, when] : probes) {
      std::string utf8;
      icu::UnicodeString(pattern).toUTF8String(utf8);
      EXPECT_EQ(ours(utf8, when, locale), icu_format(pattern, reference, when)) << locale << " " << utf8;
    }
  }
}

// The separators of the languages our table lists, English among them.
using SeparatorTable = std::map<std::string, std::pair<std::string, std::string>, std::less<>>;
const SeparatorTable& separator_table() {
  static const SeparatorTable table = [] {
    SeparatorTable t;
    t["fr"] = {",", kNnbsp};
    t["en"] = {".", ","};
    for (const char* l : {"de", "es", "tr", "it", "pt", "nl", "sv", "cs", "pl", "hu", "ro", "ru", "uk", "bg",
                          "el", "fi", "da", "no", "sk", "sl", "hr", "lt", "lv", "et", "id", "vi", "th"})
      t[l] = {",", "."};
    return t;
  }();
  return table;
}

TEST(LocaleData, NumberSymbolsAreTheTablesOrIcus) {
  size_t from_icu = 0;
  for (const std::string& locale : locales_to_compare()) {
    const std::string language = locale.substr(0, locale.find('_'));
    std::pair<std::string, std::string> expected;
    if (auto it = separator_table().find(language); it != separator_table().end()) {
      expected = it->second;
    } else {
      UErrorCode status = U_ZERO_ERROR;
      icu::DecimalFormatSymbols icu(icu_reference_locale(locale), status);
      ASSERT_TRUE(U_SUCCESS(status)) << locale;
      icu.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol).toUTF8String(expected.first);
      icu.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol).toUTF8String(expected.second);
      ++from_icu;
    }
    EXPECT_EQ(decimal_separator(locale), expected.first) << locale;
    EXPECT_EQ(group_separator(locale), expected.second) << locale;
    // Printing takes them too, by the default format and by a pattern.
    const std::string& d = expected.first;
    const std::string& g = expected.second;
    EXPECT_EQ(format_number_with("", locale, TNumber::from_double(1234567.891)).value(),
              "1" + g + "234" + g + "567" + d + "891") << locale;
    EXPECT_EQ(format_number_with("#,##0.00", locale, TNumber::from_int(-1234)).value(), "-1" + g + "234" + d + "00")
        << locale;
  }
  EXPECT_GT(from_icu, 300u);
}

TEST(LocaleData, RegionAndScriptSelectTheData) {
  // 2024-01-15, the short and long date styles.
  const int64_t day = days_from_civil(2024, 1, 15) * 86400;
  struct Case {
    const char* locale;
    const char* short_date;
    const char* long_date;
  };
  const Case cases[] = {
      {"en_US", "1/15/24", "January 15, 2024"},
      {"en", "1/15/24", "January 15, 2024"},
      {"en_ZZ", "1/15/24", "January 15, 2024"},  // no data of its own: falls back to "en"
      {"en_GB", "15/01/2024", "15 January 2024"},
      {"hu_HU", "2024. 1. 15.", "2024. január 15."},
      {"zh_TW", "2024/1/15", "2024年1月15日"},
      {"zh_Hant_TW", "2024/1/15", "2024年1月15日"},
      {"sr_Latn_RS", "15.1.24.", "15. januar 2024."},
      {"sr_Latn_ZZ", "15.1.24.", "15. januar 2024."},
      {"sr_RS", "15.1.24.", "15. јануар 2024."},
      {"de_AT", "15.01.24", "15. Jänner 2024"},
      {"es_MX", "15/01/24", "15 de enero de 2024"},
      {"pt_BR", "15/01/2024", "15 de janeiro de 2024"},
      {"pt_PT", "15/01/24", "15 de janeiro de 2024"},
  };
  for (const Case& c : cases) {
    const DateLocaleTexts& t = date_locale_texts(c.locale);
    EXPECT_EQ(ours(t.date_patterns[0], day, c.locale), c.short_date) << c.locale;
    EXPECT_EQ(ours(t.date_patterns[2], day, c.locale), c.long_date) << c.locale;
  }
  // One entry per ICU locale, whichever text named it.
  EXPECT_EQ(&date_locale_texts("zh_TW"), &date_locale_texts("zh_Hant_TW"));
  EXPECT_EQ(&date_locale_texts("en_ZZ"), &date_locale_texts("en_US"));
  EXPECT_EQ(&date_locale_texts("de_DE_x"), &date_locale_texts("de_DE"));
  EXPECT_EQ(icu_data_locale("zh_TW"), "zh_Hant_TW");
  EXPECT_EQ(icu_data_locale("sr_Latn_ZZ"), "sr_Latn");
  EXPECT_EQ(icu_data_locale("DE_de"), std::nullopt);
  EXPECT_EQ(icu_data_locale("xx_YY"), std::nullopt);
  EXPECT_EQ(icu_data_locale(""), std::nullopt);
  // A text longer than any locale name stands for its language, in dates and numbers alike.
  const std::string long_text = "sr_Latn_" + std::string(1000, 'x');
  EXPECT_EQ(icu_data_locale(long_text), "sr");
  EXPECT_EQ(&date_locale_texts(long_text), &date_locale_texts("sr"));
}

TEST(LocaleData, NumberSymbolsByLocale) {
  struct Case {
    const char* locale;
    std::string expected;  // 1234567.891 in the default format
  };
  const Case cases[] = {
      {"ca", "1.234.567,891"},
      {"ca_ES", "1.234.567,891"},
      {"nb_NO", "1\xC2\xA0" "234\xC2\xA0" "567,891"},
      {"ar_EG", "1,234,567.891"},      // Latin digits and their symbols, not Arabic's
      {"de_CH", "1.234.567,891"},      // table languages keep the table in every region
      {"pt_PT", "1.234.567,891"},
      {"fr_CH", std::string("1") + kNnbsp + "234" + kNnbsp + "567,891"},
      {"en_ZA", "1,234,567.891"},      // English keeps "." and ","
      {"en_IN", "1,234,567.891"},
      {"xx_YY", "1,234,567.891"},
      {"DE_de", "1,234,567.891"},
      {"", "1,234,567.891"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_number_with("", c.locale, TNumber::from_double(1234567.891)).value(), c.expected) << c.locale;
  }
  EXPECT_EQ(group_separator("nb"), kNbsp);
}

}  // namespace
}  // namespace tovarn
