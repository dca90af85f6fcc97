// date_locale_data.cpp — the English and Hungarian date tables, and the
// per-locale texts built from ICU's data for every other locale.
//
// English and Hungarian are tables of our own because the engine promises
// exactly these texts, while ICU's differ from them (and change between ICU
// versions). The other languages are read through the Gregorian calendar
// explicitly: dates are always Gregorian here, while ICU's default calendar
// of some languages (Thai, Persian, ...) is not.
#include "format/date_locale_data.h"

#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "format/icu_locale.h"
#include "template/text_basics.h"

namespace tovarn {
namespace {

constexpr DateLocaleTexts kEnglish = {
    {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
     "November", "December"},
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"},
    {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"},
    "AM",
    "PM",
    {"M/d/yy", "MMM d, yyyy", "MMMM d, yyyy", "EEEE, MMMM d, yyyy"},
    {"h:mm a", "h:mm:ss a", "h:mm:ss a z", "h:mm:ss a zzzz"},
};

constexpr DateLocaleTexts kHungarian = {
    {"január", "február", "március", "április", "május", "június", "július", "augusztus", "szeptember",
     "október", "november", "december"},
    {"jan.", "febr.", "márc.", "ápr.", "máj.", "jún.", "júl.", "aug.", "szept.", "okt.", "nov.", "dec."},
    {"hétfő", "kedd", "szerda", "csütörtök", "péntek", "szombat", "vasárnap"},
    {"h", "k", "sze", "cs", "p", "szo", "v"},
    "de",
    "du",
    {"yyyy. M. d.", "yyyy. MMM d.", "yyyy. MMMM d.", "yyyy. MMMM d., EEEE"},
    {"H:mm", "H:mm:ss", "H:mm:ss z", "H:mm:ss zzzz"},
};

// ---- ICU pattern conversion ----

struct IcuToken {
  bool field = false;
  char16_t letter = 0;  // field
  int32_t count = 0;    // field
  icu::UnicodeString text;  // literal, quotes resolved
  bool dropped = false;
};

// Splits an ICU pattern into fields and literals; ICU quotes the way our
// patterns do ('text', and '' for one quote).
std::vector<IcuToken> tokenize_icu(const icu::UnicodeString& p) {
  std::vector<IcuToken> tokens;
  auto literal = [&]() -> icu::UnicodeString& {
    if (tokens.empty() || tokens.back().field) tokens.emplace_back();
    return tokens.back().text;
  };
  const int32_t n = p.length();
  for (int32_t i = 0; i < n;) {
    const char16_t c = p.charAt(i);
    if (c == u'\'') {
      if (i + 1 < n && p.charAt(i + 1) == u'\'') {
        literal().append(u'\'');
        i += 2;
        continue;
      }
      icu::UnicodeString& text = literal();
      for (++i; i < n; ++i) {
        if (p.charAt(i) == u'\'') {
          if (i + 1 < n && p.charAt(i + 1) == u'\'') {
            text.append(u'\'');
            ++i;
            continue;
          }
          ++i;  // closing quote
          break;
        }
        text.append(p.charAt(i));
      }
      continue;
    }
    if (is_ascii_letter(c)) {
      int32_t j = i;
      while (j < n && p.charAt(j) == c) ++j;
      IcuToken t;
      t.field = true;
      t.letter = c;
      t.count = j - i;
      tokens.push_back(std::move(t));
      i = j;
      continue;
    }
    literal().append(c);
    ++i;
  }
  return tokens;
}

struct Field {
  char letter;
  int32_t count;
};

// The supported field for an ICU field, or nothing when it has none.
std::optional<Field> map_icu_field(char16_t letter, int32_t n) {
  switch (letter) {
    case u'y': case u'u': case u'r': case u'Y':
      return Field{'y', n == 2 ? 2 : n == 5 ? 5 : 4};
    case u'M': case u'L': return Field{'M', n == 5 ? 3 : n};
    case u'E': return Field{'E', n == 4 ? 4 : 3};
    case u'c': case u'e':
      if (n <= 2) return std::nullopt;  // the weekday as a number
      return Field{'E', n == 4 ? 4 : 3};
    case u'a': case u'b': case u'B': return Field{'a', 1};
    case u'K': return Field{'h', n};
    case u'k': return Field{'H', n};
    case u'd': case u'H': case u'h': case u'm': case u's': case u'S':
      return Field{static_cast<char>(letter), n};
    case u'z': case u'O': case u'v': case u'V': return Field{'z', n >= 4 ? 4 : 1};
    case u'Z':
      if (n == 4) return Field{'z', 4};
      if (n >= 5) return Field{'X', 3};
      return Field{'Z', 1};
    case u'X': case u'x': return Field{'X', n > 3 ? 3 : n};
    default: return std::nullopt;
  }
}

void trim_end(icu::UnicodeString& s) {
  int32_t end = s.length();
  while (end > 0 && is_unicode_white_space(s.charAt(end - 1))) --end;
  s.truncate(end);
}

void trim_start(icu::UnicodeString& s) {
  int32_t start = 0;
  while (start < s.length() && is_unicode_white_space(s.charAt(start))) ++start;
  s.remove(0, start);
}

void append_utf8(std::string& out, const icu::UnicodeString& s) { s.toUTF8String(out); }

// Writes a literal so that our pattern scanner reads it back unchanged:
// each run of ASCII letters and quotes that holds a letter is quoted (its
// quotes doubled), a quote elsewhere is written doubled.
void append_literal(std::string& out, const icu::UnicodeString& text) {
  auto quotable = [](char16_t c) { return is_ascii_letter(c) || c == u'\''; };
  const int32_t n = text.length();
  for (int32_t i = 0; i < n;) {
    int32_t end = i;
    bool letters = false;
    for (; end < n && quotable(text.charAt(end)); ++end) {
      if (is_ascii_letter(text.charAt(end))) letters = true;
    }
    if (end == i) {
      while (end < n && !quotable(text.charAt(end))) ++end;
      append_utf8(out, text.tempSubStringBetween(i, end));
      i = end;
      continue;
    }
    icu::UnicodeString run(text, i, end - i);
    run.findAndReplace(u"'", u"''");
    if (letters) out += '\'';
    append_utf8(out, run);
    if (letters) out += '\'';
    i = end;
  }
}

// ---- Per-locale cache ----

// One locale's texts: the strings, and the views into them. `texts` is
// `own`, or one of our tables for the locales they stand for.
struct IcuDateTexts {
  std::deque<std::string> storage;  // a deque keeps its elements in place as it grows
  DateLocaleTexts own{};
  const DateLocaleTexts* texts = &own;

  std::string_view keep(std::string s) { return storage.emplace_back(std::move(s)); }
  std::string_view keep(const icu::UnicodeString& s) {
    std::string utf8;
    s.toUTF8String(utf8);
    return keep(std::move(utf8));
  }
};

// The ICU pattern of one style, converted; the English one when ICU fails.
std::string style_pattern(bool date, int32_t index, const icu::Locale& locale) {
  // Our index runs short .. full; ICU's styles run kFull (0) .. kShort (3).
  const auto style = static_cast<icu::DateFormat::EStyle>(3 - index);
  std::unique_ptr<icu::DateFormat> f(date ? icu::DateFormat::createDateInstance(style, locale)
                                          : icu::DateFormat::createTimeInstance(style, locale));
  const auto* simple = dynamic_cast<const icu::SimpleDateFormat*>(f.get());
  if (!simple) return std::string(date ? kEnglish.date_patterns[index] : kEnglish.time_patterns[index]);
  icu::UnicodeString pattern;
  simple->toPattern(pattern);
  std::string utf8;
  pattern.toUTF8String(utf8);
  return convert_icu_date_pattern(utf8);
}

std::unique_ptr<const IcuDateTexts> load_icu_texts(const std::string& data_locale) {
  auto data = std::make_unique<IcuDateTexts>();
  // ICU's English and Hungarian data differ from the texts the engine
  // promises for them; their regional variants (en_GB, ...) are ICU's.
  if (data_locale == "en" || data_locale == "en_US") {
    data->texts = &kEnglish;
    return data;
  }
  if (data_locale == "hu" || data_locale == "hu_HU") {
    data->texts = &kHungarian;
    return data;
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale(data_locale.c_str());
  locale.setKeywordValue("calendar", "gregorian", status);
  icu::DateFormatSymbols symbols(locale, status);
  if (U_FAILURE(status)) return nullptr;
  DateLocaleTexts& t = data->own;
  using Dfs = icu::DateFormatSymbols;
  int32_t n = 0;
  const icu::UnicodeString* months = symbols.getMonths(n, Dfs::FORMAT, Dfs::WIDE);
  const icu::UnicodeString* months_short =
      n == 12 ? symbols.getMonths(n, Dfs::FORMAT, Dfs::ABBREVIATED) : nullptr;
  if (n != 12) return nullptr;
  const icu::UnicodeString* weekdays = symbols.getWeekdays(n, Dfs::FORMAT, Dfs::WIDE);
  const icu::UnicodeString* weekdays_short =
      n == 8 ? symbols.getWeekdays(n, Dfs::FORMAT, Dfs::ABBREVIATED) : nullptr;
  if (n != 8) return nullptr;  // ICU's weekdays are 1-based, Sunday first
  const icu::UnicodeString* am_pm = symbols.getAmPmStrings(n);
  if (n != 2) return nullptr;
  for (size_t i = 0; i < 12; ++i) {
    t.months[i] = data->keep(months[i]);
    t.months_short[i] = data->keep(months_short[i]);
  }
  for (size_t i = 0; i < 7; ++i) {
    const size_t sunday_first = (i + 1) % 7 + 1;
    t.weekdays[i] = data->keep(weekdays[sunday_first]);
    t.weekdays_short[i] = data->keep(weekdays_short[sunday_first]);
  }
  t.am = data->keep(am_pm[0]);
  t.pm = data->keep(am_pm[1]);
  for (int32_t i = 0; i < 4; ++i) {
    t.date_patterns[i] = data->keep(style_pattern(true, i, locale));
    t.time_patterns[i] = data->keep(style_pattern(false, i, locale));
  }
  return data;
}

}  // namespace

const DateLocaleTexts& date_locale_texts(std::string_view locale) {
  // The default locale answers without the cache (which would resolve it to
  // the same table).
  if (locale == "en_US") return kEnglish;
  static IcuLocaleCache<IcuDateTexts> cache(load_icu_texts);
  const IcuDateTexts* icu = cache.get(locale);
  return icu ? *icu->texts : kEnglish;
}

std::string convert_icu_date_pattern(std::string_view icu_pattern) {
  std::vector<IcuToken> tokens = tokenize_icu(icu::UnicodeString::fromUTF8(
      icu::StringPiece(icu_pattern.data(), static_cast<int32_t>(icu_pattern.size()))));
  for (size_t i = 0; i < tokens.size(); ++i) {
    IcuToken& t = tokens[i];
    if (!t.field) continue;
    if (const std::optional<Field> f = map_icu_field(t.letter, t.count)) {
      t.letter = static_cast<char16_t>(f->letter);
      t.count = f->count;
      continue;
    }
    // A dropped field takes the white space before it along (or, first in
    // the pattern, the white space after it), so "d MMMM G y" reads "d MMMM y".
    t.dropped = true;
    if (i > 0 && !tokens[i - 1].field) {
      trim_end(tokens[i - 1].text);
    } else if (i + 1 < tokens.size() && !tokens[i + 1].field) {
      trim_start(tokens[i + 1].text);
    }
  }
  std::string out;
  for (const IcuToken& t : tokens) {
    if (t.dropped) continue;
    if (t.field) {
      out.append(static_cast<size_t>(t.count), static_cast<char>(t.letter));
    } else {
      append_literal(out, t.text);
    }
  }
  return out;
}

}  // namespace tovarn
