// built_ins_for_callables.cpp — ?with_args and ?with_args_last: arguments
// bound in advance to a macro, a function or a method value. (`?new` lives
// with the utility classes, see built_in.cpp.)
//
// The bound argument is evaluated once, when the built-in runs; its items
// are copied, so a later change of the source does not reach the calls.
#include "builtins/built_in.h"
#include "core/eval.h"
#include "core/tree/macro_def.h"

namespace tovarn {

namespace {

// A method with values bound before (or, for ?with_args_last, after) the
// call's own arguments.
struct BoundMethod : RefCounted {
  // Items copied out of the bound sequence when the built-in runs; every later call reuses this
  // same list.
  std::vector<TModel> bound;
  TModel inner;
  bool last = false;
};

// Joins the bound values and the call's arguments into one list and calls the wrapped method with
// it. With bound [a, b] and call arguments [c], the list is [a, b, c] when last is false and [c,
// a, b] when it is true.
Result<TModel> call_bound_method(const RefCounted* state, Environment& env, std::vector<TModel>& args) {
  // The state is always the BoundMethod that with_args_common creates and passes to
  // TModel::from_method.
  const auto& m = static_cast<const BoundMethod&>(*state);
  std::vector<TModel> all;
  all.reserve(m.bound.size() + args.size());
  const std::vector<TModel>& first = m.last ? args : m.bound;
  const std::vector<TModel>& second = m.last ? m.bound : args;
  all.insert(all.end(), first.begin(), first.end());
  all.insert(all.end(), second.begin(), second.end());
  return m.inner->call(env, all);
}

// The one argument, evaluated.
Result<TModel> eval_bound_arg(Environment& env, const BuiltinCall& c) {
  // Exactly one argument is required. The message says "none" for zero arguments and gives the
  // count otherwise, for example "has received 2."
  if (c.arg_count() != 1)
    return Error::misc("?" + std::string(c.name()) + "(...) expects 1 argument but has received " +
                       (c.arg_count() == 0 ? std::string("none") : std::to_string(c.arg_count())) + ".");
  return eval(env, c.arg(0));
}

// Copies every item of a sequence into a vector. The size is checked against the result item limit
// before the reserve, so an oversized sequence fails without allocating. An error while reading
// any item stops the copy and is returned.
Result<std::vector<TModel>> sequence_items(const BuiltinCall& c, const TModel& seq) {
  ASSIGN_OR_RETURN(uint64_t n, seq->seq_size());
  TRY(check_result_item_count(c.name(), n));
  std::vector<TModel> items;
  items.reserve(n);
  for (uint64_t i = 0; i < n; ++i) {
    ASSIGN_OR_RETURN(TModel item, seq->seq_get(i));
    items.push_back(std::move(item));
  }
  return items;
}

Error not_sequence_or_hash(const BuiltinCall& c, const TModel& bound) {
  return Error::misc("?" + std::string(c.name()) + "(...) argument #1 must be an extended hash or sequence, but was " +
                     type_description(bound) + ".");
}

Error hash_on(const BuiltinCall& c, std::string_view what) {
  return Error::misc("When applied on a " + std::string(what) + ", ?" + std::string(c.name()) +
                     " can't have a hash argument. Use a sequence argument.");
}

template <bool Last>
Result<TModel> with_args_common(Environment& env, const BuiltinCall& c) {
  ASSIGN_OR_RETURN(TModel target, eval(env, c.target));
  // A null target fails as an invalid reference that names the target expression.
  if (target.is_null()) return Error::invalid_reference(expr_desc(c.target));
  // For macros and functions, a sequence becomes positional arguments and a hash becomes named
  // arguments. Functions reject hashes.
  if (const MacroDef* def = as_macro(target)) {
    ASSIGN_OR_RETURN(TModel bound, eval_bound_arg(env, c));
    auto args = make_rc<WithArgs>();
    args->last = Last;
    // The sequence test runs before the hash test, so a value that is both binds positionally.
    if (bound.has(Cap::Sequence)) {
      ASSIGN_OR_RETURN(args->positional, sequence_items(c, bound));
    } else if (bound.has(Cap::HashEx)) {
      if (def->is_function) return hash_on(c, "function");
      ASSIGN_OR_RETURN(args->named_values, bound->hash_entries());
      args->named = true;
    } else {
      return not_sequence_or_hash(c, bound);
    }
    return macro_value_with_args(*def, std::move(args));
  }
  // Directives, transforms and macro-kind values that as_macro did not accept are rejected before
  // the method check.
  if (target.has(Cap::Directive) || target.has(Cap::Transform) || target.kind() == ModelKind::Macro)
    return Error::misc("?" + std::string(c.name()) + " is only supported on methods in v1");
  if (target.has(Cap::Method)) {
    ASSIGN_OR_RETURN(TModel bound, eval_bound_arg(env, c));
    if (bound.has(Cap::Sequence)) {
      auto m = make_rc<BoundMethod>();
      ASSIGN_OR_RETURN(m->bound, sequence_items(c, bound));
      m->inner = std::move(target);
      m->last = Last;
      // The returned method value owns both the copied items and the original method.
      return TModel::from_method(call_bound_method, std::move(m));
    }
    if (bound.has(Cap::HashEx)) return hash_on(c, "method");
    return not_sequence_or_hash(c, bound);
  }
  return Error::misc("The value of " + expr_desc(c.target) +
                     " is not a macro, function, directive, or method (it's a " + target.type_name() + ")");
}

// Both names share one template and differ only in where the bound values go.
constexpr BuiltinEntry kEntries[] = {
    {"with_args", with_args_common<false>},
    {"with_args_last", with_args_common<true>},
};

}  // namespace

std::span<const BuiltinEntry> builtins_for_callables() { return kEntries; }

}  // namespace tovarn
