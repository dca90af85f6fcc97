// lib.h — what the binding's units share about TovConfiguration: its object
// layout, argument helpers, the adapter's thread binding and the in-use guard.
//
// TovConfiguration, TovTemplate and PyObjectWrapper may be used from any
// thread: every engine operation runs with the interpreter lock held, which
// orders all accesses to the single-threaded reference counts, and no engine
// lock is held while Python code runs (the template cache locks only its
// map), so a thread that waits for the interpreter lock never blocks one that
// holds it.
#pragma once

#include <Python.h>

#include <string_view>

#include "cache/string_template_loader.h"
#include "python/collector.h"
#include "python/instance.h"
#include "python/wrapper.h"
#include "cache/configuration.h"

namespace tovarn::py {

// Collects `n` required arguments given by position or keyword into `out`;
// raises TypeError naming the function and the argument otherwise.
bool collect_args(PyObject* args, PyObject* kwargs, const char* const* names, int n, PyObject** out,
                  const char* fname);
// The UTF-8 text of a str argument, or a TypeError naming the argument.
bool str_arg(PyObject* o, const char* name, std::string_view& out);
// A bool argument, or a TypeError naming the argument.
bool bool_arg(PyObject* o, const char* name, bool& out);
// True when called on `owner`'s thread; else raises the "unsendable" RuntimeError.
// Only TemplateModelAdapter, whose values belong to one processing run, is bound.
bool check_thread(unsigned long owner, const char* type_name);

struct ConfigurationState {
  Rc<Configuration> config;
  Rc<StringLoader> loader;  // the in-memory store, always consulted first
  OwnerRef wrapper;         // the object wrapper state, shared with its templates
  int busy = 0;            // > 0 while a call uses the configuration

  // For the cycle collector (python/collector.h).
  void hold(HeldObjects& held) const;
  // Drops the Python loader, the shared variables, the cached templates and
  // the wrapper's identity cache; the store and the settings stay.
  void clear();
};
using ConfigurationObject = Instance<ConfigurationState>;

constexpr const char* kConfigurationName = "tovarn.TovConfiguration";
constexpr const char* kTemplateName = "tovarn.TovTemplate";

// Marks the configuration in use for one call; refuses a re-entrant call that
// would modify it meanwhile.
class Borrow {
 public:
  Borrow(ConfigurationObject* self, bool mutate) : self_(self) {
    if (mutate && self->busy > 0) {
      PyErr_SetString(PyExc_RuntimeError,
                      "TovConfiguration is already in use by another call and cannot be modified now");
      ok_ = false;
      return;
    }
    ++self_->busy;
  }
  ~Borrow() {
    if (ok_) --self_->busy;
  }
  bool ok() const { return ok_; }

 private:
  ConfigurationObject* self_;
  bool ok_ = true;
};


// The setter methods and read-only attributes of TovConfiguration (lib_settings.cpp).
extern PyMethodDef configuration_setting_methods[];
extern PyGetSetDef configuration_getset[];

}  // namespace tovarn::py
