// add_concat.h — the `+` operator (numbers add; sequences and hashes join;
// anything else concatenates as text, markup staying correctly escaped),
// interpolated string literals, which join their parts by the same rules,
// and the joins of sequences and hashes that `+=` shares.
//
//   ASSIGN_OR_RETURN(TModel r, concat_values(env, a, b));   // "1" + 2 -> "12"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/tree/expr.h"
#include "error/template_error.h"
#include "template/t_model.h"

namespace tovarn {

class Environment;

// The most items a sequence built by joining or slicing may have.
inline constexpr uint64_t kMaxBuiltSequenceItems = 16777216;
// The longest text concatenation may build (the output limit: a longer text
// could never be printed), so that repeated doubling fails instead of
// exhausting memory.
inline constexpr uint64_t kMaxBuiltStringBytes = 67108864;

// Fails when texts of `a` and `b` bytes joined would pass kMaxBuiltStringBytes.
// Inline: the text built-ins check every piece they append.
Error text_size_error();
inline Status check_text_size(uint64_t a, uint64_t b) {
  if (a > kMaxBuiltStringBytes || b > kMaxBuiltStringBytes - a) [[unlikely]]
    return text_size_error();
  return ok();
}

// Permission for a join to extend its left operand in place instead of copying
// it, which keeps `<#assign s = s + [x]>` in a loop linear. The caller gives
// it when the result replaces the caller's own handle on the left operand
// (an evaluation chain's running value), and may name one more place that
// the result replaces: the variable an assignment is about to overwrite. The
// left operand is extended only when these hold its every reference; then no
// one else can see it, so nobody sees it change. The join asks after its last
// step that may run host code, and the place is looked up when asked, since
// that code may have assigned the variable meanwhile.
struct JoinInto {
  // The value the place holds now, or null; absent when there is no place.
  const TModel* (*place)(const void* ctx) = nullptr;
  const void* ctx = nullptr;

  // Whether the caller's handle and the place hold every reference to `left`.
  bool owns(const TModel& left) const {
    const uint32_t refs = left->ref_count();
    if (refs == 1) return true;
    if (refs != 2 || !place) return false;
    const TModel* held = place(ctx);
    return held && held->same_object(left);
  }
};

// The permission an evaluation chain gives its steps: each step's result
// replaces the chain's running value, and nothing else.
inline constexpr JoinInto kJoinIntoRunningValue{};

// `a + b` on two evaluated operands; with `into`, `a` may be extended in place.
Result<TModel> concat_values(Environment& env, const TModel& a, const TModel& b, const JoinInto* into = nullptr);

// The items of `a`, then those of `b`, as one sequence (listable: also a
// collection, as the joins of `+=` are); `a` itself when `into` owns it and
// it is of that form, extended in place. Fails with `too_many()` past
// kMaxBuiltSequenceItems.
Result<TModel> join_sequences(const TModel& a, const TModel& b, const JoinInto* into, bool listable,
                              Error (*too_many)());

// The entries of `a` in order, then those of `b`, as an extended hash; a key
// already present keeps its place and takes the later value; an operand
// that cannot list its keys adds none. `a` itself when `into` owns it and
// it is a plain extended hash, extended in place. `bounded`: fails past
// kMaxBuiltSequenceItems entries.
Result<TModel> join_hashes(const TModel& a, const TModel& b, const JoinInto* into, bool bounded);

// One side of a text join: a markup value with its markup text, or plain text.
struct ConcatOperand {
  const TModel* markup = nullptr;  // set for a markup value
  std::string_view text;           // the markup text, or the plain text
};

// Joins two sides of which at least one is markup; the result is a markup
// value. Plain text is escaped for the markup side's format; two markup values
// of different formats convert through a known plain text, or fail with
// "Concatenation left hand operand is in {F} format, while the right hand
// operand is in {G}. Conversion to common format wasn't possible."
Result<TModel> join_with_markup(Environment& env, const ConcatOperand& left, const ConcatOperand& right);

// The plain texts of two markup values joined, when both are known.
std::optional<std::string> concat_plain(const TModel& left, const TModel& right);

// Evaluates an InterpolatedString node: "a${x}b".
Result<TModel> eval_interpolated_string(Environment& env, const InterpolatedStringExpr& node);

}  // namespace tovarn
