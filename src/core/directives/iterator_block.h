// iterator_block.h — a running listing: the items it has yet to produce
// (PendingItems) and the loop context (LoopCtx) it exposes to expressions and
// to the loop-variable built-ins. The payloads are in core/tree/iterator_block.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/environment.h"
#include "core/tree/iterator_block.h"
#include "error/template_error.h"
#include "template/t_model.h"
#include "template/utility.h"

namespace tovarn {

// One item of a listing: its value and, in hash listing, its key.
struct LoopItem {
  TModel value;
  std::optional<TModel> key;
};

// The items a listing has yet to produce: a queue or a look-ahead item in
// front of a source. Hashes are read into the queue up front; sequences are
// read by index as the loop reaches each item; collections are pulled from
// their iterator one item ahead at most, and so are the collections that
// iterate by index, which are read by index without an iterator; numeric
// ranges compute their items on demand.
//   PendingItems p = PendingItems::of_range(1, 3, true);   // 1, 2, 3
//   ASSIGN_OR_RETURN(std::optional<LoopItem> it, p.pop());
class PendingItems {
 public:
  PendingItems() = default;
  static PendingItems of_items(std::vector<LoopItem> items);
  static PendingItems of_iterator(std::unique_ptr<ModelIterator> iterator);
  // The `size` items of a sequence, read by index as the listing reaches them.
  static PendingItems of_sequence(TModel sequence, uint64_t size);
  // The same items read one ahead, as an iterator over them would be read
  // (see ModelObject::iterates_by_index).
  static PendingItems of_sequence_read_ahead(TModel sequence, uint64_t size);
  // `count` integers from `begin`, ascending (+1) or descending (-1).
  static PendingItems of_range(int64_t begin, uint64_t count, bool increasing);

  // Whether another item follows; may pull one item from an iterator.
  Result<bool> has_next();
  // The next item, or none when the items are exhausted.
  Result<std::optional<LoopItem>> pop();

 private:
  std::vector<LoopItem> queue_;
  size_t head_ = 0;                          // next unread queue entry
  std::optional<LoopItem> ahead_;            // pulled by has_next(), not yet popped
  std::unique_ptr<ModelIterator> iterator_;  // null once exhausted
  TModel sequence_;
  uint64_t sequence_size_ = 0;
  uint64_t sequence_pos_ = 0;
  bool sequence_read_ahead_ = false;
  int64_t range_begin_ = 0;
  uint64_t range_count_ = 0;
  uint64_t range_pos_ = 0;
  bool range_increasing_ = true;
};

// The state of one running listing. It is a local scope: while its #list
// runs, expressions see the loop variable (the current item, or the key in
// hash listing), the second variable (the value in hash listing), and
// `{name}_index` and `{name}_has_next`. The #list that creates it owns it (on
// the native stack) and pushes it for the extent of the listing.
class LoopCtx final : public LocalScope {
 public:
  explicit LoopCtx(PendingItems items) : LocalScope(LoopContextTag{}), pending(std::move(items)) {}

  bool lookup(std::string_view name, const Environment& env, TModel& out) const override;
  // lookup()'s most frequent answer, inline for the scope walk: a sequence
  // listing's loop variable while its item is not null. False means "ask
  // lookup()", not "not bound here".
  bool lookup_item(std::string_view name, TModel& out) const {
    const TModel* v = item(name);
    if (v) out = *v;
    return v != nullptr;
  }
  // lookup_item() borrowed: the item lives until the listing moves on.
  const TModel* item(std::string_view name) const {
    if (!var || var2 || !current || !same_text(*var, name) || current->value.is_null()) return nullptr;
    return &current->value;
  }
  // Whether `name` is this listing's first or second loop variable.
  bool binds(std::string_view name) const;
  void bound_names(std::vector<std::string_view>& out) const override {
    if (var) out.push_back(*var);
    if (var2) out.push_back(*var2);
  }

  const std::string* var = nullptr;   // first loop variable; null until #items names it
  const std::string* var2 = nullptr;  // second variable of a hash listing
  PendingItems pending;
  std::optional<LoopItem> current;    // the item the body is running for
  int64_t index = 0;                  // 0 for the first item
  bool has_next = false;
  bool items_entered = false;         // #items already ran for this listing
};

// The innermost running listing whose loop variables include `name`, or the
// innermost listing at all when `name` is null; null when there is none.
// Listings hidden by a macro call (ScopeBarrier) are not seen.
//   <#list xs as x>${x?index}</#list>   ->  get_loop_context(env, "x")
LoopCtx* get_loop_context(Environment& env, std::optional<std::string_view> name = std::nullopt);

}  // namespace tovarn
