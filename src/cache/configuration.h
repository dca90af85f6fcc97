// configuration.h — the engine's configuration: settings, auto-imports and
// auto-includes, the template loader, shared variables, the template cache,
// and the load pipeline that turns a name into a parsed Template.
//
//   Rc<Configuration> cfg = Configuration::create();
//   static_cast<StringLoader&>(*cfg->loader).put("hello.tvl", "Hello");
//   Result<Rc<Template>> t = cfg->get_template("hello.tvl");
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cache/template_cache.h"
#include "cache/template_loader.h"
#include "template/configurable.h"
#include "error/template_error.h"
#include "template/rc.h"
#include "template/t_model.h"
#include "core/tree/template.h"

namespace tovarn {

// Supplies per-template settings overrides; an error's message is the
// factory's failure text.
class TemplateConfigurationFactory : public RefCounted {
 public:
  virtual Result<std::optional<TemplateConfiguration>> get(std::string_view name, const Template& tpl) = 0;
};

// A failure of a post-processor: its text is the message, then ": " and the
// cause when there is one.
struct TemplatePostProcessorException {
  std::string message;
  std::optional<std::string> cause;
  std::string text() const { return cause ? message + ": " + *cause : message; }
};

class TemplatePostProcessor : public RefCounted {
 public:
  virtual std::optional<TemplatePostProcessorException> process(Template& tpl) = 0;
};

class Configuration : public RefCounted {
 public:
  // A configuration with default settings and an empty StringLoader (the
  // run-time adds its built-in transforms: core/utility_transforms.h).
  static Rc<Configuration> create();

  // The snapshot a parsed template keeps: same loader, copied settings,
  // lists, shared variables and factory; a new empty cache and registry.
  Rc<Configuration> clone() const;

  // The cached template for `name` (normalised first), or the not-found error
  // naming `name` as given.
  Result<Rc<Template>> get_template(std::string_view name) const { return get_template(name, CacheClock::now()); }
  // The lookups of a processing run pass the run's one clock reading as
  // `now`, so that a run sees one version of each template (see
  // TemplateCache::get_or_load).
  Result<Rc<Template>> get_template(std::string_view name, CacheClock::time_point now) const;
  // Tries the localized candidates of `name` first when a locale is given.
  Result<Rc<Template>> get_template_localized(std::string_view name, const std::optional<std::string>& locale,
                                              CacheClock::time_point now) const;
  // The search of an include: the localized candidates of `name` (when
  // `locale` is not empty), each expanded by acquisition, tried in order.
  // With `parse`, each is read with `encoding`, else the input_encoding
  // setting, else UTF-8, and read again with the encoding its header
  // declares when that differs; a candidate that fails to load or parse is
  // passed over, and Missing carries the last failure. Without, the text is
  // read with `encoding` or UTF-8, and a loader error ends the search.
  Result<LookupOutcome> lookup_include(std::string_view name, std::string_view locale, bool parse,
                                       std::optional<std::string_view> encoding, CacheClock::time_point now) const;

  // put_template replaced the source of `name`: what runs loaded under that
  // name (through the caches of snapshots) is loaded again. get_template's
  // own entry stays: a loaded template keeps its first source.
  void forget_source(std::string_view name) const { drops_->drop_name(name); }
  // Forgets every cached template, this configuration's and its snapshots':
  // the next lookup of each name loads it again.
  void clear_template_cache() const {
    cache_.clear();
    drops_->drop_all();
  }

  // The templates the cache keeps (TemplateCache::for_each_template).
  template <class F>
  bool for_each_cached_template(F&& f) const {
    return cache_.for_each_template(std::forward<F>(f));
  }

  void add_auto_import(std::string ns, std::string template_name);
  void add_auto_include(std::string template_name);
  void set_shared_variable(std::string name, TModel value) { shared_variables[std::move(name)] = std::move(value); }

  // Parses `text` as the template `name` against a snapshot of this
  // configuration and finishes it (factory, post-processors).
  Result<Rc<Template>> load(std::string_view name, std::string_view text) const;
  // The cache's loading step: reads `source`, found under the normalised
  // `key`, the way `how` asks, and parses it unless it is raw.
  Result<LookupResult> load_source(TemplateLoader& loader, const TemplateSource& source, std::string_view key,
                                 const ReadAs& how) const;

  Settings settings;
  std::vector<std::pair<std::string, std::string>> auto_imports;  // (namespace var, template)
  std::vector<std::string> auto_includes;
  Rc<TemplateLoader> loader;
  std::map<std::string, TModel, std::less<>> shared_variables;
  Rc<TemplateConfigurationFactory> factory;
  std::vector<Rc<TemplatePostProcessor>> post_processors;

 private:
  Result<LookupResult> cached(std::string_view name, const ReadAs& how, CacheClock::time_point now) const;
  // The first candidate of `name` under `rule` that the loader has, read
  // `how`; what the search found is remembered in the cache.
  Result<LookupOutcome> search(std::string_view name, const CandidateRule& rule, const ReadAs& how,
                               CacheClock::time_point now) const;

  mutable TemplateCache cache_;
  // Shared with every snapshot: what put_template and clear_template_cache
  // dropped, which the snapshots' caches follow.
  Rc<CacheDrops> drops_ = make_rc<CacheDrops>();
};

// The configuration a template was parsed with (every loaded template has one).
inline const Configuration& configuration_of(const Template& tpl) {
  return static_cast<const Configuration&>(*tpl.configuration);
}
// The same as a shared handle, for templates made at run time from it.
inline Rc<Configuration> shared_configuration_of(const Template& tpl) {
  return Rc<Configuration>(static_cast<Configuration*>(tpl.configuration.get()));
}

// Parses `source` as the template `name` with `cfg`'s settings and attaches
// `cfg` as the template's configuration: what load() does without the
// snapshot, the factory and the post-processors.
Result<Rc<Template>> parse_template(const Rc<Configuration>& cfg, std::string_view name, std::string_view source);

// How a host lets its other threads run while a template is parsed: the
// parse reads only its own snapshot's settings and the source and builds a
// new tree, so it needs no lock of the host's. `release` is called right
// before the parse and gives a token that `reacquire` takes right after it.
// Installed once by the host at start; without it parses run as they are.
struct ParseUnlock {
  void* (*release)() = nullptr;
  void (*reacquire)(void*) = nullptr;
};
void set_parse_unlock(ParseUnlock unlock);

}  // namespace tovarn
