// rc.cpp — the deletion of reference-counted objects, flattened so that a
// long chain of owners is freed without deep native recursion. Touches no
// other unit.
#include "template/rc.h"

#include <vector>

namespace tovarn {

namespace {

constexpr int kMaxNestedDeletions = 64;
TOVARN_HOT_THREAD_LOCAL int t_deleting = 0;
// Whether the queue below holds anything: most releases never queue, and
// reaching the queue itself costs a thread-local lookup call.
TOVARN_HOT_THREAD_LOCAL bool t_queued = false;

std::vector<const RefCounted*>& pending() {
  thread_local std::vector<const RefCounted*> queue;
  return queue;
}

}  // namespace

void RefCounted::destroy(const RefCounted* p) noexcept {
  if (t_deleting >= kMaxNestedDeletions) {
    pending().push_back(p);
    t_queued = true;
    return;
  }
  ++t_deleting;
  delete p;
  if (t_deleting == 1 && t_queued) {
    // Each queued deletion may queue more; the queue empties because every
    // entry is deleted exactly once.
    auto& queue = pending();
    while (!queue.empty()) {
      const RefCounted* q = queue.back();
      queue.pop_back();
      delete q;
    }
    t_queued = false;
  }
  --t_deleting;
}

}  // namespace tovarn
