// template_cache.cpp — the cache lookup with its re-check rules. Entries that
// leave the map are destroyed after the lock is released: a template holds
// shared variables whose release may run Python code.
#include "cache/template_cache.h"

#include <algorithm>
#include <utility>

#include "cache/template_loader.h"
#include "cache/template_name_format.h"
#include "cache/configuration.h"

namespace tovarn {

std::chrono::seconds update_delay_of(uint64_t seconds) {
  // About 136 years: beyond any process's life, and still representable in the
  // clock's nanoseconds when compared with the time since the last check.
  constexpr uint64_t kCap = uint64_t{1} << 32;
  return std::chrono::seconds(static_cast<int64_t>(std::min(seconds, kCap)));
}

void TemplateCache::store(const std::string& key, CachedEntry entry) {
  std::unique_lock lock(mu_);
  CachedEntry& slot = map_[key];
  std::swap(slot, entry);
  lock.unlock();
  // `entry` now holds the replaced value and dies here, outside the lock.
}

void TemplateCache::clear() {
  std::unordered_map<std::string, CachedEntry> dropped;
  std::lock_guard lock(mu_);
  dropped.swap(map_);
}

Result<Rc<Template>> TemplateCache::get_or_load(std::string_view name, TemplateLoader& loader,
                                                const Configuration& configuration, std::chrono::seconds delay) {
  ASSIGN_OR_RETURN(std::string key, TemplateNameFormat::normalize_root_based_name(name));
  const auto now = std::chrono::steady_clock::now();

  std::optional<CachedEntry> previous;
  {
    std::lock_guard lock(mu_);
    auto it = map_.find(key);
    if (it != map_.end()) {
      if (now - it->second.last_checked < delay) return it->second.tpl;
      previous = it->second;
    }
  }

  ASSIGN_OR_RETURN(std::unique_ptr<TemplateSource> source, loader.find(key));
  if (!source) {
    store(key, CachedEntry{key, now, nullptr, 0});
    return Rc<Template>();
  }
  ASSIGN_OR_RETURN(uint64_t stamp, loader.last_modified(*source));
  if (previous && previous->tpl && previous->last_modified == stamp && previous->source_name == source->name()) {
    previous->last_checked = now;
    Rc<Template> tpl = previous->tpl;
    store(key, std::move(*previous));
    return tpl;
  }
  ASSIGN_OR_RETURN(std::string text, loader.read(*source));
  ASSIGN_OR_RETURN(Rc<Template> tpl, configuration.load(key, text));
  store(key, CachedEntry{source->name(), now, tpl, stamp});
  return tpl;
}

}  // namespace tovarn
