// instance.h — Python objects whose C++ part is an ordinary struct: the
// struct is built in place when the object is made (tp_new) and destroyed in
// tp_dealloc, so its `Rc`, `PyRef` and `OwnerRef` members own what they hold.
//
//   struct CounterState { Rc<Thing> thing; unsigned long thread; };
//   using CounterObject = Instance<CounterState>;
//   PyObject* o = new_instance<CounterState>(type, make_rc<Thing>(), thread);
//   // slots: {Py_tp_dealloc, dealloc_instance<CounterState>}, basicsize sizeof(CounterObject)
#pragma once

#include <Python.h>

#include <new>
#include <type_traits>
#include <utility>

namespace tovarn::py {

// The object layout: the Python header first, then the state.
template <class State>
struct Instance : PyObject, State {
  // A vtable pointer would come before the header.
  static_assert(!std::is_polymorphic_v<State>);
};

template <class State>
Instance<State>* instance_of(PyObject* o) noexcept {
  return static_cast<Instance<State>*>(o);
}

// A new instance of the heap type `type` whose state is State{args...}; a new
// reference, or nullptr with a Python exception pending. The state is built
// before the object, so a throwing constructor leaves nothing half made.
template <class State, class... Args>
PyObject* new_instance(PyTypeObject* type, Args&&... args) {
  static_assert(std::is_nothrow_move_constructible_v<State>, "the move into the object must not fail");
  State state{std::forward<Args>(args)...};
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyObject* o = alloc(type, 0);
  if (!o) return nullptr;
  new (static_cast<State*>(instance_of<State>(o))) State(std::move(state));
  return o;
}

// tp_dealloc: destroys the state, frees the object and drops the reference
// every instance of a heap type holds on its type. An instance the cycle
// collector tracks leaves it first, so that no traversal meets a state
// being destroyed.
template <class State>
void dealloc_instance(PyObject* o) {
  if (PyType_GetFlags(Py_TYPE(o)) & Py_TPFLAGS_HAVE_GC) PyObject_GC_UnTrack(o);
  static_cast<State*>(instance_of<State>(o))->~State();
  PyTypeObject* type = Py_TYPE(o);
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(o);
  Py_DECREF(type);
}

}  // namespace tovarn::py
