// template.cpp — out-of-line members of Template, so that the tree's users
// do not all instantiate its destructor.
#include "core/tree/template.h"

namespace tovarn {

Template::Template() = default;
Template::~Template() = default;

}  // namespace tovarn
