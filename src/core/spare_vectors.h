// spare_vectors.h — emptied vectors kept by a run for reuse, so that storage
// made for each macro call (its locals, the scopes it hides, its argument
// list) is allocated by the first calls of a run and reused by the rest.
//
//   std::vector<TModel> v = env.spare_values().take();   // empty, maybe with capacity
//   ...
//   env.spare_values().give(v);                           // cleared and kept
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace tovarn {

template <class T>
class SpareVectors {
 public:
  // An empty vector, with the capacity of one given back earlier if any.
  std::vector<T> take() {
    if (spare_.empty()) return {};
    std::vector<T> v = std::move(spare_.back());
    spare_.pop_back();
    return v;
  }
  // Clears `v` and keeps its storage; `v` is left empty. Only as many are
  // kept as calls can nest, which bounds what a run holds on to.
  void give(std::vector<T>& v) {
    v.clear();
    if (v.capacity() == 0 || spare_.size() >= kMaxKept) return;
    spare_.push_back(std::move(v));
    v = std::vector<T>();
  }

 private:
  static constexpr size_t kMaxKept = 64;
  std::vector<std::vector<T>> spare_;
};

}  // namespace tovarn
