// locale_data.cpp — the separators of the languages outside our own table
// (locale_data.h), read from ICU's number symbols once per ICU locale.
// May use ICU's number symbols and icu_locale.h.
#include "format/locale_data.h"

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>

#include <memory>
#include <string>

#include "format/icu_locale.h"

namespace tovarn {
namespace {

struct IcuSymbols {
  std::string decimal;
  std::string group;
  LocaleSymbols symbols;
};

std::unique_ptr<const IcuSymbols> load_icu_symbols(const std::string& data_locale) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale(data_locale.c_str());
  // The formatters write Latin digits, so the symbols are those that go with
  // them, not those of the locale's own numbering system (Arabic's "٫").
  locale.setKeywordValue("numbers", "latn", status);
  icu::DecimalFormatSymbols icu(locale, status);
  if (U_FAILURE(status)) return nullptr;
  auto data = std::make_unique<IcuSymbols>();
  icu.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol).toUTF8String(data->decimal);
  icu.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol).toUTF8String(data->group);
  if (data->decimal.empty() || data->group.empty()) return nullptr;
  data->symbols = {data->decimal, data->group};
  return data;
}

}  // namespace

namespace locale_detail {

const LocaleSymbols& icu_symbols(std::string_view locale) {
  static IcuLocaleCache<IcuSymbols> cache(load_icu_symbols);
  const IcuSymbols* icu = cache.get(locale);
  return icu ? icu->symbols : kDefaultSymbols;
}

}  // namespace locale_detail
}  // namespace tovarn
