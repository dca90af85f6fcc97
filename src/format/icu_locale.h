// icu_locale.h — which of ICU's locale data a locale text selects, and the
// process-wide cache of what the formatters build from that data, shared by
// the date texts (date_locale_data) and the number symbols (locale_data).
// May use ICU's resource bundles; nothing else of the engine.
//
// A locale text selects ICU data when its language (the text before the
// first "_", compared exactly) is one ICU has data for. The data then comes
// from the most specific ICU locale on the fallback path of the whole text,
// language, script and region, the way ICU itself falls back:
//   icu_data_locale("de_AT")      == "de_AT"
//   icu_data_locale("zh_TW")      == "zh_Hant_TW"   (ICU's alias)
//   icu_data_locale("sr_Latn_ZZ") == "sr_Latn"      (unknown region)
//   icu_data_locale("en_ZZ")      == "en"
//   icu_data_locale("DE_de"), icu_data_locale("xx_YY"), icu_data_locale("")  -> nothing
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tovarn {

// The name of the ICU locale whose data `locale` takes, or nothing when the
// language is not one of ICU's. Remembered per locale text (up to a bound).
std::optional<std::string> icu_data_locale(std::string_view locale);

// Something built from ICU's data once per data locale and kept for the life
// of the process. Keyed by the data locale, not the text asked for, so the
// cache holds at most one entry per ICU locale whatever texts templates set,
// and "de_DE", "de_DE_x" and "de_DE@calendar=..." share one. Renders run on
// many threads: the map has a mutex, and each thread keeps its last answer,
// which spares the lock while a page formats many values in one locale.
template <class T>
class IcuLocaleCache {
 public:
  // Builds the entry of one data locale; null when ICU's data fails (that is kept too).
  using Build = std::unique_ptr<const T> (*)(const std::string& data_locale);

  explicit IcuLocaleCache(Build build) : build_(build) {}

  // The entry for `locale`; null when its language is not ICU's.
  const T* get(std::string_view locale) {
    thread_local Last last;
    if (last.owner == this && last.locale == locale) return last.entry;
    const T* entry = find(locale);
    last.locale.assign(locale);
    last.entry = entry;
    last.owner = this;
    return entry;
  }

 private:
  struct Last {
    const IcuLocaleCache* owner = nullptr;  // whose answer it is
    std::string locale;
    const T* entry = nullptr;
  };

  const T* find(std::string_view locale) {
    const std::optional<std::string> data_locale = icu_data_locale(locale);
    if (!data_locale) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = built_.find(*data_locale);
    if (it == built_.end()) it = built_.emplace(*data_locale, build_(*data_locale)).first;
    return it->second.get();
  }

  Build build_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<const T>, std::less<>> built_;
};

}  // namespace tovarn
