// wrapper.h — turning Python objects into template values: the shared wrapper
// state (options, identity cache, interned key strings), the wrap rules, and
// the Python class PyObjectWrapper that carries the two options.
//
//   WrapContext ctx{WrapperState::create(true, false), zone_for("Europe/Paris")};
//   std::optional<TModel> v;
//   if (!wrap(ctx, obj, v)) return nullptr;   // a Python exception is pending
//   if (!v) { /* obj was None: no value */ }
#pragma once

#include <Python.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "template/configurable.h"
#include "template/settings_values.h"
#include "python/py_ref.h"
#include "template/rc.h"
#include "template/t_model.h"

namespace tovarn::py {

// The state one configuration's object wrapper shares with every value it
// wrapped, counted by the engine's `Rc` like every other shared value: the
// binding runs under the interpreter lock only. Holders that stand for the
// wrapper itself (configuration, templates, PyObjectWrapper objects) take an
// OwnerRef; when the last owner goes, the identity cache is emptied, which
// breaks the cycle cache -> value -> state.
class WrapperState : public RefCounted {
 public:
  static Rc<WrapperState> create(bool attributes_shadow_items, bool use_cache);
  WrapperState(const WrapperState&) = delete;
  WrapperState& operator=(const WrapperState&) = delete;
  ~WrapperState() override;

  bool attributes_shadow_items() const noexcept { return shadow_; }
  void set_attributes_shadow_items(bool on) noexcept { shadow_ = on; }
  bool use_cache() const noexcept { return use_cache_; }
  void set_use_cache(bool on) noexcept { use_cache_ = on; }
  // Attribute names beginning with "_" lead from any value to the
  // interpreter's internals (`__init__.__globals__`...), so templates do not
  // see them unless trusted code opts in.
  bool private_attributes() const noexcept { return private_attributes_; }
  void set_private_attributes(bool on) noexcept { private_attributes_ = on; }

  // Identity cache: the value built earlier for exactly this object.
  std::optional<TModel> cached(PyObject* obj);
  void remember(PyObject* obj, const TModel& value);

  // A Python str for `key`, interned and kept for the next lookup of the same
  // key, so repeated lookups build no new string. New reference; an empty
  // PyRef with a Python exception pending on failure.
  PyRef key_string(std::string_view key);
  // key_string(), borrowed (the key table keeps it) and remembered in `slot`
  // (may be null), a parsed name's room for it, until the table is emptied.
  // Null with a Python exception pending on failure.
  PyObject* key_for(std::string_view key, HostKeySlot* slot) {
    if (slot && slot->generation == key_generation_) [[likely]] return static_cast<PyObject*>(slot->key);
    return remember_key(key, slot);
  }

  // f(object, value) for each identity-cache entry (for the cycle collector).
  template <class F>
  void for_each_cached(F&& f) const {
    for (const auto& [obj, entry] : identity_) f(entry.object.get(), entry.value);
  }
  // Empties the identity cache; the entries are released once it is empty.
  void forget_cached();

  // Owner accounting (see the class comment).
  void add_owner() noexcept { ++owners_; }
  void release_owner();

 private:
  WrapperState(bool shadow, bool use_cache);
  PyObject* remember_key(std::string_view key, HostKeySlot* slot);  // key_for() on a miss
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  struct CacheEntry {
    PyRef object;  // keeps the address from being reused while the entry lives
    TModel value;
  };

  uint32_t owners_ = 0;
  bool shadow_;
  bool use_cache_;
  bool private_attributes_ = false;
  // Entries are only ever dropped after they left these maps: releasing one
  // can run Python code that wraps again and so reaches the maps.
  std::unordered_map<PyObject*, CacheEntry> identity_;
  std::unordered_map<std::string, PyRef, TextHash, std::equal_to<>> keys_;
  // Names this `keys_` table for the slots that remember its keys; a new
  // number, never used before by any state, each time the table is emptied.
  uint64_t key_generation_;
  // A direct-mapped front to `keys_`, slotted by the address of the key's
  // text: a member name read once per row comes from the same parsed node
  // each time, so it hits without hashing. The text is still compared, since
  // another key may later live at that address. Both members borrow from a
  // `keys_` entry; emptied whenever `keys_` drops its entries.
  struct RecentKey {
    std::string_view text;
    PyObject* str = nullptr;
  };
  std::array<RecentKey, 64> recent_{};
};

// A strong reference that also counts as an owner of the wrapper state.
class OwnerRef {
 public:
  OwnerRef() = default;
  explicit OwnerRef(Rc<WrapperState> s) : s_(std::move(s)) {
    if (s_) s_->add_owner();
  }
  OwnerRef(const OwnerRef& o) : OwnerRef(o.s_) {}
  OwnerRef(OwnerRef&& o) noexcept = default;
  OwnerRef& operator=(const OwnerRef&) = delete;
  ~OwnerRef() {
    if (s_) s_->release_owner();
  }
  const Rc<WrapperState>& get() const noexcept { return s_; }
  WrapperState* operator->() const noexcept { return s_.get(); }

 private:
  Rc<WrapperState> s_;
};

// A time-zone setting shared by the values that one wrap call produced.
struct Zone : RefCounted {
  explicit Zone(TzSetting t) : tz(std::move(t)) {}
  TzSetting tz;
};

// The zone for a time-zone setting text; null when the text is not a valid
// zone (dates are then read as UTC).
Rc<Zone> zone_for(std::string_view time_zone);

// What a wrap needs: the wrapper state and the zone dates are read in (null:
// no zone, offset 0).
struct WrapContext {
  Rc<WrapperState> state;
  Rc<Zone> zone;
  // The format objects with __html__ are markup in: the rendered template's
  // when that is XHTML or XML, HTML otherwise.
  OutputFormatKind markup_format = OutputFormatKind::HTML;
};

// Wraps `obj`. Returns false when a Python exception is pending; otherwise
// `out` is the value, or nothing for None.
bool wrap(const WrapContext& ctx, PyObject* obj, std::optional<TModel>& out);

// Like wrap, for the places where None is the Null value (the data-model root,
// sequence items, call results and arguments).
bool wrap_or_null(const WrapContext& ctx, PyObject* obj, std::optional<TModel>& out);

// Whether `obj` is an instance of a plain class: its attributes are read the
// generic way (no __getattr__ or __getattribute__), its class's metaclass is
// `type`, and it tells its class truthfully (`__class__`). For such objects an
// isinstance() test is a subtype test, and the absence of an attribute can
// be asked of the instance without raising. Never leaves an exception
// pending: a `__class__` that cannot be read counts as not plain.
bool is_plain_instance(PyObject* obj);
// isinstance(obj, cls) (-1 with an exception pending on failure); for a plain
// instance (`plain`), the subtype test it amounts to.
int is_instance(PyObject* obj, PyObject* cls, bool plain);

// Engine-side wrapping: a Python exception becomes an engine error.
Result<std::optional<TModel>> wrap_nested(const WrapContext& ctx, PyObject* obj);
Result<TModel> wrap_nested_or_null(const WrapContext& ctx, PyObject* obj);

// ---- the Python class PyObjectWrapper -----------------------------------------

// The class object (made on first use and kept in module_types(); not a new
// reference), or nullptr with an exception.
PyObject* object_wrapper_type();

// The state of a PyObjectWrapper instance; null with a TypeError naming the
// argument `arg` when `obj` is not one.
Rc<WrapperState> object_wrapper_state(PyObject* obj, const char* arg);

}  // namespace tovarn::py
