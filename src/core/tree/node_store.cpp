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

// Chunks double from the first to the largest: a small template wastes at
// most a few hundred bytes at the end of its last chunk, a large one at most
// one largest chunk, and the heap's header is paid once per chunk.
constexpr size_t kFirstChunk = 256;
constexpr size_t kLargestChunk = 4096;

}  // namespace

struct NodeStore::Chunk {
  Chunk* next;
  size_t size;  // of the data after this header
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
  auto* c = static_cast<Chunk*>(std::malloc(sizeof(Chunk) + data));
  if (!c) throw std::bad_alloc();
  c->size = data;
  c->next = chunks_;
  chunks_ = c;
  reserved_ += sizeof(Chunk) + data;
  char* begin = reinterpret_cast<char*>(c + 1);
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

std::string_view NodeStore::keep(std::string_view text) {
  if (text.empty()) return {};
  char* p = static_cast<char*>(allocate(text.size(), 1));
  std::memcpy(p, text.data(), text.size());
  return {p, text.size()};
}

NodeStore* current_node_store() noexcept { return tls_current; }

std::string_view keep_text(std::string_view text) {
  if (tls_current) return tls_current->keep(text);
  static std::mutex lock;
  static NodeStore* const kept = new NodeStore();  // never freed, like the trees it serves
  std::lock_guard<std::mutex> hold(lock);
  return kept->keep(text);
}

NodeStoreScope::NodeStoreScope(NodeStore* store) noexcept : previous_(std::exchange(tls_current, store)) {}

NodeStoreScope::~NodeStoreScope() { tls_current = previous_; }

}  // namespace tovarn
