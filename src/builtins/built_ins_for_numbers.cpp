// built_ins_for_numbers.cpp — the built-ins that round, convert and render
// numbers: ?round, ?floor, ?ceiling, ?abs, ?is_nan, ?is_infinite, the kind
// conversions (?byte, ?short, ?int, ?long, ?float, ?double), ?lower_abc and
// ?upper_abc, and the text renderings ?string (numbers, booleans, dates and
// strings), ?c and ?cn.
//
// Numbers are read through TNumber's own conversions, so a float enters every
// decimal computation here by its shortest round-trip digits. Formatting is
// left to format/number_format (numbers) and value_output (dates, booleans).
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "builtins/built_in.h"
#include "builtins/built_ins_for_strings.h"
#include "core/eval.h"
#include "core/eval_util.h"
#include "core/value_output.h"
#include "format/number_format.h"
#include "error/never.h"

namespace tovarn {

namespace {

// The target's number; a Null target is the invalid-reference error naming
// it, any other non-number the type mismatch expecting "number".
Result<TNumber> target_number(Environment& env, const BuiltinCall& c) {
  ASSIGN_OR_RETURN(TModel v, eval_non_missing(env, c.target));
  return v.get_number();
}

bool is_float_kind(const TNumber& n) { return n.kind() == NumberKind::Float || n.kind() == NumberKind::Double; }

// ---------------------------------------------------------------------------
// Rounding to an integer. The result is always a whole decimal (scale 0, or
// the input's own negative scale), whatever the input kind: `5?round` is the
// decimal 5, not an Int.

enum class RoundMode : uint8_t { Floor, Ceiling, HalfUp };

BigDecimal round_to_integer(const BigDecimal& d, RoundMode mode) {
  // A scale of 0 or below already denotes an integer; it keeps its own form
  // so that 1E+100000000 is not spelled out as a hundred million digits.
  if (d.scale() <= 0) return d;
  const BigInteger& u = d.unscaled();
  // A scale beyond the digit count plus one means |d| < 0.1: the result
  // depends on the sign alone (and 10^scale, perhaps absurdly large, is
  // never built).
  if (static_cast<uint64_t>(d.scale()) > mpz_sizeinbase(u.get_mpz_t(), 10) + 1) {
    const int sign = d.sign();
    switch (mode) {
      case RoundMode::Floor: return BigDecimal::from_i64(sign < 0 ? -1 : 0);
      case RoundMode::Ceiling: return BigDecimal::from_i64(sign > 0 ? 1 : 0);
      case RoundMode::HalfUp: return BigDecimal::from_i64(0);
    }
  }
  BigInteger divisor;
  mpz_ui_pow_ui(divisor.get_mpz_t(), 10, static_cast<unsigned long>(d.scale()));
  BigInteger q;
  switch (mode) {
    case RoundMode::Floor:
      mpz_fdiv_q(q.get_mpz_t(), u.get_mpz_t(), divisor.get_mpz_t());
      break;
    case RoundMode::Ceiling:
      mpz_cdiv_q(q.get_mpz_t(), u.get_mpz_t(), divisor.get_mpz_t());
      break;
    case RoundMode::HalfUp: {
      // floor(d + 0.5) = floor((2u + 10^s) / (2 * 10^s)): halves go up.
      BigInteger num = u * 2 + divisor;
      BigInteger den = divisor * 2;
      mpz_fdiv_q(q.get_mpz_t(), num.get_mpz_t(), den.get_mpz_t());
      break;
    }
  }
  return BigDecimal(std::move(q), 0);
}

template <RoundMode Mode>
Result<TModel> rounding_builtin(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 0, 0));
  ASSIGN_OR_RETURN(TNumber n, target_number(env, c));
  // NaN and the infinities count as 0 here (as_big_decimal).
  return TModel::from_number(TNumber::from_big_decimal(round_to_integer(n.as_big_decimal(), Mode)));
}

// The absolute value in the number's own kind; the one value whose magnitude
// does not fit its kind (the most negative Int or Long) moves to the next
// wider integer kind instead of staying negative.
TNumber absolute(const TNumber& n) {
  switch (n.kind()) {
    case NumberKind::Int: {
      const int64_t v = n.int_value();
      if (v >= 0) return n;
      if (v == std::numeric_limits<int32_t>::min()) return TNumber::from_long(-v);
      return TNumber::from_int(static_cast<int32_t>(-v));
    }
    case NumberKind::Long: {
      const int64_t v = n.long_value();
      if (v >= 0) return n;
      if (v == std::numeric_limits<int64_t>::min()) return TNumber::from_big_integer(-BigInteger(static_cast<long>(v)));
      return TNumber::from_long(-v);
    }
    case NumberKind::BigInteger: return TNumber::from_big_integer(abs(n.big_integer()));
    case NumberKind::Float: return TNumber::from_float(std::fabs(n.float_value()));
    case NumberKind::Double: return TNumber::from_double(std::fabs(n.double_value()));
    case NumberKind::BigDecimal: {
      const BigDecimal& d = n.big_decimal();
      return TNumber::from_big_decimal(BigDecimal(abs(d.unscaled()), d.scale()));
    }
  }
  NOT_REACHED("every number kind is handled above");
  return n;
}

Result<TModel> builtin_abs(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 0, 0));
  ASSIGN_OR_RETURN(TNumber n, target_number(env, c));
  return TModel::from_number(absolute(n));
}

// ?is_nan and ?is_infinite: only floats can be either.
template <bool (*Test)(double)>
Result<TModel> float_test_builtin(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 0, 0));
  ASSIGN_OR_RETURN(TNumber n, target_number(env, c));
  return TModel::from_boolean(is_float_kind(n) && Test(*n.as_f64()));
}

bool is_nan_value(double v) { return std::isnan(v); }
bool is_infinite_value(double v) { return std::isinf(v); }

// ---------------------------------------------------------------------------
// Kind conversions

// The instant of a date value in milliseconds since the epoch (saturated).
int64_t epoch_millis(const DateValue& d) {
  int64_t ms;
  if (__builtin_mul_overflow(d.epoch_seconds, int64_t{1000}, &ms))
    return d.epoch_seconds < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  if (__builtin_add_overflow(ms, int64_t{d.nanos / 1000000}, &ms)) return std::numeric_limits<int64_t>::max();
  return ms;
}

// What ?int, ?long, ?float and ?double convert: a number; a date as its
// instant in milliseconds; a string read as ?number reads it.
Result<TNumber> conversion_source(Environment& env, const BuiltinCall& c) {
  ASSIGN_OR_RETURN(TModel v, eval_non_missing(env, c.target));
  if (v.has(Cap::Number)) return v.get_number();
  if (v.has(Cap::Date)) {
    ASSIGN_OR_RETURN(DateValue d, v.get_date());
    return TNumber::from_long(epoch_millis(d));
  }
  if (v.has(Cap::Scalar)) {
    ASSIGN_OR_RETURN(TextRef text, v.get_scalar());
    return parse_number_text(text.view(), ExponentRange::Unbounded);
  }
  return v.get_number();  // the type mismatch expecting "number"
}

// Truncated toward zero; 0 for a big number that has no 64-bit form.
int64_t truncated(const TNumber& n) { return trunc_i64(n).value_or(0); }

// Keeps the low `Bits` bits of the truncated value as a signed number.
template <int Bits>
int32_t wrapped(const TNumber& n) {
  const uint64_t low = static_cast<uint64_t>(truncated(n)) & ((uint64_t{1} << Bits) - 1);
  const uint64_t sign_bit = uint64_t{1} << (Bits - 1);
  return static_cast<int32_t>(static_cast<int64_t>(low ^ sign_bit) - static_cast<int64_t>(sign_bit));
}

TNumber to_byte(const TNumber& n) { return TNumber::from_int(wrapped<8>(n)); }
TNumber to_short(const TNumber& n) { return TNumber::from_int(wrapped<16>(n)); }
TNumber to_int(const TNumber& n) { return TNumber::from_int(wrapped<32>(n)); }
TNumber to_long(const TNumber& n) { return TNumber::from_long(truncated(n)); }
TNumber to_double(const TNumber& n) { return TNumber::from_double(n.as_f64().value_or(0.0)); }
TNumber to_float(const TNumber& n) { return TNumber::from_float(static_cast<float>(n.as_f64().value_or(0.0))); }

using NumberConversion = TNumber (*)(const TNumber&);

// ?byte and ?short take numbers only; the others also dates and strings.
template <NumberConversion Convert, bool AnySource>
Result<TModel> conversion_builtin(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 0, 0));
  ASSIGN_OR_RETURN(TNumber n, AnySource ? conversion_source(env, c) : target_number(env, c));
  return TModel::from_number(Convert(n));
}

// ---------------------------------------------------------------------------
// Numbers to letters: the bijective base-26 numeral (1 = a, 26 = z, 27 = aa).

// The number's value as a 64-bit integer when it has no fractional part
// (a decimal 2.0 included); NaN and the infinities have none.
std::optional<int64_t> exact_i64(const TNumber& n) {
  if (is_float_kind(n) || n.is_integer_kind()) return n.as_i64();
  const std::optional<int64_t> t = trunc_i64(n);
  if (!t || BigDecimal::from_i64(*t) != n.big_decimal()) return std::nullopt;
  return t;
}

template <char First>
Result<TModel> abc_builtin(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 0, 0));
  ASSIGN_OR_RETURN(TNumber n, target_number(env, c));
  const std::optional<int64_t> exact = exact_i64(n);
  if (!exact || *exact < std::numeric_limits<int32_t>::min() || *exact > std::numeric_limits<int32_t>::max()) {
    return Error::misc("The left side operand value isn't compatible with ?" + std::string(c.name()) +
                       ": Can't convert " + n.to_plain_string() + " to type Integer without loss.");
  }
  int64_t v = *exact;
  if (v < 1) {
    return Error::misc("The left side operand of to ?" + std::string(c.name()) + " must be at least 1, but was " +
                       std::to_string(v) + ".");
  }
  std::string letters;
  while (v > 0) {
    --v;
    letters.insert(letters.begin(), static_cast<char>(First + v % 26));
    v /= 26;
  }
  return TModel::from_scalar(std::move(letters));
}

// ---------------------------------------------------------------------------
// ?string: a number, date or boolean by its format, a string as it is. A
// member the data lends is read without becoming a value, and literal
// arguments are borrowed.

Status append_string_of_number(Environment& env, const BuiltinCall& c, const TNumber& n, std::string& out) {
  if (c.arg_count() > 1) return Error::misc("?string expects 0 or 1 arguments for numbers");
  TextOperand format_arg;
  std::string_view format = env.settings().number_format;
  if (c.arg_count() == 1) {
    TRY(read_arg_text(env, c.args, 0, format_arg));
    format = format_arg.view();
  }
  const size_t start = out.size();
  TRY(format_number(&env.decimal_patterns(), format, env.settings().locale, n, out));
  return check_result_text_size(c.name(), out.size() - start);  // a long pattern makes a long text
}

Status append_string_of_date(Environment& env, const BuiltinCall& c, const TModel& target, std::string& out) {
  if (c.arg_count() > 1) return Error::misc("?string expects 0 or 1 arguments for dates");
  ASSIGN_OR_RETURN(DateValue d, target.get_date());
  // Without a pattern, and for a date of unknown kind (refused even with one),
  // the value is what ${...} would print, error included.
  if (c.arg_count() == 0 || d.kind == DateKind::Unknown) return append_model_string(env, target, out);
  TextOperand pattern;
  TRY(read_arg_text(env, c.args, 0, pattern));
  const size_t start = out.size();
  TRY(format_date_value(env, d, pattern.view(), out));
  return check_result_text_size(c.name(), out.size() - start);
}

Status append_string_of_boolean(Environment& env, const BuiltinCall& c, bool flag, std::string& out) {
  if (c.arg_count() != 0 && c.arg_count() != 2) return Error::misc("?string expects 0 or 2 arguments for booleans");
  if (c.arg_count() == 2) {
    // Only the chosen text is evaluated.
    TextOperand text;
    TRY(read_arg_text(env, c.args, flag ? 0 : 1, text));
    out += text.view();
    return ok();
  }
  ASSIGN_OR_RETURN(std::string text, boolean_format(env, flag, false));
  out += text;
  return ok();
}

Status append_string_of(Environment& env, const BuiltinCall& c, const TModel& v, std::string& out) {
  if (v.has(Cap::Number)) {
    ASSIGN_OR_RETURN(TNumber n, v.get_number());
    return append_string_of_number(env, c, n, out);
  }
  if (v.has(Cap::Date)) return append_string_of_date(env, c, v, out);
  if (v.has(Cap::Boolean)) {
    ASSIGN_OR_RETURN(bool flag, v.get_boolean());
    return append_string_of_boolean(env, c, flag, out);
  }
  if (v.has(Cap::Scalar)) {
    ASSIGN_OR_RETURN(TextRef text, v.get_scalar());
    out += text.view();
    return ok();
  }
  // The message reads "Expected a number, date, boolean or string, ...".
  return Error::type_mismatch("number, date, boolean or string", v.type_name());
}

// A text-or-value form rather than a text form: a string or markup target is
// the result itself, and markup must print unescaped.
Result<std::optional<TModel>> string_text_or_value(Environment& env, const BuiltinCall& c, std::string& out) {
  PlainMember lent;
  ASSIGN_OR_RETURN(TModel v, eval_or_plain(env, c.target, lent));
  switch (lent.kind) {
    case PlainMember::Kind::Text: out += lent.text; return std::optional<TModel>();
    case PlainMember::Kind::Int:
    case PlainMember::Kind::Float:
      TRY(append_string_of_number(env, c, plain_member_number(lent), out));
      return std::optional<TModel>();
    case PlainMember::Kind::None: break;
  }
  if (v.is_null()) return Error::invalid_reference(expr_desc(c.target));
  if (v.has(Cap::Scalar) && !v.has(Cap::Number) && !v.has(Cap::Date) && !v.has(Cap::Boolean))
    return std::optional<TModel>(std::move(v));
  TRY(append_string_of(env, c, v, out));
  return std::optional<TModel>();
}

// ---------------------------------------------------------------------------
// ?c and ?cn: the computer format of the c_format dialect.

// The computer format of a number, appended to `out`.
Status append_computer_number(const TNumber& n, CFormatKind kind, std::string& out) {
  TRY(check_number_text_size(n));
  format_c_number(n, kind, out);
  return ok();
}

// The computer format of `v`, appended to `out`.
Status append_computer_text(const BuiltinCall& c, const TModel& v, CFormatKind kind, std::string& out) {
  if (v.has(Cap::Number)) {
    ASSIGN_OR_RETURN(TNumber n, v.get_number());
    return append_computer_number(n, kind, out);
  } else if (v.has(Cap::Scalar)) {
    ASSIGN_OR_RETURN(TextRef text, v.get_scalar());
    format_c_string(text.view(), kind, out);
  } else if (v.has(Cap::Boolean)) {
    ASSIGN_OR_RETURN(bool flag, v.get_boolean());
    out += flag ? "true" : "false";
  } else {
    return Error::misc("?" + std::string(c.name()) + " is not applicable to " + type_description(v) + " value");
  }
  return ok();
}

// A member the data lends is formatted as the value it stands for would be.
Status c_text(Environment& env, const BuiltinCall& c, std::string& out) {
  TRY(check_arg_count(c, 0, 0));
  const CFormatKind kind = env.settings().c_format;
  PlainMember lent;
  ASSIGN_OR_RETURN(TModel v, eval_or_plain(env, c.target, lent));
  switch (lent.kind) {
    case PlainMember::Kind::Text: format_c_string(lent.text, kind, out); return ok();
    case PlainMember::Kind::Int:
    case PlainMember::Kind::Float: return append_computer_number(plain_member_number(lent), kind, out);
    case PlainMember::Kind::None: break;
  }
  if (v.is_null()) return Error::invalid_reference(expr_desc(c.target));
  return append_computer_text(c, v, kind, out);
}

// Like ?c, except that a missing or Null target is the dialect's null.
Result<TModel> builtin_cn(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 0, 0));
  ASSIGN_OR_RETURN(TModel v, eval_lenient(env, c.target));
  const CFormatKind kind = env.settings().c_format;
  if (v.is_null()) return TModel::from_scalar(kind == CFormatKind::Xs ? "" : "null");
  std::string out;
  TRY(append_computer_text(c, v, kind, out));
  return TModel::from_scalar(std::move(out));
}

constexpr BuiltinEntry kEntries[] = {
    {"abs", builtin_abs},
    {"byte", conversion_builtin<to_byte, false>},
    text_entry<c_text>("c"),
    {"ceiling", rounding_builtin<RoundMode::Ceiling>},
    {"cn", builtin_cn},
    {"double", conversion_builtin<to_double, true>},
    {"float", conversion_builtin<to_float, true>},
    {"floor", rounding_builtin<RoundMode::Floor>},
    {"int", conversion_builtin<to_int, true>},
    {"is_infinite", float_test_builtin<is_infinite_value>},
    {"is_nan", float_test_builtin<is_nan_value>},
    {"long", conversion_builtin<to_long, true>},
    {"lower_abc", abc_builtin<'a'>},
    {"round", rounding_builtin<RoundMode::HalfUp>},
    {"short", conversion_builtin<to_short, false>},
    text_or_value_entry<string_text_or_value>("string"),
    {"upper_abc", abc_builtin<'A'>},
};

}  // namespace

std::span<const BuiltinEntry> builtins_for_numbers() { return kEntries; }

}  // namespace tovarn
