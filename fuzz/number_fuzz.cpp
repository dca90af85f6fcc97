// number_fuzz.cpp — libFuzzer target for the number engine, differential:
// integer operands through arithmetic() (the 64-bit fast path) must give the
// same value as the same operands through the decimal engine; integers
// formatted with simple patterns must match a plain reference; any pattern
// text must format or fail cleanly. A mismatch aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/arithmetic_engine.h"
#include "format/number_format.h"
#include "template/t_number.h"

using namespace tovarn;

namespace {

int64_t read_i64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return static_cast<int64_t>(v);
}

// The same value as a decimal of scale 1, which no fast path takes.
TNumber as_decimal(int64_t v) { return TNumber::from_big_decimal(BigDecimal(BigInteger(static_cast<long>(v)) * 10, 1)); }

Result<TNumber> decimal_engine(ArithOp op, const TNumber& a, const TNumber& b) {
  switch (op) {
    case ArithOp::Add: return BigDecimalEngine::add(a, b);
    case ArithOp::Subtract: return BigDecimalEngine::sub(a, b);
    case ArithOp::Multiply: return BigDecimalEngine::mul(a, b);
    case ArithOp::Divide: return BigDecimalEngine::div(a, b);
    case ArithOp::Modulus: return BigDecimalEngine::mod_op(a, b);
  }
  std::abort();  // impossible: every operator is listed
}

void check_arithmetic(ArithOp op, int64_t x, int64_t y) {
  Result<TNumber> fast = arithmetic(op, TNumber::from_long(x), TNumber::from_long(y));
  Result<TNumber> slow = decimal_engine(op, as_decimal(x), as_decimal(y));
  if (fast.ok() != slow.ok()) std::abort();
  if (fast.ok() && fast.value().as_big_decimal().compare(slow.value().as_big_decimal()) != 0) std::abort();
}

// "#,##0" and "0.000" style patterns on an integer, written out by hand.
std::string reference(int64_t v, bool grouping, int fraction_digits) {
  std::string digits = BigInteger(static_cast<long>(v)).get_str();
  bool negative = digits[0] == '-';
  if (negative) digits.erase(0, 1);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (grouping && i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  if (fraction_digits > 0) out += "." + std::string(static_cast<size_t>(fraction_digits), '0');
  return (negative ? "-" : "") + out;
}

void check_pattern(int64_t v, uint8_t shape) {
  const bool grouping = shape & 1;
  const int fraction_digits = (shape >> 1) % 4;
  std::string pattern = grouping ? "#,##0" : "0";
  if (fraction_digits > 0) pattern += "." + std::string(static_cast<size_t>(fraction_digits), '0');
  Result<std::string> got = format_number_with(pattern, "en_US", TNumber::from_long(v));
  if (!got.ok() || got.value() != reference(v, grouping, fraction_digits)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 18) return 0;
  const int64_t x = read_i64(data);
  const int64_t y = read_i64(data + 8);
  check_arithmetic(static_cast<ArithOp>(data[16] % 5), x, y);
  check_pattern(x, data[17]);
  // Whatever follows is a pattern: it formats or fails, nothing else.
  std::string_view pattern(reinterpret_cast<const char*>(data) + 18, size - 18);
  if (pattern.size() <= 256) {
    Result<std::string> r = format_number_with(pattern, "en_US", TNumber::from_long(x));
    (void)r;
    Result<std::string> d = format_number_with(pattern, "de_DE", as_decimal(y));
    (void)d;
  }
  return 0;
}
