// error_notes.cpp — the table of error notes (see error_notes.h). Errors may
// be made and dropped on any thread (a streamed run has its own), so the
// table has a mutex; the deleter asks it only while it holds anything.
#include "error/error_notes.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace tovarn {

namespace {

struct NoteTable {
  std::mutex mutex;
  std::unordered_map<const TemplateError*, std::vector<std::string>> notes;
  std::atomic<size_t> size{0};
};

NoteTable& table() {
  // Never destroyed: errors may still be deleted while statics are torn down.
  static NoteTable* t = new NoteTable;
  return *t;
}

}  // namespace

void add_error_note(const TemplateError& e, std::string note) {
  NoteTable& t = table();
  std::lock_guard lock(t.mutex);
  t.notes[&e].push_back(std::move(note));
  t.size.store(t.notes.size(), std::memory_order_relaxed);
}

std::vector<std::string> error_notes(const TemplateError& e) {
  NoteTable& t = table();
  if (t.size.load(std::memory_order_relaxed) == 0) return {};
  std::lock_guard lock(t.mutex);
  auto it = t.notes.find(&e);
  return it == t.notes.end() ? std::vector<std::string>{} : it->second;
}

void drop_error_notes(const TemplateError* e) noexcept {
  NoteTable& t = table();
  if (t.size.load(std::memory_order_relaxed) == 0) return;
  std::lock_guard lock(t.mutex);
  t.notes.erase(e);
  t.size.store(t.notes.size(), std::memory_order_relaxed);
}

}  // namespace tovarn
