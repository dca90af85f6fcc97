// node_store.cpp — chunks of a NodeStore and the thread's current store.
#include "core/tree/node_store.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

namespace tovarn {

namespace {

thread_local NodeStore* tls_current = nullptr;
thread_local NodeStore* tls_scratch = nullptr;

// Chunks double from the first to the largest: a small template wastes at
// most a few hundred bytes at the end of its last chunk, a large one at most
// one largest chunk, and the heap's header is paid once per chunk.
constexpr size_t kFirstChunk = 256;
constexpr size_t kLargestChunk = 4096;

}  // namespace

struct NodeStore::Chunk {
  Chunk* next;
  size_t size;  // of the data after this header

  // A chunk of `data` bytes put at the front of `list` (which only serves
  // freeing), counted in `reserved`; its data begins aligned to 16, the
  // header being two words.
  static char* add(size_t data, Chunk*& list, size_t& reserved) {
    auto* c = static_cast<Chunk*>(std::malloc(sizeof(Chunk) + data));
    if (!c) throw std::bad_alloc();
    c->size = data;
    c->next = list;
    list = c;
    reserved += sizeof(Chunk) + data;
    return reinterpret_cast<char*>(c + 1);
  }
};

NodeStore::~NodeStore() {
  while (chunks_) {
    Chunk* next = chunks_->next;
    std::free(chunks_);
    chunks_ = next;
  }
}

void* NodeStore::allocate_slow(size_t size, size_t align) {
  size_t want = size + align;
  size_t grown = reserved_ < kFirstChunk ? kFirstChunk : (reserved_ < kLargestChunk ? reserved_ : kLargestChunk);
  // A request too large for a chunk of its own size class gets a chunk of
  // its own, so the current chunk's room is not thrown away.
  bool alone = want > grown / 4;
  size_t data = alone ? want : grown;
  char* begin = Chunk::add(data, chunks_, reserved_);
  char* p = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(begin) + (align - 1)) & ~uintptr_t(align - 1));
  if (alone) {
    // Keep bumping in the chunk before: it still has room. The new chunk
    // went to the front of the list, which only serves freeing.
    return p;
  }
  cur_ = p + size;
  end_ = begin + data;
  return p;
}

void NodeStore::reserve(size_t size) {
  char* p = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(cur_) + 7) & ~uintptr_t(7));
  if (size == 0 || (p && p <= end_ && static_cast<size_t>(end_ - p) >= size)) return;
  // The room left in the current chunk is given up: it is less than `size`.
  cur_ = Chunk::add(size, chunks_, reserved_);
  end_ = cur_ + size;
}

std::string_view NodeStore::keep(std::string_view text) {
  if (text.empty()) return {};
  char* p = static_cast<char*>(allocate(text.size(), 1));
  std::memcpy(p, text.data(), text.size());
  return {p, text.size()};
}

NodeStore* current_node_store() noexcept { return tls_current; }

namespace {

// What a tree built with no store in scope takes: never freed, like the
// trees it serves.
void* process_allocate(size_t size, size_t align) {
  static std::mutex lock;
  static NodeStore* const kept = new NodeStore();
  std::lock_guard<std::mutex> hold(lock);
  return kept->allocate(size, align);
}

}  // namespace

bool NodeStore::holds(const void* p) const noexcept {
  const auto at = reinterpret_cast<uintptr_t>(p);
  for (const Chunk* c = chunks_; c; c = c->next) {
    const auto begin = reinterpret_cast<uintptr_t>(c + 1);
    if (at >= begin && at < begin + c->size) return true;
  }
  return false;
}

std::string_view keep_text(std::string_view text) {
  if (tls_current) return tls_current->keep(text);
  if (text.empty()) return {};
  char* p = static_cast<char*>(process_allocate(text.size(), 1));
  std::memcpy(p, text.data(), text.size());
  return {p, text.size()};
}

void* list_room(size_t size, size_t align) {
  if (tls_scratch) return tls_scratch->allocate(size, align);
  return process_allocate(size, align);
}

NodeStoreScope::NodeStoreScope(NodeStore* store, NodeStore* scratch) noexcept
    : previous_(std::exchange(tls_current, store)), previous_scratch_(std::exchange(tls_scratch, scratch)) {}

NodeStoreScope::~NodeStoreScope() {
  tls_current = previous_;
  tls_scratch = previous_scratch_;
}

}  // namespace tovarn
