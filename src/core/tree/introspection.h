// introspection.h — what a parsed template says about itself without being
// run: the names it reads from its data model, and the places where what is
// written is likely not what was meant (the lint of `tovarn check`). Reads
// the tree only (core/tree and below).
//
//   undeclared_variables(parse("${user.name}<#list xs as x>${x}</#list>"))
//     == {"user", "xs"}
//
// Walks without native recursion, so any depth of nesting is safe.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/tree/template.h"

namespace tovarn {

// The top-level names the template reads and never assigns: variables,
// called macros and functions, namespaces used by `<@ns.m>`. Loop variables,
// macro and lambda parameters and the names a call body binds count only
// outside the part that binds them; a name assigned anywhere in the template
// (#assign, #global, #local, #macro, #function, #import ... as) never counts.
std::set<std::string> undeclared_variables(const Template& tpl);

// One probable mistake found in the tree.
struct LintFinding {
  enum class Kind : uint8_t {
    // `f(x=1)`: an argument of a call or a built-in that compares a bare
    // name with `=` (the callee receives a boolean). The position is the
    // comparison's; the caller confirms the single `=` in the source, as the
    // tree does not keep which of `=` and `==` was written.
    ComparisonArgument,
    // A number format that has no digit character (`?string.currency`,
    // `?string("percent")`, `<#setting number_format="bogus">`): the whole
    // text is printed as a prefix of the number.
    DigitlessNumberFormat,
  };
  Kind kind;
  uint32_t line = 0;
  uint32_t column = 0;
  std::string subject;  // the compared name; the format text
};

std::vector<LintFinding> lint(const Template& tpl);

}  // namespace tovarn
