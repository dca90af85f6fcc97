// wrapper.cpp — the wrapper state, the wrap rules (Python object -> template
// value) and the Python class PyObjectWrapper.
#include "python/wrapper.h"

#include <new>

#include "python/bridge.h"
#include "python/collector.h"
#include "python/errors.h"
#include "python/lib.h"
#include "python/markup.h"
#include "python/models.h"
#include "python/module_types.h"
#include "template/utility.h"

namespace tovarn::py {

namespace {

// Interned key strings kept per wrapper state; past this many the set starts over.
constexpr size_t kMaxInternedKeys = 4096;

// Key-table generations: a plain counter, since every caller holds the
// interpreter lock, and one lock serves the whole process (the module's
// single-phase init, lib.cpp, keeps it out of subinterpreters with their own).
// Never reused, so a parsed name's slot (HostKeySlot) can tell its table.
uint64_t new_key_generation() {
  static uint64_t last = 0;
  return ++last;
}

}  // namespace

// ---- WrapperState ---------------------------------------------------------------

WrapperState::WrapperState(bool shadow, bool use_cache)
    : shadow_(shadow), use_cache_(use_cache), key_generation_(new_key_generation()) {}

Rc<WrapperState> WrapperState::create(bool attributes_shadow_items, bool use_cache) {
  return Rc<WrapperState>(new WrapperState(attributes_shadow_items, use_cache));
}

WrapperState::~WrapperState() = default;

std::optional<TModel> WrapperState::cached(PyObject* obj) {
  auto it = identity_.find(obj);
  if (it == identity_.end()) return std::nullopt;
  return it->second.value;
}

void WrapperState::remember(PyObject* obj, const TModel& value) {
  identity_.try_emplace(obj, CacheEntry{PyRef::borrow(obj), value});
}

PyRef WrapperState::key_string(std::string_view key) {
  // Parsed nodes sit at regular strides, so the address is mixed before it
  // picks a slot (the top 6 bits of the product: 64 slots).
  static_assert(std::tuple_size_v<decltype(recent_)> == 64);
  const uint64_t mixed = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key.data())) * 0x9E3779B97F4A7C15ull;
  RecentKey& slot = recent_[mixed >> 58];
  if (slot.str && same_text(slot.text, key)) return PyRef::borrow(slot.str);
  auto it = keys_.find(key);
  decltype(keys_) dropped;  // released on return, once the map is whole again
  if (it == keys_.end()) {
    PyObject* s = PyUnicode_FromStringAndSize(key.data(), static_cast<Py_ssize_t>(key.size()));
    if (!s) return PyRef();
    PyUnicode_InternInPlace(&s);
    PyRef str(s);
    if (keys_.size() >= kMaxInternedKeys) {
      dropped.swap(keys_);
      recent_.fill(RecentKey{});
      key_generation_ = new_key_generation();
    }
    it = keys_.try_emplace(std::string(key), std::move(str)).first;
  }
  slot = RecentKey{it->first, it->second.get()};
  return it->second;
}

PyObject* WrapperState::remember_key(std::string_view key, HostKeySlot* slot) {
  PyRef k = key_string(key);
  if (!k) return nullptr;
  if (slot) *slot = HostKeySlot{key_generation_, k.get()};
  return k.get();  // `keys_` holds it on
}

void WrapperState::release_owner() {
  if (--owners_ != 0) return;
  forget_cached();  // no owner left
}

void WrapperState::forget_cached() {
  // The entries are released after the swap, as releasing them releases
  // Python objects.
  decltype(identity_) dropped;
  dropped.swap(identity_);
}

Rc<Zone> zone_for(std::string_view time_zone) {
  std::optional<TzSetting> tz = parse_tz_setting(time_zone);
  if (!tz) return Rc<Zone>();
  return make_rc<Zone>(std::move(*tz));
}

// ---- wrap ---------------------------------------------------------------------------

bool is_plain_instance(PyObject* obj) {
  PyTypeObject* type = Py_TYPE(obj);
  if (Py_TYPE(reinterpret_cast<PyObject*>(type)) != &PyType_Type) return false;
  if (PyType_GetSlot(type, Py_tp_getattro) != reinterpret_cast<void*>(PyObject_GenericGetAttr)) return false;
  static KeptRef class_name;
  PyObject* name = kept_name(class_name, "__class__");
  if (!name) {
    PyErr_Clear();
    return false;
  }
  // The type's own slot, which was just found to be the generic one.
  PyRef cls(PyObject_GenericGetAttr(obj, name));
  if (!cls) {
    PyErr_Clear();
    return false;
  }
  return cls.get() == reinterpret_cast<PyObject*>(type);
}

int is_instance(PyObject* obj, PyObject* cls, bool plain) {
  if (plain) return PyObject_TypeCheck(obj, reinterpret_cast<PyTypeObject*>(cls));
  return PyObject_IsInstance(obj, cls);
}

namespace {

// The class of plain instances last found to derive from none of the value
// classes the wrap rules tell by a subclass test (set, frozenset, Decimal,
// date, time), so that the next row of a listing, as a rule of the same
// class, skips those walks of its bases. Remembering that is sound because
// each of those classes lays out its instances its own way: a class gets
// new bases only of the same layout, so it can neither gain nor lose one of
// them. Held by a weak reference, which neither keeps the class alive nor
// lets a later class at the same address pass for it. Only touched with
// the interpreter lock held, which serialises it (see the free list in
// models.cpp).
struct RememberedClass {
  PyTypeObject* type = nullptr;
  KeptRef weak;  // to `type`; reads None once the class is gone
};
RememberedClass g_without_value_bases;

bool has_no_value_bases(PyTypeObject* type) {
  if (type != g_without_value_bases.type) return false;
  return PyWeakref_GetObject(g_without_value_bases.weak.get()) == reinterpret_cast<PyObject*>(type);
}

// False with the exception pending when remembering failed other than by
// the class refusing weak references (then it is only not remembered).
bool remember_no_value_bases(PyTypeObject* type) {
  PyRef weak(PyWeakref_NewRef(reinterpret_cast<PyObject*>(type), nullptr));
  if (!weak) return drop_expected(PyExc_TypeError);  // the next object of the class asks again
  g_without_value_bases.weak.reset(std::move(weak));
  g_without_value_bases.type = type;
  return true;
}

TModel live(const WrapContext& ctx, PyObject* obj, HostKind host) {
  return TModel(new PyObjectModel(obj, host, ctx));
}

// A date value of a datetime, date or time object (`kind` says which).
std::optional<TModel> date_value(const WrapContext& ctx, PyObject* obj, DateKind kind) {
  DateValue d;
  if (!date_from_python(obj, kind, ctx.zone.get(), d)) return std::nullopt;
  return TModel::from_date(d);
}

// Builds the value of a non-None object by the wrap rules; nullopt with a
// Python exception pending on failure. The cheap type-flag tests come first,
// then the exact datetime classes; subclasses of the datetime classes are
// found by the instance tests at the end.
std::optional<TModel> build(const WrapContext& ctx, PyObject* obj) {
  if (obj == Py_True || obj == Py_False) return TModel::from_boolean(obj == Py_True);
  unsigned long flags = PyType_GetFlags(Py_TYPE(obj));
  if ((flags & Py_TPFLAGS_LONG_SUBCLASS) || PyFloat_CheckExact(obj)) return live(ctx, obj, HostKind::Number);
  // A str subclass or another object may be markup already (its __html__).
  std::optional<TModel> markup;
  if (flags & Py_TPFLAGS_UNICODE_SUBCLASS) {
    if (!PyUnicode_CheckExact(obj)) {
      if (!markup_of(obj, ctx.markup_format, markup)) return std::nullopt;
      if (markup) return markup;
    }
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(obj, &n);
    if (!p) return std::nullopt;
    return TModel(new PyStrModel(obj, std::string_view(p, static_cast<size_t>(n))));
  }
  if (flags & Py_TPFLAGS_DICT_SUBCLASS) return live(ctx, obj, HostKind::Mapping);
  if (flags & (Py_TPFLAGS_LIST_SUBCLASS | Py_TPFLAGS_TUPLE_SUBCLASS)) return live(ctx, obj, HostKind::Sequence);
  // A float subclass can be none of the kinds above (their layouts exclude
  // each other), so its walk of the type's bases waits until here.
  if (PyFloat_Check(obj)) return live(ctx, obj, HostKind::Number);
  const DateTimeClasses* dt = datetime_classes();
  if (!dt) return std::nullopt;
  // The exact datetime classes before the markup test: they are common in
  // data, and as built-in types they can have no __html__.
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(obj));
  if (type == dt->datetime.get()) return date_value(ctx, obj, DateKind::DateTime);
  if (type == dt->date.get()) return date_value(ctx, obj, DateKind::Date);
  if (type == dt->time.get()) return date_value(ctx, obj, DateKind::Time);
  // Most data objects are plain instances, whose tests below are cheaper.
  const bool plain = is_plain_instance(obj);
  if (!markup_of(obj, ctx.markup_format, markup, plain)) return std::nullopt;
  if (markup) return markup;
  // An engine value that went out to Python comes back as itself.
  if (const TModel* held = adapter_value(obj)) return *held;
  std::optional<HostKind> extra;
  PyTypeObject* cls = Py_TYPE(obj);
  const bool no_value_bases = plain && has_no_value_bases(cls);
  if (!extra_host_kind(obj, extra, plain, no_value_bases)) return std::nullopt;
  if (extra) return live(ctx, obj, *extra);
  if (no_value_bases) return live(ctx, obj, HostKind::Other);

  int is_date = is_instance(obj, dt->date.get(), plain);
  if (is_date < 0) return std::nullopt;
  int is_datetime = is_date ? is_instance(obj, dt->datetime.get(), plain) : 0;  // datetime is a date
  int is_time = is_date ? 0 : is_instance(obj, dt->time.get(), plain);
  if (is_datetime < 0 || is_time < 0) return std::nullopt;
  if (is_date || is_time)
    return date_value(ctx, obj, is_datetime ? DateKind::DateTime : is_date ? DateKind::Date : DateKind::Time);
  if (plain && !remember_no_value_bases(cls)) return std::nullopt;
  return live(ctx, obj, HostKind::Other);
}

}  // namespace

bool wrap(const WrapContext& ctx, PyObject* obj, std::optional<TModel>& out) {
  if (obj == Py_None) {
    out.reset();
    return true;
  }
  WrapperState& state = *ctx.state;
  const bool caching = state.use_cache();
  if (caching) {
    if (std::optional<TModel> hit = state.cached(obj)) {
      out = std::move(hit);
      return true;
    }
  }
  std::optional<TModel> v = build(ctx, obj);
  if (!v) return false;
  if (caching) state.remember(obj, *v);
  out = std::move(v);
  return true;
}

bool wrap_or_null(const WrapContext& ctx, PyObject* obj, std::optional<TModel>& out) {
  if (!wrap(ctx, obj, out)) return false;
  if (!out) out = TModel::null();
  return true;
}

Result<std::optional<TModel>> wrap_nested(const WrapContext& ctx, PyObject* obj) {
  std::optional<TModel> v;
  if (!wrap(ctx, obj, v)) return error_from_python_exception();
  return v;
}

Result<TModel> wrap_nested_or_null(const WrapContext& ctx, PyObject* obj) {
  std::optional<TModel> v;
  if (!wrap_or_null(ctx, obj, v)) return error_from_python_exception();
  return std::move(*v);
}

// ---- PyObjectWrapper ---------------------------------------------------------------

namespace {

constexpr const char* kWrapperName = "tovarn.PyObjectWrapper";

struct WrapperObjectState {
  OwnerRef state;

  void hold(HeldObjects& held) const { held.wrapper(state.get().get()); }
  void clear() { state->forget_cached(); }
};
using WrapperObject = Instance<WrapperObjectState>;

// The type's __name__ of `obj`, for messages.
std::string type_name_of(PyObject* obj) {
  PyRef n(PyType_GetName(Py_TYPE(obj)));
  if (!n) {
    PyErr_Clear();
    return "object";
  }
  Py_ssize_t len = 0;
  const char* p = PyUnicode_AsUTF8AndSize(n.get(), &len);
  if (!p) {
    PyErr_Clear();
    return "object";
  }
  return std::string(p, static_cast<size_t>(len));
}

// PyObjectWrapper(attributes_shadow_items=True, use_cache=False)
PyObject* wrapper_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"attributes_shadow_items", "use_cache"};
    PyObject* given[2] = {nullptr, nullptr};
    Py_ssize_t npos = PyTuple_Size(args);
    if (npos > 2) {
      PyErr_Format(PyExc_TypeError, "PyObjectWrapper() takes at most 2 arguments (%zd given)", npos);
      return nullptr;
    }
    for (Py_ssize_t i = 0; i < npos; ++i) given[i] = PyTuple_GetItem(args, i);
    if (kwargs) {
      PyObject *key, *value;
      Py_ssize_t pos = 0;
      while (PyDict_Next(kwargs, &pos, &key, &value)) {
        int found = -1;
        for (int i = 0; i < 2; ++i)
          if (PyUnicode_CompareWithASCIIString(key, names[i]) == 0) found = i;
        if (found < 0) {
          PyErr_Format(PyExc_TypeError, "PyObjectWrapper() got an unexpected keyword argument '%U'", key);
          return nullptr;
        }
        if (given[found]) {
          PyErr_Format(PyExc_TypeError, "PyObjectWrapper() got multiple values for argument '%s'", names[found]);
          return nullptr;
        }
        given[found] = value;
      }
    }
    bool flags[2] = {true, false};
    for (int i = 0; i < 2; ++i)
      if (given[i] && !bool_arg(given[i], names[i], flags[i])) return nullptr;

    return new_instance<WrapperObjectState>(type, OwnerRef(WrapperState::create(flags[0], flags[1])));
  });
}

// The getters and setters of the two flags; `closure` selects the flag.
enum Flag : intptr_t { kShadow = 0, kUseCache = 1 };

PyObject* wrapper_get_flag(PyObject* o, void* closure) {
  WrapperObject* self = instance_of<WrapperObjectState>(o);
  WrapperState& s = *self->state.get();
  bool on = reinterpret_cast<intptr_t>(closure) == kShadow ? s.attributes_shadow_items() : s.use_cache();
  return PyBool_FromLong(on);
}

int wrapper_set_flag(PyObject* o, PyObject* value, void* closure) {
  WrapperObject* self = instance_of<WrapperObjectState>(o);
  const bool shadow = reinterpret_cast<intptr_t>(closure) == kShadow;
  const char* name = shadow ? "attributes_shadow_items" : "use_cache";
  if (!value) {
    PyErr_Format(PyExc_TypeError, "can't delete attribute '%s'", name);
    return -1;
  }
  bool on = false;
  if (!bool_arg(value, name, on)) return -1;
  WrapperState& s = *self->state.get();
  if (shadow) s.set_attributes_shadow_items(on);
  else s.set_use_cache(on);
  return 0;
}

PyGetSetDef wrapper_getset[] = {
    {"attributes_shadow_items", wrapper_get_flag, wrapper_set_flag,
     "When true, attributes are looked up before items on objects that are not mappings.",
     reinterpret_cast<void*>(kShadow)},
    {"use_cache", wrapper_get_flag, wrapper_set_flag,
     "When true, wrapping the same object again returns the value built the first time.",
     reinterpret_cast<void*>(kUseCache)},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot wrapper_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(wrapper_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<WrapperObjectState>)},
    {Py_tp_traverse, reinterpret_cast<void*>(traverse_instance<WrapperObjectState>)},
    {Py_tp_clear, reinterpret_cast<void*>(clear_instance<WrapperObjectState>)},
    {Py_tp_getset, wrapper_getset},
    {Py_tp_doc, const_cast<char*>("PyObjectWrapper(attributes_shadow_items=True, use_cache=False)\n--\n\n"
                                  "Options for turning Python objects into template values; hand it to\n"
                                  "TovConfiguration.set_object_wrapper.")},
    {0, nullptr},
};

PyType_Spec wrapper_spec = {kWrapperName, sizeof(WrapperObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
                            wrapper_slots};

}  // namespace

PyObject* object_wrapper_type() {
  KeptRef& type = module_types().wrapper;
  if (!type) type.reset(PyRef(PyType_FromSpec(&wrapper_spec)));
  return type.get();
}

Rc<WrapperState> object_wrapper_state(PyObject* obj, const char* arg) {
  const KeptRef& type = module_types().wrapper;
  if (!type || !PyObject_TypeCheck(obj, type.type())) {
    PyErr_Format(PyExc_TypeError, "argument '%s': expected PyObjectWrapper, got %s", arg,
                 type_name_of(obj).c_str());
    return Rc<WrapperState>();
  }
  WrapperObject* self = instance_of<WrapperObjectState>(obj);
  return self->state.get();
}

}  // namespace tovarn::py
