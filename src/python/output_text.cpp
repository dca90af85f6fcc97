// output_text.cpp — joining a run's output into a str (see output_text.h).
//
// The converted static texts are kept in a small process-wide table, keyed
// by the template's serial and the text's address: a parsed text never
// changes and a serial is never reused, so an entry can never stand for
// another text, even after its template is gone (it then ages out). The
// table is only touched with the interpreter lock held, which serialises it
// (one lock for the process: the module's single-phase init, lib.cpp).
#include "python/output_text.h"

#include <cstdint>
#include <vector>

#include "python/py_ref.h"

namespace tovarn::py {

namespace {

class StaticTexts {
 public:
  // The str of `text` (a new reference), converted on a miss; null with an
  // exception pending on failure.
  PyObject* get(uint64_t serial, std::string_view text) {
    ++clock_;
    for (Entry& e : entries_) {
      if (e.serial == serial && e.data == text.data() && e.size == text.size()) {
        e.last_use = clock_;
        return Py_NewRef(e.str.get());
      }
    }
    PyRef str(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict"));
    if (!str) return nullptr;
    make_room(text.size());
    entries_.push_back(Entry{serial, text.data(), text.size(), PyRef::borrow(str.get()), clock_});
    bytes_ += text.size();
    return str.release();
  }

 private:
  struct Entry {
    uint64_t serial;
    const char* data;
    size_t size;
    PyRef str;
    uint64_t last_use;
  };
  static constexpr size_t kMaxEntries = 32;
  static constexpr size_t kMaxBytes = size_t{64} << 20;

  // Drops the least recently used entries until one more of `size` bytes fits.
  void make_room(size_t size) {
    while (!entries_.empty() && (entries_.size() >= kMaxEntries || bytes_ + size > kMaxBytes)) {
      size_t oldest = 0;
      for (size_t i = 1; i < entries_.size(); ++i)
        if (entries_[i].last_use < entries_[oldest].last_use) oldest = i;
      bytes_ -= entries_[oldest].size;
      // Released after it has left the table: releasing a str runs no Python
      // code, but the table is whole again before anything else can happen.
      Entry dropped = std::move(entries_[oldest]);
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(oldest));
    }
  }

  std::vector<Entry> entries_;
  size_t bytes_ = 0;
  uint64_t clock_ = 0;
};

StaticTexts& static_texts() {
  static StaticTexts* texts = new StaticTexts();  // kept for the process: its strs outlive no interpreter use
  return *texts;
}

PyObject* decode(std::string_view bytes) {
  return PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "strict");
}

}  // namespace

PyObject* output_to_str(const RenderedOutput& out) {
  if (out.pieces.empty()) return decode(out.bytes);
  PyRef parts(PyList_New(0));
  if (!parts) return nullptr;
  auto add = [&](PyObject* part) {
    PyRef owned(part);
    return owned && PyList_Append(parts.get(), owned.get()) == 0;
  };
  const std::string_view bytes = out.bytes;
  size_t at = 0;
  for (const StaticPiece& p : out.pieces) {
    if (p.offset > at && !add(decode(bytes.substr(at, p.offset - at)))) return nullptr;
    if (!add(static_texts().get(out.template_serial, p.text))) return nullptr;
    at = p.offset;
  }
  if (at < bytes.size() && !add(decode(bytes.substr(at)))) return nullptr;
  PyRef empty(PyUnicode_FromStringAndSize("", 0));
  if (!empty) return nullptr;
  return PyUnicode_Join(empty.get(), parts.get());
}

}  // namespace tovarn::py
