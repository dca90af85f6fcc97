// template.cpp — out-of-line members of Template, so that the tree's users
// do not all instantiate its destructor.
#include "core/tree/template.h"

namespace tovarn {

namespace {
std::atomic<uint64_t> g_template_serials{0};
}  // namespace

Template::Template() : serial(++g_template_serials) {}
Template::~Template() = default;

}  // namespace tovarn
