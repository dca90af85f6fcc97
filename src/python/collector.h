// collector.h — what the cycle collector learns of the Python objects the
// binding's objects hold through engine structures: a configuration's loader
// and shared variables, the templates its caches keep with their snapshots,
// a wrapper's identity cache, wrapped values. May read the engine's
// structures; never changes them and never calls into Python.
//
//   int configuration_traverse(PyObject* self, visitproc visit, void* arg) {
//     HeldObjects held;
//     held.configuration(state.config.get());   // one call per reference self owns
//     held.wrapper(state.wrapper.get().get());
//     return held.visit(visit, arg);
//   }
//
// Engine structures are shared by plain reference counts (a loader by a
// configuration and every snapshot of it, a value by several snapshots), and
// the collector may be told of a Python reference only by the one object
// that owns it. So the walk counts, for each structure it reaches, the
// references it found; a structure whose count falls short of its reference
// count is held from elsewhere, and so is everything below it. Only what is
// held by nothing but the traversed object is visited. Anything the walk
// cannot see (a cache another thread has locked, a value kind it does not
// open) only makes that part look held from elsewhere, which is safe: a
// cycle through it is left alone rather than freed while in use.
#pragma once

#include <Python.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "python/instance.h"
#include "template/rc.h"
#include "template/t_model.h"

namespace tovarn {
class Configuration;
class Template;
}  // namespace tovarn

namespace tovarn::py {

class WrapperState;

class HeldObjects {
 public:
  // One reference the traversed object owns to each of these (null: none).
  void configuration(const Configuration* c);
  void template_tree(const Template* t);
  void wrapper(const WrapperState* w);
  void value(const TModel& v);

  // Visits the Python objects held by structures nothing else holds; what
  // the visit returns, as tp_traverse does.
  int visit(visitproc visit, void* arg) noexcept;

 private:
  enum class Kind : uint8_t { Configuration, Template, Wrapper, HostValue, Loader };
  struct Node {
    Kind kind;
    uint32_t found = 0;     // references the walk met
    bool opened = false;    // children and objects listed
    bool elsewhere = false;  // held from outside the walk
    std::vector<const RefCounted*> children;
    std::vector<PyObject*> objects;
  };
  void edge(const RefCounted* p, Kind kind);
  void open(const RefCounted* p, Node& n);
  void walk();

  std::unordered_map<const RefCounted*, Node> nodes_;
  std::vector<const RefCounted*> pending_;
};

// tp_traverse and tp_clear of an Instance<State> whose state holds Python
// objects through engine structures: `State::hold(HeldObjects&) const` names
// each reference it owns, `State::clear()` drops them and leaves a state the
// methods still accept. A heap type's instances own their type as well.
template <class State>
int traverse_instance(PyObject* o, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(o));
  HeldObjects held;
  try {
    static_cast<const State&>(*instance_of<State>(o)).hold(held);
  } catch (...) {
    return 0;  // out of memory: visiting less only keeps cycles alive
  }
  return held.visit(visit, arg);
}

template <class State>
int clear_instance(PyObject* o) {
  instance_of<State>(o)->clear();
  return 0;
}

}  // namespace tovarn::py
