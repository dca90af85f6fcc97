// value_output.cpp — value-to-text conversion, boolean and date formatting
// choices, the escape stack walk and printing with escaping.
#include "core/value_output.h"

#include <cmath>

#include "format/number_format.h"
#include "format/java_date_format.h"
#include "format/locale_data.h"
#include "core/environment.h"
#include "core/eval.h"
#include "core/tree/expr.h"
#include "core/expression/lambda.h"
#include "core/output_format.h"
#include "core/plain_output.h"
#include "template/utility.h"

namespace tovarn {

// ---- Escape states -------------------------------------------------------------

EscapeState EscapeState::for_escape(const std::string& var_name, const Expr& expr) {
  EscapeState st;
  st.kind = Kind::ExprEscape;
  st.var_name = &var_name;
  st.expr = &expr;
  if (expr.kind != ExprKind::BuiltIn) return st;
  const auto& b = expr.as<BuiltInExpr>();
  if (b.args || !b.target || b.target->kind != ExprKind::Variable) return st;
  if (b.target->as<VariableExpr>().name != var_name) return st;
  if (b.name == "html" || b.name == "xhtml") st.kind = Kind::HtmlEscape;
  else if (b.name == "xml") st.kind = Kind::XmlEscape;
  return st;
}

// ---- Booleans ------------------------------------------------------------------

namespace {

constexpr std::string_view kLegacyBooleanMessage =
    "Can't convert boolean to string automatically, because the \"boolean_format\" setting was "
    "\"true,false\", which is the legacy deprecated default, and we treat it as if no format was set. "
    "This is the default configuration; you should provide the format explicitly for each place where "
    "you print a boolean.\n\n----\nTip: Write something like myBool?string('yes', 'no') to specify "
    "boolean formatting in place.\n----\nTip: If you want \"true\"/\"false\" result as you are generating "
    "computer-language output (not for direct human consumption), then use \"?c\", like ${myBool?c}. "
    "(If you always generate computer-language output, then it's might be reasonable to set the "
    "\"boolean_format\" setting to \"c\" instead.)\n----\nTip: If you need the same two values on most "
    "places, the programmers can set the \"boolean_format\" setting to something like \"yes,no\". "
    "However, then it will be easy to unwillingly format booleans like that.\n----";

}  // namespace

Result<std::string> boolean_format(const Environment& env, bool flag, bool legacy_allowed) {
  const BooleanFormat& f = env.settings().boolean_format;
  switch (f.kind()) {
    case BooleanFormat::Kind::Legacy:
      if (!legacy_allowed) return Error::misc(std::string(kLegacyBooleanMessage));
      break;
    case BooleanFormat::Kind::Invalid:
      return Error::misc(BooleanFormat::invalid_message(java_string_enc(f.text())));
    case BooleanFormat::Kind::C:
    case BooleanFormat::Kind::Pair: break;
  }
  return std::string(flag ? f.true_text() : f.false_text());
}

std::optional<std::pair<std::string, std::string>> boolean_format_strings(const Environment& env) {
  const BooleanFormat& f = env.settings().boolean_format;
  if (f.kind() != BooleanFormat::Kind::C && f.kind() != BooleanFormat::Kind::Pair) return std::nullopt;
  return std::pair<std::string, std::string>(f.true_text(), f.false_text());
}

// ---- Dates -----------------------------------------------------------------------

namespace {

constexpr std::string_view kUnknownDateKindMessage =
    "Can't convert the date-like value to string because it isn't known if it's a date (no time part), "
    "time or date-time value.\n\n----\nTip: Use ?date, ?time, or ?datetime to tell Tovarn the exact "
    "type.\n----\nTip: If you need a particular format only once, use ?string(pattern), like "
    "?string('dd.MM.yyyy HH:mm:ss'), to specify which fields to display. \n----";

}  // namespace

Status format_date_value(Environment& env, const DateValue& date, std::string_view pattern, std::string& out) {
  const Settings& s = env.settings();
  return format_date(date, pattern, s.locale, s.time_zone, out);
}

// ---- model_to_string ---------------------------------------------------------------

namespace {

const std::string& date_format_for(const Settings& s, DateKind kind) {
  switch (kind) {
    case DateKind::Date: return s.date_format;
    case DateKind::Time: return s.time_format;
    default: return s.datetime_format;
  }
}

}  // namespace

Status append_model_string(Environment& env, const TModel& value, std::string& out) {
  const Settings& s = env.settings();
  if (value.is_null() && s.classic_compatible) return ok();
  const ModelObject& o = *value;
  if (o.has(Cap::Scalar)) {
    ASSIGN_OR_RETURN(TextRef t, o.as_string());
    out.append(t.view());
    return ok();
  }
  if (o.has(Cap::Number)) {
    ASSIGN_OR_RETURN(TNumber n, o.as_number());
    return format_number(&env.decimal_patterns(), s.number_format, s.locale, n, out);
  }
  // A container that also has a truth value (a Python list or dict) is not
  // printed as "yes"/"no": that would hide a template mistake.
  const bool container = o.has(Cap::Sequence) || o.has(Cap::Hash) || o.has(Cap::Collection);
  if (o.has(Cap::Boolean) && !container) {
    ASSIGN_OR_RETURN(bool b, o.as_boolean());
    if (s.classic_compatible) {
      if (b) out += "true";
      return ok();
    }
    ASSIGN_OR_RETURN(std::string text, boolean_format(env, b, false));
    out += text;
    return ok();
  }
  if (o.has(Cap::Date)) {
    ASSIGN_OR_RETURN(DateValue d, o.as_date());
    if (d.kind == DateKind::Unknown) return Error::misc(std::string(kUnknownDateKindMessage));
    return format_date_value(env, d, date_format_for(s, d.kind), out);
  }
  return Error::not_printable(value.type_name());
}

Result<std::string> model_to_string(Environment& env, const TModel& value) {
  std::string out;
  TRY(append_model_string(env, value, out));
  return out;
}

Result<std::string> eval_to_string(Environment& env, const Expr& expr) {
  ASSIGN_OR_RETURN(TModel v, eval(env, expr));
  if (v.is_null()) return Error::invalid_reference(expr_desc(expr));
  return model_to_string(env, v);
}

// ---- Escaping ----------------------------------------------------------------------

namespace {

// An #escape expression with its placeholder bound to `value`.
Result<TModel> eval_escape_expression(Environment& env, const EscapeState& st, const TModel& value) {
  LocalBindings placeholder(env, *st.var_name, value);
  return eval(env, *st.expr);
}

// Applies one #escape entry to the current value.
Result<TModel> apply_escape_entry(Environment& env, const EscapeState& st, const TModel& value) {
  if (st.kind == EscapeState::Kind::ExprEscape) return eval_escape_expression(env, st, value);
  ASSIGN_OR_RETURN(std::string text, model_to_string(env, value));
  std::string escaped;
  if (st.kind == EscapeState::Kind::HtmlEscape) html_escape(text, escaped);
  else xml_escape(text, escaped);
  return TModel::from_scalar(std::move(escaped));
}

// The escape stack walked innermost first; each #noescape suspends the next
// enclosing #escape.
Result<TModel> apply_escape_stack(Environment& env, const TModel& value) {
  TModel current = value;
  int skip = 0;
  const EscapeStack& stack = env.escape_stack();
  for (size_t i = stack.size(); i-- > 0;) {
    const EscapeState& st = stack[i];
    if (st.kind == EscapeState::Kind::NoEscape) {
      ++skip;
    } else if (skip > 0) {
      --skip;
    } else {
      ASSIGN_OR_RETURN(current, apply_escape_entry(env, st, current));
    }
  }
  return current;
}

Error markup_format_mismatch(OutputFormatKind value_format, OutputFormatKind current) {
  std::string msg = "The value to print is in ";
  msg += output_format_name(value_format);
  msg += " format, which differs from the current output format, ";
  msg += output_format_name(current);
  msg += ". Format conversion wasn't possible.";
  return Error::misc(std::move(msg));
}

// Steps after the escape stack: markup checked against the current format,
// other values auto-escaped by the format's own escape when the flag is on.
Status append_escaped(Environment& env, const TModel& value, std::string& out) {
  const OutputFormatKind current = env.settings().output_format;
  if (value.kind() == ModelKind::Markup) {
    const std::optional<OutputFormatKind> own = value->output_format();
    if (!own || *own == current || current == OutputFormatKind::PlainText)
      return append_model_string(env, value, out);
    if (const std::string* plain = value->plain_text()) {
      escape_markup(current, *plain, out);
      return ok();
    }
    return markup_format_mismatch(*own, current);
  }
  if (!env.auto_escaping()) return append_model_string(env, value, out);
  std::string text;
  TRY(append_model_string(env, value, text));
  escape_markup(current, text, out);
  return ok();
}

}  // namespace

Status apply_escape(Environment& env, const TModel& value, std::string& out) {
  if (env.escape_stack().empty()) {
    if (!env.auto_escaping()) return append_model_string(env, value, out);
    return append_escaped(env, value, out);
  }
  ASSIGN_OR_RETURN(TModel escaped, apply_escape_stack(env, value));
  return append_escaped(env, escaped, out);
}

Result<std::string> apply_escape(Environment& env, const TModel& value) {
  std::string out;
  TRY(apply_escape(env, value, out));
  return out;
}

Status print_value(Environment& env, const TModel& value) {
  // Common case: a string (or markup) with no #escape in force is written
  // straight from the value, in one append.
  if (value.has(Cap::Scalar) && env.escape_stack().empty() &&
      (value.kind() != ModelKind::Markup || !env.auto_escaping())) {
    ASSIGN_OR_RETURN(TextRef t, value->as_string());
    if (!env.auto_escaping() || !escape_changes(env.settings().output_format, t.view())) return env.emit(t.view());
  }
  std::string text;  // numbers and short texts stay in the inline buffer
  TRY(apply_escape(env, value, text));
  return env.emit(text);
}


Status append_plain_member(Environment& env, const PlainMember& member, std::string& out) {
  if (member.kind == PlainMember::Kind::Text) {
    out.append(member.text);
    return ok();
  }
  if (append_default_integer(env, member, out)) return ok();
  const Settings& s = env.settings();
  return format_number(&env.decimal_patterns(), s.number_format, s.locale, plain_member_number(member), out);
}

TNumber plain_member_number(const PlainMember& member) {
  const int64_t i = member.int_value;
  return member.kind == PlainMember::Kind::Float ? TNumber::from_double(member.float_value)
         : i >= INT32_MIN && i <= INT32_MAX      ? TNumber::from_int(static_cast<int32_t>(i))
                                                 : TNumber::from_long(i);
}

// ---- Printing straight into the output buffer -----------------------------------
//
// Everything else a run writes goes through Environment::emit(), which checks
// the output limit before it appends. print_plain() and print_builtin_text()
// instead format into env.output_buffer() in place, to spare a temporary
// string per printed value. That is safe because:
//   - output_buffer() is the buffer emit() would write to (the active
//     capture's, else the main output), so the text lands where emit() would
//     put it and in the same order: what a built-in's own evaluation emits
//     meanwhile (a function body's output) comes before it, as on the
//     general path, which evaluates before it prints;
//   - the limit is checked once the value is written (check_printed_size,
//     finish_printed_text), and on any failure the buffer is cut back to
//     where the value began, so an error leaves the output as emit() would;
//     the overshoot before the cut is one value's text, itself bounded by
//     the limit on built texts;
//   - the reference is taken per value, and the buffer it names outlives the
//     value's printing: a capture's buffer lives on the stack of the
//     directive that captures, which encloses this interpolation.
Status print_plain_number(Environment& env, const PlainMember& member, std::string& buf, size_t start) {
  const Settings& s = env.settings();
  Status st = format_number(&env.decimal_patterns(), s.number_format, s.locale, plain_member_number(member), buf);
  if (!st.ok()) {
    buf.resize(start);
    return st;
  }
  return finish_printed_text(env, s.output_format, env.auto_escaping(), buf, start);
}

Status print_builtin_text(Environment& env, const BuiltInExpr& node) {
  // The built-in's arguments may run elements (a function): nothing may
  // hand the buffer over to a stream while `start` points into it.
  Environment::DirectWrite writing(env);
  std::string& buf = env.output_buffer();
  const size_t start = buf.size();
  Status st = eval_builtin_text(env, node, buf);
  if (!st.ok()) {
    buf.resize(start);
    return st;
  }
  return finish_printed_text(env, env.settings().output_format, env.auto_escaping(), buf, start);
}

Status print_builtin_text_or_value(Environment& env, const BuiltInExpr& node) {
  std::optional<TModel> value;
  {
    Environment::DirectWrite writing(env);  // as in print_builtin_text()
    std::string& buf = env.output_buffer();
    const size_t start = buf.size();
    Result<std::optional<TModel>> r = eval_builtin_text_or_value(env, node, buf);
    if (!r.ok()) {
      buf.resize(start);
      return r.take_error();
    }
    if (!*r) return finish_printed_text(env, env.settings().output_format, env.auto_escaping(), buf, start);
    value = std::move(**r);
  }
  // A result that is not plain text (markup) prints as its value would.
  return print_value(env, *value);
}

// ---- Legacy numeric interpolation -----------------------------------------------

namespace {

// unscaled × 10^-scale rounded half-even to `digits` fraction digits.
void round_half_even(BigInteger& unscaled, int64_t& scale, int64_t digits) {
  if (scale <= digits) return;
  // Dropping more places than the value has digits (and one more): below
  // half a unit, so 0 without building the huge power of ten.
  if (static_cast<uint64_t>(scale - digits) > mpz_sizeinbase(unscaled.get_mpz_t(), 10) + 1) {
    unscaled = 0;
    scale = digits;
    return;
  }
  BigInteger divisor;
  mpz_ui_pow_ui(divisor.get_mpz_t(), 10, static_cast<unsigned long>(scale - digits));
  BigInteger q, r;
  mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), unscaled.get_mpz_t(), divisor.get_mpz_t());
  r = abs(r) * 2;
  const int c = cmp(r, divisor);
  if (c > 0 || (c == 0 && mpz_odd_p(q.get_mpz_t()))) q += sgn(unscaled);
  unscaled = std::move(q);
  scale = digits;
}

}  // namespace

std::string legacy_number_text(const TNumber& number, int min_fraction_digits, int max_fraction_digits,
                               std::string_view locale) {
  if (number.kind() == NumberKind::Float || number.kind() == NumberKind::Double) {
    const double d = number.kind() == NumberKind::Float ? number.float_value() : number.double_value();
    if (d != d) return "NaN";
    // The sign stays: a negative infinity printed as "∞" would read as positive.
    if (d == HUGE_VAL || d == -HUGE_VAL) return d < 0 ? "-\u221E" : "\u221E";
  }
  const BigDecimal dec = number.as_big_decimal();
  BigInteger unscaled = dec.unscaled();
  int64_t scale = dec.scale();
  if (scale < 0) {  // 1E+3: bring the digits to scale 0
    BigInteger factor;
    mpz_ui_pow_ui(factor.get_mpz_t(), 10, static_cast<unsigned long>(-scale));
    unscaled *= factor;
    scale = 0;
  }
  round_half_even(unscaled, scale, max_fraction_digits);
  while (scale > min_fraction_digits && mpz_divisible_ui_p(unscaled.get_mpz_t(), 10)) {
    unscaled /= 10;
    --scale;
  }
  for (; scale < min_fraction_digits; ++scale) unscaled *= 10;

  const bool negative = sgn(unscaled) < 0;
  std::string digits = BigInteger(abs(unscaled)).get_str();
  if (digits.size() <= static_cast<size_t>(scale)) digits.insert(0, static_cast<size_t>(scale) + 1 - digits.size(), '0');
  std::string out;
  if (negative) out += '-';
  const size_t int_len = digits.size() - static_cast<size_t>(scale);
  out.append(digits, 0, int_len);
  if (scale > 0) {
    out += decimal_separator(locale);
    out.append(digits, int_len, std::string::npos);
  }
  return out;
}

}  // namespace tovarn
