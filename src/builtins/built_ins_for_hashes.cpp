// built_ins_for_hashes.cpp — ?keys and ?values of extended hashes, and the
// built-ins that ask where a value or a name comes from: ?namespace, ?api and
// ?absolute_template_name.
//
// May touch: evaluation, value output, the environment's public accessors
// (namespace values, the executing template name) and the template-name
// rules of the cache layer.
#include "builtins/built_in.h"
#include "cache/template_name_format.h"
#include "core/eval.h"
#include "core/value_output.h"

namespace tovarn {

namespace {

Error not_applicable(std::string_view name, const TModel& v, std::string_view suffix = {}) {
  return Error::misc("?" + std::string(name) + " is not applicable to a " + v.type_name() + " value" +
                     std::string(suffix));
}

// ?keys and ?values copy out of the hash once, into a new sequence.
template <bool Keys>
Result<TModel> keys_or_values(Environment& env, const BuiltinCall& c) {
  ASSIGN_OR_RETURN(TModel target, eval(env, c.target));
  if (!target.has(Cap::HashEx)) return not_applicable(c.name(), target);
  std::vector<TModel> items;
  if (Keys) {
    ASSIGN_OR_RETURN(std::vector<std::string> keys, target->hash_keys());
    TRY(check_result_item_count(c.name(), keys.size()));
    items.reserve(keys.size());
    for (std::string& k : keys) items.push_back(TModel::from_scalar(std::move(k)));
  } else {
    ASSIGN_OR_RETURN(auto entries, target->hash_entries());
    TRY(check_result_item_count(c.name(), entries.size()));
    items.reserve(entries.size());
    for (auto& e : entries) items.push_back(std::move(e.second));
  }
  return TModel::from_sequence(std::move(items));
}

Result<TModel> builtin_namespace(Environment& env, const BuiltinCall& c) {
  ASSIGN_OR_RETURN(TModel target, eval(env, c.target));
  Namespace* ns = as_namespace(target);
  if (!ns) return not_applicable(c.name(), target, " (v1 only supports namespace values)");
  return namespace_model(Rc<Namespace>(ns));
}

// No value of this system carries an API facet.
Result<TModel> builtin_api(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 0, 0));
  ASSIGN_OR_RETURN(TModel target, eval(env, c.target));
  return Error::misc(
      "The \"?api\" built-in is only available when the object wrapper supports it, but the current object "
      "wrapper (SimpleObjectWrapper) doesn't.");
}

// The name made absolute, read relative to the executing template or to
// the base name given as the argument.
Result<TModel> builtin_absolute_template_name(Environment& env, const BuiltinCall& c) {
  ASSIGN_OR_RETURN(TModel target, eval(env, c.target));
  if (target.is_null()) return Error::invalid_reference("The value is null or missing");
  ASSIGN_OR_RETURN(std::string name, model_to_string(env, target));
  std::string base = env.executing_template_name();
  if (c.args) {
    TRY(check_arg_count(c, 1, 1));
    ASSIGN_OR_RETURN(base, arg_string(env, c.args, 0));
  }
  std::string root_based = base.empty() ? name : TemplateNameFormat::to_root_based_name(base, name);
  return TModel::from_scalar(TemplateNameFormat::root_based_name_to_absolute_name(root_based));
}

constexpr BuiltinEntry kEntries[] = {
    {"absolute_template_name", builtin_absolute_template_name},
    {"api", builtin_api},
    {"keys", keys_or_values<true>},
    {"namespace", builtin_namespace},
    {"values", keys_or_values<false>},
};

}  // namespace

std::span<const BuiltinEntry> builtins_for_hashes() { return kEntries; }

}  // namespace tovarn
