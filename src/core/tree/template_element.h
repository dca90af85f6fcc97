// template_element.h — the element tree of a parsed template.
//
// An Element is one node of the tree: its kind, its start position and a
// payload. Text-like kinds keep their text inline; every other kind keeps a
// kind-specific payload (ElementData subclass) that the unit executing that
// kind defines. The tree is immutable once parsed and shared with the Template,
// so the run loop refers to elements by pointer. The one exception is inside
// expressions: the key slot of a member name (DotExpr::host_key), which the
// host binding fills on first read (see HostKeySlot for why that is safe).
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/tree/node_store.h"
#include "core/tree/node_vector.h"

namespace tovarn {

// Tag values are shared by the parser and the dispatcher; keep the order.
// Every element kind, in order; the enum and the names come from this list.
#define TOVARN_ELEMENT_KINDS(X) \
  X(Text) X(DollarVariable) X(If) X(List) X(Items) X(Sep) X(AssignmentGroup) X(Assignment) \
  X(BlockAssignment) X(GlobalAssignment) X(LocalAssignment) X(MacroDef) X(UnifiedCall) \
  X(BodyInstruction) X(Switch) X(Attempt) X(Break) X(Continue) X(Return) X(Stop) X(Flush) X(Trim) \
  X(Comment) X(Include) X(Import) X(Escape) X(NoEscape) X(AutoEsc) X(NoAutoEsc) X(OutputFormat) \
  X(Compress) X(Setting) X(Inert) X(T) X(Nt) X(Rt) X(Lt) X(Transform) X(Visit) X(Recurse) X(On) \
  X(Fallback) X(RawText) X(TextChunk)

enum class ElementKind : uint8_t {
#define TOVARN_ENUM_ITEM(name) name,
  TOVARN_ELEMENT_KINDS(TOVARN_ENUM_ITEM)
#undef TOVARN_ENUM_ITEM
};

// The kind's name as written above ("Text", "DollarVariable", ...).
std::string_view element_kind_name(ElementKind kind);

// Base of the kind-specific payloads (IfBlock, IteratorBlock, ...). A
// payload made while a template is parsed lives in the template's NodeStore,
// as its expression nodes do; `delete` runs its destructor either way and
// gives the memory back only when it came from the heap.
struct ElementData {
  ElementData() noexcept;
  ElementData(const ElementData&) noexcept : ElementData() {}
  ElementData& operator=(const ElementData&) noexcept { return *this; }
  virtual ~ElementData() = default;

  static void* operator new(size_t size);
  // The store places a payload at a pointer's alignment (see operator new);
  // an over-aligned payload must not compile rather than be misplaced.
  static void* operator new(size_t size, std::align_val_t) = delete;
  static void operator delete(ElementData* p, std::destroying_delete_t) noexcept;

 private:
  bool pooled_;  // made by operator new inside a NodeStore
};

// Every element of every kept template is one of these, so the fields are
// ordered to leave no padding (40 bytes).
struct Element {
  ElementKind kind = ElementKind::Text;
  uint32_t line = 0;    // begin line, 1-based
  uint32_t column = 0;  // begin column, 1-based
  uint32_t end_line = 0;  // Text, TextChunk: line on which the text ends
  // Text, TextChunk, RawText: the text; Comment: the comment text; Inert:
  // optional text. Kept by the tree's NodeStore (see keep_text).
  std::string_view text;
  std::unique_ptr<ElementData> data;

  Element() = default;
  Element(ElementKind k, uint32_t l, uint32_t c) : kind(k), line(l), column(c) {}
  Element(Element&&) noexcept = default;
  Element& operator=(Element&&) noexcept = default;

  // A Text element whose text is a kept copy of `text` (keep_text).
  static Element make_text(std::string_view text, uint32_t line, uint32_t column);

  template <class T>
  const T& as() const { return static_cast<const T&>(*data); }
  template <class T>
  T& as() { return static_cast<T&>(*data); }
};

static_assert(sizeof(void*) != 8 || sizeof(Element) == 40);

// Built by the parser, then settled in the template's NodeStore.
using ElementList = NodeVector<Element>;

}  // namespace tovarn
