// module_types.h — the binding's Python classes, made once when the module
// is initialised and kept for the life of the process. Every unit that makes
// or recognises an instance reads its class here; the test-hook module fills
// the table from the production module, so both work with one set of classes.
#pragma once

#include "python/py_ref.h"

namespace tovarn::py {

struct ModuleTypes {
  KeptRef configuration;  // TovConfiguration
  KeptRef template_;      // TovTemplate
  KeptRef wrapper;        // PyObjectWrapper
  KeptRef adapter;        // TemplateModelAdapter
  KeptRef error;          // TovarnError
  KeptRef parse_error;    // ParseError(TovarnError)
  KeptRef not_found;      // TemplateNotFoundError(TovarnError)
  KeptRef missing_value;  // MissingValueError(TovarnError)
};

ModuleTypes& module_types() noexcept;

}  // namespace tovarn::py
