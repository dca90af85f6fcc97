// macro_def.h — the definition of a #macro or #function as the parser
// builds it (parameters, body, position), its element payload and its value
// form. Registration and calls are the run-time's: core/directives/macro_def.h.
//
//   TModel v = macro_value(def);          // what `m` reads as
//   const MacroDef* d = as_macro(v);      // and back
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/tree/expr.h"
#include "core/tree/template_element.h"
#include "template/rc.h"
#include "template/t_model.h"

namespace tovarn {

class Environment;
class Namespace;

// A weak reference to a Namespace: the namespace clears `ns` when it is
// destroyed (see Namespace::link()).
struct NamespaceLink : RefCounted {
  explicit NamespaceLink(Namespace* n) noexcept : ns(n) {}
  Namespace* ns;
};

// Arguments bound in advance to a macro or function value by ?with_args or
// ?with_args_last; a call adds them to its own arguments.
//   m?with_args([1, 2])      ->  positional [1, 2]
//   m?with_args({"a": 1})    ->  named, named_values [a=1]
struct WithArgs : RefCounted {
  bool named = false;              // which of the two lists holds the values
  std::vector<TModel> positional;  // in order
  NamedArgs named_values;          // in insertion order
  bool last = false;               // made by ?with_args_last: positional values go after the call's own
};

// One declared parameter: `a`, `b=1`, `rest...`.
struct MacroParam {
  std::string name;
  ExprPtr default_value;  // null when the parameter is required (or catch-all)
  bool catch_all = false;  // at most one, and only the last, parameter
};

// What a definition fixes at parse time: its parameters and body. Shared,
// never copied, by every MacroDef made from one #macro/#function tag.
struct MacroCode : RefCounted {
  // The memory of the body's nodes: a macro value may outlive its template.
  // Declared first so that it goes after the body.
  Rc<NodeStore> store;
  std::vector<MacroParam> params;
  ElementList body;
};

// A #macro or #function definition. The parser makes one per tag (the
// MacroDefElement payload and Template::macros share it); registering it in
// a namespace makes a copy that shares `code` and records the namespace, and
// ?with_args makes a copy that carries the bound arguments.
//   <#macro m a b=1 rest...>  ->  name "m", params [a, b=1, rest...]
struct MacroDef : RefCounted {
  std::string name;
  bool is_function = false;
  Rc<MacroCode> code;          // parameters and body; never null
  std::string template_name;   // the template whose text defines it
  uint32_t line = 0;           // position of the #macro/#function tag
  uint32_t column = 0;
  // The namespace the definition was registered in (set by register_macro),
  // held weakly: the namespace owns its macros, not the other way round.
  Rc<NamespaceLink> defining_namespace;
  // Arguments bound by ?with_args; null for a plain definition.
  Rc<WithArgs> with_args;

  const std::vector<MacroParam>& params() const { return code->params; }
  const ElementList& body() const { return code->body; }
  // The defining namespace while it exists, else null.
  Namespace* namespace_ptr() const { return defining_namespace ? defining_namespace->ns : nullptr; }
};

// Payload of ElementKind::MacroDef.
struct MacroDefElement : ElementData {
  Rc<MacroDef> def;
};

// "#macro m a b=1": the instruction-stack text of a definition.
std::string macro_def_description(const MacroDef& def);

// The value a macro or function is when read as a variable: kind Macro, type
// "macro" (functions too), no capabilities; its internal payload is the
// MacroDef, so `value.internal_as<MacroDef>()` gives the definition back.
class MacroValue final : public ModelObject {
 public:
  explicit MacroValue(Rc<MacroDef> def) noexcept : ModelObject(ModelKind::Macro, "macro", 0), def_(std::move(def)) {}
  const Rc<MacroDef>& def() const noexcept { return def_; }
  RefCounted* internal() const noexcept override { return def_.get(); }

 private:
  Rc<MacroDef> def_;
};

// The value of a definition.
TModel macro_value(const Rc<MacroDef>& def);

// The value ?with_args makes: a copy of `def` (same code and namespace)
// carrying `args`, replacing any arguments bound before.
//   macro_value_with_args(*as_macro(m), args)
TModel macro_value_with_args(const MacroDef& def, Rc<WithArgs> args);

// The definition behind a macro or function value, else null.
const MacroDef* as_macro(const TModel& value);

}  // namespace tovarn
