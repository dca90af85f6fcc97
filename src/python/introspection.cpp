// introspection.cpp — Python values for the template's undeclared names and
// lint findings, and exception notes (see introspection.h).
#include "python/introspection.h"

#include "core/tree/introspection.h"
#include "python/py_ref.h"

namespace tovarn::py {

namespace {

// With the "replace" handler, bytes that are not UTF-8 become replacement characters instead of
// failing, so a name or note with bad bytes still gives a str; nullptr comes only from a
// Python-level failure such as MemoryError.
PyObject* str_of(const std::string& s) {
  return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
}

const char* kind_name(LintFinding::Kind kind) {
  switch (kind) {
    case LintFinding::Kind::ComparisonArgument: return "comparison_argument";
    case LintFinding::Kind::DigitlessNumberFormat: return "digitless_number_format";
  }
  // Reached only for a value outside the listed enumerators; the empty name keeps the row
  // buildable.
  return "";
}

}  // namespace

PyObject* undeclared_variables_set(const Template& tpl) {
  // PyRef drops the partly filled set on each early return, so a failure leaves nothing behind but
  // the pending exception.
  PyRef out(PySet_New(nullptr));
  if (!out) return nullptr;
  for (const std::string& name : undeclared_variables(tpl)) {
    PyRef s(str_of(name));
    if (!s || PySet_Add(out.get(), s.get()) < 0) return nullptr;
  }
  return out.release();
}

PyObject* lint_list(const Template& tpl) {
  const std::vector<LintFinding> findings = lint(tpl);
  PyRef out(PyList_New(0));
  if (!out) return nullptr;
  for (const LintFinding& f : findings) {
    PyRef subject(str_of(f.subject));
    if (!subject) return nullptr;
    // Line and column are passed as unsigned int ("I"). "O" takes its own reference to the
    // subject, so the PyRef may still drop ours.
    PyRef row(Py_BuildValue("(sIIO)", kind_name(f.kind), f.line, f.column, subject.get()));
    if (!row || PyList_Append(out.get(), row.get()) < 0) return nullptr;
  }
  return out.release();
}

bool add_notes(PyObject* exc, const std::vector<std::string>& notes) {
  // Notes are added in order. A failure stops at that note, and the notes before it stay attached
  // to exc.
  for (const std::string& note : notes) {
    PyRef text(str_of(note));
    if (!text) return false;
    PyRef done(PyObject_CallMethod(exc, "add_note", "O", text.get()));
    if (!done) return false;
  }
  return true;
}

}  // namespace tovarn::py
