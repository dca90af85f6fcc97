// built_ins_for_sequences.cpp — the built-ins that read, search, sort and
// transform sequences (and, where the language allows, collections and
// strings): ?first, ?last, ?size, ?reverse, ?sequence, ?join, ?chunk,
// ?seq_contains, ?seq_index_of, ?seq_last_index_of, ?min, ?max, ?sort,
// ?sort_by, and the lambda built-ins ?filter, ?map, ?take_while, ?drop_while.
//
// It evaluates through core/eval.h, converts items to text through
// core/value_output.h, calls lambdas through core/expression/lambda.h and
// takes the size limits of built sequences and texts from
// core/expression/add_concat.h; it touches nothing else of the run-time.
//
// Every built-in here reads its target as a stream of items. When the target
// is itself one of the lambda built-ins (`xs?filter(f)?first`), the stream
// pulls through that built-in instead of materialising its result, so a
// chain stops as soon as its consumer has what it needs. The stream lives
// only while the consuming built-in runs, so the lambdas see exactly the
// variables they would see if each step were evaluated on its own.
#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "builtins/built_in.h"
#include "core/eval.h"
#include "core/eval_util.h"
#include "core/arithmetic_engine.h"
#include "core/expression/add_concat.h"
#include "core/expression/lambda.h"
#include "core/value_output.h"
#include "error/never.h"
#include "template/text_basics.h"

namespace tovarn {

namespace {

// ---------------------------------------------------------------------------
// Messages and small values

Error not_applicable(const BuiltinCall& c, const TModel& v) {
  return Error::misc("?" + std::string(c.name()) + " is not applicable to " + type_description(v) + " value");
}

Error too_many_items(std::string_view name) {
  return Error::misc("?" + std::string(name) + " can't work with more than " +
                     std::to_string(kMaxBuiltSequenceItems) + " items.");
}

Error unbounded_input() {
  return Error::misc(
      "The input sequence is a right-unbounded numerical range, thus, it's infinitely long, and can't processed "
      "with this built-in.");
}

TModel integer_value(int64_t i) {
  if (i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max())
    return TModel::from_int(static_cast<int32_t>(i));
  return TModel::from_long(i);
}

bool right_unbounded(const TModel& v) {
  const RangeInfo* r = v->range();
  return r && r->right_unbounded;
}

// ---------------------------------------------------------------------------
// Item streams

class ItemStream {
 public:
  virtual ~ItemStream() = default;
  // The next item, or nothing after the last one.
  virtual Result<std::optional<TModel>> next() = 0;
  // The number of items still to come when it is known without pulling them.
  virtual std::optional<uint64_t> known_size() const { return std::nullopt; }
  // The next item when its sequence lends it (ModelObject::seq_get_plain),
  // which then counts as pulled; Kind::None (nothing pulled) otherwise.
  virtual Result<PlainMember> next_plain() { return PlainMember{}; }
  // Set when the items come from a right-unbounded range: such a stream
  // never ends normally, it fails once the range's iteration limit is reached.
  bool unbounded = false;
};

using Stream = std::unique_ptr<ItemStream>;

// A sequence read by index.
class SequenceStream final : public ItemStream {
 public:
  SequenceStream(TModel seq, uint64_t size) : seq_(std::move(seq)), size_(size) {}
  Result<std::optional<TModel>> next() override {
    if (index_ >= size_) return std::optional<TModel>();
    ASSIGN_OR_RETURN(TModel v, seq_->seq_get(index_));
    ++index_;
    return std::optional<TModel>(std::move(v));
  }
  std::optional<uint64_t> known_size() const override { return size_ - index_; }
  Result<PlainMember> next_plain() override {
    if (index_ >= size_) return PlainMember{};
    ASSIGN_OR_RETURN(PlainMember m, seq_->seq_get_plain(index_));
    if (m.kind != PlainMember::Kind::None) ++index_;
    return m;
  }

 private:
  TModel seq_;
  uint64_t size_;
  uint64_t index_ = 0;
};

// A collection read through its iterator.
class IteratorStream final : public ItemStream {
 public:
  IteratorStream(TModel owner, std::unique_ptr<ModelIterator> it, bool is_unbounded)
      : owner_(std::move(owner)), it_(std::move(it)) {
    unbounded = is_unbounded;
  }
  Result<std::optional<TModel>> next() override {
    ASSIGN_OR_RETURN(std::optional<TModel> v, it_->next());
    if (!v && unbounded) return unbounded_input();
    return v;
  }

 private:
  TModel owner_;  // keeps the collection alive while its iterator runs
  std::unique_ptr<ModelIterator> it_;
};

// The items of an evaluated value that is a sequence (or, when
// `collections`, a collection); null when it is neither.
Result<Stream> stream_of_value(const TModel& v, bool collections) {
  if (right_unbounded(v)) {
    ASSIGN_OR_RETURN(std::unique_ptr<ModelIterator> it, v->iterator());
    return Stream(new IteratorStream(v, std::move(it), true));
  }
  if (v.has(Cap::Sequence)) {
    ASSIGN_OR_RETURN(uint64_t n, v->seq_size());
    return Stream(new SequenceStream(v, n));
  }
  if (collections && v.has(Cap::Collection)) {
    ASSIGN_OR_RETURN(std::unique_ptr<ModelIterator> it, v->iterator());
    return Stream(new IteratorStream(v, std::move(it), false));
  }
  return Stream();
}

// All remaining items, within the limit of a built sequence.
Result<std::vector<TModel>> collect(std::string_view name, ItemStream& s) {
  if (s.unbounded) return unbounded_input();
  std::vector<TModel> items;
  if (std::optional<uint64_t> n = s.known_size()) {
    if (*n > kMaxBuiltSequenceItems) return too_many_items(name);
    items.reserve(static_cast<size_t>(*n));
  }
  for (;;) {
    ASSIGN_OR_RETURN(std::optional<TModel> v, s.next());
    if (!v) return items;
    if (items.size() == kMaxBuiltSequenceItems) return too_many_items(name);
    items.push_back(std::move(*v));
  }
}

// ---------------------------------------------------------------------------
// Lambda stages: ?filter, ?map, ?take_while and ?drop_while as streams

enum class LambdaKind : uint8_t { Filter, Map, TakeWhile, DropWhile };

// Lazy stages nested directly inside one consumer; a longer chain continues
// through eval(), whose depth limit then applies.
constexpr int kMaxDirectStages = 16;

// One lambda built-in applied to the items of its source as they are pulled.
// `lambda` must be a lambda value.
class LambdaStage final : public ItemStream {
 public:
  LambdaStage(Environment& env, const BuiltinCall& call, LambdaKind kind, TModel lambda, Stream source)
      : env_(env),
        call_(call),
        kind_(kind),
        lambda_(std::move(lambda)),
        fn_(*lambda_.internal_as<LambdaValue>()),
        source_(std::move(source)) {
    // ?take_while decides its own end; the others end when their source does.
    unbounded = kind != LambdaKind::TakeWhile && source_->unbounded;
  }

  Result<std::optional<TModel>> next() override {
    Result<std::optional<TModel>> r = pull();
    if (!r.ok()) return blame_builtin_operand(r.take_error(), env_, call_);
    return r;
  }

 private:
  Result<TModel> apply(const TModel& item) {
    return call_lambda(env_, fn_, std::span<const TModel>(&item, 1));
  }

  Result<bool> test(const TModel& item) {
    ASSIGN_OR_RETURN(TModel r, apply(item));
    if (!r.has(Cap::Boolean)) return Error::misc("The filter expression had to return a boolean value");
    return r->as_boolean();
  }

  Result<std::optional<TModel>> pull() {
    while (!done_) {
      ASSIGN_OR_RETURN(std::optional<TModel> item, source_->next());
      if (!item) break;
      switch (kind_) {
        case LambdaKind::Map: {
          ASSIGN_OR_RETURN(TModel mapped, apply(*item));
          if (mapped.is_null())
            return Error::misc("The element mapper function has returned no return value (has returned null).");
          return std::optional<TModel>(std::move(mapped));
        }
        case LambdaKind::Filter: {
          ASSIGN_OR_RETURN(bool keep, test(*item));
          if (keep) return item;
          break;
        }
        case LambdaKind::TakeWhile: {
          ASSIGN_OR_RETURN(bool keep, test(*item));
          if (keep) return item;
          done_ = true;
          break;
        }
        case LambdaKind::DropWhile: {
          if (dropping_) {
            ASSIGN_OR_RETURN(bool drop, test(*item));
            if (drop) break;
            dropping_ = false;
          }
          return item;
        }
      }
    }
    done_ = true;
    return std::optional<TModel>();
  }

  Environment& env_;
  BuiltinCall call_;
  LambdaKind kind_;
  TModel lambda_;  // keeps fn_ alive
  const LambdaValue& fn_;
  Stream source_;
  bool done_ = false;
  bool dropping_ = true;
};

// What a built-in of this unit works on: the evaluated target, or, when the
// target is a lambda built-in, the stream of what that built-in would return.
struct Target {
  TModel value;
  Stream chain;
};

Result<Target> open_target(Environment& env, const BuiltinCall& c, int depth = 0);
Result<Stream> target_items(Environment& env, const BuiltinCall& c, bool collections, int depth = 0);

// The stream of a lambda built-in's result: its argument must be a lambda,
// its target a sequence or collection.
Result<Stream> lambda_stage(Environment& env, const BuiltinCall& c, LambdaKind kind, int depth) {
  TRY(check_arg_count(c, 1, 1));
  ASSIGN_OR_RETURN(TModel fn, eval(env, c.arg(0)));
  if (!fn.internal_as<LambdaValue>())
    return Error::misc("The argument to ?" + std::string(c.name()) + " must be a lambda expression");
  ASSIGN_OR_RETURN(Stream source, target_items(env, c, true, depth));
  return Stream(new LambdaStage(env, c, kind, std::move(fn), std::move(source)));
}

template <LambdaKind Kind>
Result<TModel> builtin_lambda(Environment& env, const BuiltinCall& c) {
  ASSIGN_OR_RETURN(Stream s, lambda_stage(env, c, Kind, 0));
  ASSIGN_OR_RETURN(std::vector<TModel> items, collect(c.name(), *s));
  return TModel::from_sequence(std::move(items));
}

// The lambda kind of a built-in implementation of this unit, if it is one.
std::optional<LambdaKind> lambda_kind_of(BuiltinFn fn) {
  if (fn == builtin_lambda<LambdaKind::Filter>) return LambdaKind::Filter;
  if (fn == builtin_lambda<LambdaKind::Map>) return LambdaKind::Map;
  if (fn == builtin_lambda<LambdaKind::TakeWhile>) return LambdaKind::TakeWhile;
  if (fn == builtin_lambda<LambdaKind::DropWhile>) return LambdaKind::DropWhile;
  return std::nullopt;
}

Result<Target> open_target(Environment& env, const BuiltinCall& c, int depth) {
  const Expr* t = &c.target;
  while (t->kind == ExprKind::Parenthetical) t = t->as<ParentheticalExpr>().inner.get();
  if (t->kind == ExprKind::BuiltIn && depth < kMaxDirectStages) {
    const BuiltInExpr& node = t->as<BuiltInExpr>();
    const BuiltinImpl* impl = node.id != kNoBuiltinId ? &builtin_impl(node.id) : find_builtin(node.name);
    if (std::optional<LambdaKind> kind = impl ? lambda_kind_of(impl->fn) : std::nullopt) {
      BuiltinCall inner{node, *node.target, node.args ? &*node.args : nullptr};
      Result<Stream> s = lambda_stage(env, inner, *kind, depth + 1);
      if (!s.ok()) return blame_builtin_operand(s.take_error(), env, inner);
      return Target{TModel::null(), std::move(*s)};
    }
  }
  ASSIGN_OR_RETURN(TModel v, eval(env, c.target));
  return Target{std::move(v), nullptr};
}

// The items of an opened target: the chain, or the value's items when it is
// a sequence (with `collections`, also a collection); null otherwise.
Result<Stream> items_of(Target& t, bool collections) {
  if (t.chain) return std::move(t.chain);
  return stream_of_value(t.value, collections);
}

// target_items() with the stream of a sequence value placed in `local`
// rather than on the heap (a listing row's ?join runs once per row); other
// streams are kept in `owned`.
Result<ItemStream*> target_items_in_place(Environment& env, const BuiltinCall& c, bool collections,
                                          std::optional<SequenceStream>& local, Stream& owned) {
  ASSIGN_OR_RETURN(Target t, open_target(env, c));
  if (!t.chain && t.value.has(Cap::Sequence) && !right_unbounded(t.value)) {
    ASSIGN_OR_RETURN(uint64_t n, t.value->seq_size());
    return &local.emplace(std::move(t.value), n);
  }
  ASSIGN_OR_RETURN(owned, items_of(t, collections));
  if (!owned) return not_applicable(c, t.value);
  return owned.get();
}

// The target's items, or the "not applicable" error.
Result<Stream> target_items(Environment& env, const BuiltinCall& c, bool collections, int depth) {
  ASSIGN_OR_RETURN(Target t, open_target(env, c, depth));
  ASSIGN_OR_RETURN(Stream s, items_of(t, collections));
  if (!s) return not_applicable(c, t.value);
  return s;
}

// Pulls every item of a chain: their number, and the last one in `last`.
Result<int64_t> drain(ItemStream& s, TModel& last) {
  if (s.unbounded) return unbounded_input();
  int64_t n = 0;
  for (;; ++n) {
    ASSIGN_OR_RETURN(std::optional<TModel> v, s.next());
    if (!v) return n;
    last = std::move(*v);
  }
}

// ---------------------------------------------------------------------------
// Comparing items

// The order of two instants.
int compare_instants(const DateValue& a, const DateValue& b) {
  if (a.epoch_seconds != b.epoch_seconds) return a.epoch_seconds < b.epoch_seconds ? -1 : 1;
  return (a.nanos > b.nanos) - (a.nanos < b.nanos);
}

// The order of two date values, which must both be of the same known type.
Result<int> compare_dates(const TModel& left, const TModel& right) {
  ASSIGN_OR_RETURN(DateValue a, left->as_date());
  ASSIGN_OR_RETURN(DateValue b, right->as_date());
  for (const auto& [d, side] : {std::pair{&a, "left"}, std::pair{&b, "right"}})
    if (d->kind == DateKind::Unknown)
      return Error::misc(std::string("The ") + side +
                         " value of the comparison is a date-like value where it's not known if it's a date (no "
                         "time part), time, or date-time, and thus can't be used in a comparison.");
  if (a.kind != b.kind) {
    auto word = [](DateKind k) {
      return k == DateKind::Date ? "date" : k == DateKind::Time ? "time" : "date-time";
    };
    return Error::misc(std::string("Can't compare dates of different types. Left date type is ") + word(a.kind) +
                       ", right date type is " + word(b.kind) + ".");
  }
  return compare_instants(a, b);
}

// The equality of ?seq_contains and ?seq_index_of: same-kind values only,
// anything else is simply not equal.
Result<bool> models_equal(Environment& env, const TModel& a, const TModel& b) {
  if (a.is_null() || b.is_null()) {
    if (!env.settings().classic_compatible) return false;
    std::string ta, tb;
    if (!a.is_null()) {
      ASSIGN_OR_RETURN(ta, model_to_string(env, a));
    }
    if (!b.is_null()) {
      ASSIGN_OR_RETURN(tb, model_to_string(env, b));
    }
    return ta == tb;
  }
  if (a.has(Cap::Number) && b.has(Cap::Number)) {
    ASSIGN_OR_RETURN(TNumber x, a->as_number());
    ASSIGN_OR_RETURN(TNumber y, b->as_number());
    return compare_numbers(x, y) == 0;
  }
  if (a.has(Cap::Date) && b.has(Cap::Date)) {
    ASSIGN_OR_RETURN(int ord, compare_dates(a, b));
    return ord == 0;
  }
  if (a.has(Cap::Scalar) && b.has(Cap::Scalar)) {
    ASSIGN_OR_RETURN(TextRef x, a->as_string());
    ASSIGN_OR_RETURN(TextRef y, b->as_string());
    return x.view() == y.view();
  }
  if (a.has(Cap::Boolean) && b.has(Cap::Boolean)) {
    ASSIGN_OR_RETURN(bool x, a->as_boolean());
    ASSIGN_OR_RETURN(bool y, b->as_boolean());
    return x == y;
  }
  return false;
}

// Whether `item` is strictly below (`min`) or above (`max`) `best`.
Result<bool> beats(const TModel& item, const TModel& best, bool min) {
  int ord = 0;
  if (item.has(Cap::Number) && best.has(Cap::Number)) {
    ASSIGN_OR_RETURN(TNumber x, item->as_number());
    ASSIGN_OR_RETURN(TNumber y, best->as_number());
    ord = compare_numbers(x, y);
  } else if (item.has(Cap::Date) && best.has(Cap::Date)) {
    ASSIGN_OR_RETURN(ord, compare_dates(item, best));
  } else {
    const char* op = min ? "less-than" : "greater-than";
    if (item.has(Cap::Scalar) && best.has(Cap::Scalar))
      return Error::misc(std::string("Can't use operator \"") + op + "\" on string values.");
    if (item.has(Cap::Boolean) && best.has(Cap::Boolean))
      return Error::misc(std::string("Can't use operator \"") + op + "\" on boolean values.");
    return Error::misc(
        "Can't compare values of these types. Allowed comparisons are between two numbers, two strings, two "
        "dates, or two booleans.\nLeft hand operand is " +
        type_description(item) + ".\nRight hand operand is " + type_description(best) + ".");
  }
  return min ? ord < 0 : ord > 0;
}

// ---------------------------------------------------------------------------
// String collation of ?sort and ?sort_by

// The first code point of the full lower-case mapping of `c`. The simple
// mapping gives it: the one unconditional multi-character lower-case mapping
// (U+0130) begins with its simple mapping.
UChar32 lower_of(UChar32 c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  return u_tolower(c);
}

// The primary weight of an ASCII punctuation character, or -1.
int punctuation_weight(UChar32 c) {
  switch (c) {
    case '!': return 3;
    case '\'': return 6;
    case '"': return 7;
    case '-': return 8;
    default: break;
  }
  if ((c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E))
    return c - 23;
  return -1;
}

// The secondary weight of a character that differs from its counterpart.
int secondary_weight(char16_t c) {
  static constexpr std::string_view kOrder = "_:!/.'\"-@ ,;?`^~()[]{}$*\\&#%+<=>|";
  if (c < 0x80) {
    size_t i = kOrder.find(static_cast<char>(c));
    if (i != std::string_view::npos) return static_cast<int>(i) + 1;
  }
  return c;
}

// Walks UTF-8 text as 16-bit units, either its own UTF-16 units or, with
// `primary`, the primary weights of its characters. Keys are compared this
// way as they are read, so sorting allocates nothing per key.
class UnitReader {
 public:
  UnitReader(std::string_view text, bool primary) : text_(text), primary_(primary) {}

  // The next unit, or -1 after the last.
  int next() {
    if (pending_ >= 0) return std::exchange(pending_, -1);
    if (at_ >= static_cast<int32_t>(text_.size())) return -1;
    UChar32 c;
    U8_NEXT(text_.data(), at_, static_cast<int32_t>(text_.size()), c);
    if (c < 0) c = 0xFFFD;
    if (primary_) {
      c = lower_of(c);
      if (int w = punctuation_weight(c); w >= 0) return w;
    }
    if (c <= 0xFFFF) return c;
    pending_ = U16_TRAIL(c);
    return U16_LEAD(c);
  }

 private:
  std::string_view text_;
  bool primary_;
  int32_t at_ = 0;
  int pending_ = -1;
};

// The primary weights of a text, appended to `out`.
void append_primary_weights(std::string_view text, std::u16string& out) {
  size_t i = 0;
  for (; i < text.size() && static_cast<unsigned char>(text[i]) < 0x80; ++i) {
    const UChar32 c = lower_of(static_cast<unsigned char>(text[i]));
    const int w = punctuation_weight(c);
    out += static_cast<char16_t>(w >= 0 ? w : c);
  }
  UnitReader r(text.substr(i), true);
  for (int w = r.next(); w >= 0; w = r.next()) out += static_cast<char16_t>(w);
}

// The order of two different texts whose primary weights are equal: the
// first differing UTF-16 unit.
int compare_secondary(std::string_view a, std::string_view b) {
  for (UnitReader ua(a, false), ub(b, false);;) {
    const int x = ua.next(), y = ub.next();
    if (x == y) {
      // Different texts that read alike: only malformed UTF-8, whose bad
      // bytes decode to the same replacement. They share a rank.
      if (x < 0) return 0;
      continue;
    }
    if (x < 0 || y < 0 || U16_IS_SURROGATE(x) || U16_IS_SURROGATE(y)) return x < y ? -1 : 1;
    const UChar32 lx = lower_of(x), ly = lower_of(y);
    if (lx != ly) {
      const int wx = secondary_weight(static_cast<char16_t>(x)), wy = secondary_weight(static_cast<char16_t>(y));
      if (wx != wy) return wx < wy ? -1 : 1;
      return x < y ? -1 : 1;
    }
    if (x == lx) return -1;  // differ only in case: the lower-case one first
    if (y == ly) return 1;
    return x < y ? -1 : 1;
  }
}

// A string sort key: its text and the text's primary weights, computed once
// per key so that the comparisons of a sort walk arrays instead of decoding
// and case-mapping the texts again each time.
struct CollationKey {
  std::string_view text;
  std::u16string_view primary;
};

// -1, 0 or +1: primary weights first (a proper prefix first), then the first
// differing UTF-16 unit.
int compare_collation_keys(const CollationKey& a, const CollationKey& b) {
  if (a.text == b.text) return 0;
  if (int c = a.primary.compare(b.primary)) return c < 0 ? -1 : 1;
  return compare_secondary(a.text, b.text);
}

// ---------------------------------------------------------------------------
// Sorting

enum class KeyKind : uint8_t { String, Number, Date, Boolean };

struct KeyKindInfo {
  uint16_t cap;
  const char* one;
  const char* many;
};

constexpr KeyKindInfo kKeyKinds[] = {
    {Cap::Scalar, "string", "strings"},
    {Cap::Number, "number", "numbers"},
    {Cap::Date, "date/time", "date/times"},
    {Cap::Boolean, "boolean", "booleans"},
};

// "?sort failed at sequence index 3 (0-based): " and the ?sort_by form.
std::string sort_failure_prefix(bool by, size_t index) {
  return std::string(by ? "?sort_by(...)" : "?sort") + " failed at sequence index " + std::to_string(index) +
         (index != 0 ? " (0-based)" : "") + ": ";
}

// The items in the stable order of their keys, each key read from its
// source by `read` (a Result<Key> of a Source) and ordered by `compare`
// (-1, 0, +1). Keys and positions are sorted together so that the sort reads
// memory in order.
template <class Key, class Source, class Read, class Compare>
Result<std::vector<TModel>> order_by_keys(std::vector<TModel> items, const std::vector<Source>& sources, Read read,
                                          Compare compare) {
  std::vector<std::pair<Key, size_t>> entries;
  entries.reserve(sources.size());
  for (size_t i = 0; i < sources.size(); ++i) {
    ASSIGN_OR_RETURN(Key k, read(sources[i]));
    entries.emplace_back(std::move(k), i);
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const auto& a, const auto& b) { return compare(a.first, b.first) < 0; });
  std::vector<TModel> sorted;
  sorted.reserve(items.size());
  for (auto& e : entries) sorted.push_back(std::move(items[e.second]));
  return sorted;
}

// The items in the stable order of their string keys. Keys repeat a lot
// (a city, a category), so each distinct text is collated once: the distinct
// texts are sorted, texts that compare equal share a rank, and the items are
// then placed by rank, in their own order within a rank.
std::vector<TModel> order_by_texts(std::vector<TModel> items, const std::vector<std::string_view>& texts) {
  std::unordered_map<std::string_view, uint32_t> ids;
  std::vector<std::string_view> distinct;
  std::vector<uint32_t> id_of(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    auto [it, fresh] = ids.try_emplace(texts[i], static_cast<uint32_t>(distinct.size()));
    if (fresh) distinct.push_back(texts[i]);
    id_of[i] = it->second;
  }
  std::u16string weights;  // every distinct text's weights, one after the other
  std::vector<size_t> ends;
  ends.reserve(distinct.size());
  for (std::string_view t : distinct) {
    append_primary_weights(t, weights);
    ends.push_back(weights.size());
  }
  std::vector<CollationKey> keys;
  keys.reserve(distinct.size());
  for (size_t i = 0, begin = 0; i < distinct.size(); begin = ends[i++])
    keys.push_back(CollationKey{distinct[i], std::u16string_view(weights).substr(begin, ends[i] - begin)});
  std::vector<uint32_t> by_key(distinct.size());
  std::iota(by_key.begin(), by_key.end(), 0u);
  std::sort(by_key.begin(), by_key.end(),
            [&](uint32_t a, uint32_t b) { return compare_collation_keys(keys[a], keys[b]) < 0; });
  std::vector<uint32_t> rank(distinct.size());
  uint32_t ranks = 0;
  for (size_t k = 0; k < by_key.size(); ++k) {
    if (k > 0 && compare_collation_keys(keys[by_key[k - 1]], keys[by_key[k]]) != 0) ++ranks;
    rank[by_key[k]] = ranks;
  }
  // A counting sort by rank keeps the items of one rank in their order.
  std::vector<size_t> next(static_cast<size_t>(ranks) + 2, 0);
  for (uint32_t id : id_of) ++next[rank[id] + 1];
  for (size_t r = 1; r < next.size(); ++r) next[r] += next[r - 1];
  std::vector<size_t> source(items.size());
  for (size_t i = 0; i < items.size(); ++i) source[next[rank[id_of[i]]]++] = i;
  std::vector<TModel> sorted;
  sorted.reserve(items.size());
  for (size_t i : source) sorted.push_back(std::move(items[i]));
  return sorted;
}

// The texts of string keys. Most are borrowed from their values; texts that
// values compute are kept here, within the limit of a built text in all.
Result<std::vector<TextRef>> key_texts(const std::vector<TModel>& key_values, bool by) {
  std::vector<TextRef> texts;
  texts.reserve(key_values.size());
  uint64_t computed = 0;
  for (const TModel& v : key_values) {
    ASSIGN_OR_RETURN(TextRef t, v->as_string());
    if (t.is_owned() && (computed += t.size()) > kMaxBuiltStringBytes)
      return Error::misc(std::string(by ? "?sort_by" : "?sort") + " can't work with more than " +
                         std::to_string(kMaxBuiltStringBytes) + " bytes of computed key texts.");
    texts.push_back(std::move(t));
  }
  return texts;
}

// Types the key values (all must be of the first value's kind) and returns
// the items in stable key order.
Result<std::vector<TModel>> sort_by_keys(std::vector<TModel> items, const std::vector<TModel>& key_values, bool by) {
  const char* v = by ? "key value" : "value";
  const char* vs = by ? "key values" : "values";
  size_t kind = std::size(kKeyKinds);
  for (size_t k = 0; k < std::size(kKeyKinds) && kind == std::size(kKeyKinds); ++k)
    if (key_values[0].has(kKeyKinds[k].cap)) kind = k;
  if (kind == std::size(kKeyKinds))
    return Error::misc(sort_failure_prefix(by, 0) +
                       "Values used for sorting must be numbers, strings, date/times or booleans.");
  const KeyKindInfo& info = kKeyKinds[kind];
  for (size_t i = 1; i < key_values.size(); ++i)
    if (!key_values[i].has(info.cap))
      return Error::misc(sort_failure_prefix(by, i) + "All " + vs + " in the sequence must be " + info.many +
                         ", because the first " + v + " was that. However, the " + v + " of the current item isn't a " +
                         info.one + " but " + type_description(key_values[i]) + ".");
  switch (static_cast<KeyKind>(kind)) {
    case KeyKind::String: {
      // The views are taken once `texts` is complete: moving a TextRef moves its text.
      ASSIGN_OR_RETURN(std::vector<TextRef> texts, key_texts(key_values, by));
      std::vector<std::string_view> views(texts.begin(), texts.end());
      return order_by_texts(std::move(items), views);
    }
    case KeyKind::Number:
      return order_by_keys<TNumber>(
          std::move(items), key_values, [](const TModel& m) { return m->as_number(); }, compare_numbers);
    case KeyKind::Date:
      return order_by_keys<DateValue>(
          std::move(items), key_values, [](const TModel& m) { return m->as_date(); }, compare_instants);
    case KeyKind::Boolean:
      return order_by_keys<bool>(
          std::move(items), key_values, [](const TModel& m) { return m->as_boolean(); },
          [](bool a, bool b) { return int(a) - int(b); });
  }
  return UNREACHABLE("every sort key kind is listed above");
}

// The outcome of following a key path through nested hashes: the value, or
// the step where it stopped (`missing`: the name there gave nothing or Null;
// otherwise the value before that step was not a hash).
struct KeyPathLookup {
  std::optional<TModel> value;
  size_t failed_step = 0;
  bool missing = false;
};

// Reads path[0] of `item`, then path[1] of that, and so on.
Result<KeyPathLookup> read_key_path(const TModel& item, const std::vector<std::string>& path) {
  TModel cur = item;
  for (size_t step = 0; step < path.size(); ++step) {
    if (!cur.has(Cap::Hash)) return KeyPathLookup{std::nullopt, step, false};
    ASSIGN_OR_RETURN(std::optional<TModel> next, cur->hash_get(path[step]));
    if (!next || next->is_null()) return KeyPathLookup{std::nullopt, step, true};
    cur = std::move(*next);
  }
  return KeyPathLookup{std::move(cur)};
}

// The key path of ?sort_by from its arguments: names and sequences of names.
Result<std::vector<std::string>> sort_by_path(Environment& env, const BuiltinCall& c) {
  std::vector<std::string> path;
  for (size_t a = 0; a < c.arg_count(); ++a) {
    ASSIGN_OR_RETURN(TModel v, eval(env, c.arg(a)));
    if (v.has(Cap::Scalar)) {
      ASSIGN_OR_RETURN(TextRef t, v->as_string());
      path.emplace_back(t.view());
    } else if (v.has(Cap::Sequence)) {
      ASSIGN_OR_RETURN(uint64_t n, v->seq_size());
      for (uint64_t i = 0; i < n; ++i) {
        ASSIGN_OR_RETURN(TModel name, v->seq_get(i));
        if (!name.has(Cap::Scalar))
          return Error::misc(
              "The argument to ?sort_by(key), when it's a sequence, must be a sequence of strings, but the item at "
              "index " +
              std::to_string(i) + " is not a string.");
        ASSIGN_OR_RETURN(TextRef t, name->as_string());
        path.emplace_back(t.view());
      }
    } else {
      return Error::misc(
          "The argument to ?sort_by(key) must be a string (the name of the subvariable), or a sequence of strings "
          "(the \"path\" to the subvariable).");
    }
  }
  return path;
}

// ?sort_by of one name over hashes that all lend that member as text (host
// dicts of strings): the keys are read without becoming values. Nothing when
// any item does not, or a read fails; the general path then reads every key
// again as a value and reports what it finds.
std::optional<std::vector<TModel>> sort_by_lent_texts(std::vector<TModel>& items, std::string_view name) {
  std::string arena;  // the keys, copied: a lent text lives only until host code runs
  std::vector<size_t> ends;
  ends.reserve(items.size());
  for (const TModel& item : items) {
    if (!item.has(Cap::Hash)) return std::nullopt;
    Result<PlainMember> m = item->hash_get_plain(name);
    if (!m.ok() || m->kind != PlainMember::Kind::Text) return std::nullopt;
    // Past a built text's limit the general path sorts them, borrowing the keys.
    if (m->text.size() > kMaxBuiltStringBytes - arena.size()) return std::nullopt;
    arena.append(m->text);
    ends.push_back(arena.size());
  }
  std::vector<std::string_view> texts;
  texts.reserve(items.size());
  for (size_t i = 0, begin = 0; i < items.size(); begin = ends[i++])
    texts.push_back(std::string_view(arena).substr(begin, ends[i] - begin));
  return order_by_texts(std::move(items), texts);
}

// The error of an item whose ?sort_by key could not be read.
Error key_path_failure(size_t index, const std::vector<std::string>& path, const KeyPathLookup& k) {
  std::string p = sort_failure_prefix(true, index);
  const std::string& name = path[k.failed_step];
  if (k.missing) return Error::misc(p + "The \"" + name + "\" subvariable was null or missing.");
  if (k.failed_step == 0)
    return Error::misc(p + "Sequence items must be hashes when using ?sort_by.  subvariable is not a hash, so "
                           "?sort_by can't proceed with getting the \"" + name + "\" subvariable.");
  return Error::misc(p + "The \"" + path[k.failed_step - 1] + "\" subvariable is not a hash, so ?sort_by can't "
                         "proceed with getting the \"" + name + "\" subvariable.");
}

// ?sort (`by` false) and ?sort_by: the target must be a sequence.
Result<TModel> sort_builtin(Environment& env, const BuiltinCall& c, bool by) {
  ASSIGN_OR_RETURN(Target t, open_target(env, c));
  std::vector<std::string> path;
  if (by) {
    ASSIGN_OR_RETURN(path, sort_by_path(env, c));
  }
  ASSIGN_OR_RETURN(Stream s, items_of(t, false));
  if (!s) return not_applicable(c, t.value);
  ASSIGN_OR_RETURN(std::vector<TModel> items, collect(c.name(), *s));
  // An empty sequence comes back as it is; an empty chain as a new one.
  if (items.empty()) return t.value.has(Cap::Sequence) ? t.value : TModel::from_sequence({});
  if (by && path.size() == 1) {
    // A literal name keeps one address from render to render, which the
    // host's key cache recognises.
    const std::string_view name =
        c.arg(0).kind == ExprKind::StringLiteral ? c.arg(0).as<StringLiteralExpr>().text : path[0];
    if (std::optional<std::vector<TModel>> sorted = sort_by_lent_texts(items, name))
      return TModel::from_sequence(std::move(*sorted));
  }
  std::vector<TModel> keys;
  if (!by) {
    keys = items;
  } else {
    keys.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      ASSIGN_OR_RETURN(KeyPathLookup k, read_key_path(items[i], path));
      if (!k.value) return key_path_failure(i, path, k);
      keys.push_back(std::move(*k.value));
    }
  }
  ASSIGN_OR_RETURN(std::vector<TModel> sorted, sort_by_keys(std::move(items), keys, by));
  return TModel::from_sequence(std::move(sorted));
}

Result<TModel> builtin_sort(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 0, 0));
  return sort_builtin(env, c, false);
}

Result<TModel> builtin_sort_by(Environment& env, const BuiltinCall& c) {
  if (c.arg_count() == 0) TRY(check_arg_count(c, 1, 1));
  return sort_builtin(env, c, true);
}

// ---------------------------------------------------------------------------
// Reading

// Character boundaries in UTF-8 text, found from the bytes around them so
// that long texts need no table of offsets. A byte that does not fit a
// character counts as one; a lead byte takes the continuation bytes it
// announces that follow it, even too few.

// The end of the character that starts at `at` (< s.size()).
size_t char_end(std::string_view s, size_t at) {
  const size_t len = utf8_lead_length(static_cast<unsigned char>(s[at]));
  size_t end = at + 1;
  while (end < s.size() && end - at < len && is_utf8_continuation(s[end])) ++end;
  return end;
}

// The start of the character that ends at `end` (> 0).
size_t char_start(std::string_view s, size_t end) {
  const size_t at = utf8_char_start(s, end - 1);
  // Continuation bytes without a lead before them are characters of their own.
  return char_end(s, at) == end ? at : end - 1;
}

// ?first and ?last of a string: its first or last character.
Result<TModel> end_character(const BuiltinCall& c, const TModel& v, bool first) {
  ASSIGN_OR_RETURN(TextRef t, v->as_string());
  std::string_view s = t.view();
  if (s.empty()) return Error::misc("The string is empty, ?" + std::string(c.name()) + " failed");
  if (first) return TModel::from_scalar(std::string(s.substr(0, char_end(s, 0))));
  return TModel::from_scalar(std::string(s.substr(char_start(s, s.size()))));
}

Result<TModel> builtin_first(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 0, 0));
  ASSIGN_OR_RETURN(Target t, open_target(env, c));
  ASSIGN_OR_RETURN(Stream s, items_of(t, true));
  if (s) {
    ASSIGN_OR_RETURN(std::optional<TModel> v, s->next());
    return v ? std::move(*v) : TModel::null();
  }
  if (t.value.has(Cap::Scalar)) return end_character(c, t.value, true);
  return not_applicable(c, t.value);
}

Result<TModel> builtin_last(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 0, 0));
  ASSIGN_OR_RETURN(Target t, open_target(env, c));
  if (t.chain) {
    TModel last = TModel::null();
    TRY(drain(*t.chain, last));
    return last;
  }
  if (t.value.has(Cap::Sequence)) {
    if (right_unbounded(t.value)) return unbounded_input();
    ASSIGN_OR_RETURN(uint64_t n, t.value->seq_size());
    if (n == 0) return TModel::null();
    return t.value->seq_get(n - 1);
  }
  if (t.value.has(Cap::Scalar)) return end_character(c, t.value, false);
  return not_applicable(c, t.value);
}

Result<TModel> builtin_size(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 0, 0));
  ASSIGN_OR_RETURN(Target t, open_target(env, c));
  if (t.chain) {
    TModel last;
    ASSIGN_OR_RETURN(int64_t n, drain(*t.chain, last));
    return integer_value(n);
  }
  if (t.value.has(Cap::Sequence)) {
    // An unbounded range only reports a nominal size.
    if (right_unbounded(t.value)) return unbounded_input();
    ASSIGN_OR_RETURN(uint64_t n, t.value->seq_size());
    return integer_value(static_cast<int64_t>(n));
  }
  if (t.value.has(Cap::HashEx)) {
    ASSIGN_OR_RETURN(uint64_t n, t.value->hash_size());
    return integer_value(static_cast<int64_t>(n));
  }
  return not_applicable(c, t.value);
}

Result<TModel> builtin_reverse(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 0, 0));
  ASSIGN_OR_RETURN(Target t, open_target(env, c));
  ASSIGN_OR_RETURN(Stream s, items_of(t, false));
  if (s) {
    ASSIGN_OR_RETURN(std::vector<TModel> items, collect(c.name(), *s));
    std::reverse(items.begin(), items.end());
    return TModel::from_sequence(std::move(items));
  }
  if (t.value.has(Cap::Scalar)) {
    ASSIGN_OR_RETURN(TextRef text, t.value->as_string());
    std::string_view in = text.view();
    std::string out;
    out.reserve(in.size());
    for (size_t end = in.size(); end > 0;) {
      const size_t at = char_start(in, end);
      out.append(in.substr(at, end - at));
      end = at;
    }
    return TModel::from_scalar(std::move(out));
  }
  return not_applicable(c, t.value);
}

Result<TModel> builtin_sequence(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 0, 0));
  ASSIGN_OR_RETURN(Stream s, target_items(env, c, true));
  ASSIGN_OR_RETURN(std::vector<TModel> items, collect(c.name(), *s));
  return TModel::from_sequence(std::move(items));
}

// ---------------------------------------------------------------------------
// Joining and cutting

// Items the sequence lends are appended without becoming values.
Status join_text(Environment& env, const BuiltinCall& c, std::string& out) {
  TRY(check_arg_count(c, 1, 3));
  std::optional<SequenceStream> local;
  Stream owned;
  ASSIGN_OR_RETURN(ItemStream* s, target_items_in_place(env, c, true, local, owned));
  if (s->unbounded) return unbounded_input();
  TextOperand sep_arg;
  TRY(read_arg_text(env, c.args, 0, sep_arg));
  const std::string_view sep = sep_arg.view();
  std::optional<std::string> when_empty, after_last;
  if (c.arg_count() > 1) {
    ASSIGN_OR_RETURN(when_empty, arg_string(env, c.args, 1));
  }
  if (c.arg_count() > 2) {
    ASSIGN_OR_RETURN(after_last, arg_string(env, c.args, 2));
  }
  const size_t start = out.size();
  bool any = false;
  for (uint64_t index = 0;; ++index) {
    TRY(env.check_budget());
    ASSIGN_OR_RETURN(PlainMember lent, s->next_plain());
    std::optional<TModel> item;
    if (lent.kind == PlainMember::Kind::None) {
      ASSIGN_OR_RETURN(item, s->next());
      if (!item) break;
      if (item->is_null()) continue;
    }
    TRY(check_text_size(out.size() - start, any ? sep.size() : 0));
    if (any) out += sep;
    // Straight into the result: no text per item.
    Status text = item ? append_model_string(env, *item, out) : append_plain_member(env, lent, out);
    if (!text.ok())
      return Error::misc("\"?join\" failed at index " + std::to_string(index) +
                         " with this error:\n\n---begin-message---\n" + text.error().to_user_message() +
                         "\n---end-message---");
    TRY(check_text_size(out.size() - start, 0));
    any = true;
  }
  if (!any) {
    out += when_empty.value_or("");
    return ok();
  }
  if (after_last) {
    TRY(check_text_size(out.size() - start, after_last->size()));
    out += *after_last;
  }
  return ok();
}

Result<TModel> builtin_chunk(Environment& env, const BuiltinCall& c) {
  if (c.arg_count() > 2) TRY(check_arg_count(c, 1, 2));
  ASSIGN_OR_RETURN(Stream s, target_items(env, c, true));
  if (c.arg_count() == 0) return Error::misc("Missing argument");
  ASSIGN_OR_RETURN(TModel size_arg, eval(env, c.arg(0)));
  if (!size_arg.has(Cap::Number))
    return Error::misc("?chunk(...) expects a number as argument #1, but received " + type_description(size_arg) +
                       ".");
  ASSIGN_OR_RETURN(TNumber size_number, size_arg->as_number());
  std::optional<int64_t> truncated = trunc_i64(size_number);
  // Only integers beyond 64 bits have no truncation; their sign decides.
  const int64_t size = truncated ? *truncated
                       : compare_numbers(size_number, TNumber::from_int(0)) > 0 ? std::numeric_limits<int64_t>::max()
                                                                                : 0;
  if (size < 1) return Error::misc("The 1st argument to ?chunk (...) must be at least 1.");
  std::optional<TModel> fill;
  if (c.arg_count() == 2) {
    ASSIGN_OR_RETURN(fill, eval(env, c.arg(1)));
  }
  ASSIGN_OR_RETURN(std::vector<TModel> items, collect(c.name(), *s));
  const uint64_t group = static_cast<uint64_t>(size);
  const uint64_t rest = items.size() % group;
  if (fill && rest != 0 && group - rest > kMaxBuiltSequenceItems - items.size()) return too_many_items(c.name());
  std::vector<TModel> groups;
  for (size_t at = 0; at < items.size();) {
    const size_t end = at + std::min<uint64_t>(group, items.size() - at);
    std::vector<TModel> g(items.begin() + at, items.begin() + end);
    if (fill && end == items.size()) g.resize(group, *fill);
    groups.push_back(TModel::from_sequence(std::move(g)));
    at = end;
  }
  return TModel::from_sequence(std::move(groups));
}

// ---------------------------------------------------------------------------
// Searching

// Whether the item at `index` equals the searched value.
Result<bool> item_equals(Environment& env, const TModel& item, const TModel& needle, uint64_t index) {
  Result<bool> eq = models_equal(env, item, needle);
  if (eq.ok()) return eq;
  return Error::misc("This error has occurred when comparing sequence item at 0-based index " +
                     std::to_string(index) + " to the searched item:\n" + eq.error().to_user_message());
}

// The index of the first item at or after `from` that equals `needle`, or -1.
Result<int64_t> find_forward(Environment& env, ItemStream& s, const TModel& needle, uint64_t from) {
  for (uint64_t index = 0;; ++index) {
    TRY(env.check_budget());  // a range can be far longer than any built sequence
    ASSIGN_OR_RETURN(std::optional<TModel> item, s.next());
    if (!item) return -1;
    if (index < from) continue;
    ASSIGN_OR_RETURN(bool eq, item_equals(env, *item, needle, index));
    if (eq) return static_cast<int64_t>(index);
  }
}

// The index of the last item at or before `to` that equals `needle`, or -1.
// Items are tested from `to` downward, so nothing below the match is compared.
Result<int64_t> find_backward(Environment& env, const BuiltinCall& c, Target& t, const TModel& needle,
                              std::optional<uint64_t> to) {
  std::vector<TModel> items;
  const TModel* seq = nullptr;  // read by index when the target is a plain bounded sequence
  uint64_t n = 0;
  if (!t.chain && t.value.has(Cap::Sequence) && !right_unbounded(t.value)) {
    seq = &t.value;
    ASSIGN_OR_RETURN(n, t.value->seq_size());
  } else {
    ASSIGN_OR_RETURN(Stream s, items_of(t, true));
    if (NEVER(!s)) return UNREACHABLE("search() checks the target before it searches backward");
    if (s->unbounded && !to) return unbounded_input();
    for (;;) {
      if (to && items.size() > *to) break;
      ASSIGN_OR_RETURN(std::optional<TModel> item, s->next());
      if (!item) break;
      if (items.size() == kMaxBuiltSequenceItems) return too_many_items(c.name());
      items.push_back(std::move(*item));
    }
    n = items.size();
  }
  if (n == 0) return -1;
  for (uint64_t index = std::min(to.value_or(n - 1), n - 1) + 1; index-- > 0;) {
    TRY(env.check_budget());
    TModel item;
    if (seq) {
      ASSIGN_OR_RETURN(item, (*seq)->seq_get(index));
    } else {
      item = items[index];
    }
    ASSIGN_OR_RETURN(bool eq, item_equals(env, item, needle, index));
    if (eq) return static_cast<int64_t>(index);
  }
  return -1;
}

// ?seq_contains, ?seq_index_of and ?seq_last_index_of: forward, the first
// equal item at or after the start; backward, the last one at or before it.
Result<TModel> search(Environment& env, const BuiltinCall& c, bool index_result, bool backward) {
  TRY(check_arg_count(c, 1, index_result ? 2 : 1));
  ASSIGN_OR_RETURN(Target t, open_target(env, c));
  if (!t.chain && !t.value.has(Cap::Sequence) && !t.value.has(Cap::Collection)) return not_applicable(c, t.value);
  ASSIGN_OR_RETURN(TModel needle, eval(env, c.arg(0)));
  std::optional<int64_t> start;
  if (c.arg_count() == 2) {
    // A wrong start is the argument's fault, not the target's.
    Result<TNumber> n = arg_number(env, c.args, 1);
    if (!n.ok()) return blame_expression(n.take_error(), env, c.arg(1));
    start = trunc_i64(*n).value_or(0);
  }
  int64_t found = -1;
  if (!backward) {
    ASSIGN_OR_RETURN(Stream s, items_of(t, true));
    ASSIGN_OR_RETURN(found, find_forward(env, *s, needle, static_cast<uint64_t>(std::max<int64_t>(start.value_or(0), 0))));
  } else if (start.value_or(0) >= 0) {
    ASSIGN_OR_RETURN(found, find_backward(env, c, t, needle,
                                          start ? std::optional<uint64_t>(static_cast<uint64_t>(*start)) : std::nullopt));
  }
  if (!index_result) return TModel::from_boolean(found >= 0);
  return integer_value(found);
}

template <bool IndexResult, bool Backward>
Result<TModel> builtin_search(Environment& env, const BuiltinCall& c) {
  return search(env, c, IndexResult, Backward);
}

// ?min and ?max: the first strictly lowest or highest non-null item.
template <bool Min>
Result<TModel> builtin_extreme(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 0, 0));
  ASSIGN_OR_RETURN(Stream s, target_items(env, c, true));
  if (s->unbounded) return unbounded_input();
  std::optional<TModel> best;
  for (;;) {
    TRY(env.check_budget());
    ASSIGN_OR_RETURN(std::optional<TModel> item, s->next());
    if (!item) break;
    if (item->is_null()) continue;
    if (!best) {
      best = std::move(*item);
      continue;
    }
    ASSIGN_OR_RETURN(bool better, beats(*item, *best, Min));
    if (better) best = std::move(*item);
  }
  return best ? std::move(*best) : TModel::null();
}

constexpr BuiltinEntry kSequenceEntries[] = {
    {"chunk", builtin_chunk},
    {"drop_while", builtin_lambda<LambdaKind::DropWhile>},
    {"filter", builtin_lambda<LambdaKind::Filter>},
    {"first", builtin_first},
    text_entry<join_text>("join"),
    {"last", builtin_last},
    {"map", builtin_lambda<LambdaKind::Map>},
    {"max", builtin_extreme<false>},
    {"min", builtin_extreme<true>},
    {"reverse", builtin_reverse},
    {"seq_contains", builtin_search<false, false>},
    {"seq_index_of", builtin_search<true, false>},
    {"seq_last_index_of", builtin_search<true, true>},
    {"sequence", builtin_sequence},
    {"size", builtin_size},
    {"sort", builtin_sort},
    {"sort_by", builtin_sort_by},
    {"take_while", builtin_lambda<LambdaKind::TakeWhile>},
};

}  // namespace

std::span<const BuiltinEntry> builtins_for_sequences() { return kSequenceEntries; }

}  // namespace tovarn
