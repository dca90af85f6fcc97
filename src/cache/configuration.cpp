// configuration.cpp — configuration defaults, snapshots, template lookup and
// the load pipeline (parse against a snapshot, factory, post-processors).
#include "cache/configuration.h"

#include <algorithm>

#include "cache/string_template_loader.h"
#include "cache/template_name_format.h"
#include "error/never.h"
#include "parser/grammar.h"
#include "template/utility.h"

namespace tovarn {

// Builds a configuration whose loader is an empty StringLoader; every other member keeps its
// in-class default, including a fresh drops_ record of its own.
Rc<Configuration> Configuration::create() {
  Rc<Configuration> c = make_rc<Configuration>();
  c->loader = make_rc<StringLoader>();
  return c;
}

// The copy gets its own new, empty cache_ but shares the loader, the factory and the drops_ record
// by handle, so dropping a name in the original also reaches this snapshot's cache.
Rc<Configuration> Configuration::clone() const {
  Rc<Configuration> c = make_rc<Configuration>();
  c->settings = settings;
  c->auto_imports = auto_imports;
  c->auto_includes = auto_includes;
  c->loader = loader;
  c->shared_variables = shared_variables;
  c->factory = factory;
  c->drops_ = drops_;
  // Must follow the drops_ assignment: the snapshot's cache is tied to the shared record rather
  // than to the new record the fresh object started with.
  c->cache_.follow(drops_);
  return c;
}

// A lookup of exactly one name through the cache, with the update_delay setting capped by
// update_delay_of.
Result<LookupResult> Configuration::cached(std::string_view name, const ReadAs& how, CacheClock::time_point now) const {
  // Held here so that a loader replaced meanwhile stays alive for this lookup.
  Rc<TemplateLoader> source_loader = loader;
  return cache_.get_or_load(name, how, *source_loader, *this, update_delay_of(settings.update_delay), now);
}

Result<Rc<Template>> Configuration::get_template(std::string_view name, CacheClock::time_point now) const {
  ASSIGN_OR_RETURN(LookupResult found, cached(name, ReadAs{}, now));
  // An empty LookupResult means the loader had no source; the error names `name` as given, not its
  // normalised key.
  if (!found) return Error::not_found(std::string(name));
  return std::move(found.parsed);
}

Result<Rc<Template>> Configuration::get_template_localized(std::string_view name,
                                                           const std::optional<std::string>& locale,
                                                           CacheClock::time_point now) const {
  if (!locale) return get_template(name, now);
  // A name that cannot be normalised fails as itself, not as its first candidate.
  if (!TemplateNameFormat::is_normalized_root_based_name(name)) TRY(TemplateNameFormat::normalize_root_based_name(name));
  // A locale without acquisition: only the localized candidates of `name` are tried, in order.
  ASSIGN_OR_RETURN(LookupOutcome outcome, search(name, CandidateRule{*locale, false}, ReadAs{}, now));
  if (outcome.found()) return std::move(outcome.result.parsed);
  // search() with no match always fills `missing`; this branch only guards that rule.
  if (NEVER(!outcome.missing)) return UNREACHABLE("a search that finds nothing says why");
  return std::move(*outcome.missing);
}

Result<LookupOutcome> Configuration::lookup_include(std::string_view name, std::string_view locale, bool parse,
                                                    std::optional<std::string_view> encoding,
                                                    CacheClock::time_point now) const {
  // An empty locale means no localized candidates, only acquisition.
  const CandidateRule rule{locale.empty() ? std::nullopt : std::optional<std::string_view>(locale), true};
  // Raw text ignores the input_encoding setting; only an explicit `encoding` overrides UTF-8.
  if (!parse) return search(name, rule, ReadAs{ReadAs::Kind::Raw, encoding.value_or("UTF-8")}, now);
  // Encoding for a parsed include: the explicit argument first, then the input_encoding setting,
  // then UTF-8.
  std::string_view label = encoding                  ? *encoding
                           : settings.input_encoding ? std::string_view(*settings.input_encoding)
                                                     : std::string_view("UTF-8");
  return search(name, rule, ReadAs{ReadAs::Kind::Encoded, label}, now);
}

namespace {

// Acquisition expands the name with the locale, or with "" when there is none. Otherwise a locale
// gives its localized candidates, and a plain name stands alone.
std::vector<std::string> candidate_names(std::string_view name, const CandidateRule& rule) {
  if (rule.acquisition) return lookup_candidate_names(name, rule.locale.value_or(""));
  if (rule.locale) return localized_candidates(name, *rule.locale);
  return {std::string(name)};
}

}  // namespace

Result<LookupOutcome> Configuration::search(std::string_view name, const CandidateRule& rule, const ReadAs& how,
                                            CacheClock::time_point now) const {
  const std::chrono::seconds delay = update_delay_of(settings.update_delay);
  // A search of one name is its entry; only one of several is remembered.
  const bool several = rule.locale || (rule.acquisition && name.find('*') != std::string_view::npos);
  if (several)
    if (std::optional<LookupOutcome> known = cache_.recall(name, rule, how, delay, now)) return std::move(*known);

  // Held here so that a loader replaced meanwhile stays alive for this search.
  Rc<TemplateLoader> source_loader = loader;
  // Read before any candidate is loaded, so a drop during the search leaves the remembered search
  // older than that drop and recall() rejects it.
  const uint64_t serial = cache_.drops_serial();
  std::vector<std::string> candidates = candidate_names(name, rule);
  // An include that parses passes over a candidate that fails and reports
  // the last failure, or the last name it found nothing under; every other
  // search ends at an error and reports the name it was asked for.
  const bool parsing_include = how.kind == ReadAs::Kind::Encoded;
  std::optional<Error> failure;
  const std::string* absent = nullptr;
  CacheClock::time_point oldest = now;
  for (size_t i = 0; i < candidates.size(); ++i) {
    CacheClock::time_point checked;
    // `checked` receives when this candidate's entry was last checked against the loader, or `now`
    // if the loader was asked just now.
    Result<LookupResult> found = cache_.get_or_load(candidates[i], how, *source_loader, *this, delay, now, &checked);
    if (!found.ok()) {
      // An error that halts the run (the loader was interrupted) ends every search.
      if (!parsing_include || found.error().halts_run()) return found.take_error();
      // Clearing `absent` makes the latest event decide the report: a failure after an absent name
      // is reported as the failure.
      failure.emplace(found.take_error());
      absent = nullptr;
      continue;
    }
    // The earliest check among the consulted entries, so the remembered search goes stale when its
    // stalest entry would.
    oldest = std::min(oldest, checked);
    if (!*found) {
      // Only a parsing include reports the last absent candidate; every other search reports
      // `name`.
      if (parsing_include) absent = &candidates[i];
      continue;
    }
    LookupOutcome out;
    out.found_name = candidates[i];
    out.result = std::move(*found);
    // A search that passed over a failure is not remembered. The list is cut at the found
    // candidate, so recall() can read the found name as the last element.
    if (several && !failure) {
      candidates.resize(i + 1);
      cache_.remember(name, rule, how,
                      CachedSearch{.consulted = std::move(candidates), .found = true, .result = out.result,
                                   .checked = oldest, .drops_serial = serial});
    }
    return out;
  }
  LookupOutcome missing;
  // The last event was a failure, so that error, not not-found, is what Missing carries.
  if (!absent && failure) {
    missing.missing = std::move(failure);
    return missing;
  }
  std::string missing_name(absent ? std::string_view(*absent) : name);
  missing.missing.emplace(Error::not_found(missing_name));
  // Only a miss with no failure is remembered, recorded with the name it will report.
  if (several && !failure)
    cache_.remember(name, rule, how,
                    CachedSearch{.consulted = std::move(candidates), .missing_name = std::move(missing_name),
                                 .checked = oldest, .drops_serial = serial});
  return missing;
}

Result<LookupResult> Configuration::load_source(TemplateLoader& from, const TemplateSource& source, std::string_view key,
                                              const ReadAs& how) const {
  // Template and Encoded parse the text into a Template; Raw keeps it as SourceText.
  switch (how.kind) {
    case ReadAs::Kind::Template: {
      ASSIGN_OR_RETURN(std::string text, from.read(source));
      ASSIGN_OR_RETURN(Rc<Template> tpl, load(key, text));
      return LookupResult{std::move(tpl), nullptr};
    }
    case ReadAs::Kind::Encoded: {
      ASSIGN_OR_RETURN(std::string text, from.read_encoded(source, how.encoding));
      ASSIGN_OR_RETURN(Rc<Template> tpl, load(key, text));
      // A header that declares another encoding makes us read the source again with it.
      const auto& declared = tpl->declared_encoding;
      // The encoding names are compared ignoring ASCII case. For example, text read as UTF-8 whose
      // header declares ISO-8859-1 is read and parsed a second time, and the declaration of that
      // second parse is not checked again.
      if (declared && !iequals_ascii(*declared, how.encoding)) {
        ASSIGN_OR_RETURN(std::string again, from.read_encoded(source, *declared));
        ASSIGN_OR_RETURN(tpl, load(key, again));
      }
      return LookupResult{std::move(tpl), nullptr};
    }
    case ReadAs::Kind::Raw: {
      ASSIGN_OR_RETURN(std::string text, from.read_encoded(source, how.encoding));
      // Raw text is never parsed, so `parsed` is null and only the text is set.
      return LookupResult{nullptr, make_rc<SourceText>(std::move(text))};
    }
  }
  return UNREACHABLE("every way of reading a source is listed above");
}

// A namespace already present is removed first, so each namespace appears once and the latest
// addition goes last.
void Configuration::add_auto_import(std::string ns, std::string template_name) {
  std::erase_if(auto_imports, [&](const auto& p) { return p.first == ns; });
  auto_imports.emplace_back(std::move(ns), std::move(template_name));
}

// The same rule for includes: a repeated name moves to the end instead of appearing twice.
void Configuration::add_auto_include(std::string template_name) {
  std::erase(auto_includes, template_name);
  auto_includes.push_back(std::move(template_name));
}

Result<Rc<Template>> Configuration::load(std::string_view name, std::string_view text) const {
  // Each load parses against a new snapshot, so later changes to this configuration do not affect
  // the template.
  Rc<Configuration> snapshot = clone();
  ASSIGN_OR_RETURN(Rc<Template> tpl, parse_template(snapshot, name, text));
  if (factory) {
    // The factory may return no configuration; the template then keeps its parsed own_settings
    // unchanged.
    auto tc = factory->get(name, *tpl);
    if (!tc.ok())
      return Error::misc("Failed to get template configuration for source name \"" + std::string(name) +
                         "\": " + tc.error().to_user_message());
    if (*tc) {
      // The header's output_format and auto_esc (all a parsed template's own
      // settings can hold) win over the factory's guess.
      TemplateConfiguration merged = std::move(**tc);
      if (tpl->own_settings) {
        if (tpl->own_settings->output_format) merged.output_format = tpl->own_settings->output_format;
        if (tpl->own_settings->auto_escaping) merged.auto_escaping = tpl->own_settings->auto_escaping;
      }
      // The factory's configuration, with the header's values laid over it, replaces whatever own
      // settings the parse produced.
      tpl->own_settings = std::move(merged);
    }
  }
  // Post-processors run in list order, and the first failure ends the load with no template.
  for (const Rc<TemplatePostProcessor>& pp : post_processors) {
    if (auto failure = pp->process(*tpl))
      return Error::misc("Template post-processor failed for \"" + std::string(name) + "\": " + failure->text());
  }
  return tpl;
}

namespace {
// Defaults to two null hooks, so parses run without release or reacquire until set_parse_unlock
// installs them.
ParseUnlock g_parse_unlock;
}  // namespace

void set_parse_unlock(ParseUnlock unlock) { g_parse_unlock = unlock; }

// Settings are read from `cfg` during the parse, and `cfg` is attached only after the lock is
// taken back.
Result<Rc<Template>> parse_template(const Rc<Configuration>& cfg, std::string_view name, std::string_view source) {
  struct Unlocked {
    ParseUnlock unlock = g_parse_unlock;
    // Members initialise in declaration order, so `unlock` is copied before `release` is called on
    // it.
    void* token = unlock.release ? unlock.release() : nullptr;
    ~Unlocked() {
      if (unlock.reacquire) unlock.reacquire(token);
    }
  };
  Result<Rc<Template>> parsed = [&] {
    // The destructor calls reacquire on every way out of this lambda, including an exception from
    // the parse.
    Unlocked unlocked;  // even an allocation failure takes the lock back
    return parse(cfg->settings, name, source);
  }();
  ASSIGN_OR_RETURN(Rc<Template> tpl, std::move(parsed));
  tpl->configuration = cfg;
  return tpl;
}

}  // namespace tovarn
