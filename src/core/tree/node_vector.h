// node_vector.h — the lists of a parsed tree (element lists, the branches of
// an #if, the cases of a #switch): grown in the parser's scratch store while
// the parser fills them, then moved once into the template's NodeStore at
// their exact length. Only the tree's data headers use it; it touches
// nothing but the stores.
//
// A kept template holds hundreds of these lists. As heap vectors each paid a
// malloc header, the room it grew into and a 24-byte vector object; settled
// in the store a list is its elements alone, and the object is two pointers,
// read exactly as a vector's are.
//
//   NodeVector<Element> body;       // grows in list_room(): append freely
//   body.push_back(std::move(e));
//   body.settle(store);             // now in the store, exact size: read only
//
// The list never frees memory: the rooms it grew out of belong to the
// scratch store (freed when the parse ends) and its settled elements to the
// template's store, which its owners keep alive longer than the list
// (Template::store, MacroCode::store). A list built with no scratch in scope
// (a tree built by hand, as tests do) grows in the store kept for the life
// of the process. The destructor runs every element's destructor exactly
// once, wherever the elements are.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "core/tree/node_store.h"

namespace tovarn {

template <class T>
class NodeVector {
  static_assert(std::is_nothrow_move_constructible_v<T>, "elements are moved while the list grows and settles");
  static_assert(alignof(T) <= 16, "the stores align to at most 16 bytes");

 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<T*>;
  using const_reverse_iterator = std::reverse_iterator<const T*>;

  NodeVector() noexcept = default;
  NodeVector(NodeVector&& other) noexcept
      : begin_(std::exchange(other.begin_, nullptr)), end_(std::exchange(other.end_, nullptr)) {
#ifndef NDEBUG
    settled_ = std::exchange(other.settled_, false);
#endif
  }
  NodeVector& operator=(NodeVector&& other) noexcept {
    NodeVector(std::move(other)).swap(*this);
    return *this;
  }
  ~NodeVector() { std::destroy(begin_, end_); }

  T* data() noexcept { return begin_; }
  const T* data() const noexcept { return begin_; }
  size_t size() const noexcept { return static_cast<size_t>(end_ - begin_); }
  bool empty() const noexcept { return begin_ == end_; }
  T& operator[](size_t i) noexcept { return begin_[i]; }
  const T& operator[](size_t i) const noexcept { return begin_[i]; }
  T& front() noexcept { return *begin_; }
  const T& front() const noexcept { return *begin_; }
  T& back() noexcept { return end_[-1]; }
  const T& back() const noexcept { return end_[-1]; }
  T* begin() noexcept { return begin_; }
  T* end() noexcept { return end_; }
  const T* begin() const noexcept { return begin_; }
  const T* end() const noexcept { return end_; }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end_); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin_); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end_); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin_); }

  // Only before the list settles: a settled list has no room after its end.
  template <class... Args>
  T& emplace_back(Args&&... args) {
#ifndef NDEBUG
    assert(!settled_);
#endif
    const size_t n = size();
    if (full(n)) [[unlikely]] return grow_and_emplace(n, std::forward<Args>(args)...);
    T* p = ::new (static_cast<void*>(end_)) T(std::forward<Args>(args)...);
    ++end_;
    return *p;
  }
  void push_back(T&& value) { emplace_back(std::move(value)); }

  // Removes [first, last), moving the rest down.
  T* erase(T* first, T* last) noexcept {
    T* tail = std::move(last, end_, first);
    std::destroy(tail, end_);
    end_ = tail;
    return first;
  }
  void clear() noexcept { erase(begin_, end_); }

  // Moves the elements into `store` at their exact size. Once per list,
  // when the tree is complete: the list is read only afterwards.
  void settle(NodeStore& store) {
    T* to = empty() ? nullptr : static_cast<T*>(store.allocate(size() * sizeof(T), alignof(T)));
    relocate(to);
#ifndef NDEBUG
    settled_ = true;
#endif
  }

  void swap(NodeVector& other) noexcept {
    std::swap(begin_, other.begin_);
    std::swap(end_, other.end_);
#ifndef NDEBUG
    std::swap(settled_, other.settled_);
#endif
  }

 private:
  // The room a growing list has is implied by its length: 4 elements, then
  // doubling, so the list is full when its length is one of those sizes. (A
  // list shortened by erase may grow sooner than it had to; only scratch
  // room is lost.)
  static bool full(size_t n) noexcept { return n == 0 || (n >= 4 && (n & (n - 1)) == 0); }

  // The new element is made before the old ones move: `args` may refer to
  // one of them.
  template <class... Args>
  T& grow_and_emplace(size_t n, Args&&... args) {
    const size_t room = n == 0 ? 4 : 2 * n;
    T* to = static_cast<T*>(list_room(room * sizeof(T), alignof(T)));
    T* p = ::new (static_cast<void*>(to + n)) T(std::forward<Args>(args)...);
    relocate(to);
    ++end_;
    return *p;
  }

  // Moves the elements to `to` (room for all of them); the room they leave
  // stays with its store.
  void relocate(T* to) noexcept {
    T* out = to;
    for (T* p = begin_; p != end_; ++p, ++out) {
      ::new (static_cast<void*>(out)) T(std::move(*p));
      p->~T();
    }
    begin_ = to;
    end_ = out;
  }

  T* begin_ = nullptr;
  T* end_ = nullptr;
#ifndef NDEBUG
  bool settled_ = false;  // appending would write past the exact block
#endif
};

#ifdef NDEBUG
static_assert(sizeof(void*) != 8 || sizeof(NodeVector<int>) == 16);
#endif

}  // namespace tovarn
