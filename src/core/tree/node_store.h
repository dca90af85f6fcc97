// node_store.h — the memory a parsed template's nodes and names live in.
//
// A template parses into thousands of small nodes that all live exactly as
// long as its tree. Taken one by one from the heap, each pays a malloc header
// and size rounding, and a kept template then costs many times its source.
// A NodeStore hands them out of a few chunks instead, freed together when
// its last owner lets go: the Template, or the code of a macro that outlives
// it (a macro value kept in a namespace).
//
//   Rc<NodeStore> store = make_rc<NodeStore>();
//   {
//     NodeStoreScope scope(store.get());           // this thread, while parsing
//     auto v = make_expr<VariableExpr>(...);       // placed in `store`
//     v->name = store->keep("user");               // a copy that lives as long
//   }
//
// Nodes made with no store in scope (at run time, in tests) come from the
// heap as before; a node records where it lives, so one deleter serves both.
// The owners of nodes in a store still run their destructors (a node may
// hold values and strings of its own); only the memory waits for the store.
// A store is filled by one thread while parsing and only read afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "template/rc.h"

namespace tovarn {

class NodeStore : public RefCounted {
 public:
  NodeStore() = default;
  NodeStore(const NodeStore&) = delete;
  NodeStore& operator=(const NodeStore&) = delete;
  ~NodeStore() override;

  // `size` bytes aligned to `align` (a power of two, at most 16), valid
  // until the store is destroyed. Never fails but by throwing bad_alloc.
  void* allocate(size_t size, size_t align);
  // A copy of `text` kept until the store is destroyed.
  std::string_view keep(std::string_view text);
  // Makes room for `size` bytes that the next allocations will take (each
  // of them a multiple of 8 bytes aligned to 8): in the current chunk when
  // it has the room, else in a chunk of exactly that size, so that what a
  // parse stores last does not open a chunk it leaves mostly empty.
  void reserve(size_t size);
  // Bytes taken from the heap for chunks (what the store costs).
  size_t reserved() const noexcept { return reserved_; }
  // Whether `p` points into one of the chunks (a walk over them: for tests).
  bool holds(const void* p) const noexcept;

 private:
  struct Chunk;
  void* allocate_slow(size_t size, size_t align);

  Chunk* chunks_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  size_t reserved_ = 0;
};

// The store new nodes go to on this thread, or null.
NodeStore* current_node_store() noexcept;

// A copy of `text` in this thread's current store. With none in scope (a
// tree built by hand, as tests do) the copy goes to a store kept for the
// life of the process; the parser always has one in scope.
std::string_view keep_text(std::string_view text);

// Room for a list that is still growing (NodeVector): in this thread's
// scratch store, which the parser keeps for the length of a parse and
// drops with the rooms its lists grew out of, or with none in scope in the
// store kept for the life of the process (trees built by hand, as tests do).
void* list_room(size_t size, size_t align);

// Makes `store` the current one on this thread, and `scratch` the one
// list_room takes from, until the scope ends; then puts back the ones
// before (a parse may start another, as ?interpret does).
class NodeStoreScope {
 public:
  explicit NodeStoreScope(NodeStore* store, NodeStore* scratch = nullptr) noexcept;
  ~NodeStoreScope();
  NodeStoreScope(const NodeStoreScope&) = delete;
  NodeStoreScope& operator=(const NodeStoreScope&) = delete;

 private:
  NodeStore* previous_;
  NodeStore* previous_scratch_;
};

inline void* NodeStore::allocate(size_t size, size_t align) {
  char* p = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(cur_) + (align - 1)) & ~uintptr_t(align - 1));
  // Aligning may step past the end of the chunk: compare before subtracting.
  if (p && p <= end_ && static_cast<size_t>(end_ - p) >= size) [[likely]] {
    cur_ = p + size;
    return p;
  }
  return allocate_slow(size, align);
}

}  // namespace tovarn
