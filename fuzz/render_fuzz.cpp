// render_fuzz.cpp — libFuzzer target for processing: arbitrary bytes are
// decoded as UTF-8, parsed, and when they parse, rendered against the fixed
// data model of fuzz_model.h with a time budget per input. Template errors
// are expected; crashes, sanitizer reports and hangs are not. Memory stays
// within the engine's text and item limits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_model.h"

using namespace tovarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Result<std::string> text = decode_source(bytes, "UTF-8");
  if (!text.ok()) return 0;
  fuzz::render(text.value());
  return 0;
}
