// library_load.cpp — execution of #import and the environment operations
// behind it: the loaded-library registry (a library runs once per run, in a
// namespace of its own, its output thrown away), lazy imports, and the
// auto-imports and auto-includes that run before the main template.
//
// May touch: the environment (its namespaces, capture and include state),
// evaluation, the template names and the configuration of the main template.
#include <algorithm>

#include "cache/configuration.h"
#include "cache/template_name_format.h"
#include "core/environment.h"
#include "core/eval.h"
#include "core/exec.h"
#include "core/directives/macro_def.h"
#include "core/tree/library_load.h"
#include "core/value_output.h"

namespace tovarn {

namespace {

// A namespace for a library, named after it, with its prefixes.
Rc<Namespace> library_namespace(const std::string& name, const std::map<std::string, std::string>& prefixes) {
  Rc<Namespace> ns = make_rc<Namespace>(name);
  ns->ns_prefixes() = prefixes;
  return ns;
}

// The locale whose candidates a library or auto-include lookup tries first.
// An empty locale still has a candidate ("lib_.tvl" before "lib.tvl"),
// unlike an include's, which then tries the name alone.
std::optional<std::string> lookup_locale(const Settings& s) {
  if (!s.localized_lookup) return std::nullopt;
  return s.locale;
}

}  // namespace

ExecOutcome exec_import(Environment& env, const Element& e) {
  const LibraryLoad& load = e.as<LibraryLoad>();
  Result<std::string> name = eval_to_string(env, *load.template_name);
  if (!name.ok()) return ExecOutcome::failed(name.take_error());
  return ExecOutcome::from(env.import_lib_explicit(*name, load.namespace_name, env.settings().lazy_imports));
}

Status Environment::import_lib_explicit(std::string_view name, const std::string& variable, bool lazy) {
  std::string resolved = resolve_template_name(name);
  Result<std::string> normalized = TemplateNameFormat::normalize_root_based_name(resolved);
  std::string key = normalized.ok() ? std::move(*normalized) : std::move(resolved);
  Rc<Namespace> ns;
  if (auto it = loaded_libraries_.find(key); it != loaded_libraries_.end()) {
    ns = it->second;
  } else if (lazy) {
    // Bound now, loaded and run when a member is first read (never, if none is).
    ns = make_rc<Namespace>(key);
    auto pending = make_rc<LazyLibrary>();
    pending->env = this;
    pending->key = key;
    lazy_libraries_.push_back(pending);
    ns->set_lazy(std::move(pending));
    loaded_libraries_.emplace(key, ns);
  } else {
    ns = make_rc<Namespace>(key);
    // Registered before it runs, so a library that imports itself (directly
    // or through others) gets this namespace instead of loading again.
    loaded_libraries_.emplace(key, ns);
    TRY(load_library(ns, key));
  }
  TModel value = namespace_model(ns);
  if (current_ns_ == main_ns_) set_global_variable(variable, value);
  set_variable(variable, std::move(value));
  return ok();
}

Status Namespace::ensure_loaded() const {
  if (!lazy_) return ok();
  // Taken first: a library that reads its own namespace while it loads
  // sees it as it stands.
  Rc<LazyLibrary> lazy = std::move(lazy_);
  lazy_ = nullptr;
  if (!lazy->env) return ok();
  return lazy->env->load_lazy_library(const_cast<Namespace&>(*this), lazy->key);
}

Status Environment::load_lazy_library(Namespace& ns, const std::string& key) {
  // Every namespace lives under reference counting; the caller holds one.
  return load_library(Rc<Namespace>(&ns), key);
}

Status Environment::load_library(const Rc<Namespace>& ns, const std::string& key) {
  ASSIGN_OR_RETURN(Rc<Template> tpl,
                   configuration_of(*template_).get_template_localized(key, lookup_locale(settings()), lookup_time()));
  ns->ns_prefixes() = tpl->ns_prefixes;
  return initialize_import_lib_namespace(ns, tpl);
}

Result<TModel> Environment::import_lib_loaded(const std::string& name, const LookupResult& loaded) {
  if (auto it = loaded_libraries_.find(name); it != loaded_libraries_.end()) return namespace_model(it->second);
  if (!loaded.parsed) {
    // Unparsed text has no members: an empty namespace.
    Rc<Namespace> ns = make_rc<Namespace>(name);
    loaded_libraries_.emplace(name, ns);
    return namespace_model(ns);
  }
  Rc<Namespace> ns = library_namespace(loaded.parsed->name, loaded.parsed->ns_prefixes);
  loaded_libraries_.emplace(name, ns);
  TRY(initialize_import_lib_namespace(ns, loaded.parsed));
  return namespace_model(ns);
}

Status Environment::initialize_import_lib_namespace(const Rc<Namespace>& ns, const Rc<Template>& tpl) {
  // Libraries that import libraries nest the run loop like includes do, so
  // they share the include-name stack and its bound.
  if (include_names_.size() >= kMaxTemplateNesting)
    return Error::misc("Maximum depth of nested template imports and includes (" +
                       std::to_string(kMaxTemplateNesting) + ") exceeded.");
  keep_template_alive(tpl);
  for (const auto& [name, macro] : tpl->macros) register_macro(*ns, macro);
  RunSignal sig;
  {
    Rc<Namespace> saved_ns = swap_current_namespace(ns);
    TemplateSwitch in_template(*this, *tpl);
    // A library's top level is not inside the importer's loops or macro
    // call, even when a lazy library loads from there.
    ScopeBarrier barrier(*this);
    std::vector<const LocalScope*> saved_frames;
    saved_frames.swap(macro_frames_);
    const std::string* saved_macro = swap_macro_name(nullptr);
    // The library's top-level output is collected apart and dropped.
    std::string discarded;
    std::string* saved_capture = swap_capture_buffer(&discarded);
    include_names_.push_back(&tpl->name);
    sig = run(tpl->root);
    include_names_.pop_back();
    swap_capture_buffer(saved_capture);
    swap_macro_name(saved_macro);
    macro_frames_.swap(saved_frames);
    swap_current_namespace(std::move(saved_ns));
  }
  return run_status(std::move(sig), "<#return> is illegal in an imported template");
}

Status Environment::do_auto_imports_and_includes() {
  const Configuration& cfg = configuration_of(*template_);
  const TemplateConfiguration* own = template_->own_settings ? &*template_->own_settings : nullptr;
  if (cfg.auto_imports.empty() && cfg.auto_includes.empty() &&
      (!own || (own->auto_imports.empty() && own->auto_includes.empty())))
    return ok();
  static const std::vector<std::pair<std::string, std::string>> kNoImports;
  static const std::vector<std::string> kNoIncludes;
  const auto& own_imports = own ? own->auto_imports : kNoImports;
  const auto& own_includes = own ? own->auto_includes : kNoIncludes;

  const bool lazy = settings().lazy_auto_imports.value_or(settings().lazy_imports);
  // The template's own list wins over the configuration's for the same name.
  for (const auto& import : cfg.auto_imports) {
    const std::string& ns = import.first;
    if (std::none_of(own_imports.begin(), own_imports.end(), [&](const auto& p) { return p.first == ns; }))
      TRY(import_lib_explicit(import.second, ns, lazy));
  }
  for (const auto& [ns, name] : own_imports) TRY(import_lib_explicit(name, ns, lazy));

  auto auto_include = [&](const std::string& name) -> Status {
    ASSIGN_OR_RETURN(Rc<Template> tpl, cfg.get_template_localized(name, lookup_locale(settings()), lookup_time()));
    return include_template(tpl);
  };
  for (const std::string& name : cfg.auto_includes)
    if (std::find(own_includes.begin(), own_includes.end(), name) == own_includes.end()) TRY(auto_include(name));
  for (const std::string& name : own_includes) TRY(auto_include(name));
  return ok();
}

}  // namespace tovarn
