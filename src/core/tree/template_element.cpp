// template_element.cpp — element construction helpers and kind names.
#include "core/tree/template_element.h"

#include <algorithm>
#include <cstddef>

namespace tovarn {

std::string_view element_kind_name(ElementKind kind) {
  static constexpr std::string_view names[] = {
#define TOVARN_NAME_ITEM(name) #name,
      TOVARN_ELEMENT_KINDS(TOVARN_NAME_ITEM)
#undef TOVARN_NAME_ITEM
  };
  auto i = static_cast<size_t>(kind);
  return i < std::size(names) ? names[i] : "?";
}

namespace {

// The block operator new last took from a store, until the payload built in
// it claims it: the constructor has no other way to learn where it lives.
thread_local void* tls_unclaimed = nullptr;

}  // namespace

void* ElementData::operator new(size_t size) {
  if (NodeStore* store = current_node_store()) {
    void* p = store->allocate(size, alignof(std::max_align_t));
    tls_unclaimed = p;
    return p;
  }
  return ::operator new(size);
}

void ElementData::operator delete(ElementData* p, std::destroying_delete_t) noexcept {
  const bool pooled = p->pooled_;
  p->~ElementData();  // virtual: the whole payload
  if (!pooled) ::operator delete(p);
}

ElementData::ElementData() noexcept : pooled_(tls_unclaimed == this) {
  if (pooled_) tls_unclaimed = nullptr;
}

Element Element::make_text(std::string_view text, uint32_t line, uint32_t column) {
  Element e(ElementKind::Text, line, column);
  e.end_line = line + static_cast<uint32_t>(std::count(text.begin(), text.end(), '\n'));
  e.text = keep_text(text);
  return e;
}

}  // namespace tovarn
