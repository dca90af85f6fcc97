// hints.h — suggestions added to a run's error as notes, beside the fixed
// message: "Did you mean `user`?" for a misspelled variable, member or
// macro, and how to read a key of a mapping that was called like a Python
// dict (`request.args.get("q")`). Computed only once an error exists, while
// the run that met it can still be asked what was in scope. May touch core
// and below.
#pragma once

#include "core/environment.h"

namespace tovarn {

// Where suggestions are worth looking for. An error met in an #attempt body
// is recovered and never shown, so none are looked for there: a template
// that uses #attempt as a branch, in a loop, pays nothing for them. Each
// #attempt body holds a Quiet scope; each run a Fresh one, so that a run
// started from inside an #attempt (by Python code the template called)
// looks for them again. Per thread, as runs are.
class HintsScope {
 public:
  enum Kind { Fresh, Quiet };
  explicit HintsScope(Kind kind) noexcept;
  ~HintsScope();
  HintsScope(const HintsScope&) = delete;
  HintsScope& operator=(const HintsScope&) = delete;

 private:
  int saved_;
};

// The notes of a missing value (`e` of the InvalidReference kind names the
// expression); other errors get none. Called once, when the run loop
// locates the error. Never fails: a look-up that errs while searching just
// yields no note.
void add_hints(Environment& env, const TemplateError& e);

// The notes of calling what is not callable (`call`'s callee is missing or
// a plain value): a misspelled function, or a Python method on a mapping.
void add_call_hints(Environment& env, const MethodCallExpr& call, const TemplateError& e);

}  // namespace tovarn
