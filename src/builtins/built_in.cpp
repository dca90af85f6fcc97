// built_in.cpp — the built-in name table (every name with its family and
// implementation), dispatch with the blame rule, and the argument helpers
// shared by the family units.
#include "builtins/built_in.h"

#include <algorithm>
#include <vector>

#include "core/eval.h"
#include "core/expression/add_concat.h"
#include "core/output_format.h"
#include "template/settings_values.h"
#include "core/value_output.h"
#include "core/utility_transforms.h"

namespace tovarn {

namespace {

// ---------------------------------------------------------------------------
// Built-ins whose work is done by a function of the evaluated target that
// lives with its subject (output formats, utility classes).

using TargetFn = Result<TModel> (*)(Environment& env, const TModel& target);

// Adapts a TargetFn to a BuiltinFn: it evaluates the target, returns any evaluation error, and
// passes the value on. Any argument list is not read here.
template <TargetFn Fn>
Result<TModel> on_target(Environment& env, const BuiltinCall& c) {
  ASSIGN_OR_RETURN(TModel target, eval(env, c.target));
  return Fn(env, target);
}

// `"class"?new(args)` builds at once; `"class"?new` is a constructor method.
Result<TModel> builtin_new_call(Environment& env, const BuiltinCall& c) {
  ASSIGN_OR_RETURN(TModel target, eval(env, c.target));
  // With no argument list, builtin_new handles the target. With a list, the target's text is the
  // class name and the instance is built at once.
  if (!c.args) return builtin_new(env, target);
  ASSIGN_OR_RETURN(std::string class_name, model_to_string(env, target));
  std::vector<TModel> values;
  values.reserve(c.args->size());
  for (const ExprPtr& a : *c.args) {
    Result<TModel> v = eval(env, *a);
    if (v.ok()) {
      values.push_back(std::move(*v));
    } else if (v.error().kind() == ErrorKind::InvalidReference) {
      values.push_back(TModel::null());  // a missing argument is passed as Null
    } else {
      return v.take_error();
    }
  }
  return new_utility_class(class_name, values);
}

constexpr BuiltinEntry kTargetFnEntries[] = {
    {"esc", on_target<builtin_esc>},
    {"markup_string", on_target<builtin_markup_string>},
    {"new", builtin_new_call},
    {"no_esc", on_target<builtin_no_esc>},
};

std::span<const BuiltinEntry> builtins_on_target() { return kTargetFnEntries; }

// The family units whose entries fill the table; where two units export the
// same name, the later one wins.
using FamilyUnit = std::span<const BuiltinEntry> (*)();
// Order matters: make_registry writes each unit's entries over the earlier ones, so for a name
// exported twice the unit listed later wins.
constexpr FamilyUnit kFamilyUnits[] = {
    builtins_on_target,
    builtins_for_types,
    builtins_for_nodes,
    builtins_for_loop_variables,
    builtins_for_escaping,
    builtins_for_regexps,
    builtins_for_sequences,
    builtins_for_strings,
    builtins_for_numbers,
    builtins_for_dates,
    builtins_for_existence,
    builtins_for_hashes,
    builtins_for_callables,
};

// One record per row of the name table, in its order, so that an id indexes
// it. Every row gets a function from its family unit (a test checks that no
// row is left without one).
std::vector<BuiltinImpl> make_registry() {
  // First, one row per name with no functions; direct_with_args is true only for "new" and
  // "item_cycle".
  std::vector<BuiltinImpl> table;
  for (const BuiltinName& b : builtin_names())
    table.push_back(
        BuiltinImpl{b.name, b.family, nullptr, nullptr, nullptr, nullptr, b.name == "new" || b.name == "item_cycle"});
  for (FamilyUnit unit : kFamilyUnits)
    for (const BuiltinEntry& e : unit()) {
      // The parser refuses names outside the table (see builtin_entries_outside_table).
      std::optional<BuiltinId> id = find_builtin_id(e.name);
      // Entries whose name is not in the table are skipped; builtin_entries_outside_table lists
      // them.
      if (!id) continue;
      // All four function fields are replaced, so a later entry also clears forms that an earlier
      // entry had set.
      table[*id].fn = e.fn;
      table[*id].text = e.text;
      table[*id].text_or_value = e.text_or_value;
      table[*id].operand = e.operand;
    }
  return table;
}

const std::vector<BuiltinImpl>& registry() {
  // Built on the first call and kept for the process, so the references and pointers handed out
  // below stay valid.
  static const std::vector<BuiltinImpl> table = make_registry();
  return table;
}

// Plural follows max, not count: "0 or 1 argument", but "1 to 3 arguments".
const char* plural(size_t max) { return max > 1 ? "s" : ""; }

Error null_or_missing() { return Error::invalid_reference("The value is null or missing"); }

Error missing_argument() { return Error::misc("Missing argument"); }

}  // namespace

// The id is not range-checked: it must be an index of builtin_names().
const BuiltinImpl& builtin_impl(BuiltinId id) { return registry()[id]; }

const BuiltinImpl* find_builtin(std::string_view snake_name) {
  std::optional<BuiltinId> id = find_builtin_id(snake_name);
  return id ? &registry()[*id] : nullptr;
}

std::span<const BuiltinImpl> all_builtins() { return registry(); }

std::vector<std::string_view> builtin_entries_outside_table() {
  std::vector<std::string_view> stray;
  for (FamilyUnit unit : kFamilyUnits)
    for (const BuiltinEntry& e : unit())
      if (!find_builtin(e.name)) stray.push_back(e.name);
  return stray;
}

namespace {

// Hand-built nodes may come without an id; parsed ones always have one.
[[gnu::noinline]] const BuiltinImpl* impl_by_name(const BuiltInExpr& node) { return find_builtin(node.name); }

// Inline, with the rare lookup by name apart: every printed built-in asks it.
[[gnu::always_inline]] inline const BuiltinImpl* impl_of(const BuiltInExpr& node) {
  // Parsed nodes index the registry directly; hand-built ones fall back to the name, which may
  // give null.
  if (node.id != kNoBuiltinId) [[likely]]
    return &builtin_impl(node.id);
  return impl_by_name(node);
}

}  // namespace

Result<TModel> eval_builtin(Environment& env, const BuiltInExpr& node, const ExprList* args) {
  // Arguments passed by the caller take precedence; with none, the node's own list is used if it
  // has one.
  if (!args && node.args) args = &*node.args;
  const BuiltinImpl* impl = impl_of(node);
  // Only a table that has drifted from the family units gets here.
  if (!impl || !impl->fn) return Error::misc("Unknown built-in: ?" + std::string(node.name));
  BuiltinCall call{node, *node.target, args};
  Result<TModel> r = impl->fn(env, call);
  // Success passes unchanged, as do errors of new/item_cycle called with an argument list; all
  // other errors go through the blame rule.
  if (r.ok() || (impl->direct_with_args && args)) return r;
  return blame_builtin_operand(r.take_error(), env, call);
}

// The text form wins over text-or-value when a record has both; an unknown name gives None.
BuiltinTextKind builtin_text_kind(const BuiltInExpr& node) {
  const BuiltinImpl* impl = impl_of(node);
  if (!impl) return BuiltinTextKind::None;
  if (impl->text) return BuiltinTextKind::Text;
  return impl->text_or_value ? BuiltinTextKind::TextOrValue : BuiltinTextKind::None;
}

bool builtin_has_text_form(const BuiltInExpr& node) { return builtin_text_kind(node) == BuiltinTextKind::Text; }

Status append_builtin_text(Environment& env, const BuiltInExpr& node, std::string& out) {
  BuiltinCall call{node, *node.target, node.args ? &*node.args : nullptr};
  // impl_of(node)->text is called unchecked, so callers reach this only after builtin_text_kind
  // returned Text.
  Status st = impl_of(node)->text(env, call, out);
  if (st.ok()) return st;
  return blame_builtin_operand(st.take_error(), env, call);
}

Result<std::optional<TModel>> append_builtin_text_or_value(Environment& env, const BuiltInExpr& node,
                                                           std::string& out) {
  BuiltinCall call{node, *node.target, node.args ? &*node.args : nullptr};
  Result<std::optional<TModel>> r = impl_of(node)->text_or_value(env, call, out);
  if (r.ok()) return r;
  return blame_builtin_operand(r.take_error(), env, call);
}

// ---------------------------------------------------------------------------
// Helpers

Error arg_count_error(std::string_view name, size_t count, size_t min, size_t max) {
  // Example: count 2, min 0, max 1 gives "expects 0 or 1 argument but has received 2."; min == max
  // == 0 gives "no".
  std::string expected;
  if (min == max) expected = min == 0 ? "no" : std::to_string(min);
  else if (max == min + 1) expected = std::to_string(min) + " or " + std::to_string(max);
  else expected = std::to_string(min) + " to " + std::to_string(max);
  std::string received = count == 0 ? "none" : std::to_string(count);
  return Error::misc("?" + std::string(name) + "(...) expects " + expected + " argument" + plural(max) +
                     " but has received " + received + ".");
}

Result<TNumber> arg_number(Environment& env, const ExprList* args, size_t index) {
  if (!args || index >= args->size()) return missing_argument();
  // A literal argument is read without evaluating; get_number reports a non-number.
  if (const TModel* literal = literal_value(*(*args)[index])) return literal->get_number();
  ASSIGN_OR_RETURN(TModel v, eval(env, *(*args)[index]));
  return v.get_number();
}

Result<std::string> arg_string(Environment& env, const ExprList* args, size_t index) {
  if (!args || index >= args->size()) return missing_argument();
  if (const TModel* literal = literal_value(*(*args)[index])) {
    // A Null literal fails like an evaluated Null does.
    if (literal->is_null()) return null_or_missing();
    return model_to_string(env, *literal);
  }
  ASSIGN_OR_RETURN(TModel v, eval(env, *(*args)[index]));
  if (v.is_null()) return null_or_missing();
  return model_to_string(env, v);
}

void TextOperand::pin_unless_literal_args(const BuiltinCall& c) {
  if (!lent_) return;
  // The first non-literal argument makes the lent view a copy in own_, once, since evaluating it
  // may run host code; calls with literal arguments only keep the lent view.
  for (size_t i = 0; i < c.arg_count(); ++i) {
    if (literal_value(c.arg(i))) continue;
    own_.assign(view_);
    view_ = own_;
    lent_ = false;
    return;
  }
}

void TextOperand::append_part(std::string_view part, std::string& out) const {
  if (!swap_.pending) {
    out.append(part);
    return;
  }
  // Resizes once, then maps each byte in place; the length is unchanged because both bytes are
  // single characters.
  const size_t start = out.size();
  out.resize(start + part.size());
  char* w = out.data() + start;
  for (char ch : part) *w++ = ch == swap_.from ? swap_.to : ch;
}

void TextOperand::apply_swap() {
  std::string swapped;
  // The result goes into a separate string because view_ may point into own_, which append_to
  // reads while writing.
  append_to(swapped);
  own_ = std::move(swapped);
  view_ = own_;
  lent_ = false;
  swap_.pending = false;
}

namespace {

// The operand form run as eval_builtin_text() runs the text form: the same
// depth limit, budget step and blame rule.
Status eval_builtin_operand(Environment& env, const BuiltInExpr& node, const BuiltinImpl& impl, TextOperand& out) {
  EvalLevel level;
  // EvalLevel::enter applies the depth limit and budget step before the operand form runs.
  TRY(level.enter(env));
  BuiltinCall call{node, *node.target, node.args ? &*node.args : nullptr};
  Status st = impl.operand(env, call, out);
  if (st.ok()) return st;
  return blame_builtin_operand(st.take_error(), env, call);
}

}  // namespace

Status read_arg_text(Environment& env, const ExprList* args, size_t index, TextOperand& out) {
  const TModel* literal = args && index < args->size() ? literal_value(*(*args)[index]) : nullptr;
  // A scalar literal is viewed in place through ref_; anything else is converted by arg_string and
  // held in own_.
  if (literal && literal->has(Cap::Scalar)) {
    // The literal lives in the parsed tree, which outlasts the operand.
    ASSIGN_OR_RETURN(out.ref_, (*literal)->as_string());
    out.view_ = out.ref_.view();
    return ok();
  }
  ASSIGN_OR_RETURN(out.own_, arg_string(env, args, index));
  out.view_ = out.own_;
  return ok();
}

Status read_text(Environment& env, const Expr& e, bool name_null, TextOperand& out, bool allow_swap) {
  // A nested built-in is read through its operand form if it has one, else through its text form
  // into own_; other expressions are evaluated below.
  if (e.kind == ExprKind::BuiltIn) {
    const BuiltInExpr& node = e.as<BuiltInExpr>();
    const BuiltinImpl* impl = impl_of(node);
    if (impl && impl->operand) {
      TRY(eval_builtin_operand(env, node, *impl, out));
      // A pending swap is applied now unless the reader allowed it, so view() reads the swapped
      // text.
      if (out.swap_.pending && !allow_swap) out.apply_swap();
      return ok();
    }
    if (impl && impl->text) {
      TRY(eval_builtin_text(env, node, out.own_));
      out.view_ = out.own_;
      return ok();
    }
  }
  PlainMember lent;
  Result<TModel> r = eval_or_plain(env, e, lent);
  if (!r.ok()) return r.take_error();
  // value_ keeps the evaluated value alive, since a lent text or ref_ may point into it.
  const TModel& value = out.value_.emplace(std::move(r).value());
  if (lent.kind == PlainMember::Kind::Text) {
    out.view_ = lent.text;
    // lent_ marks the view as borrowed, so pin_unless_literal_args copies it later if needed.
    out.lent_ = true;
    return ok();
  }
  if (lent.kind == PlainMember::Kind::None) {
    // name_null picks the error: one naming the expression, or "The value is null or missing".
    if (value.is_null()) return name_null ? Error::invalid_reference(expr_desc(e)) : null_or_missing();
    if (value.has(Cap::Scalar)) {
      ASSIGN_OR_RETURN(out.ref_, value->as_string());
      out.view_ = out.ref_.view();
      return ok();
    }
    // A non-scalar value is converted into own_; other plain member kinds are appended by
    // append_plain_member.
    TRY(append_model_string(env, value, out.own_));
  } else {
    TRY(append_plain_member(env, lent, out.own_));
  }
  out.view_ = out.own_;
  return ok();
}

Result<std::string> target_string(Environment& env, const Expr& target) {
  ASSIGN_OR_RETURN(TModel v, eval(env, target));
  if (v.is_null()) return null_or_missing();
  return model_to_string(env, v);
}

Result<const Expr*> arg_expr(const ExprList* args, std::string_view message) {
  // Only checks that a first argument exists; later ones are left unchecked.
  if (!args || args->empty()) return Error::misc(std::string(message));
  return (*args)[0].get();
}

Error blame_builtin_operand(Error e, Environment& env, const BuiltinCall& c) {
  // Only an UnexpectedType error that blames no expression yet is given the blame; the target's
  // description, the template name and the node's line and column are attached.
  if (e.kind() != ErrorKind::UnexpectedType || e->ctx.blamed_expression) return e;
  return std::move(e).with_blame_at("?" + std::string(c.name()), "left-hand operand", expr_desc(c.target),
                                    env.executing_template_name(), c.node.line, c.node.column);
}

Status check_legacy_escaping_ban(Environment& env, std::string_view name) {
  const Settings& s = env.settings();
  // Allowed unless legacy_escaping_banned holds for the current settings; the message names the
  // output format.
  if (!legacy_escaping_banned(s)) return ok();
  return Error::misc("Using ?" + std::string(name) +
                     " (legacy escaping) is not allowed when auto-escaping is on with a markup output format (" +
                     std::string(output_format_name(s.output_format)) + "), to avoid double-escaping mistakes.");
}

Result<TModel> eval_non_missing(Environment& env, const Expr& e) {
  ASSIGN_OR_RETURN(TModel v, eval(env, e));
  if (v.is_null()) return Error::invalid_reference(expr_desc(e));
  return v;
}

Result<std::string> str_builtin_text(Environment& env, const Expr& target) {
  ASSIGN_OR_RETURN(TModel v, eval_non_missing(env, target));
  return model_to_string(env, v);
}

Status check_result_text_size(std::string_view name, uint64_t bytes) {
  // The limit is inclusive: exactly kMaxBuiltStringBytes passes. check_result_item_count uses the
  // same rule for items.
  if (bytes <= kMaxBuiltStringBytes) return ok();
  return Error::misc("The result of ?" + std::string(name) + " would be longer than " +
                     std::to_string(kMaxBuiltStringBytes) + " bytes.");
}

Status check_result_item_count(std::string_view name, uint64_t items) {
  if (items <= kMaxBuiltSequenceItems) return ok();
  return Error::misc("The result of ?" + std::string(name) + " would have more than " +
                     std::to_string(kMaxBuiltSequenceItems) + " items.");
}

}  // namespace tovarn
