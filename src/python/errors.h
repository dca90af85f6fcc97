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
// __cause__; when that exception halts the program (halts_program), it is
// raised again itself instead. Returns nullptr.
PyObject* raise_template_error(const Error& e);

// Forgets the Python exception remembered for this thread's next
// raise_template_error.
void forget_python_cause();

// Held by a top-level call (get_template, process): forgets the remembered
// exception when the call starts and again when it ends, so that none is
// kept past the call, nor past the life of its thread.
class PythonCauseScope {
 public:
  PythonCauseScope() { forget_python_cause(); }
  ~PythonCauseScope() { forget_python_cause(); }
  PythonCauseScope(const PythonCauseScope&) = delete;
  PythonCauseScope& operator=(const PythonCauseScope&) = delete;
};

// Clears the pending exception when it is an instance of `type` (the one
// failure the caller means to convert, such as AttributeError for a missing
// method) and returns true; leaves any other pending exception in place and
// returns false, so that an interrupt or a MemoryError reaches the caller
// as itself.
bool drop_expected(PyObject* type);

// Whether `exc` asks the program to stop rather than reports a failure:
// KeyboardInterrupt, SystemExit and any other exception outside Exception,
// and MemoryError. Such an exception ends a run past every #attempt and
// exception handler, and the caller gets it back unchanged.
bool halts_program(PyObject* exc);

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
