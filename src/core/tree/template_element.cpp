// template_element.cpp — element construction helpers, kind names, and where
// payloads are placed (it reads every payload header to check their alignment).
#include "core/tree/template_element.h"

#include <algorithm>
#include <cstddef>

#include "core/tree/assignment.h"
#include "core/tree/attempt_block.h"
#include "core/tree/body_instruction.h"
#include "core/tree/dollar_variable.h"
#include "core/tree/escape_block.h"
#include "core/tree/if_block.h"
#include "core/tree/include.h"
#include "core/tree/iterator_block.h"
#include "core/tree/library_load.h"
#include "core/tree/macro_def.h"
#include "core/tree/output_format_block.h"
#include "core/tree/setting_element.h"
#include "core/tree/stop_return.h"
#include "core/tree/switch_block.h"
#include "core/tree/transform_block.h"
#include "core/tree/unified_call.h"
#include "core/tree/visit_node.h"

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

// Payloads are placed at a pointer's alignment (operator new cannot learn
// its type's): each one the parser makes holds nothing that asks for more.
template <class... Payload>
constexpr bool pointer_aligned = ((alignof(Payload) <= alignof(void*)) && ...);
static_assert(pointer_aligned<Assignment, AssignmentGroup, BlockAssignment, AttemptBlock, BodyInstruction,
                              DollarVariable, EscapeBlock, BodyBlock, IfBlock, Include, IteratorBlock, Items, Sep,
                              LibraryLoad, MacroDefElement, OutputFormatBlock, Setting, ReturnInstruction,
                              StopInstruction, SwitchBlock, TransformBlock, CompressedBlock, TrimInstruction,
                              UnifiedCall, VisitNode, RecurseNode, OnBlock>);

// The block operator new last took from a store, until the payload built in
// it claims it: the constructor has no other way to learn where it lives.
thread_local void* tls_unclaimed = nullptr;

}  // namespace

void* ElementData::operator new(size_t size) {
  if (NodeStore* store = current_node_store()) {
    // At a pointer's alignment, which every payload keeps to (checked
    // below): at 16, a 40-byte payload took 48 bytes of the store.
    void* p = store->allocate(size, alignof(void*));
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
