// rc.h — single-threaded intrusive reference counting.
//
// Templates, configuration snapshots, namespaces and values are shared by a
// plain (non-atomic) count: everything runs on one thread under the Python
// interpreter lock, so copying a handle is a pointer copy and an increment.
//
//   struct Thing : RefCounted { int x = 1; };
//   Rc<Thing> a = make_rc<Thing>();
//   Rc<Thing> b = a;            // count 2
#pragma once

#include <cstdint>
#include <utility>

// A thread-local touched on every evaluation or release: one load from the
// thread pointer instead of a __tls_get_addr call in the loaded module. Such
// variables come out of the small static TLS reserve that modules loaded with
// dlopen share, so keep them few and a word each.
#define TOVARN_HOT_THREAD_LOCAL thread_local __attribute__((tls_model("initial-exec")))

namespace tovarn {

class RefCounted {
 public:
  RefCounted() = default;
  RefCounted(const RefCounted&) : refs_(0) {}
  RefCounted& operator=(const RefCounted&) { return *this; }
  virtual ~RefCounted() = default;

  void add_ref() const noexcept { ++refs_; }
  void release() const noexcept {
    if (--refs_ == 0) destroy(this);
  }
  uint32_t ref_count() const noexcept { return refs_; }
  // For a value kept for the life of the process and shared by every thread
  // (Null, the booleans, small integers): a parse runs without the
  // interpreter lock and still copies such values into its literals, so a
  // racing increment may be lost. Counting from the middle of the range
  // makes that harmless: no count of lost updates reaches zero.
  void make_immortal() const noexcept { refs_ = 1u << 31; }

 private:
  // Deletes `p`; a deletion that runs inside too many others is queued and
  // done by the outermost one, so releasing a value nested a million levels
  // deep (a loop can build one) does not overflow the native stack.
  static void destroy(const RefCounted* p) noexcept;

  mutable uint32_t refs_ = 0;
};

template <class T>
class Rc {
 public:
  Rc() noexcept = default;
  Rc(std::nullptr_t) noexcept {}
  explicit Rc(T* p) noexcept : p_(p) {
    if (p_) p_->add_ref();
  }
  Rc(const Rc& o) noexcept : p_(o.p_) {
    if (p_) p_->add_ref();
  }
  Rc(Rc&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  Rc(const Rc<U>& o) noexcept : p_(o.get()) {
    if (p_) p_->add_ref();
  }
  ~Rc() {
    if (p_) p_->release();
  }
  Rc& operator=(Rc o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }

  T* get() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  bool operator==(const Rc& o) const noexcept { return p_ == o.p_; }

 private:
  T* p_ = nullptr;
};

template <class T, class... Args>
Rc<T> make_rc(Args&&... args) {
  return Rc<T>(new T(std::forward<Args>(args)...));
}

}  // namespace tovarn
