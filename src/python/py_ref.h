// py_ref.h — the owners of strong Python references: PyRef for references
// held by values and calls, KeptRef for the module's classes, kept for the
// life of the process, with the two ways a KeptRef is filled (an interned
// name, an imported class).
//
//   PyRef s(PyUnicode_FromString("x"));   // steals the new reference
//   if (!s) return nullptr;                // a Python error is set
//   PyRef t = PyRef::borrow(obj);          // takes a new reference to obj
#pragma once

#include <Python.h>

#include <utility>

namespace tovarn::py {

class PyRef {
 public:
  PyRef() noexcept = default;
  explicit PyRef(PyObject* owned) noexcept : p_(owned) {}
  static PyRef borrow(PyObject* p) noexcept {
    Py_XINCREF(p);
    return PyRef(p);
  }
  PyRef(const PyRef& o) noexcept : p_(o.p_) { Py_XINCREF(p_); }
  PyRef(PyRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  PyRef& operator=(PyRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~PyRef() { Py_XDECREF(p_); }

  PyObject* get() const noexcept { return p_; }
  PyObject* release() noexcept { return std::exchange(p_, nullptr); }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  PyObject* p_ = nullptr;
};

// A strong reference that is never given back: the classes of the module and
// of the datetime module. Values that refer to them can outlive the module
// object, and static destructors run after the interpreter is gone, so the
// holder is trivially destructible on purpose.
class KeptRef {
 public:
  constexpr KeptRef() noexcept = default;
  KeptRef(const KeptRef&) = delete;
  KeptRef& operator=(const KeptRef&) = delete;

  // Takes over `r`, dropping what was kept before.
  void reset(PyRef r) noexcept { PyRef old(std::exchange(p_, r.release())); }
  PyObject* get() const noexcept { return p_; }
  PyTypeObject* type() const noexcept { return reinterpret_cast<PyTypeObject*>(p_); }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  PyObject* p_ = nullptr;
};

// A name interned once into `slot` (a static KeptRef) and kept for the
// process: getting an attribute by a C string would build and hash a new str
// on every read. Null, with a Python error set, when it cannot be made.
//   static KeptRef name;
//   PyObject* html = kept_name(name, "__html__");
inline PyObject* kept_name(KeptRef& slot, const char* text) {
  if (!slot) slot.reset(PyRef(PyUnicode_InternFromString(text)));
  return slot.get();
}

// The attribute `name` of module `module` (a class, as a rule), imported into
// `slot` (a static KeptRef) on first use and kept for the process. Null, with
// a Python error set, while the import or the attribute fails: the slot stays
// empty then, so that a later call tries again.
//   static KeptRef decimal;
//   PyObject* cls = kept_import(decimal, "decimal", "Decimal");
inline PyObject* kept_import(KeptRef& slot, const char* module, const char* name) {
  if (slot) return slot.get();
  PyRef mod(PyImport_ImportModule(module));
  if (!mod) return nullptr;
  PyRef attr(PyObject_GetAttrString(mod.get(), name));
  if (!attr) return nullptr;
  slot.reset(std::move(attr));
  return slot.get();
}

}  // namespace tovarn::py
