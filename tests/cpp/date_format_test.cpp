// date_format_test.cpp — date and time formatting and parsing: civil-date
// arithmetic, zone offsets across daylight-saving transitions (Paris, New
// York) and fixed zones (Kolkata, GMT offsets), pattern scanning, every
// pattern letter, named styles in English and Hungarian, the format-text
// dispatch, the ISO 8601 / XML Schema options, formatter and parser, pattern
// parsing, round trips, and every error message.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "format/calendar.h"
#include "format/iso_date_format.h"
#include "format/java_date_format.h"

namespace tovarn {
namespace {

// A zone text that does not parse records a test failure but still returns a default TzSetting, so
// the remaining cases run. The tests use that default as UTC: HH of kBase formats as 14 with it.
TzSetting zone(const char* text) {
  std::optional<TzSetting> tz = parse_tz_setting(text);
  EXPECT_TRUE(tz.has_value()) << text;
  return tz.value_or(TzSetting{});
}

// A value whose wall time in a zone `offset` seconds east of UTC is the given
// fields (offset 0: the fields are UTC).
DateValue at(int64_t y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0, int32_t offset = 0,
             DateKind kind = DateKind::DateTime) {
  DateValue v;
  // The wall fields are counted as if in UTC, then the offset is taken off to get the instant. For
  // example, at(2024, 3, 5) with offset 3600 is 19787 * 86400 - 3600 = 1709593200.
  v.epoch_seconds = days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s - offset;
  // Only whole milliseconds can be given here; with_nanos sets finer fractions.
  v.nanos = ms * 1'000'000;
  v.offset_seconds = offset;
  v.kind = kind;
  return v;
}

// Takes the value by copy, so the original used in other cases stays unchanged; with_kind below
// does the same.
DateValue with_nanos(DateValue v, int32_t nanos) {
  v.nanos = nanos;
  return v;
}

DateValue with_kind(DateValue v, DateKind kind) {
  v.kind = kind;
  return v;
}

// "ok:<text>" or "error:<message>", so expectations can be listed in one column.
template <class T>
std::string outcome(Result<T> r) {
  // An error wins over the value. Only string results show their text; for other types success is
  // the bare "ok", since if constexpr leaves out the concatenation that would not compile for
  // them.
  if (!r.ok()) return "error:" + r.error().to_user_message();
  if constexpr (std::is_same_v<T, std::string>) {
    return "ok:" + r.value();
  } else {
    return "ok";
  }
}

// All four fields in one string, so a single EXPECT_EQ compares whole values and a failure prints
// every field; the kind prints as its enum number.
std::string show(const DateValue& d) {
  return std::to_string(d.epoch_seconds) + "s " + std::to_string(d.nanos) + "ns off " +
         std::to_string(d.offset_seconds) + " kind " + std::to_string(static_cast<int>(d.kind));
}

// 2024-03-05 14:07:09.120 UTC, a Tuesday.
const DateValue kBase = at(2024, 3, 5, 14, 7, 9, 120);

// ---- Calendar ----

TEST(Calendar, CivilDaysKnownValuesAndRoundTrip) {
  // The weekday is ISO-numbered, as the cases show: 1970-01-01, a Thursday, is 4, and year 0's
  // January 1, a Saturday, is 6.
  struct Case {
    int64_t y;
    int m, d;
    int64_t days;
    int weekday;
  };
  // Years follow astronomical numbering on the proleptic Gregorian calendar, where year 0 is 1 BC
  // and -1 is 2 BC. Day counts are signed and start at 1970-01-01.
  const std::vector<Case> cases = {
      {1970, 1, 1, 0, 4},          {1969, 12, 31, -1, 3},       {2024, 3, 5, 19787, 2},
      {2000, 2, 29, 11016, 2},     {1900, 3, 1, -25508, 4},     {0, 1, 1, -719528, 6},
      {-1, 12, 31, -719529, 5},    {9999, 12, 31, 2932896, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(days_from_civil(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
    // Each known day count must also convert back to the same year, month and day.
    const CivilDate back = civil_from_days(c.days);
    EXPECT_EQ(back.year, c.y);
    EXPECT_EQ(back.month, c.m);
    EXPECT_EQ(back.day, c.d);
    EXPECT_EQ(iso_weekday(c.days), c.weekday) << c.days;
  }
  // Every day over eight centuries either side of 1970 maps back to itself.
  for (int64_t days = -300000; days <= 300000; days += 7) {
    // Stepping by 7 samples every weekday offset across about 821 years either way. ASSERT stops
    // at the first broken day instead of flooding the log.
    const CivilDate c = civil_from_days(days);
    ASSERT_EQ(days_from_civil(c.year, c.month, c.day), days);
    ASSERT_GE(c.day, 1);
    ASSERT_LE(c.day, days_in_month(c.year, c.month));
  }
}

// The Gregorian rule applies: years divisible by 4 are leap, except centuries not divisible by
// 400. So 1900 is not leap and 2000 is; 0 and -4 are leap and -1 is not. An out-of-range month
// gives 0, not an error.
TEST(Calendar, LeapYearsAndMonthLengths) {
  EXPECT_EQ(days_in_month(2024, 2), 29);
  EXPECT_EQ(days_in_month(2023, 2), 28);
  EXPECT_EQ(days_in_month(1900, 2), 28);
  EXPECT_EQ(days_in_month(2000, 2), 29);
  EXPECT_EQ(days_in_month(0, 2), 29);
  EXPECT_EQ(days_in_month(-4, 2), 29);
  EXPECT_EQ(days_in_month(-1, 2), 28);
  EXPECT_EQ(days_in_month(2024, 4), 30);
  EXPECT_EQ(days_in_month(2024, 13), 0);
}

TEST(Calendar, ToLocalBeforeAndAfterEpoch) {
  // One second before the epoch must floor into the previous day at 23:59:59. The nanosecond part
  // stays positive at 5 rather than being borrowed.
  const LocalDateTime t = to_local(-1, 5, 0);
  EXPECT_EQ(t.year, 1969);
  EXPECT_EQ(t.month, 12);
  EXPECT_EQ(t.day, 31);
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.minute, 59);
  EXPECT_EQ(t.second, 59);
  EXPECT_EQ(t.nanos, 5);
  // 14:07:09 UTC plus 19800 seconds (5 h 30 min) is 19:37:09.
  const LocalDateTime k = to_local(kBase.epoch_seconds, 0, 19800);
  EXPECT_EQ(k.hour, 19);
  EXPECT_EQ(k.minute, 37);
}

// ---- Zone offsets ----

TEST(ZoneOffsets, AtUtcInstantsAcrossTransitions) {
  struct Case {
    const char* zone;
    DateValue instant;
    int32_t offset;
  };
  // These instants are UTC. The expected values put Paris's changes at 01:00 UTC on 31 March and
  // 27 October. New York's are at 07:00 UTC on 10 March and 06:00 UTC on 3 November. "GMT-0530"
  // without a colon also parses, to -19800.
  const std::vector<Case> cases = {
      {"UTC", kBase, 0},
      {"GMT+02:00", kBase, 7200},
      {"GMT-0530", kBase, -19800},
      {"Asia/Kolkata", kBase, 19800},
      {"Asia/Kolkata", at(2024, 7, 1), 19800},
      {"Europe/Paris", at(2024, 1, 15, 12), 3600},
      {"Europe/Paris", at(2024, 7, 1, 12), 7200},
      {"Europe/Paris", at(2024, 3, 31, 0, 59, 59), 3600},   // last second of winter time
      {"Europe/Paris", at(2024, 3, 31, 1), 7200},           // 02:00 → 03:00 local
      {"Europe/Paris", at(2024, 10, 27, 0, 59, 59), 7200},
      {"Europe/Paris", at(2024, 10, 27, 1), 3600},          // 03:00 → 02:00 local
      {"America/New_York", at(2024, 3, 10, 6, 59, 59), -18000},
      {"America/New_York", at(2024, 3, 10, 7), -14400},
      {"America/New_York", at(2024, 11, 3, 5, 59, 59), -14400},
      {"America/New_York", at(2024, 11, 3, 6), -18000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zone_offset_at(zone(c.zone), c.instant.epoch_seconds), c.offset) << c.zone << " " << show(c.instant);
  }
}

// zone_offset_for_local takes a wall time, counted as seconds as if it were UTC, and must pick an
// offset even where that wall time is skipped or repeated.
TEST(ZoneOffsets, ForWallTimesIncludingGapsAndOverlaps) {
  struct Case {
    const char* zone;
    int64_t y;
    int mo, d, h, mi;
    int32_t offset;
  };
  // New York's 02:30 on 10 March does not exist and takes -18000. Its 01:30 on 3 November occurs
  // twice and takes the earlier -14400. 02:00 that day falls after the repeated hour and gets
  // -18000.
  const std::vector<Case> cases = {
      {"Europe/Paris", 2024, 1, 15, 12, 0, 3600},
      {"Europe/Paris", 2024, 7, 1, 12, 0, 7200},
      {"Europe/Paris", 2024, 3, 31, 2, 30, 3600},    // skipped: read with the offset before
      {"Europe/Paris", 2024, 3, 31, 3, 0, 7200},
      {"Europe/Paris", 2024, 10, 27, 2, 30, 7200},   // repeated: the earlier instant
      {"Europe/Paris", 2024, 10, 27, 3, 0, 3600},
      {"America/New_York", 2024, 3, 10, 2, 30, -18000},
      {"America/New_York", 2024, 11, 3, 1, 30, -14400},
      {"America/New_York", 2024, 11, 3, 2, 0, -18000},
      {"Asia/Kolkata", 2024, 3, 5, 0, 0, 19800},
      {"GMT+01:00", 2024, 7, 1, 0, 0, 3600},
  };
  for (const Case& c : cases) {
    // This is built like at() but without subtracting any offset, which is the input this function
    // needs.
    const int64_t local = days_from_civil(c.y, c.mo, c.d) * 86400 + c.h * 3600 + c.mi * 60;
    EXPECT_EQ(zone_offset_for_local(zone(c.zone), local), c.offset)
        << c.zone << " " << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi;
  }
}

// ---- Pattern scanning ----

TEST(ScanPattern, TokensQuotesAndErrors) {
  using K = PatternToken::Kind;
  // A field token carries its letter and how many times it repeats; a literal token carries only
  // text.
  auto field = [](char letter, uint32_t count) { return PatternToken{K::Field, letter, count, ""}; };
  auto lit = [](const char* text) { return PatternToken{K::Literal, 0, 0, text}; };
  struct Case {
    const char* pattern;
    std::vector<PatternToken> tokens;
  };
  // Quoted text becomes its own literal, separate from the spaces around it. '' outside quotes is
  // a single quote, and inside quotes it is one quote too. An unclosed quote runs to the end
  // without error. Unquoted non-letters, including non-ASCII, merge into one literal, and each
  // change of letter starts a new field.
  const std::vector<Case> cases = {
      {"", {}},
      {"yyyy-MM-dd", {field('y', 4), lit("-"), field('M', 2), lit("-"), field('d', 2)}},
      {"d 'of' MMM", {field('d', 1), lit(" "), lit("of"), lit(" "), field('M', 3)}},
      {"HH'h'mm", {field('H', 2), lit("h"), field('m', 2)}},
      {"''", {lit("'")}},
      {"'o''clock'", {lit("o'clock")}},
      {"'unclosed", {lit("unclosed")}},
      {"hhh:é", {field('h', 3), lit(":é")}},
      {"yMdHhmsSaEzZXG",
       {field('y', 1), field('M', 1), field('d', 1), field('H', 1), field('h', 1), field('m', 1), field('s', 1),
        field('S', 1), field('a', 1), field('E', 1), field('z', 1), field('Z', 1), field('X', 1), field('G', 1)}},
  };
  for (const Case& c : cases) {
    Result<std::vector<PatternToken>> r = scan_pattern(c.pattern);
    ASSERT_TRUE(r.ok()) << c.pattern << ": " << r.error().to_user_message();
    EXPECT_EQ(r.value(), c.tokens) << c.pattern;
  }

  // Any other unquoted letter fails, even after valid quoted text, and formatting reports the same
  // message.
  const std::vector<std::pair<const char*, const char*>> errors = {
      {"HH:kk", "error:Illegal pattern character 'k'"},
      {"yyyy-MM-ddTHH", "error:Illegal pattern character 'T'"},
      {"'ok' u", "error:Illegal pattern character 'u'"},
  };
  for (const auto& [pattern, expected] : errors) {
    EXPECT_EQ(outcome(scan_pattern(pattern)), expected) << pattern;
    EXPECT_EQ(outcome(format_java(pattern, kBase, "en_US", TzSetting{})), expected) << pattern;
  }
  // A run of one letter may be at most 65535 long; one more is refused with its own message.
  EXPECT_EQ(outcome(scan_pattern(std::string(65535, 'S'))), "ok");
  EXPECT_EQ(outcome(scan_pattern(std::string(65536, 'S'))),
            "error:Illegal pattern: more than 65535 'S' letters in a row");
}

// ---- Formatting by pattern ----

struct FormatCase {
  // The tz field is a zone text for parse_tz_setting, and expected is the output without the "ok:"
  // prefix.
  const char* pattern;
  DateValue date;
  const char* tz;
  const char* locale;
  const char* expected;
};

void check_format_cases(const std::vector<FormatCase>& cases) {
  for (const FormatCase& c : cases) {
    // The "ok:" prefix makes an error show as its message in the mismatch, instead of an empty
    // string.
    EXPECT_EQ(outcome(format_java(c.pattern, c.date, c.locale, zone(c.tz))), std::string("ok:") + c.expected)
        << c.pattern << " " << c.tz << " " << c.locale << " " << show(c.date);
  }
}

TEST(FormatJava, EachLetterAndCount) {
  const DateValue midnight_half = at(2024, 3, 5, 0, 30);
  const DateValue noon = at(2024, 3, 5, 12, 0);
  // y and yy give the last two digits, unpadded for year 5 and padded for 2005; three or more y
  // give the year zero-padded to the count, and 12345 is not cut. Three or more M or E give text,
  // and four or more give full names. The 12-hour h turns hour 0 and hour 12 into 12. In
  // "S|SS|SSS|SSSS", 120 ms shows as 12, 120, 120 and 0120. z shows GMT or GMT±hh:mm, Z shows
  // ±hhmm, and X shows Z for zero, then ±hh, ±hhmm and ±hh:mm. G gives BC for year 0 and below, so
  // year 0 shows as BC 0001 and -4 as BC 0005.
  check_format_cases({
      {"yyyy-MM-dd HH:mm:ss.SSS", kBase, "UTC", "en_US", "2024-03-05 14:07:09.120"},
      {"y", kBase, "UTC", "en_US", "24"},
      {"yy", kBase, "UTC", "en_US", "24"},
      {"yyy", kBase, "UTC", "en_US", "2024"},
      {"yyyyy", kBase, "UTC", "en_US", "02024"},
      {"yyyyyy", kBase, "UTC", "en_US", "2024"},
      {"yy", at(2005, 1, 1), "UTC", "en_US", "05"},
      {"y", at(5, 1, 1), "UTC", "en_US", "5"},
      {"yyyy", at(5, 1, 1), "UTC", "en_US", "0005"},
      {"yyyy", at(12345, 1, 1), "UTC", "en_US", "12345"},
      {"M|MM|MMM|MMMM|MMMMM", kBase, "UTC", "en_US", "3|03|Mar|March|March"},
      {"d|dd|ddd", kBase, "UTC", "en_US", "5|05|005"},
      {"H|HH", kBase, "UTC", "en_US", "14|14"},
      {"H|HH", midnight_half, "UTC", "en_US", "0|00"},
      {"h|hh", kBase, "UTC", "en_US", "2|02"},
      {"h:mm a", midnight_half, "UTC", "en_US", "12:30 AM"},
      {"h a", noon, "UTC", "en_US", "12 PM"},
      {"a", at(2024, 3, 5, 11, 59, 59, 999), "UTC", "en_US", "AM"},
      {"m|mm|s|ss", kBase, "UTC", "en_US", "7|07|9|09"},
      {"S|SS|SSS|SSSS", kBase, "UTC", "en_US", "12|120|120|0120"},
      {"S", at(2024, 3, 5, 0, 0, 0, 0), "UTC", "en_US", "0"},
      {"S", at(2024, 3, 5, 0, 0, 0, 5), "UTC", "en_US", "5"},
      {"S", at(2024, 3, 5, 0, 0, 0, 100), "UTC", "en_US", "1"},
      {"SSS", at(2024, 3, 5, 0, 0, 0, 7), "UTC", "en_US", "007"},
      {"E|EE|EEE|EEEE|EEEEE", kBase, "UTC", "en_US", "Tue|Tue|Tue|Tuesday|Tuesday"},
      {"EEEE", at(2024, 3, 10), "UTC", "en_US", "Sunday"},
      {"EEEE", at(2024, 3, 4), "UTC", "en_US", "Monday"},
      {"z|zzzz", kBase, "UTC", "en_US", "GMT|GMT"},
      {"z", kBase, "GMT+01:00", "en_US", "GMT+01:00"},
      {"z", kBase, "GMT-05:30", "en_US", "GMT-05:30"},
      {"Z|ZZZZ", kBase, "UTC", "en_US", "+0000|+0000"},
      {"Z", kBase, "GMT+01:00", "en_US", "+0100"},
      {"Z", kBase, "America/New_York", "en_US", "-0500"},
      {"X|XX|XXX", kBase, "UTC", "en_US", "Z|Z|Z"},
      {"X|XX|XXX|XXXX", kBase, "GMT+01:00", "en_US", "+01|+0100|+01:00|+01:00"},
      {"X|XX|XXX", kBase, "Asia/Kolkata", "en_US", "+05|+0530|+05:30"},
      {"X|XXX", kBase, "America/New_York", "en_US", "-05|-05:00"},
      {"G yyyy", kBase, "UTC", "en_US", "AD 2024"},
      {"G yyyy", at(1, 1, 1), "UTC", "en_US", "AD 0001"},
      {"G yyyy", at(0, 1, 1), "UTC", "en_US", "BC 0001"},
      {"G yyyy yy", at(-4, 6, 1), "UTC", "en_US", "BC 0005 5"},
  });
}

TEST(FormatJava, LiteralsAndQuotes) {
  // '' gives one quote anywhere, an unclosed quote runs to the end, non-ASCII text passes through,
  // quoted letters are plain text, and an empty pattern gives empty output.
  check_format_cases({
      {"'at' HH 'o''clock'", kBase, "UTC", "en_US", "at 14 o'clock"},
      {"''HH''", kBase, "UTC", "en_US", "'14'"},
      {"HH 'x", kBase, "UTC", "en_US", "14 x"},
      {"HH:mm/ä €", kBase, "UTC", "en_US", "14:07/ä €"},
      {"'yyyy'", kBase, "UTC", "en_US", "yyyy"},
      {"", kBase, "UTC", "en_US", ""},
  });
}

TEST(FormatJava, HungarianTexts) {
  // Hungarian abbreviates months with a trailing period. Its short weekday is a single letter, as
  // with kedd shown as k.
  check_format_cases({
      {"MMM", kBase, "UTC", "hu_HU", "márc."},
      {"MMMM", kBase, "UTC", "hu_HU", "március"},
      {"EEEE", kBase, "UTC", "hu_HU", "kedd"},
      {"EEE", kBase, "UTC", "hu_HU", "k"},
      {"EEEE", at(2024, 3, 10), "UTC", "hu", "vasárnap"},
      {"MMM", at(2024, 9, 1), "UTC", "hu_HU", "szept."},
      {"a", kBase, "UTC", "hu_HU", "du"},
      {"a", at(2024, 3, 5, 9), "UTC", "hu_HU", "de"},
      // Only the language "hu" is Hungarian; other languages take ICU's
      // texts, and what is no language is English.
      {"MMM a", kBase, "UTC", "HU_hu", "Mar PM"},
      {"MMM a", kBase, "UTC", "de_DE", "März PM"},
      {"MMM a", kBase, "UTC", "", "Mar PM"},
  });
}

TEST(FormatJava, TimeZonesAndTransitions) {
  const char* p = "yyyy-MM-dd HH:mm:ss Z";
  // The two instants on 27 October lie an hour apart in UTC, yet both show 02:30, told apart only
  // by +0200 and +0100. At 01:00 UTC on 31 March, Paris shows 03:00 because 02:xx is skipped. In
  // Kolkata, 20:00 UTC falls on the next local day, at 01:30.
  check_format_cases({
      {p, at(2024, 1, 15, 10), "Europe/Paris", "en_US", "2024-01-15 11:00:00 +0100"},
      {p, at(2024, 7, 1, 10), "Europe/Paris", "en_US", "2024-07-01 12:00:00 +0200"},
      {p, at(2024, 3, 31, 0, 59, 59), "Europe/Paris", "en_US", "2024-03-31 01:59:59 +0100"},
      {p, at(2024, 3, 31, 1), "Europe/Paris", "en_US", "2024-03-31 03:00:00 +0200"},
      {p, at(2024, 10, 27, 0, 30), "Europe/Paris", "en_US", "2024-10-27 02:30:00 +0200"},
      {p, at(2024, 10, 27, 1, 30), "Europe/Paris", "en_US", "2024-10-27 02:30:00 +0100"},
      {p, at(2024, 3, 10, 6, 59, 59), "America/New_York", "en_US", "2024-03-10 01:59:59 -0500"},
      {p, at(2024, 3, 10, 7), "America/New_York", "en_US", "2024-03-10 03:00:00 -0400"},
      {p, at(2024, 11, 3, 5, 30), "America/New_York", "en_US", "2024-11-03 01:30:00 -0400"},
      {p, at(2024, 11, 3, 6, 30), "America/New_York", "en_US", "2024-11-03 01:30:00 -0500"},
      {p, kBase, "Asia/Kolkata", "en_US", "2024-03-05 19:37:09 +0530"},
      {p, at(2024, 3, 5, 20), "Asia/Kolkata", "en_US", "2024-03-06 01:30:00 +0530"},
      {p, kBase, "GMT-08:00", "en_US", "2024-03-05 06:07:09 -0800"},
      {"yyyy-MM-dd HH:mm:ss EEE", at(1969, 12, 31, 23, 59, 59), "UTC", "en_US", "1969-12-31 23:59:59 Wed"},
      {"yyyy-MM-dd EEE", at(2024, 2, 29), "UTC", "en_US", "2024-02-29 Thu"},
      // A time value shows its 1970-01-01 date; the value's own offset plays no part.
      {"yyyy-MM-dd HH:mm", at(1970, 1, 1, 14, 7, 0, 0, 3600, DateKind::Time), "UTC", "en_US", "1970-01-01 13:07"},
  });
}

// With the appending overload, a failed format must leave the caller's string as it was, with no
// partial text.
TEST(FormatJava, ErrorLeavesOutputUntouched) {
  std::string out = "keep";
  // q is not one of the accepted pattern letters, so scanning fails before anything is written.
  Status s = format_java("HH:mm q", kBase, "en_US", TzSetting{}, out);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().to_user_message(), "Illegal pattern character 'q'");
  EXPECT_EQ(out, "keep");
}

// ---- Named styles ----

TEST(NamedStyles, ResolveByKindAndLocale) {
  struct Case {
    const char* text;
    DateKind kind;
    const char* locale;
    std::optional<std::string> pattern;
  };
  // A compound "date_time" text names the date style and then the time style, and is valid only
  // for DateTime; Unknown resolves like DateTime. An empty text means medium for the value's kind.
  // A trailing underscore, three parts, capitals or an actual pattern give nullopt, so the text is
  // left to be read as a pattern.
  const std::vector<Case> cases = {
      {"short_full", DateKind::DateTime, "en_US", "M/d/yy h:mm:ss a zzzz"},
      {"full", DateKind::Unknown, "en_US", "EEEE, MMMM d, yyyy h:mm:ss a zzzz"},
      {"", DateKind::DateTime, "en_US", "MMM d, yyyy h:mm:ss a"},
      {"", DateKind::Date, "en_US", "MMM d, yyyy"},
      {"", DateKind::Time, "en_US", "h:mm:ss a"},
      {"short", DateKind::Date, "en_US", "M/d/yy"},
      {"medium", DateKind::Date, "en_US", "MMM d, yyyy"},
      {"long", DateKind::Date, "en_US", "MMMM d, yyyy"},
      {"full", DateKind::Date, "en_US", "EEEE, MMMM d, yyyy"},
      {"short", DateKind::Time, "en_US", "h:mm a"},
      {"long", DateKind::Time, "en_US", "h:mm:ss a z"},
      {"short", DateKind::Date, "hu_HU", "yyyy. M. d."},
      {"medium", DateKind::Date, "hu_HU", "yyyy. MMM d."},
      {"long", DateKind::Date, "hu_HU", "yyyy. MMMM d."},
      {"full", DateKind::Date, "hu_HU", "yyyy. MMMM d., EEEE"},
      {"short", DateKind::Time, "hu_HU", "H:mm"},
      {"medium", DateKind::Time, "hu_HU", "H:mm:ss"},
      {"long", DateKind::Time, "hu_HU", "H:mm:ss z"},
      {"full", DateKind::Time, "hu_HU", "H:mm:ss zzzz"},
      {"long_short", DateKind::DateTime, "hu_HU", "yyyy. MMMM d. H:mm"},
      {"short_full", DateKind::Date, "en_US", std::nullopt},
      {"short_full", DateKind::Time, "en_US", std::nullopt},
      {"short_", DateKind::DateTime, "en_US", std::nullopt},
      {"short_long_full", DateKind::DateTime, "en_US", std::nullopt},
      {"Short", DateKind::Date, "en_US", std::nullopt},
      {"yyyy", DateKind::Date, "en_US", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_named_style(c.text, c.kind, c.locale), c.pattern)
        << "'" << c.text << "' kind " << static_cast<int>(c.kind) << " " << c.locale;
  }
  // Name arrays are indexed from 0: months from January, weekdays from Monday, so index 6 is
  // Sunday. The bare language "en" is enough.
  EXPECT_EQ(month_names("en_US", false)[11], "December");
  EXPECT_EQ(month_names("hu_HU", false)[0], "január");
  EXPECT_EQ(weekday_names("hu_HU", true)[6], "v");
  EXPECT_EQ(weekday_names("en", true)[0], "Mon");
  EXPECT_EQ(am_pm_texts("hu_HU").pm, "du");
}

// ---- Format-text dispatch ----

TEST(FormatDate, PicksFamilyByFormatText) {
  struct Case {
    const char* format;
    DateValue date;
    const char* tz;
    const char* locale;
    const char* expected;  // "ok:..." or "error:..."
  };
  // The date-only and time-only values share kBase's instant and differ only in kind, which
  // selects the default style's pattern.
  const DateValue date_only = with_kind(kBase, DateKind::Date);
  const DateValue time_only = with_kind(kBase, DateKind::Time);
  // "short_full" is no style for a Date, so it is read as a pattern, where s and h are letters but
  // o is the first illegal one. Texts starting with iso go to the ISO option parser even when
  // malformed. After @, the name ends at the first underscore or space and is quoted with escapes,
  // and no custom formats exist here. "@1" comes out unchanged, as plain pattern text.
  const std::vector<Case> cases = {
      {"full", kBase, "UTC", "en_US", "ok:Tuesday, March 5, 2024 2:07:09 PM GMT"},
      {"short_long", kBase, "GMT+01:00", "en_US", "ok:3/5/24 3:07:09 PM GMT+01:00"},
      {"", kBase, "UTC", "en_US", "ok:Mar 5, 2024 2:07:09 PM"},
      {"", date_only, "UTC", "en_US", "ok:Mar 5, 2024"},
      {"", time_only, "UTC", "en_US", "ok:2:07:09 PM"},
      {"medium", kBase, "UTC", "hu_HU", "ok:2024. márc. 5. 14:07:09"},
      {"full", date_only, "Europe/Paris", "hu_HU", "ok:2024. március 5., kedd"},
      {"full", time_only, "Europe/Paris", "hu_HU", "ok:15:07:09 GMT+01:00"},
      {"dd.MM.yyyy", kBase, "UTC", "en_US", "ok:05.03.2024"},
      {"short_full", date_only, "UTC", "en_US", "error:Illegal pattern character 'o'"},
      {"iso", kBase, "Europe/Paris", "en_US", "ok:2024-03-05T15:07:09.12+01:00"},
      {"iso_m_nz", kBase, "UTC", "en_US", "ok:2024-03-05T14:07"},
      {"xs", date_only, "UTC", "en_US", "ok:2024-03-05"},
      {"isom", kBase, "UTC", "en_US", "error:Missing space or \"_\" before \"m\" (at char pos. 3)."},
      {"@foo", kBase, "UTC", "en_US", "error:No custom date format was defined with name \"foo\""},
      {"@foo_bar", kBase, "UTC", "en_US", "error:No custom date format was defined with name \"foo\""},
      {"@a\"b c", kBase, "UTC", "en_US", "error:No custom date format was defined with name \"a\\\"b\""},
      {"@1", kBase, "UTC", "en_US", "ok:@1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(format_date(c.date, c.format, c.locale, zone(c.tz))), c.expected)
        << "'" << c.format << "' " << c.tz << " " << c.locale;
  }
  // The appending variant adds to what is there.
  std::string out = "[";
  // The appending overload returns only a status; a successful format adds its text after what out
  // already holds.
  ASSERT_TRUE(format_date(kBase, "HH", "en_US", TzSetting{}, out).ok());
  EXPECT_EQ(out, "[14");
}

// ---- ISO / XS options ----

TEST(IsoParams, OptionsAndErrors) {
  using A = IsoAccuracy;
  using Z = IsoZoneVisibility;
  using U = IsoUtcUse;
  struct Case {
    const char* text;
    bool xs;
    A accuracy;
    Z zone;
    U utc;
  };
  // Options may be separated by spaces or underscores, with repeated or trailing separators
  // allowed. Left out, accuracy defaults to MillisIfPresent, zone visibility to Default and UTC
  // use to None. u selects Utc and fu selects ForceUtc.
  const std::vector<Case> cases = {
      {"iso", false, A::MillisIfPresent, Z::Default, U::None},
      {"xs", true, A::MillisIfPresent, Z::Default, U::None},
      {"iso h", false, A::Hours, Z::Default, U::None},
      {"iso m nz", false, A::Minutes, Z::Never, U::None},
      {"iso_s", false, A::Seconds, Z::Default, U::None},
      {"iso_ms_fz_u", false, A::Millis, Z::Always, U::Utc},
      {"xs fu s", true, A::Seconds, Z::Default, U::ForceUtc},
      {"xs ms", true, A::Millis, Z::Default, U::None},
      {"iso  _nz ", false, A::MillisIfPresent, Z::Never, U::None},
  };
  for (const Case& c : cases) {
    Result<IsoFormat> r = parse_iso_params(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().to_user_message();
    EXPECT_EQ(r->xs, c.xs) << c.text;
    EXPECT_EQ(r->options.accuracy, c.accuracy) << c.text;
    EXPECT_EQ(r->options.zone, c.zone) << c.text;
    EXPECT_EQ(r->options.utc, c.utc) << c.text;
  }

  // Positions count bytes from 0. In "iso msnz" the n is at 6, and é at 4 stands where an option
  // should begin. Accuracy, zone visibility and UTC use may each be set once, and xs needs at
  // least seconds.
  const std::vector<std::pair<const char*, const char*>> errors = {
      {"isom", "Missing space or \"_\" before \"m\" (at char pos. 3)."},
      {"iso msnz", "Missing space or \"_\" before \"nz\" (at char pos. 6)."},
      {"xsms", "Missing space or \"_\" before \"ms\" (at char pos. 2)."},
      {"iso m h", "Character \"h\" is unexpected as accuracy was already specified earlier (at char pos. 6)."},
      {"iso ms_s", "Character \"s\" is unexpected as accuracy was already specified earlier (at char pos. 7)."},
      {"iso nz fz",
       "Character \"f\" is unexpected as zone offset visibility was already specified earlier. (at char pos. 7)."},
      {"iso nx", "\"n\" must be followed by \"z\" (at char pos. 4)."},
      {"iso n", "\"n\" must be followed by \"z\" (at char pos. 4)."},
      {"iso fx", "\"f\" must be followed by \"z\" (at char pos. 4)."},
      {"iso x", "Unexpected character, \"x\". Expected the beginning of one of: h, m, s, ms, nz, fz, u (at char pos. 4)."},
      {"iso é h", "Unexpected character, \"é\". Expected the beginning of one of: h, m, s, ms, nz, fz, u (at char pos. 4)."},
      {"iso_m_é", "Unexpected character, \"é\". Expected the beginning of one of: h, m, s, ms, nz, fz, u (at char pos. 6)."},
      {"iso u fu", "The UTC usage option was already set earlier."},
      {"iso u_u", "The UTC usage option was already set earlier."},
      {"xs h", "Less than seconds accuracy isn't allowed by the XML Schema format"},
      {"xs m", "Less than seconds accuracy isn't allowed by the XML Schema format"},
  };
  for (const auto& [text, message] : errors) {
    EXPECT_EQ(outcome(parse_iso_params(text)), std::string("error:") + message) << text;
  }
  // Neither a pattern nor "IS" counts as ISO-like.
  EXPECT_TRUE(is_iso_like("iso_m"));
  EXPECT_TRUE(is_iso_like("xs"));
  EXPECT_FALSE(is_iso_like("yyyy"));
  EXPECT_FALSE(is_iso_like("IS"));
}

// ---- ISO / XS formatting ----

TEST(IsoFormat, EveryOptionKindAndZone) {
  struct Case {
    DateValue date;
    const char* format;
    const char* tz;
    const char* expected;
  };
  const DateValue epoch = at(1970, 1, 1);
  const DateValue date_only = with_kind(kBase, DateKind::Date);
  const DateValue time_only = with_kind(kBase, DateKind::Time);
  // ISO 8601 refuses an offset on a date alone, while the XML Schema form allows it, as the xs fz
  // cases show.
  const char* const kNoOffsetWithoutTime =
      "error:ISO 8601:2004 doesn't specify any formats where the offset is shown but the time isn't.";
  // By default, milliseconds appear only when non-zero and without trailing zeros (.5, .12, .007),
  // while ms always gives three digits. A zero offset prints as Z; nz drops the offset, u prints
  // in UTC, and fu with nz prints UTC without any offset. A Date shows no offset unless xs fz asks
  // for one, and its day comes from the zone, so 20:00 UTC is 6 March in Kolkata. Year 0 is 0000
  // in ISO but -1 in XS, and -5 is not padded.
  const std::vector<Case> cases = {
      {epoch, "iso s", "UTC", "ok:1970-01-01T00:00:00Z"},
      {at(1970, 1, 1, 0, 0, 0, 500), "iso", "UTC", "ok:1970-01-01T00:00:00.5Z"},
      {at(1970, 1, 1, 0, 0, 0, 500), "iso ms", "UTC", "ok:1970-01-01T00:00:00.500Z"},
      {at(1970, 1, 1, 0, 0, 0, 7), "iso", "UTC", "ok:1970-01-01T00:00:00.007Z"},
      {epoch, "iso", "UTC", "ok:1970-01-01T00:00:00Z"},
      {epoch, "iso ms", "UTC", "ok:1970-01-01T00:00:00.000Z"},
      {kBase, "iso", "UTC", "ok:2024-03-05T14:07:09.12Z"},
      {kBase, "iso s", "UTC", "ok:2024-03-05T14:07:09Z"},
      {kBase, "iso m", "UTC", "ok:2024-03-05T14:07Z"},
      {kBase, "iso h", "UTC", "ok:2024-03-05T14Z"},
      {kBase, "iso nz", "UTC", "ok:2024-03-05T14:07:09.12"},
      {kBase, "iso", "Europe/Paris", "ok:2024-03-05T15:07:09.12+01:00"},
      {at(2024, 7, 1, 10), "iso", "Europe/Paris", "ok:2024-07-01T12:00:00+02:00"},
      {kBase, "iso s", "America/New_York", "ok:2024-03-05T09:07:09-05:00"},
      {kBase, "iso s", "Asia/Kolkata", "ok:2024-03-05T19:37:09+05:30"},
      {kBase, "iso s u", "Asia/Kolkata", "ok:2024-03-05T14:07:09Z"},
      {kBase, "iso s fu nz", "Asia/Kolkata", "ok:2024-03-05T14:07:09"},
      {with_kind(kBase, DateKind::Unknown), "iso s", "UTC", "ok:2024-03-05T14:07:09Z"},
      {date_only, "iso", "UTC", "ok:2024-03-05"},
      {date_only, "iso", "Asia/Kolkata", "ok:2024-03-05"},
      {with_kind(at(2024, 3, 5, 20), DateKind::Date), "iso", "Asia/Kolkata", "ok:2024-03-06"},
      {date_only, "iso nz", "UTC", "ok:2024-03-05"},
      {date_only, "iso fz", "UTC", kNoOffsetWithoutTime},
      {date_only, "xs fz", "UTC", "ok:2024-03-05Z"},
      {date_only, "xs fz", "Europe/Paris", "ok:2024-03-05+01:00"},
      {time_only, "iso", "UTC", "ok:14:07:09.12"},
      {time_only, "iso fz", "UTC", "ok:14:07:09.12Z"},
      {time_only, "iso m fz", "GMT+02:00", "ok:16:07+02:00"},
      {time_only, "xs s", "UTC", "ok:14:07:09"},
      {kBase, "xs s", "UTC", "ok:2024-03-05T14:07:09Z"},
      {with_kind(at(0, 1, 1), DateKind::Date), "iso", "UTC", "ok:0000-01-01"},
      {with_kind(at(0, 1, 1), DateKind::Date), "xs", "UTC", "ok:-1-01-01"},
      {with_kind(at(1, 1, 1), DateKind::Date), "xs", "UTC", "ok:0001-01-01"},
      {with_kind(at(-5, 1, 1), DateKind::Date), "iso", "UTC", "ok:-5-01-01"},
      {with_kind(at(12345, 6, 7), DateKind::Date), "iso", "UTC", "ok:12345-06-07"},
      {with_kind(at(9999, 6, 7), DateKind::Date), "iso", "UTC", "ok:9999-06-07"},
  };
  for (const Case& c : cases) {
    // The same option text must parse before it can format, so a bad text fails here, not as a
    // format mismatch.
    Result<IsoFormat> f = parse_iso_params(c.format);
    ASSERT_TRUE(f.ok()) << c.format;
    EXPECT_EQ(outcome(format_iso_like_with_tz(c.date, f->options, f->xs, zone(c.tz))), c.expected)
        << c.format << " " << c.tz << " " << show(c.date);
  }
}

// ---- ISO / XS parsing ----

TEST(IsoParse, AcceptedForms) {
  struct Case {
    const char* text;
    DateKind kind;
    bool xs;
    const char* tz;
    DateValue expected;
  };
  using K = DateKind;
  // Basic forms without separators are accepted, and a comma may start the fraction. Offsets may
  // be ±hh:mm, ±hhmm or ±hh, and a text without one takes the zone's offset at that wall time.
  // 24:00:00 and the leap second 23:59:60 both give the next midnight. Fraction digits beyond nine
  // are dropped, and asking for Unknown gives a DateTime result. Times sit on 1970-01-01, taking
  // New York's winter offset. In XS, -0001 is year 0 and -2 is year -1.
  const std::vector<Case> cases = {
      {"2024-03-05", K::Date, false, "UTC", at(2024, 3, 5, 0, 0, 0, 0, 0, K::Date)},
      {"20240305", K::Date, false, "UTC", at(2024, 3, 5, 0, 0, 0, 0, 0, K::Date)},
      {"2024-03-05", K::Date, false, "Europe/Paris", at(2024, 3, 5, 0, 0, 0, 0, 3600, K::Date)},
      {"2024-07-01", K::Date, false, "Europe/Paris", at(2024, 7, 1, 0, 0, 0, 0, 7200, K::Date)},
      {"2024-03-05", K::Date, false, "Asia/Kolkata", at(2024, 3, 5, 0, 0, 0, 0, 19800, K::Date)},
      {"-0005-01-01", K::Date, false, "UTC", at(-5, 1, 1, 0, 0, 0, 0, 0, K::Date)},
      {"+12345-01-01", K::Date, false, "UTC", at(12345, 1, 1, 0, 0, 0, 0, 0, K::Date)},
      {"2024-03-05T14:07:09.12Z", K::DateTime, false, "Europe/Paris", at(2024, 3, 5, 14, 7, 9, 120)},
      {"2024-03-05T14:07:09,5+01:00", K::DateTime, false, "UTC", at(2024, 3, 5, 14, 7, 9, 500, 3600)},
      {"2024-03-05T14:07:09-0530", K::DateTime, false, "UTC", at(2024, 3, 5, 14, 7, 9, 0, -19800)},
      {"2024-03-05T14:07+05", K::DateTime, false, "UTC", at(2024, 3, 5, 14, 7, 0, 0, 18000)},
      {"2024-03-05T14:07", K::DateTime, false, "America/New_York", at(2024, 3, 5, 14, 7, 0, 0, -18000)},
      {"2024-03-05T14", K::DateTime, false, "UTC", at(2024, 3, 5, 14)},
      {"20240305T140709Z", K::DateTime, false, "UTC", at(2024, 3, 5, 14, 7, 9)},
      {"2024-03-05T24:00:00Z", K::DateTime, false, "UTC", at(2024, 3, 6)},
      {"2024-03-05T23:59:60Z", K::DateTime, false, "UTC", at(2024, 3, 6)},
      {"2024-03-05T14:07:09.1234567891Z", K::Unknown, false, "UTC", with_nanos(at(2024, 3, 5, 14, 7, 9), 123456789)},
      // A wall time skipped by the spring-forward change reads with the winter offset.
      {"2024-03-10T02:30:00", K::DateTime, false, "America/New_York", at(2024, 3, 10, 2, 30, 0, 0, -18000)},
      {"2024-10-27T02:30:00", K::DateTime, false, "Europe/Paris", at(2024, 10, 27, 2, 30, 0, 0, 7200)},
      {"14:07:09", K::Time, false, "America/New_York", at(1970, 1, 1, 14, 7, 9, 0, -18000, K::Time)},
      {"14:07+05:30", K::Time, false, "UTC", at(1970, 1, 1, 14, 7, 0, 0, 19800, K::Time)},
      {"1407Z", K::Time, false, "Europe/Paris", at(1970, 1, 1, 14, 7, 0, 0, 0, K::Time)},
      {"2024-03-05+01:00", K::Date, true, "UTC", at(2024, 3, 5, 0, 0, 0, 0, 3600, K::Date)},
      {"2024-03-05Z", K::Date, true, "Europe/Paris", at(2024, 3, 5, 0, 0, 0, 0, 0, K::Date)},
      {"-0001-01-01", K::Date, true, "UTC", at(0, 1, 1, 0, 0, 0, 0, 0, K::Date)},
      {"-2-01-01", K::Date, true, "UTC", at(-1, 1, 1, 0, 0, 0, 0, 0, K::Date)},
      {"14:07:09.5-08:00", K::Time, true, "UTC", at(1970, 1, 1, 14, 7, 9, 500, -28800, K::Time)},
  };
  for (const Case& c : cases) {
    // Default options and each case's zone; only the text, kind and xs flag change per case.
    Result<DateValue> r = parse_iso_like(c.text, c.kind, c.xs, IsoOptions{}, zone(c.tz));
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().to_user_message();
    EXPECT_EQ(show(r.value()), show(c.expected)) << c.text << " " << c.tz;
  }
  // The UTC option reads texts without an offset in UTC.
  IsoOptions utc;
  // The Utc option reads a text without an offset as UTC, ignoring the Paris zone, which would
  // otherwise give +01:00.
  utc.utc = IsoUtcUse::Utc;
  Result<DateValue> r = parse_iso_like("2024-03-05T14:07", DateKind::DateTime, false, utc, zone("Europe/Paris"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(show(r.value()), show(at(2024, 3, 5, 14, 7)));
}

TEST(IsoParse, ErrorMessages) {
  struct Case {
    const char* text;
    DateKind kind;
    bool xs;
    const char* message;
  };
  using K = DateKind;
  // Text whose shape is wrong gets this generic message; a field of the right shape with a bad
  // value gets a message naming that field.
  const char* const kMismatch = "The date part didn't match the expected pattern.";
  // Field ranges are checked before the calendar, so month 13 names the month while 30 February is
  // a calculation failure. A digit count that is off, as in "2024-1-01", is a shape mismatch, not
  // a malformed integer. In ISO a Date may not carry an offset. XS also needs the extended form,
  // seconds in times, a colon in the offset and a point before the fraction. Hour 24 is allowed
  // only with all smaller parts zero.
  const std::vector<Case> cases = {
      {"2024-02-30", K::Date, false, "Date calculation faliure."},
      {"2023-02-29", K::Date, false, "Date calculation faliure."},
      {"2024-04-31T00:00Z", K::DateTime, false, "Date calculation faliure."},
      {"2024-13-01", K::Date, false, "The month part can't be more than 12."},
      {"2024-00-01", K::Date, false, "The month part must be at least 1."},
      {"2024-01-32", K::Date, false, "The day-of-month part can't be more than 31."},
      {"2024-01-00", K::Date, false, "The day-of-month part must be at least 1."},
      {"2024-0x-01", K::Date, false, "The month part is a malformed integer."},
      {"2024-01-x1", K::Date, false, "The day-of-month part is a malformed integer."},
      {"20x4-01-01", K::Date, false, "The year part is a malformed integer."},
      {"-01-01", K::Date, false, kMismatch},
      {"-x-01-01", K::Date, false, "The year part is a malformed integer."},
      {"2024/01/01", K::Date, false, kMismatch},
      {"2024-1-01", K::Date, false, kMismatch},
      {"2024-01-01-01", K::Date, false, kMismatch},
      {"", K::Date, false, kMismatch},
      {"2024-01-01", K::DateTime, false, kMismatch},
      {"2024-01-01T", K::DateTime, false, kMismatch},
      {"2024-01-01T1", K::DateTime, false, kMismatch},
      {"2024-01-01T12:00:00:00", K::DateTime, false, kMismatch},
      {"2024-01-01T12:00.5", K::DateTime, false, kMismatch},
      {"2024-01-01+01:00", K::Date, false, kMismatch},
      {"2024-01-01T25:00", K::DateTime, false, "The hour-of-day part can't be more than 24."},
      {"2024-01-01T12:60", K::DateTime, false, "The minute part can't be more than 59."},
      {"2024-01-01T12:00:61", K::DateTime, false, "The second part can't be more than 60."},
      {"2024-01-01T24:00:01", K::DateTime, false, "Hour 24 is only allowed in the case of midnight."},
      {"24:00:00.001", K::Time, false, "Hour 24 is only allowed in the case of midnight."},
      {"2024-01-01T1x:00", K::DateTime, false, "The hour-of-day part is a malformed integer."},
      {"12:x0", K::Time, false, "The minute part is a malformed integer."},
      {"12:00:x0", K::Time, false, "The second part is a malformed integer."},
      {"12:00:00.x", K::Time, false, "The partial-seconds part is a malformed integer."},
      {"12:00:00.", K::Time, false, "The partial-seconds part is a malformed integer."},
      {"12:00+1", K::Time, false, "The time zone offset is malformed."},
      {"12:00+01:0", K::Time, false, "The time zone offset is malformed."},
      {"12:00Z01", K::Time, false, "The time zone offset is malformed."},
      {"12:00+x1:00", K::Time, false, "The offset-hours part is a malformed integer."},
      {"12:00+01:x0", K::Time, false, "The offset-minutes part is a malformed integer."},
      {"12:00+24:00", K::Time, false, "The offset-hours part must be at least 0 and can't be more than 23."},
      {"12:00+01:60", K::Time, false, "The offset-minutes part must be at least 0 and can't be more than 59."},
      {"0000-01-01", K::Date, true, "Year 0 is not allowed in XML schema dates. BC 1 is -1, AD 1 is 1."},
      {"20240101", K::Date, true, kMismatch},
      {"12:00", K::Time, true, kMismatch},
      {"12:00:00+0100", K::Time, true, "The time zone offset is malformed."},
      {"12:00:00,5", K::Time, true, kMismatch},
  };
  for (const Case& c : cases) {
    // The same default options and default zone serve every case, so only the text, kind and xs
    // flag decide the message.
    EXPECT_EQ(outcome(parse_iso_like(c.text, c.kind, c.xs, IsoOptions{}, TzSetting{})),
              std::string("error:") + c.message)
        << c.text;
  }
}

TEST(IsoParse, ParseOffset) {
  // Only an uppercase Z is accepted, a sign is required, and hours take two digits up to 23, with
  // optional minutes.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"Z", "ok"}, {"+05:30", "ok"}, {"-0800", "ok"}, {"+01", "ok"}, {"+23:59", "ok"},
      {"z", "error:The time zone offset is malformed."},
      {"01:00", "error:The time zone offset is malformed."},
      {"+1", "error:The time zone offset is malformed."},
      {"+24", "error:The offset-hours part must be at least 0 and can't be more than 23."},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(outcome(parse_offset(text)), expected) << text;
  // 5 * 3600 + 30 * 60 = 19800; -0800 is -28800, and -01 alone is -3600.
  EXPECT_EQ(parse_offset("+05:30").value(), 19800);
  EXPECT_EQ(parse_offset("-0800").value(), -28800);
  EXPECT_EQ(parse_offset("-01").value(), -3600);
  // With the second argument true, only the colon form is accepted, as in the XS texts.
  EXPECT_EQ(outcome(parse_offset("+0100", true)), "error:The time zone offset is malformed.");
  EXPECT_EQ(parse_offset("+01:00", true).value(), 3600);
}

// ---- Parsing by pattern ----

TEST(ParseJava, AcceptedTexts) {
  struct Case {
    const char* text;
    const char* pattern;
    const char* locale;
    const char* tz;
    DateValue expected;
  };
  using K = DateKind;
  // Names match without regard to case, and a wrong weekday is ignored. yy reads 79 as 2079 and 80
  // as 1980, and one-digit y reads 5 as 2005, while yyyy keeps 0005 as year 5. Whitespace around
  // the text is ignored, and a pattern space also matches a run of whitespace or none. S reads the
  // digits as milliseconds, so .5 is 5 ms. Missing date fields default to 1970-01-01. A zone field
  // overrides the zone setting: plain GMT is 0, and z also accepts a bare +0100. BC 5 is year -4.
  const std::vector<Case> cases = {
      {"March 5, 2024", "MMMM d, yyyy", "en_US", "UTC", at(2024, 3, 5)},
      {"MARCH 5, 2024", "MMMM d, yyyy", "en_US", "UTC", at(2024, 3, 5)},
      {"Mar 5, 2024", "MMM d, yyyy", "en_US", "UTC", at(2024, 3, 5)},
      {"Tuesday, March 5, 2024", "EEEE, MMMM d, yyyy", "en_US", "UTC", at(2024, 3, 5)},
      {"Mon, March 5, 2024", "EEE, MMMM d, yyyy", "en_US", "UTC", at(2024, 3, 5)},  // weekday is ignored
      {"05/03/79", "dd/MM/yy", "en_US", "UTC", at(2079, 3, 5)},
      {"05/03/80", "dd/MM/yy", "en_US", "UTC", at(1980, 3, 5)},
      {"5/3/5", "d/M/y", "en_US", "UTC", at(2005, 3, 5)},
      {"5/3/0005", "d/M/yyyy", "en_US", "UTC", at(5, 3, 5)},
      {"1/1/12345", "d/M/yyyy", "en_US", "UTC", at(12345, 1, 1)},
      {"12:30 am", "h:mm a", "en_US", "UTC", at(1970, 1, 1, 0, 30)},
      {"12:30 PM", "h:mm a", "en_US", "UTC", at(1970, 1, 1, 12, 30)},
      {"1:05 pm", "h:mm a", "en_US", "UTC", at(1970, 1, 1, 13, 5)},
      {"0:05 PM", "H:mm a", "en_US", "UTC", at(1970, 1, 1, 0, 5)},
      {"2024-03-05   ", "yyyy-MM-dd", "en_US", "UTC", at(2024, 3, 5)},
      {"  2024-03-05", "yyyy-MM-dd", "en_US", "UTC", at(2024, 3, 5)},
      {"2024-03-05 \t 14:07", "yyyy-MM-dd HH:mm", "en_US", "UTC", at(2024, 3, 5, 14, 7)},
      {"2024-03-0514:07", "yyyy-MM-dd HH:mm", "en_US", "UTC", at(2024, 3, 5, 14, 7)},
      {"2024-03-05 14:07:09.120", "yyyy-MM-dd HH:mm:ss.SSS", "en_US", "UTC", at(2024, 3, 5, 14, 7, 9, 120)},
      {"09.5", "ss.S", "en_US", "UTC", at(1970, 1, 1, 0, 0, 9, 5)},
      {"at 14 o'clock", "'at' HH 'o''clock'", "en_US", "UTC", at(1970, 1, 1, 14)},
      {"2024-03-05T14:07:09+0100", "yyyy-MM-dd'T'HH:mm:ssZ", "en_US", "Asia/Kolkata",
       at(2024, 3, 5, 14, 7, 9, 0, 3600)},
      {"14:07 GMT+05:30", "HH:mm z", "en_US", "UTC", at(1970, 1, 1, 14, 7, 0, 0, 19800)},
      {"14:07 GMT", "HH:mm z", "en_US", "Europe/Paris", at(1970, 1, 1, 14, 7)},
      {"14:07 gmt-0800", "HH:mm z", "en_US", "UTC", at(1970, 1, 1, 14, 7, 0, 0, -28800)},
      // Hours alone are read when five characters follow "GMT".
      {"GMT+01 14:07", "z HH:mm", "en_US", "UTC", at(1970, 1, 1, 14, 7, 0, 0, 3600)},
      {"14:07 GMT+0100", "HH:mm z", "en_US", "UTC", at(1970, 1, 1, 14, 7, 0, 0, 3600)},
      {"14:07 +0100", "HH:mm z", "en_US", "UTC", at(1970, 1, 1, 14, 7, 0, 0, 3600)},
      {"14:07Z", "HH:mmX", "en_US", "Europe/Paris", at(1970, 1, 1, 14, 7)},
      {"14:07+01", "HH:mmX", "en_US", "UTC", at(1970, 1, 1, 14, 7, 0, 0, 3600)},
      {"14:07+0130", "HH:mmXX", "en_US", "UTC", at(1970, 1, 1, 14, 7, 0, 0, 5400)},
      {"14:07+01:30", "HH:mmXXX", "en_US", "UTC", at(1970, 1, 1, 14, 7, 0, 0, 5400)},
      {"14:07-0130", "HH:mmXXX", "en_US", "UTC", at(1970, 1, 1, 14, 7, 0, 0, -5400)},
      {"0005 BC", "yyyy G", "en_US", "UTC", at(-4, 1, 1)},
      {"0001 ad", "yyyy G", "en_US", "UTC", at(1, 1, 1)},
      {"2024. márc. 5.", "yyyy. MMM d.", "hu_HU", "UTC", at(2024, 3, 5)},
      {"2024. MÁRC. 5.", "yyyy. MMM d.", "hu_HU", "UTC", at(2024, 3, 5)},
      {"2024. március 5., kedd", "yyyy. MMMM d., EEEE", "hu_HU", "UTC", at(2024, 3, 5)},
      {"1:05 du", "h:mm a", "hu_HU", "UTC", at(1970, 1, 1, 13, 5)},
      // Without a zone field the wall time is read in the zone, with the
      // offset in force on that date.
      {"2024-07-01 12:00", "yyyy-MM-dd HH:mm", "en_US", "Europe/Paris", at(2024, 7, 1, 12, 0, 0, 0, 7200)},
      {"2024-01-15 12:00", "yyyy-MM-dd HH:mm", "en_US", "Europe/Paris", at(2024, 1, 15, 12, 0, 0, 0, 3600)},
      {"2024-03-05 12:00", "yyyy-MM-dd HH:mm", "en_US", "Asia/Kolkata", at(2024, 3, 5, 12, 0, 0, 0, 19800)},
      {"2024-07-01 12:00", "yyyy-MM-dd HH:mm", "en_US", "America/New_York", at(2024, 7, 1, 12, 0, 0, 0, -14400)},
  };
  for (const Case& c : cases) {
    // Every case asks for DateTime, so the expected values keep at()'s default kind.
    Result<DateValue> r = parse_java(c.text, c.pattern, c.locale, zone(c.tz), K::DateTime);
    ASSERT_TRUE(r.ok()) << c.text << " / " << c.pattern << ": " << r.error().to_user_message();
    EXPECT_EQ(show(r.value()), show(c.expected)) << c.text << " / " << c.pattern << " " << c.tz;
  }
  // The result has the kind asked for.
  Result<DateValue> t = parse_java("14:07", "HH:mm", "en_US", TzSetting{}, K::Time);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(show(t.value()), show(at(1970, 1, 1, 14, 7, 0, 0, 0, K::Time)));
}

TEST(ParseJava, ErrorMessages) {
  struct Case {
    const char* text;
    const char* pattern;
    const char* message;  // nullptr: the mismatch message
  };
  // Unlike the ISO reader, pattern parsing reports any out-of-range field, including month 0, hour
  // 25 and second 60, as the one calendar failure. A numeric zone must carry a sign and four
  // digits within range.
  const std::vector<Case> cases = {
      {"Mar 5, 2024", "MMMM d, yyyy", nullptr},
      {"March 5,2024", "MMMM d, yyyy", nullptr},
      {"13:00 PM", "H:mm a", nullptr},
      {"12:00 XM", "h:mm a", nullptr},
      {"2024-03-05 x", "yyyy-MM-dd", nullptr},
      {"x", "yyyy", nullptr},
      {"2024", "yyyy-MM", nullptr},
      {"2024-", "yyyy-MM", nullptr},
      {"Funday", "EEEE", nullptr},
      {"2024 XX", "yyyy G", nullptr},
      {"14:07 0100", "HH:mm Z", nullptr},
      {"14:07 +01", "HH:mm Z", nullptr},
      {"14:07 +2500", "HH:mm Z", nullptr},
      {"14:07 +0160", "HH:mm Z", nullptr},
      {"14:07 GMT+2400", "HH:mm z", nullptr},
      // Fewer than five characters after "GMT" are no offset.
      {"14:07 GMT+01", "HH:mm z", nullptr},
      {"14:07 GMT+013", "HH:mm z", nullptr},
      {"14:07 +01", "HH:mm XX", nullptr},
      {"14:07 +01", "HH:mm XXX", nullptr},
      {"14:07 GMT 2024", "HH:mm z yyyy", "ok"},
      {"14:07 +01xx", "HH:mm Z", "The date part is a malformed integer."},
      {"14:07 GMT+x1:00", "HH:mm z", "The date part is a malformed integer."},
      {"14:07 GMT+01:x5", "HH:mm z", "The offset-minutes part is a malformed integer."},
      {"14:07 +01:x5", "HH:mm XXX", "The date part is a malformed integer."},
      {"2024-13-05", "yyyy-MM-dd", "Date calculation faliure."},
      {"2024-02-30", "yyyy-MM-dd", "Date calculation faliure."},
      {"2023-02-29", "yyyy-MM-dd", "Date calculation faliure."},
      {"2024-00-05", "yyyy-MM-dd", "Date calculation faliure."},
      {"25:00", "HH:mm", "Date calculation faliure."},
      {"12:60", "HH:mm", "Date calculation faliure."},
      {"12:00:60", "HH:mm:ss", "Date calculation faliure."},
      {"12:00", "HH:mm k", "Illegal pattern character 'k'"},
  };
  for (const Case& c : cases) {
    // A null message stands for the full mismatch text, which quotes both the input and the
    // pattern. The message "ok" marks the one case expected to succeed.
    const std::string expected =
        c.message == nullptr
            ? "error:The string doesn't match the expected date/time/date-time format. The string to parse was: \"" +
                  std::string(c.text) + "\". The expected format was: \"" + c.pattern + "\"."
            : std::string(c.message) == "ok" ? "ok" : std::string("error:") + c.message;
    EXPECT_EQ(outcome(parse_java(c.text, c.pattern, "en_US", TzSetting{}, DateKind::DateTime)), expected)
        << c.text << " / " << c.pattern;
  }
}

TEST(ParseDate, PicksFamilyByFormatText) {
  const TzSetting utc{};
  // "iso" and "xs" go to the ISO reader. The empty text and "short" go through the named style for
  // the kind and locale, here M/d/yy-like "yyyy. M. d." for Hungarian.
  Result<DateValue> iso = parse_date("2024-03-05", "iso", DateKind::Date, "en_US", utc);
  ASSERT_TRUE(iso.ok());
  EXPECT_EQ(show(iso.value()), show(at(2024, 3, 5, 0, 0, 0, 0, 0, DateKind::Date)));
  Result<DateValue> xs = parse_date("0000-01-01", "xs", DateKind::Date, "en_US", utc);
  EXPECT_EQ(outcome(std::move(xs)), "error:Year 0 is not allowed in XML schema dates. BC 1 is -1, AD 1 is 1.");
  Result<DateValue> style = parse_date("Mar 5, 2024 2:07:09 PM", "", DateKind::DateTime, "en_US", utc);
  ASSERT_TRUE(style.ok()) << style.error().to_user_message();
  EXPECT_EQ(show(style.value()), show(at(2024, 3, 5, 14, 7, 9)));
  Result<DateValue> hu = parse_date("2024. 3. 5.", "short", DateKind::Date, "hu_HU", utc);
  ASSERT_TRUE(hu.ok()) << hu.error().to_user_message();
  EXPECT_EQ(show(hu.value()), show(at(2024, 3, 5, 0, 0, 0, 0, 0, DateKind::Date)));
  // The option parser's error comes out before any attempt to read the text.
  EXPECT_EQ(outcome(parse_date("x", "isom", DateKind::Date, "en_US", utc)),
            "error:Missing space or \"_\" before \"m\" (at char pos. 3).");
}

// ---- Round trips ----

TEST(RoundTrip, PatternFormatThenParse) {
  struct Case {
    const char* pattern;
    const char* locale;
    const char* tz;
  };
  const std::vector<Case> cases = {
      {"yyyy-MM-dd HH:mm:ss.SSS Z", "en_US", "UTC"},
      {"yyyy-MM-dd HH:mm:ss.SSS", "en_US", "Europe/Paris"},
      {"yyyy-MM-dd HH:mm:ss.SSS", "en_US", "America/New_York"},
      {"EEEE, MMMM d, yyyy h:mm:ss.SSS a zzzz", "en_US", "Asia/Kolkata"},
      {"yyyyy-MM-dd'T'HH:mm:ss.SSSXXX", "en_US", "America/New_York"},
      {"yyyy. MMMM d., EEEE H:mm:ss.SSS z", "hu_HU", "Europe/Paris"},
      {"yyyy. MMM d. a h:mm:ss.SSS Z", "hu_HU", "GMT-03:30"},
      {"G yyyy MM dd HH:mm:ss.SSS Z", "en_US", "UTC"},
  };
  // The dates include the leap day, year 1, 44 BC (-43), a day before the epoch and the last
  // millisecond of 9999.
  const std::vector<DateValue> dates = {
      kBase,
      at(2024, 7, 1, 10, 0, 0, 5),
      at(1969, 12, 31, 23, 59, 59, 999),
      at(2024, 2, 29, 0, 0, 0, 0),
      at(1, 1, 1, 12, 0, 0, 0),
      at(-43, 3, 15, 11, 30, 0, 0),
      at(9999, 12, 31, 23, 59, 59, 999),
  };
  size_t checked = 0;
  for (const Case& c : cases) {
    for (const DateValue& d : dates) {
      const bool era_pattern = std::string_view(c.pattern).find('G') != std::string_view::npos;
      // Without G, a pattern cannot tell BC years apart, so dates before year 1 are round-tripped
      // only through the era pattern.
      if (!era_pattern && civil_from_days(d.epoch_days()).year < 1) continue;
      const TzSetting tz = zone(c.tz);
      // Local mean time offsets of old dates have seconds that no offset text keeps.
      if (zone_offset_at(tz, d.epoch_seconds) % 60 != 0) continue;
      Result<std::string> text = format_java(c.pattern, d, c.locale, tz);
      ASSERT_TRUE(text.ok()) << c.pattern;
      Result<DateValue> back = parse_java(text.value(), c.pattern, c.locale, tz, DateKind::DateTime);
      ASSERT_TRUE(back.ok()) << text.value() << " / " << c.pattern << ": " << back.error().to_user_message();
      // Even patterns without a zone field must give back the instant, because the parser reads
      // the wall time with the offset in force on that date.
      EXPECT_EQ(back->epoch_seconds, d.epoch_seconds) << text.value() << " / " << c.pattern;
      EXPECT_EQ(back->nanos, d.nanos) << text.value();
      EXPECT_EQ(back->offset_seconds, zone_offset_at(tz, d.epoch_seconds)) << text.value();
      ++checked;
    }
  }
  // 8 patterns by 7 dates is at most 56 pairs; the bound makes sure the skips above do not hollow
  // out the check.
  EXPECT_GT(checked, 40u);
}

TEST(RoundTrip, IsoFormatThenParse) {
  // The formats cover default, three-digit and no fractions, hidden and forced offsets, in both
  // ISO and XS forms.
  const std::vector<const char*> formats = {"iso", "iso ms", "iso nz", "iso fz", "xs", "xs ms", "xs fz", "xs nz"};
  const std::vector<const char*> zones = {"UTC", "Europe/Paris", "America/New_York", "Asia/Kolkata"};
  const std::vector<DateValue> instants = {
      kBase, at(2024, 7, 1, 10, 0, 0, 5), at(1969, 12, 31, 23, 59, 59, 999), at(0, 6, 1, 12),
      at(-5, 6, 1, 12), at(12345, 1, 1)};
  size_t checked = 0;
  for (const char* format : formats) {
    const IsoFormat f = parse_iso_params(format).value();
    for (const char* zname : zones) {
      const TzSetting tz = zone(zname);
      for (const DateValue& instant : instants) {
        for (DateKind kind : {DateKind::Date, DateKind::Time, DateKind::DateTime}) {
          DateValue d = with_kind(instant, kind);
          const int32_t offset = zone_offset_at(tz, d.epoch_seconds);
          if (offset % 60 != 0) continue;  // local mean time of old dates
          // A date-only or time value holds local midnight or a 1970-01-01 time.
          const LocalDateTime l = to_local(d.epoch_seconds, d.nanos, offset);
          // at() with offset 0 gives the wall time counted as seconds. The line after it subtracts
          // the zone's offset for that wall time, turning it into the instant the zone would read
          // back.
          if (kind == DateKind::Date) d = at(l.year, l.month, l.day, 0, 0, 0, 0, 0, kind);
          // The time is rebuilt on 1970-01-01 from whole milliseconds, so sub-millisecond nanos do
          // not survive; the instants here have none.
          if (kind == DateKind::Time) d = at(1970, 1, 1, l.hour, l.minute, l.second, l.nanos / 1'000'000, 0, kind);
          // Dates and times are shifted by their zone's offset so that a text without an offset
          // parses back to the same instant.
          d.epoch_seconds -= zone_offset_for_local(tz, d.epoch_seconds);
          Result<std::string> text = format_iso_like_with_tz(d, f.options, f.xs, tz);
          // Only ISO fz on a Date fails here, and the formatting test checks that message.
          if (!text.ok()) continue;  // offsets on ISO dates are refused, checked elsewhere
          Result<DateValue> back = parse_iso_like(text.value(), kind, f.xs, f.options, tz);
          ASSERT_TRUE(back.ok()) << format << " " << zname << " " << text.value() << ": "
                                 << back.error().to_user_message();
          EXPECT_EQ(back->epoch_seconds, d.epoch_seconds) << format << " " << zname << " " << text.value();
          EXPECT_EQ(back->nanos, d.nanos) << text.value();
          ++checked;
        }
      }
    }
  }
  // 8 formats, 4 zones, 6 instants and 3 kinds allow at most 576 checks, and the bound keeps most
  // of them.
  EXPECT_GT(checked, 400u);
}

}  // namespace
}  // namespace tovarn
