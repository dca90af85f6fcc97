// add_concat.cpp — addition and concatenation of values, markup joining and
// interpolated string literals.
#include "core/expression/add_concat.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <typeinfo>

#include "core/arithmetic_engine.h"
#include "core/environment.h"
#include "core/eval.h"
#include "core/eval_util.h"
#include "template/settings_values.h"
#include "core/value_output.h"
#include "template/simple_hash.h"
#include "template/simple_sequence.h"
#include "template/utility.h"

namespace tovarn {

namespace {

bool is_markup(const TModel& v) { return v.kind() == ModelKind::Markup; }

// A markup value's own format wins; one without a format takes the configured output format.
OutputFormatKind format_of(Environment& env, const TModel& markup) {
  return markup->output_format().value_or(env.settings().output_format);
}

// The text of an operand for joining: a markup value gives its markup.
Result<std::string> operand_text(Environment& env, const TModel& v) { return model_to_string(env, v); }

Error too_many_joined_items() {
  return Error::misc("Can't join the sequences: the result would have more than " +
                     std::to_string(kMaxBuiltSequenceItems) + " items.");
}

// Reads items 0..n-1 by index. The first failed read ends the loop and is returned; items already
// appended stay in `out` for the caller to discard.
Status append_items(const TModel& seq, uint64_t n, std::vector<TModel>& out) {
  for (uint64_t i = 0; i < n; ++i) {
    ASSIGN_OR_RETURN(TModel v, seq->seq_get(i));
    out.push_back(std::move(v));
  }
  return ok();
}

using Entries = std::vector<std::pair<std::string, TModel>>;

// The entries of an extended hash; none for a hash that cannot list its keys.
Result<Entries> entries_of(const TModel& h) {
  // A hash that cannot list its keys contributes nothing instead of failing.
  if (!h.has(Cap::HashEx)) return Entries();
  return h->hash_entries();
}

Error too_many_joined_entries() {
  return Error::misc("Can't join the hashes: the result would have more than " +
                     std::to_string(kMaxBuiltSequenceItems) + " items.");
}

Status put_entries(Entries&& entries, OrderedHash& out, bool bounded) {
  for (auto& [k, v] : entries) out.put(std::move(k), std::move(v));
  // The bound is checked after all puts, so a key that repeats an existing one is counted once.
  if (bounded && out.size() > kMaxBuiltSequenceItems) return too_many_joined_entries();
  return ok();
}

}  // namespace

// Reading a SimpleSequence or SimpleHash runs no host code, so when the left
// operand is one, the right operand is read first and whether the left one
// may be extended is asked last, as JoinInto requires; any other left
// operand is read first, as always.
Result<TModel> join_sequences(const TModel& a, const TModel& b, const JoinInto* into, bool listable,
                              Error (*too_many)()) {
  // Both sizes are read before any item, `a` first.
  ASSIGN_OR_RETURN(uint64_t na, a->seq_size());
  ASSIGN_OR_RETURN(uint64_t nb, b->seq_size());
  // `na` is tested first so that `kMaxBuiltSequenceItems - na` cannot wrap. With na = 16777000 and
  // nb = 300, 300 > 216 and the join fails.
  if (na > kMaxBuiltSequenceItems || nb > kMaxBuiltSequenceItems - na) return too_many();
  SimpleSequence* flat = SimpleSequence::of(a);
  std::vector<TModel> items;
  // When `a` is a SimpleSequence only `b`'s items are gathered here, because `a`'s may never need
  // copying.
  items.reserve(flat ? nb : na + nb);
  if (!flat) TRY(append_items(a, na, items));
  TRY(append_items(b, nb, items));
  if (flat) {
    // In-place extension needs the same listability as the requested result, so that a listable
    // sequence is not extended where a non-listable one is due, or the reverse. It also needs
    // `into` to own `a`; this is asked only after `b` was read.
    if (flat->listable() == listable && into && into->owns(a)) {
      flat->extend(std::move(items));
      return a;
    }
    // Otherwise `a`'s items are copied in front of `b`'s, leaving `a` unchanged.
    items.insert(items.begin(), flat->items().begin(), flat->items().end());
  }
  return TModel(new SimpleSequence(std::move(items), listable));
}

Result<TModel> join_hashes(const TModel& a, const TModel& b, const JoinInto* into, bool bounded) {
  SimpleHash* flat = SimpleHash::of(a);
  OrderedHash map;
  if (!flat) {
    ASSIGN_OR_RETURN(Entries entries, entries_of(a));
    TRY(put_entries(std::move(entries), map, bounded));
  } else if (bounded && flat->map().size() > kMaxBuiltSequenceItems) {
    return too_many_joined_entries();
  }
  ASSIGN_OR_RETURN(Entries added, entries_of(b));
  if (flat) {
    // This counts every added entry, duplicates included, so an exact merge that fits may still
    // take the copying path. There, put_entries checks the merged size.
    const bool fits = !bounded || added.size() <= kMaxBuiltSequenceItems - flat->map().size();
    if (fits && into && into->owns(a)) {
      flat->extend(std::move(added));
      return a;
    }
    // Copies `a`'s entries in order; `b`'s entries then overwrite duplicates in place and append
    // new keys.
    map = flat->map();
  }
  TRY(put_entries(std::move(added), map, bounded));
  return TModel::from_hash(std::move(map));
}

Error text_size_error() {
  return Error::misc("Can't concatenate the strings: the result would be longer than " +
                     std::to_string(kMaxBuiltStringBytes) + " bytes.");
}

std::optional<std::string> concat_plain(const TModel& left, const TModel& right) {
  const std::string* pa = left->plain_text();
  const std::string* pb = right->plain_text();
  if (!pa || !pb) return std::nullopt;
  return *pa + *pb;
}

Result<TModel> join_with_markup(Environment& env, const ConcatOperand& left, const ConcatOperand& right) {
  if (left.markup && right.markup) {
    const TModel& l = *left.markup;
    const TModel& r = *right.markup;
    OutputFormatKind f = format_of(env, l), g = format_of(env, r);
    // With the same format the markup texts join unchanged; the plain text is kept only when both
    // sides know theirs.
    if (f == g) return TModel::from_markup(std::string(left.text) + std::string(right.text), concat_plain(l, r), f);
    // Different formats: the right side's plain text is escaped into the left's format when known.
    if (const std::string* rp = r->plain_text()) {
      std::string text(left.text);
      escape_markup(f, *rp, text);
      return TModel::from_markup(std::move(text), concat_plain(l, r), f);
    }
    // The right side has no plain text here, since the branch above took it otherwise; so the
    // result's plain text is unknown.
    if (const std::string* lp = l->plain_text()) {
      std::string text = escape_markup(g, *lp);
      text += right.text;
      return TModel::from_markup(std::move(text), std::nullopt, g);
    }
    return Error::misc("Concatenation left hand operand is in " + std::string(output_format_name(f)) +
                       " format, while the right hand operand is in " + std::string(output_format_name(g)) +
                       ". Conversion to common format wasn't possible.");
  }
  if (left.markup) {
    const TModel& l = *left.markup;
    OutputFormatKind f = format_of(env, l);
    std::string text(left.text);
    // The plain right side is escaped for the left's format. The plain result is known only if the
    // left's is.
    escape_markup(f, right.text, text);
    std::optional<std::string> plain;
    if (const std::string* lp = l->plain_text()) plain = *lp + std::string(right.text);
    return TModel::from_markup(std::move(text), std::move(plain), f);
  }
  const TModel& r = *right.markup;
  OutputFormatKind g = format_of(env, r);
  // Here only the right side is markup: the left plain text is escaped for its format and placed
  // before its markup.
  std::string text = escape_markup(g, left.text);
  text += right.text;
  std::optional<std::string> plain;
  if (const std::string* rp = r->plain_text()) plain = std::string(left.text) + *rp;
  return TModel::from_markup(std::move(text), std::move(plain), g);
}

Result<TModel> concat_values(Environment& env, const TModel& a, const TModel& b, const JoinInto* into) {
  // Numbers are tested before sequences and hashes, so a value that is both number and sequence
  // adds as a number.
  if (a.has(Cap::Number) && b.has(Cap::Number)) {
    // `depth + 1`: two Ints whose sum is an Int again, added without the
    // copies and the dispatch of the general arithmetic, with its result.
    if (std::optional<int32_t> x = held_int(a))
      if (std::optional<int32_t> y = held_int(b)) {
        // Two Ints cannot overflow in 64 bits. For 2147483647 + 1 the sum 2147483648 is out of Int
        // range, so it falls to the general arithmetic.
        const int64_t sum = int64_t{*x} + *y;
        if (sum >= std::numeric_limits<int32_t>::min() && sum <= std::numeric_limits<int32_t>::max())
          return TModel::from_int(static_cast<int32_t>(sum));
      }
    ASSIGN_OR_RETURN(TNumber x, a->as_number());
    ASSIGN_OR_RETURN(TNumber y, b->as_number());
    ASSIGN_OR_RETURN(TNumber sum, arithmetic(ArithOp::Add, x, y));
    return TModel::from_number(std::move(sum));
  }
  // The `+` join of sequences is not listable and fails with the item-count error.
  if (a.has(Cap::Sequence) && b.has(Cap::Sequence)) return join_sequences(a, b, into, false, too_many_joined_items);
  if (a.has(Cap::Hash) && b.has(Cap::Hash)) return join_hashes(a, b, into, true);
  ASSIGN_OR_RETURN(std::string sa, operand_text(env, a));
  ASSIGN_OR_RETURN(std::string sb, operand_text(env, b));
  // The sizes are checked before any joined text is built.
  TRY(check_text_size(sa.size(), sb.size()));
  if (is_markup(a) || is_markup(b))
    return join_with_markup(env, ConcatOperand{is_markup(a) ? &a : nullptr, sa},
                            ConcatOperand{is_markup(b) ? &b : nullptr, sb});
  sa += sb;
  return TModel::from_scalar(std::move(sa));
}

Result<TModel> eval_interpolated_string(Environment& env, const InterpolatedStringExpr& node) {
  // While no markup piece has been met, `text` holds the plain result; after that, `markup` holds
  // the running result.
  std::string text;              // the plain result while no markup piece was met
  std::optional<TModel> markup;  // the result once one was
  // Adds one piece: plain text, or a markup value with its markup text.
  auto append = [&](const TModel* piece_markup, std::string_view piece) -> Status {
    TRY(check_text_size(text.size(), piece.size()));
    if (!markup && !piece_markup) {
      text += piece;
      return ok();
    }
    // Before any markup, the accumulated plain text is the left side. Afterwards, the running
    // markup value with its markup text is the left side.
    ConcatOperand left{nullptr, text};
    TextRef markup_text;
    if (markup) {
      ASSIGN_OR_RETURN(markup_text, (*markup)->as_string());
      left = ConcatOperand{&*markup, markup_text.view()};
    }
    ASSIGN_OR_RETURN(TModel joined, join_with_markup(env, left, ConcatOperand{piece_markup, piece}));
    markup = std::move(joined);
    return ok();
  };
  for (const StrPart& part : node.parts) {
    if (!part.expr) {
      TRY(append(nullptr, part.text));
      continue;
    }
    ASSIGN_OR_RETURN(TModel v, eval(env, *part.expr));
    // In classic-compatible mode a null part adds nothing; otherwise it fails, naming the
    // expression.
    if (v.is_null()) {
      if (env.settings().classic_compatible) continue;
      return Error::invalid_reference(expr_desc(*part.expr));
    }
    ASSIGN_OR_RETURN(std::string s, model_to_string(env, v));
    // A markup value is passed with its markup text so it is not escaped again. A plain value is
    // escaped only once the running result is markup.
    TRY(append(is_markup(v) ? &v : nullptr, s));
  }
  if (markup) return std::move(*markup);
  // A literal with no parts, or only empty ones, gives an empty plain scalar.
  return TModel::from_scalar(std::move(text));
}

}  // namespace tovarn
