// built_ins_for_existence.cpp — the built-ins that tolerate a missing target:
// ?default, ?exists, ?if_exists, ?has_content, and the null conversions
// ?trim_to_null, ?blank_to_null and ?empty_to_null.
//
// The target is evaluated leniently: a plain variable or a parenthesized
// expression that is missing reads as the Null value; every other error
// passes (so `a.b?exists` with `a` undefined still fails).
#include "builtins/built_in.h"
#include "core/eval.h"
#include "core/value_output.h"
#include "template/utility.h"

namespace tovarn {

namespace {

bool present(const TModel& v) { return !v.is_null(); }

// The target when present; else the first argument that evaluates to a
// present value (missing and Null arguments are skipped); else Null.
Result<TModel> builtin_default(Environment& env, const BuiltinCall& c) {
  ASSIGN_OR_RETURN(TModel target, eval_lenient(env, c.target));
  if (present(target)) return target;
  for (size_t i = 0; i < c.arg_count(); ++i) {
    Result<TModel> v = eval(env, c.arg(i));
    if (!v.ok()) {
      if (v.error().kind() == ErrorKind::InvalidReference) continue;
      return v.take_error();
    }
    if (present(*v)) return std::move(*v);
  }
  return TModel::null();
}

Result<TModel> builtin_exists(Environment& env, const BuiltinCall& c) {
  ASSIGN_OR_RETURN(TModel target, eval_lenient(env, c.target));
  return TModel::from_boolean(present(target));
}

Result<TModel> builtin_if_exists(Environment& env, const BuiltinCall& c) {
  ASSIGN_OR_RETURN(TModel target, eval_lenient(env, c.target));
  return present(target) ? target : TModel::gpn();
}

Result<TModel> builtin_has_content(Environment& env, const BuiltinCall& c) {
  std::optional<bool> known;  // answered by the member's holder, without its value
  ASSIGN_OR_RETURN(TModel target, eval_or_content(env, c.target, known));
  if (known) return TModel::from_boolean(*known);
  ASSIGN_OR_RETURN(bool content, has_content(target));
  return TModel::from_boolean(content);
}

// The three null conversions differ in what counts as empty and in whether
// the kept text is the trimmed one.
enum class NullIf : uint8_t { Blank, BlankTrimmed, Empty };

template <NullIf Mode>
Result<TModel> to_null(Environment& env, const BuiltinCall& c) {
  ASSIGN_OR_RETURN(TModel target, eval_lenient(env, c.target));
  if (!present(target)) return target;
  ASSIGN_OR_RETURN(std::string text, model_to_string(env, target));
  if (Mode == NullIf::Empty) return text.empty() ? TModel::null() : TModel::from_scalar(std::move(text));
  std::string_view trimmed = java_trim(text);
  if (trimmed.empty()) return TModel::null();
  return TModel::from_scalar(Mode == NullIf::BlankTrimmed ? std::string(trimmed) : std::move(text));
}

constexpr BuiltinEntry kEntries[] = {
    {"blank_to_null", to_null<NullIf::Blank>},
    {"default", builtin_default},
    {"empty_to_null", to_null<NullIf::Empty>},
    {"exists", builtin_exists},
    {"has_content", builtin_has_content},
    {"if_exists", builtin_if_exists},
    {"trim_to_null", to_null<NullIf::BlankTrimmed>},
};

}  // namespace

std::span<const BuiltinEntry> builtins_for_existence() { return kEntries; }

}  // namespace tovarn
