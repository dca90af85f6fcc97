// introspection.h — the Python forms of what a parsed template says about
// itself (core/tree/introspection.h): the set of undeclared names, the lint
// findings of `tovarn check`, and the notes an exception gets. May touch
// everything below python.
#pragma once

#include <Python.h>

#include <string>
#include <vector>

#include "core/tree/template.h"

namespace tovarn::py {

// undeclared_variables(): a new set of str.
PyObject* undeclared_variables_set(const Template& tpl);

// The lint findings as a new list of (kind, line, column, subject) tuples,
// kind being "comparison_argument" or "digitless_number_format".
PyObject* lint_list(const Template& tpl);

// Calls exc.add_note(note) for each note; false with an exception pending.
bool add_notes(PyObject* exc, const std::vector<std::string>& notes);

}  // namespace tovarn::py
