// dot.h — reading a member by name, `target.name`: the one entry point for
// every such read, and the built-in chains in which the names after `?date`,
// `?time`, `?datetime` or `?string` are arguments (`x?string.short` means
// `x?string("short")`; `x?string["short"]` too).
//
// A member read has two roads, side by side in dot.cpp:
//   - eval_dot(), the general one: the target's value is asked for the
//     member's value (hash_get), which becomes a TModel;
//   - read_variable_member(), the lending one, for `x.name` with `x` a plain
//     variable: the holder's hash is first asked for what the reader really
//     wants (the member lent for printing, or only whether it has content)
//     and answers without building a value when it can; when it cannot, the
//     general road runs, so both give the same output and the same errors.
//     `${x.name}`, the built-ins' text reads, ?c and ?has_content all read
//     through it; the running listing's item (`${row.name}` in a #list) is
//     its first and fastest case.
// Every host kind answers through the same two virtual reads of ModelObject
// (hash_get_plain, hash_member_has_content), with the parsed name's key slot.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/directives/iterator_block.h"
#include "core/environment.h"
#include "core/eval.h"
#include "core/tree/expr.h"
#include "error/template_error.h"
#include "template/t_model.h"

namespace tovarn {

// The member `node.name` of an already evaluated target: Null targets fail
// (or give Null under classic_compatible), namespaces and hashes are looked
// up (a missing key gives Null), anything else is a type mismatch.
Result<TModel> eval_dot(Environment& env, const DotExpr& node, const TModel& target);

// What a lending read asks the holder of `x.name`: a callable that answers
// from the holder's hash, without building the member's value, or says it
// cannot (false), in which case the member is read the general way.
//   PrintPlain: the member printed straight into the output (hash_print_plain);
//   LendPlain:  the member lent for a built-in to read (hash_get_plain);
//   AskContent: only whether the member has content (hash_member_has_content).
// Either may leave in `fetched` the member's value when the holder had to
// fetch it to answer and could not (see FetchedMember).
struct PrintPlain {
  Environment& env;
  bool answered = false;
  FetchedMember fetched;
  Result<bool> operator()(const ModelObject& holder, const DotExpr& dot) {
    return holder.hash_print_plain(dot.name, &dot.host_key, env, &fetched);
  }
};
struct LendPlain {
  PlainMember& lent;
  bool answered = false;
  FetchedMember fetched;
  Result<bool> operator()(const ModelObject& holder, const DotExpr& dot) {
    ASSIGN_OR_RETURN(lent, holder.hash_get_plain(dot.name, &dot.host_key, &fetched));
    return lent.kind != PlainMember::Kind::None;
  }
};
struct AskContent {
  std::optional<bool>& content;
  bool answered = false;
  FetchedMember fetched;
  Result<bool> operator()(const ModelObject& holder, const DotExpr& dot) {
    ASSIGN_OR_RETURN(content, holder.hash_member_has_content(dot.name, &dot.host_key));
    return content.has_value();
  }
};

// The running listing's item when the innermost scope is a listing that
// binds `name`, read in place (it lives as long as the listing stays on it);
// null when the scope walk must answer.
inline const TModel* running_item(Environment& env, std::string_view name) {
  const std::vector<const LocalScope*>& scopes = env.local_scopes();
  if (scopes.empty() || !scopes.back()->is_loop_context()) return nullptr;
  return static_cast<const LoopCtx*>(scopes.back())->item(name);
}

// A fetched member as eval_dot() reads it: a missing member is Null.
inline std::optional<TModel> fetched_value(FetchedMember& f) {
  return std::optional<TModel>(f.value ? std::move(*f.value) : TModel::null());
}

// Reads `dot`, a member of a plain variable (as_variable_member()), for
// `ask`, inside one evaluation level (eval()'s depth limit and budget step).
// When the holder answers, `ask.answered` is set and the result is what keeps
// a lent text alive: nothing when the running listing's item holds it (the
// listing keeps its item), else the holder. Otherwise the result is the
// member's value as eval() gives it. The errors are eval()'s.
// Inline: an interpolation in a table row runs it for every cell.
template <class Ask>
[[gnu::always_inline]] inline Result<std::optional<TModel>> read_variable_member(Environment& env, const DotExpr& dot,
                                                                                  Ask& ask) {
  EvalLevel level;
  TRY(level.enter(env));
  const VariableExpr& var = dot.target->template as<VariableExpr>();
  if (const TModel* item = running_item(env, var.name)) [[likely]] {
    if (item->has(Cap::Hash)) {
      ASSIGN_OR_RETURN(ask.answered, ask(**item, dot));
      if (ask.answered) return std::optional<TModel>();
      if (ask.fetched.fetched) return fetched_value(ask.fetched);
    }
    ASSIGN_OR_RETURN(TModel value, eval_dot(env, dot, *item));
    return std::optional<TModel>(std::move(value));
  }
  ASSIGN_OR_RETURN(TModel holder, env.get_variable(var));
  if (holder.has(Cap::Hash)) {
    ASSIGN_OR_RETURN(ask.answered, ask(*holder, dot));
    if (ask.answered) return std::optional<TModel>(std::move(holder));
    if (ask.fetched.fetched) return fetched_value(ask.fetched);
  }
  ASSIGN_OR_RETURN(TModel value, eval_dot(env, dot, holder));
  return std::optional<TModel>(std::move(value));
}

// Whether `e` is a built-in that takes the names of following `.name`
// steps as arguments: ?date, ?time, ?datetime or ?string without arguments.
bool is_chain_builtin(const Expr& e);

// Follows Dot targets down from `e` to the first node that is not a Dot.
const Expr& dot_run_bottom(const Expr& e);

// Whether `node` (a Dot or DynamicKeyName) ends a built-in chain.
bool is_builtin_chain(const Expr& node);

// Evaluates a Dot or DynamicKeyName that ends a built-in chain.
Result<TModel> eval_builtin_chain(Environment& env, const Expr& node);

}  // namespace tovarn
