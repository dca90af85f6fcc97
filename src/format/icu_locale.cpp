// icu_locale.cpp — resolving a locale text to the ICU locale its data comes
// from: the language gate and ICU's own fallback through its resource
// bundles, remembered per locale text.
#include "format/icu_locale.h"

#include <unicode/locid.h>
#include <unicode/uloc.h>
#include <unicode/ures.h>

#include <set>

namespace tovarn {
namespace {

// Languages ICU has locale data for. Only these select ICU data: asking ICU
// for any other language would fall back to the process's default locale.
const std::set<std::string, std::less<>>& icu_languages() {
  static const std::set<std::string, std::less<>> languages = [] {
    std::set<std::string, std::less<>> set;
    int32_t count = 0;
    const icu::Locale* all = icu::Locale::getAvailableLocales(count);
    for (int32_t i = 0; i < count; ++i) set.insert(all[i].getLanguage());
    return set;
  }();
  return languages;
}

std::optional<std::string> resolve(std::string_view locale) {
  const std::string_view language = locale.substr(0, locale.find('_'));
  if (!icu_languages().contains(language)) return std::nullopt;
  // Keywords ("@calendar=...") and a charset suffix are not ICU's to weigh
  // here: the formatters choose the calendar and digits themselves. A text
  // longer than any locale name ICU knows stands for its language.
  const bool named = locale.size() <= ULOC_FULLNAME_CAPACITY;
  icu::Locale parsed(named ? std::string(locale).c_str() : "");
  const std::string base = !named || parsed.isBogus() ? std::string(language) : std::string(parsed.getBaseName());
  UErrorCode status = U_ZERO_ERROR;
  UResourceBundle* bundle = ures_open(nullptr, base.c_str(), &status);
  std::optional<std::string> found;
  if (U_SUCCESS(status)) {
    const char* actual = ures_getLocaleByType(bundle, ULOC_ACTUAL_LOCALE, &status);
    // The bundle must be of the language asked for: never root or the
    // process's default locale.
    if (U_SUCCESS(status) && actual && icu::Locale(actual).getLanguage() == language) found = actual;
  }
  ures_close(bundle);
  return found;
}

}  // namespace

std::optional<std::string> icu_data_locale(std::string_view locale) {
  // Bounded: past this many distinct texts, or for a text longer than a
  // locale name, an answer is worked out afresh each time (each thread's
  // caches still keep their last one).
  constexpr size_t kRemembered = 4096;
  static std::mutex mutex;
  static std::map<std::string, std::optional<std::string>, std::less<>> known;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (auto it = known.find(locale); it != known.end()) return it->second;
  }
  std::optional<std::string> resolved = resolve(locale);
  std::lock_guard<std::mutex> lock(mutex);
  if (known.size() < kRemembered && locale.size() <= ULOC_FULLNAME_CAPACITY) known.emplace(std::string(locale), resolved);
  return resolved;
}

}  // namespace tovarn
