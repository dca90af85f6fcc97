// dot.cpp — reading `x.name` (the general road and the lending one, see
// dot.h) and the `?string.short` style built-in chains.
#include "core/expression/dot.h"

#include <vector>

#include "core/environment.h"
#include "core/eval.h"
#include "core/eval_util.h"

namespace tovarn {

namespace {

// Wraps a chain name as a string literal node at the step's own line and column, setting both its
// value and its source text, so the built-in receives it as if the argument had been written in
// the template.
ExprPtr string_arg(std::string text, const Expr& at) {
  auto lit = make_expr<StringLiteralExpr>(ExprKind::StringLiteral, at.line, at.column);
  lit->value = TModel::from_scalar(text);
  lit->text = std::move(text);
  return ExprPtr(lit.release());
}

}  // namespace

Result<TModel> eval_dot(Environment& env, const DotExpr& node, const TModel& target) {
  // A Null target is Null again under classic_compatible; otherwise the error describes the target
  // expression, not the member that was asked for.
  if (target.is_null()) {
    if (env.settings().classic_compatible) return TModel::null();
    return Error::invalid_reference(expr_desc(*node.target));
  }
  // A namespace is loaded before its member is read, and a load error ends the read; a name the
  // namespace lacks gives Null.
  if (const Namespace* ns = target.internal_as<Namespace>()) {
    TRY(ns->ensure_loaded());
    std::optional<TModel> v = ns->get_member(node.name);
    return v ? std::move(*v) : TModel::null();
  }
  // The mismatch is blamed on the target node, so the message points at `x` in `x.name`.
  if (!target.has(Cap::Hash))
    return blame_expression(Error::type_mismatch("hash", target.type_name()), env, *node.target);
  ASSIGN_OR_RETURN(std::optional<TModel> v, target->hash_get(node.name));
  return v ? std::move(*v) : TModel::null();
}

bool is_chain_builtin(const Expr& e) {
  if (e.kind != ExprKind::BuiltIn) return false;
  const auto& b = e.as<BuiltInExpr>();
  if (b.args) return false;
  return b.name == "date" || b.name == "time" || b.name == "datetime" || b.name == "string";
}

const Expr& dot_run_bottom(const Expr& e) {
  const Expr* cur = &e;
  while (cur->kind == ExprKind::Dot) cur = cur->as<DotExpr>().target.get();
  return *cur;
}

bool is_builtin_chain(const Expr& node) {
  if (node.kind == ExprKind::Dot) return is_chain_builtin(dot_run_bottom(node));
  if (node.kind == ExprKind::DynamicKeyName)
    return is_chain_builtin(dot_run_bottom(*node.as<DynamicKeyNameExpr>().target));
  return false;
}

// Precondition: is_builtin_chain(node) holds, so the walk below ends on a BuiltIn that takes no
// arguments.
Result<TModel> eval_builtin_chain(Environment& env, const Expr& node) {
  std::vector<const DotExpr*> dots;  // outermost first
  const Expr* cur = &node;
  std::optional<std::string> key;
  // For `x?string.a["b"]`, the bracket key is evaluated first and must be scalar; it becomes the
  // last argument.
  if (node.kind == ExprKind::DynamicKeyName) {
    const auto& k = node.as<DynamicKeyNameExpr>();
    ASSIGN_OR_RETURN(TModel kv, eval(env, *k.key));
    if (!kv.has(Cap::Scalar))
      return blame_expression(Error::type_mismatch("string", kv.type_name()), env, *k.key);
    ASSIGN_OR_RETURN(TextRef t, kv->as_string());
    key = std::move(t).into_string();
    cur = k.target.get();
  }
  // Collects the Dot steps outermost first: `x?string.a.b` gives dots = [b, a], and cur stops at
  // the BuiltIn.
  for (; cur->kind == ExprKind::Dot; cur = cur->as<DotExpr>().target.get()) dots.push_back(&cur->as<DotExpr>());
  ExprList args;
  args.reserve(dots.size() + (key ? 1 : 0));
  // Reversed, so the arguments keep source order: "a", then "b".
  for (auto it = dots.rbegin(); it != dots.rend(); ++it) args.push_back(string_arg(std::string((*it)->name), **it));
  // The bracket key has no Dot of its own, so its literal takes the whole node's position.
  if (key) args.push_back(string_arg(std::move(*key), node));
  return eval_builtin(env, cur->as<BuiltInExpr>(), &args);
}

}  // namespace tovarn
