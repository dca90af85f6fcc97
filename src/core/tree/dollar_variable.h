// dollar_variable.h — the interpolation elements `${expr}` and `#{expr; mXMY}`.
#pragma once

#include <optional>
#include <string>

#include "core/tree/expr.h"
#include "core/tree/template_element.h"
#include "error/template_error.h"

namespace tovarn {

// Payload of ElementKind::DollarVariable. The `#{...}` form (numerical) prints
// a number with optional fraction-digit limits.
//
// The parser moves static text that stands right before an interpolation into
// the interpolation's Element::text (see fuse_leading_text): the run loop
// writes it first, so `<td>${x}` costs one step instead of two. The text's
// own position is kept for an error in writing it.
struct DollarVariable : ElementData {
  // The one-byte fields come first, into the room the base leaves after its
  // own flag: every interpolation of a kept template is 32 bytes.
  bool numerical = false;
  // `${x}` or `${x.name}`: reading the value runs no template code, so the
  // run loop records the instruction frame only when the read fails (while
  // no #escape is in force, whose expression could run some).
  bool reads_only = false;
  // The `; mXMY` limits of `#{...}` (the parser allows at most 50 digits).
  std::optional<int8_t> min_fraction_digits;
  std::optional<int8_t> max_fraction_digits;
  uint32_t text_line = 0;
  uint32_t text_column = 0;
  ExprPtr expr;
};

static_assert(sizeof(void*) != 8 || sizeof(DollarVariable) == 32);

class Environment;

// Executes a DollarVariable element (the run loop's path for interpolations):
// evaluates the expression and writes the value, escaped as the escape
// stack, the output format and the auto-escaping flag say (`${x}`), or as a
// legacy-formatted number (`#{x; m1M2}`).
Status print_dollar_variable(Environment& env, const Element& element);

struct RunSignal;

// Runs the body of a listing whose body is a row of members of its loop
// variable (IteratorBlock::member_row) for the listing's current `item`, as
// the run loop would run it, with the same output, budget steps and errors:
// text is written, and each `${item.name}` is lent by the item's hash and
// printed, or read the general way when the hash does not lend it. The
// caller has checked that the row may be printed so: no #escape, not
// classic_compatible, and `item` a hash the listing holds.
RunSignal print_member_row(Environment& env, const ElementList& body, const TModel& item);

// The instruction-stack description: "${expr}" (followed by " auto-escaped"
// when escaping was in force) or "#{expr}".
std::string describe_dollar_variable(const DollarVariable& dv, bool auto_escaped);

}  // namespace tovarn
