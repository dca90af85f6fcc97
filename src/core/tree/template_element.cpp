// template_element.cpp — element construction helpers and kind names.
#include "core/tree/template_element.h"

#include <algorithm>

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

Element Element::make_text(std::string_view text, uint32_t line, uint32_t column) {
  Element e(ElementKind::Text, line, column);
  e.end_line = line + static_cast<uint32_t>(std::count(text.begin(), text.end(), '\n'));
  e.text = keep_text(text);
  return e;
}

}  // namespace tovarn
