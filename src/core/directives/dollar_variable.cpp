// dollar_variable.cpp — executing `${expr}` and `#{expr; mNMN}`.
#include "core/tree/dollar_variable.h"

#include <algorithm>

#include "core/environment.h"
#include "core/eval.h"
#include "core/eval_util.h"
#include "core/expression/dot.h"
#include "core/plain_output.h"
#include "core/value_output.h"
#include "error/never.h"
#include "format/number_format.h"

namespace tovarn {

namespace {

constexpr std::string_view kInterpolationExpectedPhrase =
    "a string or something automatically convertible to string (number, date or boolean), or \"template output\" ";

// The error for a Null value: it names the expression at its position; a
// member access also gets the tip that the last step is the one at fault.
Error null_value_error(const Environment& env, const Expr& expr) {
  Error e = Error::invalid_reference(expr_desc(expr)).with_location(env.executing_template_name(), expr.line, expr.column);
  if (expr.kind == ExprKind::Dot || expr.kind == ExprKind::DynamicKeyName) e = std::move(e).with_dot_tip();
  return e;
}

// `#{x; m1M2}`: a number in the legacy fixed format.
Status print_legacy_number(Environment& env, const DollarVariable& dv, const TModel& value) {
  if (!value.has(Cap::Number)) return Error::type_mismatch("number", value.type_name());
  ASSIGN_OR_RETURN(TNumber n, value->as_number());
  TRY(check_number_text_size(n, static_cast<uint64_t>(std::max<int>(*dv.max_fraction_digits, 0))));
  // Digits, sign, separator, "NaN" and "∞" hold nothing any escaping changes.
  return env.emit(legacy_number_text(n, dv.min_fraction_digits.value_or(0), *dv.max_fraction_digits,
                                     env.settings().locale));
}

// Prints the value of `${expr}` once evaluated.
Status print_evaluated(Environment& env, const DollarVariable& dv, const TModel& value) {
  if (dv.numerical && dv.max_fraction_digits) return print_legacy_number(env, dv, value);
  if (value.is_null()) {
    if (env.settings().classic_compatible) return ok();
    return null_value_error(env, *dv.expr);
  }
  Status st = print_value(env, value);
  if (st.ok()) return ok();
  Error e = st.take_error();
  // The value itself could not become text: say what ${...} accepts and
  // point at its content.
  if (e.kind() == ErrorKind::UnexpectedType && e->not_printable && !e->ctx.blamed_expression)
    e = blame_expression(std::move(e).with_expected_phrase(std::string(kInterpolationExpectedPhrase)), env, *dv.expr);
  return e;
}

}  // namespace

Status print_dollar_variable(Environment& env, const Element& element) {
  const DollarVariable& dv = element.as<DollarVariable>();
  const Expr& expr = *dv.expr;
  // A member the data lends as a plain number or text is printed without
  // becoming a value; #escape and the classic rules take the general path.
  const bool may_lend = !dv.numerical && env.escape_stack().empty() && !env.settings().classic_compatible;
  if (may_lend) {
    // `${row.name}`, the commonest interpolation of all.
    if (const DotExpr* dot = as_variable_member(expr)) {
      PrintPlain ask{env};
      ASSIGN_OR_RETURN(std::optional<TModel> read, read_variable_member(env, *dot, ask));
      if (ask.answered) return ok();
      return print_evaluated(env, dv, *read);
    }
    // The last built-in of the expression, when its result is text, writes
    // that text into the output instead of building a value.
    if (expr.kind == ExprKind::BuiltIn) {
      const BuiltInExpr& builtin = expr.as<BuiltInExpr>();
      switch (builtin_text_kind(builtin)) {
        case BuiltinTextKind::Text: return print_builtin_text(env, builtin);
        case BuiltinTextKind::TextOrValue: return print_builtin_text_or_value(env, builtin);
        case BuiltinTextKind::None: break;
      }
    }
    PlainMember lent;
    ASSIGN_OR_RETURN(TModel value, eval_or_plain(env, expr, lent));
    if (lent.kind != PlainMember::Kind::None) return print_plain(env, lent);
    // An Int of the engine's own (`${depth}` after `depth + 1`, a counter)
    // prints as a lent integer does, without building its text first.
    if (std::optional<int32_t> i = held_int(value)) {
      lent.kind = PlainMember::Kind::Int;
      lent.int_value = *i;
      return print_plain(env, lent);
    }
    return print_evaluated(env, dv, value);
  }
  ASSIGN_OR_RETURN(TModel value, eval(env, expr));
  return print_evaluated(env, dv, value);
}

namespace {

// One `${item.name}` of a member row, after its fused text.
Status print_row_cell(Environment& env, const Element& el, const TModel& item) {
  const DollarVariable& dv = el.as<DollarVariable>();
  const DotExpr& dot = dv.expr->as<DotExpr>();
  TRY(env.check_budget());  // the step the read's evaluation level takes
  PrintPlain ask{env};
  ASSIGN_OR_RETURN(bool answered, ask(*item, dot));
  if (answered) return ok();
  if (ask.fetched.fetched) return print_evaluated(env, dv, *fetched_value(ask.fetched));
  ASSIGN_OR_RETURN(TModel value, eval_dot(env, dot, item));
  return print_evaluated(env, dv, value);
}

RunSignal row_failed(Environment& env, Error e, uint32_t line, uint32_t column, bool pushed) {
  RunSignal sig;
  // Text and reads of members run no directive that could stop a loop.
  if (NEVER(e.kind() == ErrorKind::LoopControl)) e = UNREACHABLE("a row of members holds no loop control");
  sig.error.emplace(env.located_failure(std::move(e), line, column));
  if (pushed) env.pop_instruction_frame();
  sig.kind = RunSignal::Kind::Failed;
  return sig;
}

}  // namespace

RunSignal print_member_row(Environment& env, const ElementList& body, const TModel& item) {
  for (const Element& el : body) {
    if (el.kind != ElementKind::DollarVariable) {
      // Text, in its own frame as the run loop writes it.
      const bool pushed = env.push_instruction_frame(el);
      Status st = env.check_budget();
      if (st.ok()) st = env.emit_text(el.text);
      if (!st.ok()) return row_failed(env, st.take_error(), el.line, el.column, pushed);
      if (pushed) env.pop_instruction_frame();
      continue;
    }
    // The fused text is written outside the interpolation's frame, whose
    // frame is pushed only when it fails (it reads, and runs no template code).
    if (!el.text.empty()) {
      Status st = env.emit_text(el.text);
      if (!st.ok()) {
        const DollarVariable& dv = el.as<DollarVariable>();
        return row_failed(env, st.take_error(), dv.text_line, dv.text_column, false);
      }
    }
    Status st = print_row_cell(env, el, item);
    if (!st.ok()) {
      const bool pushed = env.push_instruction_frame(el);
      return row_failed(env, st.take_error(), el.line, el.column, pushed);
    }
  }
  return RunSignal::done();
}

std::string describe_dollar_variable(const DollarVariable& dv, bool auto_escaped) {
  std::string d = dv.numerical ? "#{" : "${";
  d += expr_desc(*dv.expr);
  d += '}';
  if (auto_escaped && !dv.numerical) d += " auto-escaped";
  return d;
}

}  // namespace tovarn
