// special_variables.cpp — what `.now`, `.vars`, `.globals`, `.locale`, `.args`
// and the other special variables evaluate to: one table from each variable
// to its function, and the hash values `.globals` and `.data_model` yield.
//
// May touch: the environment's public state (settings, namespaces, macro
// frames, local scopes, recover messages), the main template's
// configuration (shared variables) and the value classes of template/.
#include "core/special_variables.h"

#include <array>
#include <chrono>

#include "cache/configuration.h"
#include "core/directives/macro_frame.h"
#include "core/eval.h"
#include "template/settings_values.h"
#include "template/simple_hash.h"
#include "template/text_basics.h"

namespace tovarn {

namespace {

using SharedVariables = std::map<std::string, TModel, std::less<>>;

const SharedVariables& shared_variables(const Environment& env) {
  return configuration_of(*env.main_template()).shared_variables;
}

// A data-model entry, else a shared variable (what both hashes below share).
Result<std::optional<TModel>> data_model_or_shared(const TModel& data_model, const SharedVariables& shared,
                                                   std::string_view name) {
  if (data_model.has(Cap::Hash)) {
    ASSIGN_OR_RETURN(std::optional<TModel> v, data_model->hash_get(name));
    if (v) return v;
  }
  if (auto it = shared.find(name); it != shared.end()) return std::optional<TModel>(it->second);
  return std::optional<TModel>();
}

// `.data_model`: the root data model and the shared variables; only the data
// model's keys are listed.
class DataModelHash final : public ModelObject {
 public:
  DataModelHash(TModel data_model, SharedVariables shared) noexcept
      : ModelObject(ModelKind::Hash, "hash", Cap::Hash | Cap::HashEx),
        data_model_(std::move(data_model)),
        shared_(std::move(shared)) {}
  Result<std::optional<TModel>> hash_get(std::string_view key) const override {
    return data_model_or_shared(data_model_, shared_, key);
  }
  Result<bool> hash_is_empty() const override { return false; }
  Result<uint64_t> hash_size() const override {
    if (!data_model_.has(Cap::HashEx)) return uint64_t{0};
    return data_model_->hash_size();
  }
  Result<std::vector<std::string>> hash_keys() const override {
    if (!data_model_.has(Cap::HashEx)) return std::vector<std::string>();
    return data_model_->hash_keys();
  }

 private:
  TModel data_model_;
  SharedVariables shared_;
};

// `.globals`: the global namespace (shared, so later #global assignments show
// through), then the data model, then the shared variables.
class GlobalsHash final : public ModelObject {
 public:
  GlobalsHash(Rc<Namespace> globals, TModel data_model, SharedVariables shared) noexcept
      : ModelObject(ModelKind::Hash, "hash", Cap::Hash),
        globals_(std::move(globals)),
        data_model_(std::move(data_model)),
        shared_(std::move(shared)) {}
  Result<std::optional<TModel>> hash_get(std::string_view key) const override {
    if (auto v = globals_->get_member(key)) return v;
    return data_model_or_shared(data_model_, shared_, key);
  }
  Result<bool> hash_is_empty() const override { return false; }

 private:
  Rc<Namespace> globals_;
  TModel data_model_;
  SharedVariables shared_;
};

// Removes Unicode White_Space from both ends of UTF-8 text.
std::string_view trim_white_space(std::string_view s) {
  size_t begin = 0, next = 0;
  while (begin < s.size() && is_unicode_white_space(decode_utf8_lenient(s, next))) begin = next;
  size_t end = s.size();
  while (end > begin) {
    const size_t start = utf8_char_start(s, end - 1, begin);
    next = start;
    if (!is_unicode_white_space(decode_utf8_lenient(s, next)) || next != end) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

// A trimmed setting text, Null when nothing is left.
TModel trimmed_or_null(std::string_view text) {
  std::string_view t = trim_white_space(text);
  return t.empty() ? TModel::null() : TModel::from_scalar(std::string(t));
}

Error no_macro_call(std::string_view variable) {
  return Error::misc("Can't get ." + std::string(variable) +
                     " here, as there's no macro or function (that's implemented in the template) call in context.");
}

}  // namespace

// Every visible variable: data model, shared variables, global namespace,
// current namespace, the innermost frame's locals, then the local scopes
// innermost first (so the outermost of same-named loop variables wins).
Result<OrderedHash> vars_snapshot(Environment& env) {
  OrderedHash out;
  const TModel& dm = env.data_model();
  if (dm.has(Cap::HashEx)) {
    ASSIGN_OR_RETURN(auto entries, dm->hash_entries());
    for (auto& [k, v] : entries) out.put(std::move(k), std::move(v));
  }
  for (const auto& [k, v] : shared_variables(env)) out.put(k, v);
  for (const Namespace* ns : {env.global_namespace().get(), env.current_namespace().get()}) {
    for (const auto& [k, v] : ns->vars()) out.put(k, v);
    for (const auto& [k, m] : ns->macros()) out.put(k, macro_value(m));
  }
  if (MacroFrame* f = innermost_macro_frame(env))
    for (const auto& [k, v] : f->locals()) out.put(k, v);
  std::vector<std::string_view> names;
  const auto& scopes = env.local_scopes();
  for (size_t i = scopes.size(); i-- > 0;) {
    names.clear();
    scopes[i]->bound_names(names);
    for (std::string_view n : names) {
      TModel v;
      if (scopes[i]->lookup(n, env, v)) out.put(std::string(n), std::move(v));
    }
  }
  return out;
}

namespace {

// `.args`: a function's arguments as a sequence in parameter order, a
// macro's as a hash by parameter name (built once per call).
Result<TModel> build_args_special(const MacroFrame& frame) {
  const MacroDef& def = frame.def();
  if (def.is_function) {
    std::vector<TModel> items;
    for (const MacroParam& p : def.params())
      if (const TModel* v = frame.find_local(p.name)) items.push_back(*v);
    return TModel::from_sequence(std::move(items));
  }
  OrderedHash map;
  for (const MacroParam& p : def.params())
    if (const TModel* v = frame.find_local(p.name)) map.put(p.name, *v);
  return TModel::from_hash(std::move(map));
}

// ---- one function per variable ---------------------------------------------

using SpecialFn = Result<TModel> (*)(Environment& env);

Result<TModel> sv_namespace(Environment& env) { return namespace_model(env.current_namespace()); }
Result<TModel> sv_main(Environment& env) { return namespace_model(env.main_namespace()); }
Result<TModel> sv_globals(Environment& env) {
  return TModel(new GlobalsHash(env.global_namespace(), env.data_model(), shared_variables(env)));
}
Result<TModel> sv_locals(Environment& env) {
  MacroFrame* f = innermost_macro_frame(env);
  if (!f) return TModel::null();
  OrderedHash map;
  for (const auto& [k, v] : f->locals()) map.put(k, v);
  return TModel::from_hash(std::move(map));
}
Result<TModel> sv_data_model(Environment& env) {
  return TModel(new DataModelHash(env.data_model(), shared_variables(env)));
}
Result<TModel> sv_vars(Environment& env) {
  ASSIGN_OR_RETURN(OrderedHash vars, vars_snapshot(env));
  return TModel::from_hash(std::move(vars));
}
Result<TModel> sv_lang(Environment& env) {
  const std::string& locale = env.settings().locale;
  return TModel::from_scalar(locale.substr(0, locale.find_first_of("_-")));
}
Result<TModel> sv_locale(Environment& env) { return TModel::from_scalar(env.settings().locale); }
Result<TModel> sv_locale_object(Environment& env) {
  return TModel::from_scalar("java.util.Locale \"" + env.settings().locale + "\"");
}
Result<TModel> sv_time_zone(Environment& env) { return TModel::from_scalar(env.settings().time_zone_name); }
Result<TModel> sv_main_template_name(Environment& env) { return TModel::from_scalar(env.main_template()->name); }
Result<TModel> sv_current_template_name(Environment& env) {
  return TModel::from_scalar(env.current_template_name());
}
Result<TModel> sv_caller_template_name(Environment& env) {
  MacroFrame* f = innermost_macro_frame(env);
  if (!f) return no_macro_call("caller_template_name");
  return TModel::from_scalar(f->caller_template_name() ? *f->caller_template_name() : std::string());
}
// No value of this system is a node, so the node stack is always empty.
Result<TModel> sv_node(Environment&) { return TModel::null(); }
Result<TModel> sv_error(Environment& env) {
  const auto& messages = env.recover_messages();
  return TModel::from_scalar(messages.empty() ? std::string() : messages.back());
}
Result<TModel> sv_output_encoding(Environment& env) { return trimmed_or_null(env.settings().output_encoding); }
Result<TModel> sv_output_format(Environment& env) {
  return TModel::from_scalar(std::string(output_format_name(env.settings().output_format)));
}
Result<TModel> sv_auto_esc(Environment& env) { return TModel::from_boolean(env.auto_escaping()); }
Result<TModel> sv_url_escaping_charset(Environment& env) {
  return trimmed_or_null(env.settings().url_escaping_charset);
}
// The language version; incompatible_improvements is fixed at the same value.
Result<TModel> sv_version(Environment&) { return TModel::from_scalar("2.3.34"); }
Result<TModel> sv_args(Environment& env) {
  MacroFrame* f = innermost_macro_frame(env);
  if (!f) return no_macro_call("args");
  if (!f->args_cache()) {
    ASSIGN_OR_RETURN(TModel built, build_args_special(*f));
    f->args_cache() = std::move(built);
  }
  return *f->args_cache();
}
Result<TModel> sv_now(Environment&) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::floor<std::chrono::seconds>(since);
  DateValue d;
  d.epoch_seconds = secs.count();
  d.nanos = static_cast<int32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count());
  d.kind = DateKind::DateTime;
  return TModel::from_date(d);
}
Result<TModel> sv_get_optional_template(Environment&) { return optional_template_method(); }

struct SpecialRow {
  SpecialVariable which;
  SpecialFn fn;
};

// In the order of the SpecialVariable enumerators, so a variable indexes its row.
constexpr std::array<SpecialRow, 25> kSpecialVariables = {{
    {SpecialVariable::Namespace, sv_namespace},
    {SpecialVariable::Main, sv_main},
    {SpecialVariable::Globals, sv_globals},
    {SpecialVariable::Locals, sv_locals},
    {SpecialVariable::DataModel, sv_data_model},
    {SpecialVariable::Vars, sv_vars},
    {SpecialVariable::Lang, sv_lang},
    {SpecialVariable::Locale, sv_locale},
    {SpecialVariable::LocaleObject, sv_locale_object},
    {SpecialVariable::TimeZone, sv_time_zone},
    {SpecialVariable::TemplateName, sv_main_template_name},
    {SpecialVariable::MainTemplateName, sv_main_template_name},
    {SpecialVariable::CurrentTemplateName, sv_current_template_name},
    {SpecialVariable::CallerTemplateName, sv_caller_template_name},
    {SpecialVariable::CurrentNode, sv_node},
    {SpecialVariable::Error, sv_error},
    {SpecialVariable::OutputEncoding, sv_output_encoding},
    {SpecialVariable::OutputFormat, sv_output_format},
    {SpecialVariable::AutoEsc, sv_auto_esc},
    {SpecialVariable::UrlEscapingCharset, sv_url_escaping_charset},
    {SpecialVariable::Version, sv_version},
    {SpecialVariable::IncompatibleImprovements, sv_version},
    {SpecialVariable::Args, sv_args},
    {SpecialVariable::Now, sv_now},
    {SpecialVariable::GetOptionalTemplate, sv_get_optional_template},
}};

constexpr bool rows_in_enum_order() {
  for (size_t i = 0; i < kSpecialVariables.size(); ++i)
    if (static_cast<size_t>(kSpecialVariables[i].which) != i) return false;
  return static_cast<size_t>(SpecialVariable::GetOptionalTemplate) + 1 == kSpecialVariables.size();
}
static_assert(rows_in_enum_order(), "one row per special variable, in enumerator order");

}  // namespace

Result<TModel> eval_special_variable(Environment& env, const BuiltinVariableExpr& node) {
  return kSpecialVariables[static_cast<size_t>(node.which)].fn(env);
}

}  // namespace tovarn
