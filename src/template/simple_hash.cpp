// simple_hash.cpp — OrderedHash storage and the SimpleHash capabilities.
#include "template/simple_hash.h"

#include <cstring>
#include <typeinfo>

namespace tovarn {

// Reserves both the entry list and the index, so up to `n` new keys cause no reallocation of
// entries and no rehash of the index.
void OrderedHash::reserve(size_t n) {
  entries_.reserve(n);
  index_.reserve(n);
}

// Lookup goes through the transparent hash, so an existing key is found without building a second
// string; its value is replaced in place, so the key keeps its position.
void OrderedHash::put(std::string key, TModel value) {
  auto it = index_.find(std::string_view(key));
  if (it != index_.end()) {
    entries_[it->second].second = std::move(value);
    return;
  }
  // The index gets a copy of `key` and the position it is about to occupy before `key` is moved
  // into the entry list; reversing these two lines would index a moved-from string.
  index_.emplace(key, entries_.size());
  entries_.emplace_back(std::move(key), std::move(value));
}

const TModel* OrderedHash::find(std::string_view key) const {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

// Exact dynamic type, kind Hash and the type name "extended_hash" (compared by content) must all
// match, so a SimpleHash built with another name or kind yields null.
SimpleHash* SimpleHash::of(const TModel& v) noexcept {
  ModelObject* p = v.get();
  if (typeid(*p) != typeid(SimpleHash) || p->kind() != ModelKind::Hash) return nullptr;
  return std::strcmp(p->type_name(), "extended_hash") == 0 ? static_cast<SimpleHash*>(p) : nullptr;
}

// Each pair goes through put, so a key already present keeps its place and takes the new value,
// and a later duplicate in `more` wins: {a:1} extended by [(b,2),(a,3)] gives a:3, b:2.
void SimpleHash::extend(std::vector<std::pair<std::string, TModel>>&& more) {
  for (auto& [k, v] : more) map_.put(std::move(k), std::move(v));
}

// An absent key is an empty optional, not an error.
Result<std::optional<TModel>> SimpleHash::hash_get(std::string_view key) const {
  const TModel* v = map_.find(key);
  if (!v) return std::optional<TModel>();
  return std::optional<TModel>(*v);
}

Result<bool> SimpleHash::hash_is_empty() const { return map_.empty(); }

Result<uint64_t> SimpleHash::hash_size() const { return uint64_t{map_.size()}; }

Result<std::vector<std::string>> SimpleHash::hash_keys() const {
  std::vector<std::string> keys;
  keys.reserve(map_.size());
  for (const auto& e : map_.entries()) keys.push_back(e.first);
  return keys;
}

// Every key has a value, so the entries are the map itself.
Result<std::vector<std::pair<std::string, TModel>>> SimpleHash::hash_entries() const { return map_.entries(); }

}  // namespace tovarn
