// macro_def.cpp — the value form of a definition and its description in
// the instruction stack.
#include "core/tree/macro_def.h"

#include <utility>

namespace tovarn {

TModel macro_value(const Rc<MacroDef>& def) { return TModel(new MacroValue(def)); }

TModel macro_value_with_args(const MacroDef& def, Rc<WithArgs> args) {
  auto copy = make_rc<MacroDef>(def);
  copy->with_args = std::move(args);
  return macro_value(copy);
}

const MacroDef* as_macro(const TModel& value) { return value.internal_as<MacroDef>(); }

std::string macro_def_description(const MacroDef& def) {
  std::string s = def.is_function ? "#function " : "#macro ";
  s += def.name;
  for (const MacroParam& p : def.params()) {
    s += " " + p.name;
    if (p.default_value) s += "=" + literal_canonical(*p.default_value);
  }
  return s;
}

}  // namespace tovarn
