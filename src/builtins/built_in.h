// built_in.h — the `?name` built-in framework: the implementation record
// (BuiltinImpl) the parser attaches to each BuiltIn node, the name table and
// its lookup, the dispatch entry used by evaluation, and the helpers every
// built-in shares to count and read its arguments and to report errors.
//
// A built-in is a plain function that receives its target and argument
// expressions unevaluated and evaluates what it needs, so `?then` and
// `?switch` can be lazy and the existence built-ins lenient:
//
//   Result<TModel> builtin_upper_case(Environment& env, const BuiltinCall& c) {
//     TRY(check_arg_count(c, 0, 0));
//     return str_builtin(env, c.target, [](std::string_view s) { return to_upper(s); });
//   }
//
// The names are the language's vocabulary and live below the parser, in
// core/tree/builtin_names.h; each row's index is the built-in's id. Each
// family unit (built_ins_for_strings.cpp, built_ins_for_sequences.cpp, ...)
// exports its entries through one function declared below; built_in.cpp
// merges the units listed in its kFamilyUnits into an array indexed by id,
// from which the run-time dispatches (eval_builtin, declared in core/eval.h).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/environment.h"
#include "core/eval.h"
#include "core/tree/builtin_names.h"
#include "core/tree/expr.h"
#include "error/template_error.h"
#include "template/t_model.h"
#include "template/t_number.h"

namespace tovarn {

// One application of a built-in: the node (name, position) with its target
// and argument expressions. `args` is null when no argument list was written
// (`x?size`), and an empty list for `x?size()`.
struct BuiltinCall {
  const BuiltInExpr& node;
  const Expr& target;
  const ExprList* args;

  std::string_view name() const { return node.name; }
  // The number of arguments, 0 when the list is absent.
  size_t arg_count() const { return args ? args->size() : 0; }
  const Expr& arg(size_t i) const { return *(*args)[i]; }
};

using BuiltinFn = Result<TModel> (*)(Environment& env, const BuiltinCall& call);

// The text form of a built-in whose result is always a string (see
// builtin_has_text_form in core/eval.h): appends that string to `out`, after
// what `out` holds already. Size limits apply to the appended text alone.
using BuiltinTextFn = Status (*)(Environment& env, const BuiltinCall& call, std::string& out);

// The text-or-value form of a built-in whose result is text for most targets
// but a value to print as it is for others (?string of a markup value is that
// value, which must not be escaped again): appends the text to `out` and
// yields nothing, or appends nothing and yields the result.
using BuiltinTextOrValueFn = Result<std::optional<TModel>> (*)(Environment& env, const BuiltinCall& call,
                                                               std::string& out);

class TextOperand;

// The operand form of a built-in with a text form, for when an enclosing
// built-in reads its text (read_text): it may leave that text where it lies,
// reading its own target into `out` and narrowing the view (?trim), or
// leave a byte swap pending (?replace of one ASCII character by another).
using BuiltinOperandFn = Status (*)(Environment& env, const BuiltinCall& call, TextOperand& out);

// What a family unit exports for each of its built-ins.
struct BuiltinEntry {
  std::string_view name;  // snake_case
  BuiltinFn fn;
  BuiltinTextFn text = nullptr;
  BuiltinTextOrValueFn text_or_value = nullptr;
  BuiltinOperandFn operand = nullptr;
};

// The value form of a built-in with text form `Text`: the text as a new
// string value, so that both forms run one piece of code.
template <BuiltinTextFn Text>
Result<TModel> value_of_text(Environment& env, const BuiltinCall& c) {
  std::string out;
  TRY(Text(env, c, out));
  return TModel::from_scalar(std::move(out));
}

// The entry of a built-in that has a text form:
//   text_entry<upper_case_text>("upper_case")
template <BuiltinTextFn Text>
constexpr BuiltinEntry text_entry(std::string_view name) {
  return BuiltinEntry{name, value_of_text<Text>, Text};
}

// The entry of a built-in with a text form and an operand form:
//   operand_entry<trim_text, trim_operand>("trim")
template <BuiltinTextFn Text, BuiltinOperandFn Operand>
constexpr BuiltinEntry operand_entry(std::string_view name) {
  return BuiltinEntry{name, value_of_text<Text>, Text, nullptr, Operand};
}

// The value form of a built-in with text-or-value form `Print`, so that
// both forms run one piece of code.
template <BuiltinTextOrValueFn Print>
Result<TModel> value_of_text_or_value(Environment& env, const BuiltinCall& c) {
  std::string out;
  ASSIGN_OR_RETURN(std::optional<TModel> value, Print(env, c, out));
  if (value) return std::move(*value);
  return TModel::from_scalar(std::move(out));
}

// The entry of a built-in that has a text-or-value form:
//   text_or_value_entry<string_text_or_value>("string")
template <BuiltinTextOrValueFn Print>
constexpr BuiltinEntry text_or_value_entry(std::string_view name) {
  return BuiltinEntry{name, value_of_text_or_value<Print>, nullptr, Print};
}

// The implementation of one built-in; the records live for the whole process.
struct BuiltinImpl {
  std::string_view name;
  BuiltinFamily family;
  BuiltinFn fn;
  BuiltinTextFn text = nullptr;  // the text form, when it has one
  BuiltinTextOrValueFn text_or_value = nullptr;  // the text-or-value form, when it has one
  BuiltinOperandFn operand = nullptr;  // the operand form, when it has one
  // `?new(...)` and `?item_cycle(...)` with an argument list run directly:
  // their errors are not re-blamed on the target.
  bool direct_with_args = false;
};

// The implementation of built-in `id` (an index of builtin_names()).
const BuiltinImpl& builtin_impl(BuiltinId id);

// The implementation of a snake_case built-in name, or null when the name is
// not a built-in:
//   find_builtin("upper_case")->family == BuiltinFamily::Strings
//   find_builtin("upperCase") == nullptr   // names are converted first
const BuiltinImpl* find_builtin(std::string_view snake_name);

// Every built-in, in the order of builtin_names().
std::span<const BuiltinImpl> all_builtins();

// Names exported by a family unit that are not built-in names (such entries
// are never reached); empty when the units and the table agree.
std::vector<std::string_view> builtin_entries_outside_table();

// ---------------------------------------------------------------------------
// Helpers for the implementations

// Fails unless min <= count <= max (count is 0 for an absent list):
//   "?then(...) expects 2 arguments but has received 1."
//   "?size(...) expects no argument but has received 1."
//   "?url(...) expects 0 or 1 argument but has received 2."
//   "?substring(...) expects 1 to 3 arguments but has received none."
// Inline: every built-in call checks its count first.
Error arg_count_error(std::string_view name, size_t count, size_t min, size_t max);
inline Status check_arg_count(std::string_view name, const ExprList* args, size_t min, size_t max) {
  const size_t count = args ? args->size() : 0;
  if (count >= min && count <= max) [[likely]]
    return ok();
  return arg_count_error(name, count, min, max);
}
inline Status check_arg_count(const BuiltinCall& c, size_t min, size_t max) {
  return check_arg_count(c.name(), c.args, min, max);
}

// The number argument at `index`: "Missing argument" when there is none; a
// value that is not a number is the type mismatch expecting "number".
Result<TNumber> arg_number(Environment& env, const ExprList* args, size_t index);

// The argument at `index` converted to text as `${...}` converts it:
// "Missing argument" when there is none, the invalid-reference error
// "The value is null or missing" for a Null value.
Result<std::string> arg_string(Environment& env, const ExprList* args, size_t index);

// The target converted to text as `${...}` converts it, with the same
// "The value is null or missing" error for a Null value.
Result<std::string> target_string(Environment& env, const Expr& target);

// A text read for a built-in without copying where it can be: the text a
// hash lent for a member, a string value's own text, or else the value's
// conversion (or a nested built-in's text form) held here. Not movable: the
// view may point into the operand itself.
class TextOperand {
 public:
  TextOperand() = default;
  TextOperand(const TextOperand&) = delete;
  TextOperand& operator=(const TextOperand&) = delete;

  std::string_view view() const noexcept { return view_; }
  // A lent text stays valid only until host code runs: a built-in that
  // evaluates more than literals after reading its target copies it first.
  void pin_unless_literal_args(const BuiltinCall& c);

  // For operand forms: the view becomes `part`, which lies within it.
  void narrow(std::string_view part) noexcept { view_ = part; }
  // For operand forms: every `from` byte of the text reads as `to`. Both are
  // ASCII, so every length and character boundary of the text stays as it is.
  void swap_bytes(char from, char to) noexcept { swap_ = ByteSwap{from, to, true}; }
  // For operand forms: the text is written into the operand's own buffer by
  // `write(std::string&)`, and viewed there.
  template <class F>
  Status write_own(F&& write) {
    own_.clear();
    Status st = std::forward<F>(write)(own_);
    view_ = own_;
    lent_ = false;
    return st;
  }

  // Whether a byte swap is pending (only for a reader that allowed one).
  bool swaps() const noexcept { return swap_.pending; }
  // Appends the text as it reads, the pending swap applied.
  void append_to(std::string& out) const { append_part(view_, out); }
  // Appends `part` of view() with the pending swap applied.
  void append_part(std::string_view part, std::string& out) const;

 private:
  friend Status read_text(Environment& env, const Expr& e, bool name_null, TextOperand& out, bool allow_swap);
  friend Status read_arg_text(Environment& env, const ExprList* args, size_t index, TextOperand& out);
  struct ByteSwap {
    char from = 0, to = 0;
    bool pending = false;
  };
  // Applies a pending swap to a copy in the operand's own buffer.
  void apply_swap();

  std::string_view view_;
  std::optional<TModel> value_;  // what view_ reads from (for a lent member, the hash)
  TextRef ref_;
  std::string own_;
  bool lent_ = false;
  ByteSwap swap_;
};

// The text of `e` converted as ${...} converts it, read into `out`. A Null
// value is the invalid-reference error naming `e` when `name_null` (as
// str_builtin_text reports it), else "The value is null or missing" (as
// target_string does). A built-in with an operand form is read through it;
// a byte swap it leaves pending stays so only when `allow_swap`, for a
// reader that writes the text through append_to/append_part.
Status read_text(Environment& env, const Expr& e, bool name_null, TextOperand& out, bool allow_swap = false);

// arg_string() read into `out`, borrowing a string literal's own text.
Status read_arg_text(Environment& env, const ExprList* args, size_t index, TextOperand& out);

// The first argument expression, or `message` as the error when the list is
// absent or empty; further arguments are left to the caller:
//   ASSIGN_OR_RETURN(const Expr* needle, arg_expr(c.args, "?contains requires one argument"));
Result<const Expr*> arg_expr(const ExprList* args, std::string_view message);

// The blame rule: an unexpected-type error that names no expression yet is
// made to blame the built-in's target ("For \"?{name}\" left-hand operand:
// ... ==> target" at the node's position). Other errors pass unchanged.
Error blame_builtin_operand(Error e, Environment& env, const BuiltinCall& c);

// Fails when the current output format escapes by default and the
// auto-escaping policy is not "off": ?html, ?xml, ?web_safe and ?rtf call it
// before anything else.
//   "Using ?html (legacy escaping) is not allowed when auto-escaping is on
//    with a markup output format (HTML), to avoid double-escaping mistakes."
Status check_legacy_escaping_ban(Environment& env, std::string_view name);

// The value of `e`, where a Null result is the invalid-reference error that
// names `e` (what a missing ?then/?switch branch reports).
Result<TModel> eval_non_missing(Environment& env, const Expr& e);

// The target as text for the string skeleton below: a Null target is the
// invalid-reference error naming the target expression.
Result<std::string> str_builtin_text(Environment& env, const Expr& target);

// The shared skeleton of the text-to-text built-ins: the target as text,
// `transform` applied (std::string(std::string_view)), a string value back.
template <class F>
Result<TModel> str_builtin(Environment& env, const Expr& target, F&& transform) {
  ASSIGN_OR_RETURN(std::string text, str_builtin_text(env, target));
  return TModel::from_scalar(std::forward<F>(transform)(std::string_view(text)));
}

// Keep built results within what a run can hold: a text within the output
// limit, a sequence within the item cap of built sequences.
//   "The result of ?replace would be longer than 67108864 bytes."
//   "The result of ?split would have more than 16777216 items."
Status check_result_text_size(std::string_view name, uint64_t bytes);
Status check_result_item_count(std::string_view name, uint64_t items);

// ---------------------------------------------------------------------------
// Family units: each returns the entries it implements, and is listed in
// kFamilyUnits in built_in.cpp.

std::span<const BuiltinEntry> builtins_for_types();             // built_ins_for_types.cpp
std::span<const BuiltinEntry> builtins_for_nodes();             // built_ins_for_types.cpp
std::span<const BuiltinEntry> builtins_for_escaping();          // built_ins_for_escaping.cpp
std::span<const BuiltinEntry> builtins_for_strings();           // built_ins_for_strings.cpp
std::span<const BuiltinEntry> builtins_for_regexps();           // built_ins_for_regexps.cpp
std::span<const BuiltinEntry> builtins_for_sequences();         // built_ins_for_sequences.cpp
std::span<const BuiltinEntry> builtins_for_numbers();           // built_ins_for_numbers.cpp
std::span<const BuiltinEntry> builtins_for_dates();             // built_ins_for_dates.cpp
std::span<const BuiltinEntry> builtins_for_existence();         // built_ins_for_existence.cpp
std::span<const BuiltinEntry> builtins_for_hashes();            // built_ins_for_hashes.cpp
std::span<const BuiltinEntry> builtins_for_loop_variables();    // built_ins_for_loop_variables.cpp
std::span<const BuiltinEntry> builtins_for_callables();         // built_ins_for_callables.cpp

}  // namespace tovarn
