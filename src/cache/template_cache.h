// template_cache.h — template name → what the loader had under it (a parsed
// template, the raw text, or nothing), re-checked after the configuration's
// update delay. One name may be read several ways (get_template, an include
// with an encoding, an include that is not parsed); each way has its own
// entry, since each may give a different result. Beside the entries, the
// cache remembers searches: which of an include's or import's candidate
// names (localized, acquisition) was found, so that a lookup that found its
// answer before costs one map lookup instead of one per candidate.
//
// The cache's lock guards only the maps: loader calls and parsing run
// without it, since a loader may call back into Python, which may let
// another thread in that asks this cache for a template.
//
// The caches of a configuration's snapshots (the ones processing runs load
// includes and imports through) follow the configuration's CacheDrops: a
// put_template drops their entries of that name, a clear_template_cache all
// of them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "error/template_error.h"
#include "template/rc.h"
#include "core/tree/template.h"

namespace tovarn {

class Configuration;
class TemplateLoader;
class TemplateSource;

using CacheClock = std::chrono::steady_clock;

// How a name is read. The encoding is a WHATWG label, compared as written.
struct ReadAs {
  enum class Kind : uint8_t {
    Template,  // get_template: read as UTF-8 and parsed
    Encoded,   // #include: read with `encoding` and parsed, read again when the header declares another
    Raw,       // #include parse=false: the text read with `encoding`; the name is used as given
  };
  Kind kind = Kind::Template;
  std::string_view encoding;
};

// The text of an include that is not parsed, shared by the cache and the runs
// that write it.
struct SourceText : RefCounted {
  explicit SourceText(std::string t) : text(std::move(t)) {}
  std::string text;
};

// What a lookup found: a parsed template, or the raw text when no parsing
// was asked for; neither when the loader has no such name.
struct LookupResult {
  Rc<Template> parsed;
  Rc<SourceText> raw;
  explicit operator bool() const noexcept { return parsed || raw; }
};

// The answer of a search through candidate names: Found (the candidate name
// and its result) or Missing (the error that says why nothing usable was
// found, which callers may ignore).
struct LookupOutcome {
  std::optional<std::string> found_name;
  LookupResult result;
  std::optional<Error> missing;
  bool found() const { return found_name.has_value(); }
};

// Which candidate names a search tries for a name: the localized ones when
// a locale is given (even an empty one: "lib.tvl" with the locale "" tries
// "lib_.tvl" first), each expanded by acquisition ("a/*/x.tvl") when asked.
struct CandidateRule {
  std::optional<std::string_view> locale;
  bool acquisition = false;
};

// What put_template and clear_template_cache did to a configuration, for the
// caches of its snapshots (shared by the configuration and every snapshot
// cloned from it or from them). A cache entry remembers the serial it was
// checked at; the serial moves only when something was dropped, so an
// unchanged serial proves the entry still stands without taking the lock.
class CacheDrops : public RefCounted {
 public:
  void drop_name(std::string_view name);
  void drop_all();
  uint64_t serial() const noexcept { return serial_.load(std::memory_order_acquire); }
  // Whether the entry of `name` checked at `serial` has been dropped since.
  bool dropped_since(std::string_view name, uint64_t serial) const;

 private:
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
  };
  std::atomic<uint64_t> serial_{0};
  mutable std::mutex mu_;
  uint64_t all_dropped_at_ = 0;
  std::unordered_map<std::string, uint64_t, NameHash, std::equal_to<>> dropped_at_;
};

struct CachedEntry {
  ReadAs::Kind kind = ReadAs::Kind::Template;
  std::string encoding;  // Encoded, Raw
  std::string source_name;
  CacheClock::time_point last_checked;
  LookupResult found;  // empty: looked up and not found
  uint64_t last_modified = 0;
  uint64_t drops_serial = 0;  // CacheDrops::serial() when last checked
};

// A remembered search. It stands as long as every entry it consulted would:
// `checked` is the oldest of their last checks, and a drop of any consulted
// name drops it.
struct CachedSearch {
  std::optional<std::string> locale;
  bool acquisition = false;
  ReadAs::Kind kind = ReadAs::Kind::Template;
  std::string encoding;
  std::vector<std::string> consulted;  // in order; the one found last
  bool found = false;
  LookupResult result;
  std::string missing_name;  // what the not-found error names when nothing was found
  CacheClock::time_point checked;
  uint64_t drops_serial = 0;
};

class TemplateCache {
 public:
  // Makes this a snapshot's cache: its entries go when `drops` says so.
  // Called before the first lookup.
  void follow(Rc<CacheDrops> drops) { drops_ = std::move(drops); }

  // What the loader has for `name` read `how` (empty when it has nothing),
  // loading and parsing it on a miss or when a re-check finds it changed.
  // An entry is trusted without asking the loader while `now` is less than
  // `delay` past its last check, or not past it at all (so a run that reads
  // the clock once sees one version of each template, even with a delay of
  // zero). The name is normalised first, except for ReadAs::Raw. `checked`,
  // when given, receives the time of the entry's last check.
  Result<LookupResult> get_or_load(std::string_view name, const ReadAs& how, TemplateLoader& loader,
                                   const Configuration& configuration, std::chrono::seconds delay,
                                   CacheClock::time_point now, CacheClock::time_point* checked = nullptr);

  // The serial a search is remembered with: read before its first lookup.
  uint64_t drops_serial() const noexcept { return drops_ ? drops_->serial() : 0; }
  // The outcome of the search for `name` under `rule`, read `how`, when it
  // is remembered and still stands at `now`.
  std::optional<LookupOutcome> recall(std::string_view name, const CandidateRule& rule, const ReadAs& how,
                                      std::chrono::seconds delay, CacheClock::time_point now);
  void remember(std::string_view name, const CandidateRule& rule, const ReadAs& how, CachedSearch search);

  // Forgets every entry and search: the next lookup of each name loads it again.
  void clear();

  // Calls f(const Template&) for each template the entries and searches hold
  // (once per holding). For a walker that must not wait, such as the Python
  // cycle collector: when another thread holds the lock, calls nothing and
  // returns false. `f` must not reach this cache.
  template <class F>
  bool for_each_template(F&& f) const {
    std::unique_lock lock(mu_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    for (const auto& [key, slots] : entries_)
      for (const CachedEntry& e : slots)
        if (e.found.parsed) f(*e.found.parsed);
    for (const auto& [key, slots] : searches_)
      for (const CachedSearch& s : slots)
        if (s.result.parsed) f(*s.result.parsed);
    return true;
  }

 private:
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
  };
  template <class T>
  using Map = std::unordered_map<std::string, std::vector<T>, NameHash, std::equal_to<>>;

  Result<LookupResult> lookup(std::string_view key, const ReadAs& how, TemplateLoader& loader,
                              const Configuration& configuration, std::chrono::seconds delay,
                              CacheClock::time_point now, CacheClock::time_point* checked);
  void store(std::string_view key, CachedEntry entry);
  // Puts `item` into the slot of `map[key]` whose element is `same` as it,
  // or a new one; returns what it replaced, for the caller to destroy after
  // unlocking.
  template <class T, class Same>
  static std::optional<T> put_slot(Map<T>& map, std::string_view key, T item, const Same& same);
  // Whether an entry or search of `key` checked at `serial` has been dropped since.
  bool dropped(std::string_view key, uint64_t serial) const {
    return drops_ && serial != drops_->serial() && drops_->dropped_since(key, serial);
  }

  mutable std::mutex mu_;
  Map<CachedEntry> entries_;
  Map<CachedSearch> searches_;
  Rc<CacheDrops> drops_;
};

// The update-delay setting (whole seconds) as a duration; values too large to
// represent mean "never re-check" in practice.
std::chrono::seconds update_delay_of(uint64_t seconds);

}  // namespace tovarn
