// eval.h — evaluating expressions to values, and the shared operations built
// on it: truth of a value, comparison, lenient evaluation for existence tests.
//
//   ASSIGN_OR_RETURN(TModel v, eval(env, expr));
//   ASSIGN_OR_RETURN(bool b, model_to_boolean(env, v));
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/environment.h"
#include "core/tree/expr.h"
#include "error/template_error.h"
#include "template/rc.h"
#include "template/t_model.h"

namespace tovarn {

struct MacroDef;
struct JoinInto;

// Evaluation recursing deeper than this (through nested operands, arguments,
// built-in targets, lambda bodies) fails cleanly instead of exhausting the
// native stack. Left-leaning operator and postfix chains (a+b+c..., a.b.c...,
// f()()..., !!!x) are evaluated in a loop and do not count.
inline constexpr uint32_t kMaxEvalDepth = 1000;

namespace eval_detail {
extern TOVARN_HOT_THREAD_LOCAL uint32_t t_eval_depth;  // native depth of evaluation on this thread
Error too_deep();
}  // namespace eval_detail

// One level of evaluation, held for as long as it runs: every entry into the
// evaluator (eval(), the lending reads, the text forms of built-ins) takes
// one, so that they share the depth limit and the render-time budget.
//
//   EvalLevel level;
//   TRY(level.enter(env));
class EvalLevel {
 public:
  EvalLevel() noexcept { ++eval_detail::t_eval_depth; }
  ~EvalLevel() { --eval_detail::t_eval_depth; }
  EvalLevel(const EvalLevel&) = delete;
  EvalLevel& operator=(const EvalLevel&) = delete;
  // The error for evaluating at this depth, or for a spent time budget.
  Status enter(Environment& env) {
    if (eval_detail::t_eval_depth > kMaxEvalDepth) [[unlikely]]
      return eval_detail::too_deep();
    return env.check_budget();
  }
};

// The value of `expr`, or the error that evaluating it raised.
Result<TModel> eval(Environment& env, const Expr& expr);

// eval() of a value that will replace what `into` names (an assignment's
// source and its target variable): a `+` at the top of `expr` may extend
// its left operand in place (see JoinInto in core/expression/add_concat.h).
Result<TModel> eval_into(Environment& env, const Expr& expr, const JoinInto& into);

// eval() for a value about to be printed. A member `x.name` or a plain
// variable whose hash lends it (ModelObject::hash_get_plain) is given in
// `lent`, and the returned value is then not the expression's but what keeps
// the lent text alive (null when the running listing's item does); every
// other expression evaluates as eval() does, with the same errors.
Result<TModel> eval_or_plain(Environment& env, const Expr& expr, PlainMember& lent);

// eval() for a value whose content is all that is asked (?has_content): a
// member `x.name` whose hash answers hash_member_has_content() sets
// `content`, and the returned value is then not the expression's; every
// other expression evaluates as eval_lenient() does, with the same errors.
Result<TModel> eval_or_content(Environment& env, const Expr& expr, std::optional<bool>& content);

// eval(), except that an invalid-reference error of a Variable or a
// Parenthetical gives the Null value.
Result<TModel> eval_lenient(Environment& env, const Expr& expr);

// The truth of a value (booleans; Null and others per the rules of the language).
Result<bool> model_to_boolean(Environment& env, const TModel& value);

// Evaluates a BuiltIn node: runs built-in `node.id` and applies the blame
// rule to its error. With `args`, they replace the node's own argument list
// (`x?string.short` runs ?string with the argument "short"). Defined by the
// built-in library (builtins/built_in.cpp): the run-time only calls it.
Result<TModel> eval_builtin(Environment& env, const BuiltInExpr& node, const ExprList* args = nullptr);

// Built-ins whose result is always a string may have a text form that
// appends that string to a buffer instead of building a value, so that an
// interpolation (print_builtin_text) or an enclosing built-in can take the
// text without a value in between. Both are defined by the built-in library.
//   builtin_has_text_form: whether built-in `node.id` has one.
//   append_builtin_text:   runs it on the node's own target and arguments and
//                          applies the blame rule, as eval_builtin() does; on
//                          failure `out` may hold part of the text.
bool builtin_has_text_form(const BuiltInExpr& node);
Status append_builtin_text(Environment& env, const BuiltInExpr& node, std::string& out);

// An interpolation prints a built-in without building its value also when the
// result is text for most targets but the target itself for others (?string
// of a string or markup value): its text-or-value form appends the text, or
// appends nothing and yields the value to print.
//   builtin_text_kind:            which of the two forms built-in `node.id`
//                                 has, if any (one lookup for an interpolation).
//   append_builtin_text_or_value: runs the text-or-value form with the blame
//                                 rule; on failure `out` may hold part of the text.
enum class BuiltinTextKind : uint8_t { None, Text, TextOrValue };
BuiltinTextKind builtin_text_kind(const BuiltInExpr& node);
Result<std::optional<TModel>> append_builtin_text_or_value(Environment& env, const BuiltInExpr& node,
                                                           std::string& out);

// eval() of a built-in node with a text form, appending the text to `out`:
// the same depth limit, budget step and errors as eval().
Status eval_builtin_text(Environment& env, const BuiltInExpr& node, std::string& out);

// eval_builtin_text() for a built-in with a text-or-value form.
Result<std::optional<TModel>> eval_builtin_text_or_value(Environment& env, const BuiltInExpr& node,
                                                         std::string& out);

// The value of a literal (string, number or boolean) that eval() would give,
// read in place; null for any other expression, and where eval() would
// refuse for the nesting depth, so that the caller then evaluates it.
const TModel* literal_value(const Expr& expr);

// The value of a special variable (`.now`, `.vars`, ...).
Result<TModel> eval_special_variable(Environment& env, const BuiltinVariableExpr& node);

// Calls a template-defined function from an expression with the argument
// expressions as written.
Result<TModel> call_function_value(Environment& env, const MacroDef& def, const ExprList& args);

// Comparison operators of compare_models.
enum class CompareOp : uint8_t { Eq = 0, Ne = 1, Gt = 2, Ge = 3, Lt = 4, Le = 5 };

// Compares two values with the operator's type rules and messages.
Result<bool> compare_models(const TModel& left, const TModel& right, CompareOp op);

}  // namespace tovarn
