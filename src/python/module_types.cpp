// module_types.cpp — the one table of the binding's Python classes.
#include "python/module_types.h"

namespace tovarn::py {

ModuleTypes& module_types() noexcept {
  static ModuleTypes types;
  return types;
}

}  // namespace tovarn::py
