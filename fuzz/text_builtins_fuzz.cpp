// text_builtins_fuzz.cpp — libFuzzer target for the built-ins that parse
// their argument: the input is a selector byte, then text up to a NUL used
// as the argument `a` (a JSON text, a regular expression, a number or date
// pattern), then the rest as the text `t` it applies to. Both reach the
// built-in as data, never through the template parser, so every input
// exercises the argument's own reader.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_model.h"

using namespace tovarn;

namespace {

constexpr std::array<std::string_view, 12> kTemplates = {
    "${a?eval_json?size!}${(a?eval_json?is_hash)!}",
    "${t?matches(a)?c}",
    "${t?replace(a, \"<$0>\", \"r\")}",
    "${t?split(a, \"ri\")?size}",
    "${t?matches(a, \"ims\")?c}",
    "${t?replace(a, \"-\", \"rf\")}",
    "${n?string(a)} ${dec?string(a)} ${dbl?string(a)} ${big?string(a)} ${neg?string(a)}",
    "${when?string(a)} ${day?string(a)} ${clock?string(a)}",
    "${t?date(a)?string.iso}",
    "${t?datetime(a)?string.iso}",
    "${t?number?c}",
    "${t?string(a, a)}",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  Result<std::string> text = decode_source(bytes, "UTF-8");
  if (!text.ok()) return 0;
  std::string_view all = text.value();
  const size_t nul = all.find('\0');
  std::string_view arg = all.substr(0, nul);
  std::string_view subject = nul == std::string_view::npos ? std::string_view() : all.substr(nul + 1);
  fuzz::render(kTemplates[data[0] % kTemplates.size()], arg, subject);
  return 0;
}
