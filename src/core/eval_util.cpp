// eval_util.cpp — truth of values, comparison of values, UTF-16 ordering,
// truncation of numbers, character counting, and blaming helpers.
#include "core/eval_util.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cmath>
#include <limits>

#include "core/arithmetic_engine.h"
#include "core/environment.h"
#include "template/text_basics.h"

namespace tovarn {

namespace {

bool is_ascii(std::string_view s) { return ascii_prefix_length(s) == s.size(); }

// The first UTF-16 code unit of a code point, with the low surrogate as a
// tie-breaker for two supplementary characters.
uint32_t utf16_key(uint32_t cp) {
  // A BMP code point keeps its 10 low bits zero and a supplementary one packs its low surrogate
  // there. U+E000 gives 0x3800000, above U+10000's 0xD800<<10 = 0x3600000, which matches UTF-16
  // order.
  if (cp < 0x10000) return cp << 10;  // compared against surrogate pairs below
  uint32_t v = cp - 0x10000;
  uint32_t hi = 0xD800 + (v >> 10), lo = 0xDC00 + (v & 0x3FF);
  return (hi << 10) | (lo - 0xDC00);
}

// Folds any three-way result, such as those of UnicodeString::compare or
// std::string_view::compare, to -1, 0 or 1.
int sign_of(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

// Texts in compatibility-composed normal form, compared by UTF-16 units.
int normalized_cmp(std::string_view a, std::string_view b) {
  if (is_ascii(a) && is_ascii(b)) return utf16_cmp(a, b);  // NFKC leaves ASCII alone
  UErrorCode st = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(st);
  icu::UnicodeString ua = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())));
  icu::UnicodeString ub = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size())));
  // If the NFKC instance or either normalization fails, `st` reports it and the texts are compared
  // by their unnormalized UTF-16 units.
  if (U_SUCCESS(st)) {
    icu::UnicodeString na = nfkc->normalize(ua, st);
    icu::UnicodeString nb = nfkc->normalize(ub, st);
    if (U_SUCCESS(st)) return sign_of(na.compare(nb));
  }
  return sign_of(ua.compare(ub));
}

// Words for the different-date-types message; Unknown and any other value give "unknown date
// type".
const char* date_kind_word(DateKind k) {
  switch (k) {
    case DateKind::Date: return "date";
    case DateKind::Time: return "time";
    case DateKind::DateTime: return "date-time";
    case DateKind::Unknown: break;
  }
  return "unknown date type";
}

// `ord` is a three-way result; for example ord 1 satisfies Gt, Ge and Ne.
bool order_satisfies(int ord, CompareOp op) {
  switch (op) {
    case CompareOp::Eq: return ord == 0;
    case CompareOp::Ne: return ord != 0;
    case CompareOp::Gt: return ord > 0;
    case CompareOp::Ge: return ord >= 0;
    case CompareOp::Lt: return ord < 0;
    case CompareOp::Le: return ord <= 0;
  }
  return false;
}

bool is_equality(CompareOp op) { return op == CompareOp::Eq || op == CompareOp::Ne; }

// 10^k as a big integer.
BigInteger pow10(int64_t k) {
  BigInteger r;
  mpz_ui_pow_ui(r.get_mpz_t(), 10, static_cast<unsigned long>(k));
  return r;
}

std::optional<int64_t> big_to_i64(const BigInteger& v) {
  // The int64 limits are built once as big integers; anything outside them gives nullopt.
  static const BigInteger lo(std::to_string(std::numeric_limits<int64_t>::min()));
  static const BigInteger hi(std::to_string(std::numeric_limits<int64_t>::max()));
  if (v < lo || v > hi) return std::nullopt;
  // mpz_get_si covers `long`, which is 64-bit on the supported platforms.
  static_assert(sizeof(long) == 8, "64-bit long expected");
  return static_cast<int64_t>(mpz_get_si(v.get_mpz_t()));
}

// Converting an out-of-range double to int64 is undefined, so NaN gives 0 and values at or beyond
// ±2^63 clamp. For example 1e19 becomes INT64_MAX and -3.7 becomes -3.
int64_t saturate(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);  // truncates toward zero
}

}  // namespace

// Finds the common byte prefix first; if one text is a prefix of the other, the shorter sorts
// first, so "ab" against "abc" gives -1. Otherwise the differing characters are decoded, since
// UTF-8 byte order follows code points but UTF-16 order does not.
int utf16_cmp(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  if (i == n) return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
  // Back up to the start of the character that differs (continuation bytes
  // are shared up to here).
  i = utf8_char_start(a, i);
  // A malformed byte reads as itself.
  size_t ia = i, ib = i;
  uint32_t ka = utf16_key(decode_utf8_lenient(a, ia)), kb = utf16_key(decode_utf8_lenient(b, ib));
  if (ka != kb) return ka < kb ? -1 : 1;
  // Equal keys from different bytes only for malformed input: fall back to bytes.
  return sign_of(a.substr(i).compare(b.substr(i)));
}

// Int and Long are returned as they are, while BigInteger and BigDecimal give nullopt when out of
// range. A BigDecimal is unscaled × 10^-scale: unscaled 5 with scale -2 gives 500.
std::optional<int64_t> trunc_i64(const TNumber& n) {
  switch (n.kind()) {
    case NumberKind::Int: return n.int_value();
    case NumberKind::Long: return n.long_value();
    case NumberKind::BigInteger: return big_to_i64(n.big_integer());
    case NumberKind::Float: return saturate(n.float_value());
    case NumberKind::Double: return saturate(n.double_value());
    case NumberKind::BigDecimal: {
      const BigDecimal& d = n.big_decimal();
      if (d.scale() <= 0) {
        if (d.scale() < -19 && d.sign() != 0) return std::nullopt;  // beyond 64 bits anyway
        return big_to_i64(d.unscaled() * pow10(-d.scale()));
      }
      // More fraction digits than digits: |d| < 1, and 10^scale may be huge.
      if (static_cast<uint64_t>(d.scale()) > mpz_sizeinbase(d.unscaled().get_mpz_t(), 10)) return int64_t{0};
      BigInteger q;
      BigInteger div = pow10(d.scale());
      // Truncates toward zero: unscaled -1234 with scale 2 gives -12.
      mpz_tdiv_q(q.get_mpz_t(), d.unscaled().get_mpz_t(), div.get_mpz_t());
      return big_to_i64(q);
    }
  }
  return std::nullopt;
}

std::string_view compare_op_symbol(CompareOp op) {
  switch (op) {
    case CompareOp::Eq: return "==";
    case CompareOp::Ne: return "!=";
    case CompareOp::Gt: return ">";
    case CompareOp::Ge: return ">=";
    case CompareOp::Lt: return "<";
    case CompareOp::Le: return "<=";
  }
  return "==";
}

// Returns the byte offset where each character starts, followed by s.size(), so character k spans
// out[k] to out[k+1]. For example "" gives {0} and "aé" gives {0, 1, 3}.
std::vector<size_t> utf8_char_offsets(std::string_view s) {
  std::vector<size_t> out;
  out.reserve(s.size() + 1);
  for (size_t i = 0; i < s.size(); decode_utf8_lenient(s, i)) out.push_back(i);
  out.push_back(s.size());
  return out;
}

// Only an UnexpectedType error that has no blamed expression yet is filled in; one that is already
// blamed keeps its first expression and position.
Error blame_expression(Error e, const Environment& env, const Expr& blamed) {
  if (e.kind() != ErrorKind::UnexpectedType || e->ctx.blamed_expression) return e;
  ErrorCtx& c = e->ctx;
  c.blamed_expression = expr_desc(blamed);
  c.template_name = env.executing_template_name();
  c.line = blamed.line;
  c.column = blamed.column;
  return e;
}

// A non-boolean is an error unless classic_compatible is set, in which case the value's content
// under the classic truth rule decides.
Result<bool> model_to_boolean(Environment& env, const TModel& value) {
  if (value.has(Cap::Boolean)) return value->as_boolean();
  if (!env.settings().classic_compatible) return Error::type_mismatch("boolean", value.type_name());
  return has_content(value, ContentRule::ClassicTruth);
}

// Pairs are tried in the order numbers, dates, scalars, booleans, so two values that both offer
// numbers compare numerically whatever else they offer.
Result<bool> compare_models(const TModel& left, const TModel& right, CompareOp op) {
  if (left.has(Cap::Number) && right.has(Cap::Number)) {
    ASSIGN_OR_RETURN(TNumber a, left->as_number());
    ASSIGN_OR_RETURN(TNumber b, right->as_number());
    return order_satisfies(compare_numbers(a, b), op);
  }
  if (left.has(Cap::Date) && right.has(Cap::Date)) {
    ASSIGN_OR_RETURN(DateValue a, left->as_date());
    ASSIGN_OR_RETURN(DateValue b, right->as_date());
    // Dates of different kinds are refused even for == and !=.
    if (a.kind != b.kind)
      return Error::misc(std::string("Can't compare dates of different types. Left date type is ") +
                         date_kind_word(a.kind) + ", right date type is " + date_kind_word(b.kind) + ".");
    int ord = a.epoch_seconds != b.epoch_seconds ? (a.epoch_seconds < b.epoch_seconds ? -1 : 1)
              : a.nanos != b.nanos              ? (a.nanos < b.nanos ? -1 : 1)
                                                : 0;
    return order_satisfies(ord, op);
  }
  if (left.has(Cap::Scalar) && right.has(Cap::Scalar)) {
    if (!is_equality(op))
      return Error::misc("Can't use operator \"" + std::string(compare_op_symbol(op)) + "\" on string values.");
    ASSIGN_OR_RETURN(TextRef a, left->as_string());
    ASSIGN_OR_RETURN(TextRef b, right->as_string());
    // Byte-identical texts skip normalization. Different bytes can still be equal under NFKC, as
    // the ligature "ﬁ" and "fi" are.
    if (a.view() == b.view()) return op == CompareOp::Eq;
    return order_satisfies(normalized_cmp(a.view(), b.view()), op);
  }
  if (left.has(Cap::Boolean) && right.has(Cap::Boolean)) {
    if (!is_equality(op))
      return Error::misc("Can't use operator \"" + std::string(compare_op_symbol(op)) + "\" on boolean values.");
    ASSIGN_OR_RETURN(bool a, left->as_boolean());
    ASSIGN_OR_RETURN(bool b, right->as_boolean());
    // Only == and != reach here; for example true against false gives 1.
    return order_satisfies(int(a) - int(b), op);
  }
  // Mixed kinds, such as a number against a string, end here.
  return Error::misc(
      "Can't compare values of these types. Allowed comparisons are between two numbers, two strings, two dates, "
      "or two booleans.");
}

}  // namespace tovarn
