// errors.h — TovarnError and the conversions between Python exceptions and
// engine errors.
#pragma once

#include <Python.h>

#include "error/template_error.h"

namespace tovarn::py {

// The TovarnError type (created on first use; a new reference is not returned).
PyObject* tovarn_error_type();

// The subclasses of TovarnError a program can catch separately (made with
// it; not new references): parse errors, missing templates, missing values.
PyObject* parse_error_type();
PyObject* not_found_error_type();
PyObject* missing_value_error_type();

// Raises TovarnError, or the subclass for the error's kind (a failed
// #include of a template no loader has is a missing template too), carrying
// the error's user message and, as template_name, line and column, its
// location() (None where unknown). When the error came from a Python
// exception raised during this call, that exception is the new one's
// __cause__; when that exception was a KeyboardInterrupt, SystemExit or other
// exception outside Exception, it is raised again itself instead. Returns
// nullptr.
PyObject* raise_template_error(const Error& e);

// Forgets the Python exception remembered for this thread's next
// raise_template_error (called when a top-level call starts).
void forget_python_cause();

// Takes the pending Python exception and turns it into an engine error of the
// Python kind: "{type name}: {text}" and, when there is a traceback, a
// newline and the rendered traceback. Clears the exception, remembering it
// as the cause for raise_template_error on this thread.
Error error_from_python_exception();

// Runs `f` and maps std::bad_alloc to MemoryError; returns nullptr on that.
template <class F>
PyObject* guard(F&& f) noexcept {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (...) {
    PyErr_SetString(PyExc_SystemError, "tovarn: unexpected internal failure");
    return nullptr;
  }
}

}  // namespace tovarn::py
