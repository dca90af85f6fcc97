// simple_sequence.h — SimpleSequence, the sequence value over a vector of
// values (type "sequence"), built by TModel::from_sequence, and in its
// listable form (also a collection) by the joins of `+=`.
//
//   TModel s = TModel::from_sequence({TModel::from_int(1), TModel::from_int(2)});
//   s->seq_get(2);   // error "Sequence index out of bounds: 2"
#pragma once

#include <vector>

#include "template/t_model.h"

namespace tovarn {

class SimpleSequence final : public ModelObject {
 public:
  // `listable` adds the collection capability, iterated by index.
  explicit SimpleSequence(std::vector<TModel> items, bool listable = false) noexcept
      : ModelObject(ModelKind::Sequence, "sequence", Cap::Sequence | (listable ? Cap::Collection : 0)),
        items_(std::move(items)) {}
  const std::vector<TModel>& items() const noexcept { return items_; }
  bool listable() const noexcept { return has(Cap::Collection); }

  // The sequence `v` holds when it is a SimpleSequence, else null.
  static SimpleSequence* of(const TModel& v) noexcept;

  // Appends `more` in place. Values never change where anyone can see them:
  // only the holder of the one reference to this sequence may call it (the
  // joins check that, see core/expression/add_concat.h).
  void extend(std::vector<TModel>&& more);

  Result<TModel> seq_get(uint64_t index) const override;
  Result<uint64_t> seq_size() const override;
  Result<std::unique_ptr<ModelIterator>> iterator() const override;
  bool iterates_by_index() const noexcept override { return listable(); }

 private:
  std::vector<TModel> items_;
};

}  // namespace tovarn
