// method_call.cpp — calling methods and functions from expressions.
#include "core/expression/method_call.h"

#include <vector>

#include "core/environment.h"
#include "core/eval.h"
#include "core/hints.h"
#include "core/tree/macro_def.h"

namespace tovarn {

Result<TModel> eval_method_call(Environment& env, const MethodCallExpr& node, const TModel& callee) {
  // A template-defined function is found before the method capability is checked. It receives the
  // argument expressions unevaluated, so call_function_value decides how they are evaluated.
  if (const MacroDef* def = callee.internal_as<MacroDef>()) {
    if (!def->is_function) return Error::misc("A macro cannot be called in an expression. (Functions can be.)");
    return call_function_value(env, *def, node.args);
  }
  // Only this not-callable case gets call hints attached.
  if (!callee.has(Cap::Method)) {
    Error e = Error::misc("The value of " + expr_desc(*node.target) + " is not a method or function (it's a " +
                          callee.type_name() + ")");
    add_call_hints(env, node, *e);
    return e;
  }
  std::vector<TModel> args;
  args.reserve(node.args.size());
  for (const ExprPtr& a : node.args) {
    Result<TModel> v = eval(env, *a);
    if (v.ok()) {
      args.push_back(std::move(v.value()));
    } else if (v.error().kind() == ErrorKind::InvalidReference) {
      args.push_back(TModel::null());
    } else {
      return v.take_error();
    }
  }
  return callee->call(env, args);
}

}  // namespace tovarn
