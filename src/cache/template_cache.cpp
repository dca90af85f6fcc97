// template_cache.cpp — the cache lookup with its re-check rules, remembered
// searches, and the drops that put_template and clear_template_cache leave
// for the caches of snapshots. Entries that leave the maps are destroyed
// after the lock is released: a template holds shared variables whose
// release may run Python code.
#include "cache/template_cache.h"

#include <algorithm>
#include <utility>

#include "cache/configuration.h"
#include "cache/template_loader.h"
#include "cache/template_name_format.h"

namespace tovarn {

// Converts the update_delay setting, capping it at 2^32 seconds. For example, 0 stays 0 seconds,
// which (see fresh) still lets lookups made with the same clock reading share one check.
std::chrono::seconds update_delay_of(uint64_t seconds) {
  // About 136 years: beyond any process's life, and still representable in the
  // clock's nanoseconds when compared with the time since the last check.
  constexpr uint64_t kCap = uint64_t{1} << 32;
  return std::chrono::seconds(static_cast<int64_t>(std::min(seconds, kCap)));
}

// ---- CacheDrops ------------------------------------------------------------

void CacheDrops::drop_name(std::string_view name) {
  std::lock_guard lock(mu_);
  // Each drop takes the next serial under the lock, so every drop has a serial greater than all
  // earlier ones.
  const uint64_t serial = serial_.load(std::memory_order_relaxed) + 1;
  if (auto it = dropped_at_.find(name); it != dropped_at_.end())
    it->second = serial;
  else
    dropped_at_.emplace(std::string(name), serial);
  serial_.store(serial, std::memory_order_release);
}

void CacheDrops::drop_all() {
  std::lock_guard lock(mu_);
  const uint64_t serial = serial_.load(std::memory_order_relaxed) + 1;
  all_dropped_at_ = serial;
  dropped_at_.clear();  // all_dropped_at_ answers for every name dropped before
  serial_.store(serial, std::memory_order_release);
}

// True when a drop of every name, or of this name, came after `serial`.
bool CacheDrops::dropped_since(std::string_view name, uint64_t serial) const {
  std::lock_guard lock(mu_);
  if (all_dropped_at_ > serial) return true;
  auto it = dropped_at_.find(name);
  return it != dropped_at_.end() && it->second > serial;
}

// ---- TemplateCache ---------------------------------------------------------

namespace {

// With a delay of 0, an entry is fresh only when `now` equals the time it was last checked
// (elapsed is zero). This is why one run that reuses one clock reading sees one version of each
// template.
bool fresh(CacheClock::time_point last_checked, CacheClock::time_point now, std::chrono::seconds delay) {
  const auto elapsed = now - last_checked;
  return elapsed < delay || elapsed <= CacheClock::duration::zero();
}

// A key can hold several entries, one for each way of reading (kind and encoding).
bool same_way(const CachedEntry& e, const ReadAs& how) { return e.kind == how.kind && e.encoding == how.encoding; }

bool same_search(const CachedSearch& s, const CandidateRule& rule, const ReadAs& how) {
  return s.kind == how.kind && s.acquisition == rule.acquisition && s.encoding == how.encoding &&
         s.locale.has_value() == rule.locale.has_value() && (!s.locale || *s.locale == *rule.locale);
}

// The key under which a name read `how` has its entry.
std::string entry_key(std::string_view name, const ReadAs& how) {
  // Produces the key that get_or_load would use. A name that fails to normalise falls back to
  // itself, since it cannot have been stored under any other key.
  if (how.kind == ReadAs::Kind::Raw || TemplateNameFormat::is_normalized_root_based_name(name))
    return std::string(name);
  Result<std::string> key = TemplateNameFormat::normalize_root_based_name(name);
  return key.ok() ? std::move(*key) : std::string(name);
}

}  // namespace

// Each key holds a list of variants told apart by `same`. A matching variant is swapped out and
// returned, so the caller can destroy it after the lock is released.
template <class T, class Same>
std::optional<T> TemplateCache::put_slot(Map<T>& map, std::string_view key, T item, const Same& same) {
  auto it = map.find(key);
  if (it == map.end()) it = map.emplace(std::string(key), std::vector<T>()).first;
  auto slot = std::find_if(it->second.begin(), it->second.end(), [&](const T& e) { return same(e, item); });
  if (slot == it->second.end()) {
    it->second.push_back(std::move(item));
    return std::nullopt;
  }
  std::swap(*slot, item);
  return std::optional<T>(std::move(item));
}

void TemplateCache::store(std::string_view key, CachedEntry entry) {
  // Declared before the lock guard, so the replaced entry is destroyed after the unlock.
  std::optional<CachedEntry> replaced;
  std::lock_guard lock(mu_);
  replaced = put_slot(entries_, key, std::move(entry), [](const CachedEntry& e, const CachedEntry& item) {
    return same_way(e, ReadAs{item.kind, item.encoding});
  });
}

void TemplateCache::clear() {
  // The old maps are swapped into these locals, which are destroyed after the lock guard releases.
  Map<CachedEntry> entries;
  Map<CachedSearch> searches;
  std::lock_guard lock(mu_);
  entries.swap(entries_);
  searches.swap(searches_);
}

Result<LookupResult> TemplateCache::get_or_load(std::string_view name, const ReadAs& how, TemplateLoader& loader,
                                                const Configuration& configuration, std::chrono::seconds delay,
                                                CacheClock::time_point now, CacheClock::time_point* checked) {
  // Raw names are used as given; other names are normalised, and a name that cannot be normalised
  // fails here.
  if (how.kind == ReadAs::Kind::Raw || TemplateNameFormat::is_normalized_root_based_name(name))
    return lookup(name, how, loader, configuration, delay, now, checked);
  ASSIGN_OR_RETURN(std::string key, TemplateNameFormat::normalize_root_based_name(name));
  return lookup(key, how, loader, configuration, delay, now, checked);
}

Result<LookupResult> TemplateCache::lookup(std::string_view key, const ReadAs& how, TemplateLoader& loader,
                                           const Configuration& configuration, std::chrono::seconds delay,
                                           CacheClock::time_point now, CacheClock::time_point* checked) {
  // Read before the loader is asked: a drop that happens while it loads
  // leaves the new entry older than the drop.
  const uint64_t serial = drops_serial();
  std::optional<CachedEntry> previous;
  {
    std::lock_guard lock(mu_);
    auto it = entries_.find(key);
    if (it != entries_.end()) {
      for (CachedEntry& e : it->second) {
        if (!same_way(e, how)) continue;
        // A dropped entry is not re-checked but loaded again: the store's
        // sources have no stamp that would tell the change.
        if (dropped(key, e.drops_serial)) break;
        // The entry survived every drop up to `serial`, so later checks need only consider newer
        // drops.
        e.drops_serial = std::max(e.drops_serial, serial);
        // A fresh entry is returned without asking the loader, and this holds for a remembered
        // miss too.
        if (fresh(e.last_checked, now, delay)) {
          if (checked) *checked = e.last_checked;
          return e.found;
        }
        // A copy of the stale entry, kept so its modification stamp can be compared outside the
        // lock.
        previous = e;
        break;
      }
    }
  }

  if (checked) *checked = now;
  ASSIGN_OR_RETURN(std::unique_ptr<TemplateSource> source, loader.find(key));
  if (!source) {
    // A miss is stored as an entry with an empty result and a stamp of 0, so the loader is not
    // asked again about this name until the delay passes.
    store(key, CachedEntry{how.kind, std::string(how.encoding), std::string(key), now, {}, 0, serial});
    return LookupResult();
  }
  ASSIGN_OR_RETURN(uint64_t stamp, loader.last_modified(*source));
  // Same source and same stamp: the earlier result is reused and only its check time moves to
  // `now`.
  if (previous && previous->found && previous->last_modified == stamp && previous->source_name == source->name()) {
    previous->last_checked = now;
    LookupResult found = previous->found;
    store(key, std::move(*previous));
    return found;
  }
  ASSIGN_OR_RETURN(LookupResult found, configuration.load_source(loader, *source, key, how));
  store(key, CachedEntry{how.kind, std::string(how.encoding), source->name(), now, found, stamp, serial});
  return found;
}

std::optional<LookupOutcome> TemplateCache::recall(std::string_view name, const CandidateRule& rule,
                                                   const ReadAs& how, std::chrono::seconds delay,
                                                   CacheClock::time_point now) {
  std::lock_guard lock(mu_);
  auto it = searches_.find(name);
  if (it == searches_.end()) return std::nullopt;
  for (CachedSearch& s : it->second) {
    if (!same_search(s, rule, how)) continue;
    // A stale search is not reused; the caller searches again and remembers the new outcome.
    if (!fresh(s.checked, now, delay)) return std::nullopt;
    // Any drop since the last recall counts only if it hit the key of a candidate this search
    // consulted. If none did, the search takes the new serial so the next recall can skip this
    // loop.
    if (const uint64_t serial = drops_serial(); serial != s.drops_serial) {
      for (const std::string& consulted : s.consulted)
        if (drops_->dropped_since(entry_key(consulted, how), s.drops_serial)) return std::nullopt;
      s.drops_serial = serial;
    }
    LookupOutcome out;
    if (s.found) {
      out.found_name = s.consulted.back();
      out.result = s.result;
    } else {
      out.missing.emplace(Error::not_found(s.missing_name));
    }
    return out;
  }
  return std::nullopt;
}

void TemplateCache::remember(std::string_view name, const CandidateRule& rule, const ReadAs& how,
                             CachedSearch search) {
  // The rule and reading are copied into the search so that same_search can match it on the next
  // recall or remember.
  search.locale = rule.locale ? std::optional<std::string>(*rule.locale) : std::nullopt;
  search.acquisition = rule.acquisition;
  search.kind = how.kind;
  search.encoding = std::string(how.encoding);
  std::optional<CachedSearch> replaced;
  std::lock_guard lock(mu_);
  replaced = put_slot(searches_, name, std::move(search), [](const CachedSearch& s, const CachedSearch& item) {
    return same_search(s, CandidateRule{item.locale, item.acquisition}, ReadAs{item.kind, item.encoding});
  });
}

}  // namespace tovarn
