// library_load.h — payload of `<#import name as ns>`.
#pragma once

#include <string>

#include "core/tree/expr.h"
#include "core/tree/template_element.h"

namespace tovarn {

// Payload of ElementKind::Import.
struct LibraryLoad : ElementData {
  ExprPtr template_name;
  std::string namespace_name;  // the variable that receives the namespace
};

}  // namespace tovarn
