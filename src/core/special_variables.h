// special_variables.h — the values of the special variables `.name` (`.now`,
// `.vars`, `.locale`, `.get_optional_template`, ...). The names are the
// tree's (core/tree/expr.h, special_variable_by_name); special_variables.cpp
// holds the one table from each variable to the function computing it, and
// defines eval_special_variable (declared in core/eval.h).
//
//   ASSIGN_OR_RETURN(TModel v, eval_special_variable(env, node));
#pragma once

#include "core/environment.h"
#include "template/simple_hash.h"
#include "template/t_model.h"

namespace tovarn {

// The method `.get_optional_template` yields (defined in optional_template.cpp):
//   .get_optional_template("t.tvl", {"parse": false})
//     -> {"exists": true, "include": <directive>, "import": <method>}
TModel optional_template_method();

// Every variable visible at this point of the run, by name (what `.vars`
// holds): data model, shared variables, namespaces, the macro's locals and
// the running listings' and call bodies' names.
Result<OrderedHash> vars_snapshot(Environment& env);

}  // namespace tovarn
