// date_locale_data_test.cpp — the date texts of every locale: the English
// and Hungarian tables, the conversion of ICU's patterns into the supported
// pattern letters, and, for every locale ICU has data for, that its
// patterns scan, its names are complete, and a date or time formatted in
// each style parses back to the same day or time.
#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <set>
#include <utility>
#include <string>

#include "format/calendar.h"
#include "format/date_locale_data.h"
#include "format/java_date_format.h"

namespace tovarn {
namespace {

TEST(IcuPatternConversion, LettersAreMappedOrDropped) {
  struct Case {
    const char* icu;
    const char* expected;
  };
  const Case cases[] = {
      {"EEEE, d. MMMM y", "EEEE, d. MMMM yyyy"},     // unpadded year becomes four digits
      {"dd.MM.yy", "dd.MM.yy"},
      {"yyyyy-MM", "yyyyy-MM"},
      {"cccc d. MMMM y", "EEEE d. MMMM yyyy"},       // stand-alone weekday
      {"ccc LLL", "EEE MMM"},
      {"e d", "d"},                                  // numeric weekday dropped with its space
      {"EEEEE EEEEEE MMMMM", "EEE EEE MMM"},         // narrow and short forms
      {"EEEEที่ d MMMM G y", "EEEEที่ d MMMM yyyy"},     // era dropped with the space before it
      {"G y", "yyyy"},                               // first in the pattern: the space after it goes
      {"QQQ y 'week' w", "yyyy 'week'"},
      {"K:mm a", "h:mm a"},
      {"k:mm B", "H:mm a"},
      {"H:mm:ss (zzzz)", "H:mm:ss (zzzz)"},
      {"HH:mm:ss z", "HH:mm:ss z"},
      {"HH:mm O OOOO v VV", "HH:mm z zzzz z z"},
      {"Z ZZZZ ZZZZZ", "Z zzzz XXX"},
      {"x xx xxxxx X", "X XX XXX X"},
      {"s.SSS", "s.SSS"},
      {"d 'de' MMMM 'de' y", "d 'de' MMMM 'de' yyyy"},
      {"y('e')'ko' MMMM'ren' d('a')", "yyyy('e')'ko' MMMM'ren' d('a')"},
      {"'o''clock' h", "'o''clock' h"},  // a quote next to letters stays inside the quotes
      {"d''M", "d''M"},                              // a lone quote outside quotes
      {"d 'ta'’ MMMM", "d 'ta'’ MMMM"},
  };
  for (const Case& c : cases) EXPECT_EQ(convert_icu_date_pattern(c.icu), c.expected) << c.icu;
}

TEST(IcuPatternConversion, ConvertedLiteralsFormatAsIcuWrote) {
  DateValue d;
  d.epoch_seconds = days_from_civil(2024, 3, 5) * 86400;
  d.kind = DateKind::Date;
  const TzSetting utc;
  EXPECT_EQ(format_java(convert_icu_date_pattern("y('e')'ko' MMMM'ren' d('a')"), d, "en", utc).value(),
            "2024(e)ko Marchren 5(a)");
  EXPECT_EQ(format_java(convert_icu_date_pattern("'o''clock' d"), d, "en", utc).value(), "o'clock 5");
}

TEST(DateLocaleTexts, EnglishAndHungarianAreOurOwnTables) {
  const DateLocaleTexts& en = date_locale_texts("en_US");
  EXPECT_EQ(en.months[8], "September");
  EXPECT_EQ(en.months_short[8], "Sep");
  EXPECT_EQ(en.weekdays[0], "Monday");
  EXPECT_EQ(en.weekdays_short[6], "Sun");
  EXPECT_EQ(en.date_patterns[0], "M/d/yy");
  EXPECT_EQ(en.time_patterns[3], "h:mm:ss a zzzz");

  const DateLocaleTexts& hu = date_locale_texts("hu_HU");
  const std::array<std::string_view, 12> months_short = {"jan.", "febr.", "márc.", "ápr.", "máj.", "jún.",
                                                         "júl.", "aug.", "szept.", "okt.", "nov.", "dec."};
  EXPECT_EQ(hu.months_short, months_short);
  const std::array<std::string_view, 7> weekdays_short = {"h", "k", "sze", "cs", "p", "szo", "v"};
  EXPECT_EQ(hu.weekdays_short, weekdays_short);
  EXPECT_EQ(hu.am, "de");
  EXPECT_EQ(hu.pm, "du");
  EXPECT_EQ(hu.date_patterns[3], "yyyy. MMMM d., EEEE");
  EXPECT_EQ(hu.time_patterns[2], "H:mm:ss z");
}

TEST(DateLocaleTexts, OtherLanguagesComeFromIcu) {
  const DateLocaleTexts& de = date_locale_texts("de_AT");
  EXPECT_EQ(de.months[2], "März");
  EXPECT_EQ(de.weekdays[1], "Dienstag");
  EXPECT_EQ(de.weekdays[6], "Sonntag");
  EXPECT_EQ(de.date_patterns[2], "d. MMMM yyyy");
  EXPECT_EQ(de.months[0], "Jänner");  // Austria's, not Germany's "Januar"
  EXPECT_EQ(&date_locale_texts("de_AT_x"), &de);  // cached per ICU locale
  EXPECT_EQ(date_locale_texts("fr_FR").months[0], "janvier");
  EXPECT_EQ(date_locale_texts("ja").am, "午前");
  // Thai is read in the Gregorian calendar, with no era left in the pattern.
  EXPECT_EQ(date_locale_texts("th").date_patterns[3].find('G'), std::string_view::npos);
}

TEST(DateLocaleTexts, UnknownLanguagesAreEnglish) {
  for (const char* locale : {"xx_YY", "DE_de", "", "_DE", "deu", "de-DE"}) {
    EXPECT_EQ(&date_locale_texts(locale), &date_locale_texts("en_US")) << locale;
  }
}

// Every locale ICU knows, each language with its scripts and regions:
// complete names, patterns of supported letters only, and each date style
// reads back what it wrote.
TEST(DateLocaleTexts, EveryIcuLocaleFormatsAndParsesBack) {
  std::set<std::string> locales;
  int32_t count = 0;
  const icu::Locale* all = icu::Locale::getAvailableLocales(count);
  for (int32_t i = 0; i < count; ++i) locales.insert(all[i].getName());
  ASSERT_GT(locales.size(), 500u);

  const TzSetting utc;
  // 2024-11-23 18:45:00 UTC: a two-digit day and month, a Saturday, afternoon.
  DateValue d;
  d.epoch_seconds = days_from_civil(2024, 11, 23) * 86400 + 18 * 3600 + 45 * 60;
  d.kind = DateKind::DateTime;
  for (const std::string& locale : locales) {
    const DateLocaleTexts& t = date_locale_texts(locale);
    for (std::string_view name : t.months) EXPECT_FALSE(name.empty()) << locale;
    for (std::string_view name : t.weekdays_short) EXPECT_FALSE(name.empty()) << locale;
    for (size_t style = 0; style < 4; ++style) {
      for (std::string_view pattern : {t.date_patterns[style], t.time_patterns[style]}) {
        EXPECT_TRUE(scan_pattern(pattern).ok()) << locale << " " << pattern;
      }
      // The date styles read back the day, the time styles 18:45 of 1970-01-01.
      const std::pair<std::string_view, int64_t> round_trips[] = {
          {t.date_patterns[style], days_from_civil(2024, 11, 23) * 86400},
          {t.time_patterns[style], 18 * 3600 + 45 * 60},
      };
      for (const auto& [pattern, expected] : round_trips) {
        Result<std::string> text = format_java(pattern, d, locale, utc);
        ASSERT_TRUE(text.ok()) << locale << " " << pattern;
        Result<DateValue> back = parse_java(*text, pattern, locale, utc, DateKind::DateTime);
        ASSERT_TRUE(back.ok()) << locale << " " << pattern << " " << *text << ": "
                               << back.error().to_user_message();
        EXPECT_EQ(back->epoch_seconds, expected) << locale << " " << pattern << " " << *text;
      }
    }
  }
}

}  // namespace
}  // namespace tovarn
