// simple_sequence.cpp — SimpleSequence item access with its bounds check,
// its by-index iteration and its extension in place.
#include "template/simple_sequence.h"

#include <iterator>
#include <string>
#include <typeinfo>

namespace tovarn {

namespace {

// One pass over a listable sequence; holding it keeps the sequence from
// being extended meanwhile.
class SimpleSequenceIterator final : public ModelIterator {
 public:
  explicit SimpleSequenceIterator(Rc<const SimpleSequence> seq) : seq_(std::move(seq)) {}
  Result<std::optional<TModel>> next() override {
    if (next_ >= seq_->items().size()) return std::optional<TModel>();
    return std::optional<TModel>(seq_->items()[next_++]);
  }

 private:
  Rc<const SimpleSequence> seq_;
  size_t next_ = 0;
};

}  // namespace

SimpleSequence* SimpleSequence::of(const TModel& v) noexcept {
  ModelObject* p = v.get();
  return typeid(*p) == typeid(SimpleSequence) ? static_cast<SimpleSequence*>(p) : nullptr;
}

void SimpleSequence::extend(std::vector<TModel>&& more) {
  items_.insert(items_.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

Result<TModel> SimpleSequence::seq_get(uint64_t index) const {
  if (index >= items_.size()) return Error::misc("Sequence index out of bounds: " + std::to_string(index));
  return items_[index];
}

Result<uint64_t> SimpleSequence::seq_size() const { return uint64_t{items_.size()}; }

Result<std::unique_ptr<ModelIterator>> SimpleSequence::iterator() const {
  if (!listable()) return ModelObject::iterator();
  return std::unique_ptr<ModelIterator>(new SimpleSequenceIterator(Rc<const SimpleSequence>(this)));
}

}  // namespace tovarn
