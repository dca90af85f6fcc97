// macro_def.h — running macros and functions: registration in namespaces
// and the calls: call_macro (`<@m/>`), invoke_function (`f()`) and the shared
// invoke_macro_common. The definitions are in core/tree/macro_def.h; frames
// of running calls in macro_frame.h.
//
//   register_macro(*env.current_namespace(), def);
//   ExecOutcome o = call_macro(env, *def, std::move(args), &body, &loop_vars);
//   ASSIGN_OR_RETURN(TModel v, invoke_function(env, *def, std::move(args)));
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/tree/macro_def.h"
#include "error/template_error.h"

namespace tovarn {

class Environment;
class Namespace;
struct ExecOutcome;
struct RunSignal;

// Stores a copy of `def` that records `ns` as its defining namespace in the
// namespace's macros, replacing a macro of the same name. Registering the
// definition that is already there again does nothing.
void register_macro(Namespace& ns, const Rc<MacroDef>& def);

// The evaluated arguments of a call: positional values in order, named values
// in call order. A Null value stands for an argument that was null or missing.
struct CallArgValues {
  std::vector<TModel> positional;
  NamedArgs named;
};

// The most macro/function calls that may be nested in one run.
inline constexpr size_t kMaxMacroCallDepth = 16;

// Runs a macro called as a directive (`<@m .../>`): a function fails with
// "Routine "f" is a function, not a directive. ...". `nested` is the call's
// body (null for "/>"), `loop_vars` the names after ";" (may be null).
// Normal when the body finished or executed its own #return.
ExecOutcome call_macro(Environment& env, const MacroDef& def, CallArgValues args, const ElementList* nested,
                       const std::vector<std::string>* loop_vars);

// The shared part of every macro and function call: checks the call depth,
// binds the arguments (with the definition's ?with_args values), switches to
// the macro's namespace and frame, fills defaults, runs the body (a function's
// output is thrown away) and restores the caller's state on every path. A
// #return aimed at this call is consumed: the signal becomes Done, carrying
// the returned value for functions.
RunSignal invoke_macro_common(Environment& env, const MacroDef& def, CallArgValues args, const ElementList* nested,
                              const std::vector<std::string>* loop_vars, bool is_function);

// Calls a function from an expression (`f(1, x)`): its #return value, or the
// Null value when the body ends without one.
Result<TModel> invoke_function(Environment& env, const MacroDef& def, CallArgValues args);

}  // namespace tovarn
