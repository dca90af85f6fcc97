// template_cache.h — normalised template name → parsed template, with
// negative entries and a re-check after the configuration's update delay.
// The cache's lock guards only the map: loader calls and parsing run without
// it, since a loader may call back into Python, which may let another thread
// in that asks this cache for a template.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "error/template_error.h"
#include "template/rc.h"
#include "core/tree/template.h"

namespace tovarn {

class Configuration;
class TemplateLoader;

struct CachedEntry {
  std::string source_name;
  std::chrono::steady_clock::time_point last_checked;
  Rc<Template> tpl;  // null: looked up and not found
  uint64_t last_modified = 0;
};

class TemplateCache {
 public:
  // The template for `name` (null when the loader has none), loading and
  // parsing it on a miss or when a re-check after `delay` finds it changed.
  // A delay of zero checks the loader on every call.
  Result<Rc<Template>> get_or_load(std::string_view name, TemplateLoader& loader,
                                   const Configuration& configuration, std::chrono::seconds delay);

  // Forgets every entry: the next lookup of each name loads it again.
  void clear();

  size_t size() const {
    std::lock_guard lock(mu_);
    return map_.size();
  }

 private:
  void store(const std::string& key, CachedEntry entry);

  mutable std::mutex mu_;
  std::unordered_map<std::string, CachedEntry> map_;
};

// The update-delay setting (whole seconds) as a duration; values too large to
// represent mean "never re-check" in practice.
std::chrono::seconds update_delay_of(uint64_t seconds);

}  // namespace tovarn
