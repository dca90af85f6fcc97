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
// Every host kind answers through the same two virtual reads of ModelObject
// (hash_get_plain, hash_member_has_content), with the parsed name's key slot.
#pragma once

#include <optional>

#include "core/tree/expr.h"
#include "error/template_error.h"
#include "template/t_model.h"

namespace tovarn {

class Environment;

// The member `node.name` of an already evaluated target: Null targets fail
// (or give Null under classic_compatible), namespaces and hashes are looked
// up (a missing key gives Null), anything else is a type mismatch.
Result<TModel> eval_dot(Environment& env, const DotExpr& node, const TModel& target);

// What a reader of `x.name` would rather have than the member's value.
struct MemberAsk {
  enum class Want : uint8_t { Plain, Content };
  explicit MemberAsk(Want w) : want(w) {}
  Want want;
  bool answered = false;        // the holder answered; the fields below hold it
  PlainMember plain;            // Plain: the member lent for printing
  std::optional<bool> content;  // Content: whether the member has content
};

// Reads `dot` (a member of a plain variable: as_variable_member()) for
// `ask`, inside one evaluation level (the depth limit and budget step of
// eval()). When the holder answers, `ask.answered` is set and `value` is
// what keeps a lent text alive (left unchanged when the running listing's
// item holds it: the listing keeps its item); otherwise `value` is the
// member's value as eval() gives it. The errors are eval()'s.
Status read_variable_member(Environment& env, const DotExpr& dot, MemberAsk& ask, TModel& value);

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
