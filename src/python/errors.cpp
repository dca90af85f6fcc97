// errors.cpp — TovarnError and Python exception conversion.
#include "python/errors.h"

#include <pythread.h>

#include <string>
#include <unordered_map>
#include <utility>

#include "error/error_notes.h"
#include "python/introspection.h"
#include "python/module_types.h"
#include "python/py_ref.h"

namespace tovarn::py {

namespace {

// Ends a best-effort step that failed: an ordinary failure is forgotten, one
// that halts the program stays pending for the caller to act on.
void drop_unless_halting() {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  if (value && halts_program(value)) {
    PyErr_Restore(type, value, tb);
    return;
  }
  PyRef t(type), v(value), trace(tb);
}

// The object's str() as UTF-8, or empty when that fails.
std::string str_of(PyObject* o) {
  if (!o) return {};
  PyRef s(PyObject_Str(o));
  if (!s) {
    drop_unless_halting();
    return {};
  }
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s.get(), &n);
  if (!p) {
    drop_unless_halting();
    return {};
  }
  return std::string(p, static_cast<size_t>(n));
}

// The traceback as traceback.format_tb renders it, or empty.
std::string render_traceback(PyObject* tb) {
  if (!tb || tb == Py_None) return {};
  PyRef mod(PyImport_ImportModule("traceback"));
  if (!mod) {
    drop_unless_halting();
    return {};
  }
  PyRef lines(PyObject_CallMethod(mod.get(), "format_tb", "O", tb));
  if (!lines) {
    drop_unless_halting();
    return {};
  }
  PyRef empty(PyUnicode_FromString(""));
  PyRef joined(empty ? PyUnicode_Join(empty.get(), lines.get()) : nullptr);
  if (!joined) {
    drop_unless_halting();
    return {};
  }
  std::string text = str_of(joined.get());
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The last Python exception turned into an engine error, per thread, with
// the line it became in the error's message. Touched only under the
// interpreter lock.
struct Cause {
  PyRef exception;
  std::string line;
};
std::unordered_map<unsigned long, Cause>& causes() {
  static auto* map = new std::unordered_map<unsigned long, Cause>();  // never destroyed: outlives the interpreter
  return *map;
}

// Takes this thread's remembered cause out of the map (released by the caller).
Cause take_cause() {
  auto& map = causes();
  auto it = map.find(PyThread_get_thread_ident());
  if (it == map.end()) return {};
  Cause c = std::move(it->second);
  map.erase(it);
  return c;
}

PyObject* subclass(KeptRef& slot, const char* name) {
  if (!slot) {
    PyObject* base = tovarn_error_type();
    if (!base) return nullptr;
    slot.reset(PyRef(PyErr_NewException(name, base, nullptr)));
  }
  return slot.get();
}

// Sets `name` on `exc` to the text, or None when it is empty; false on failure.
bool set_text_attr(PyObject* exc, const char* name, const std::string& text) {
  PyRef v(text.empty() ? PyRef::borrow(Py_None)
                       : PyRef(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace")));
  return v && PyObject_SetAttrString(exc, name, v.get()) == 0;
}

bool set_number_attr(PyObject* exc, const char* name, uint32_t n) {
  PyRef v(n == 0 ? PyRef::borrow(Py_None) : PyRef(PyLong_FromUnsignedLong(n)));
  return v && PyObject_SetAttrString(exc, name, v.get()) == 0;
}

}  // namespace

PyObject* parse_error_type() { return subclass(module_types().parse_error, "tovarn.ParseError"); }
PyObject* not_found_error_type() { return subclass(module_types().not_found, "tovarn.TemplateNotFoundError"); }
PyObject* missing_value_error_type() { return subclass(module_types().missing_value, "tovarn.MissingValueError"); }

void forget_python_cause() { Cause dropped = take_cause(); }

bool drop_expected(PyObject* type) {
  if (!PyErr_ExceptionMatches(type)) return false;
  PyErr_Clear();
  return true;
}

bool halts_program(PyObject* exc) {
  return PyObject_IsInstance(exc, PyExc_MemoryError) == 1 || PyObject_IsInstance(exc, PyExc_Exception) != 1;
}

PyObject* tovarn_error_type() {
  KeptRef& type = module_types().error;
  if (!type) type.reset(PyRef(PyErr_NewException("tovarn.TovarnError", PyExc_RuntimeError, nullptr)));
  return type.get();
}

PyObject* raise_template_error(const Error& e) {
  Cause cause = take_cause();
  // An interrupt raised by host code during the run goes back as itself.
  if (e.halts_run() && cause.exception && halts_program(cause.exception.get())) {
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(cause.exception.get())), cause.exception.get());
    return nullptr;
  }
  PyObject* type = e.kind() == ErrorKind::Parse                                    ? parse_error_type()
                   : e.kind() == ErrorKind::TemplateNotFound || e->template_missing ? not_found_error_type()
                   : e.kind() == ErrorKind::InvalidReference                       ? missing_value_error_type()
                                                                                   : tovarn_error_type();
  if (!type) return nullptr;
  std::string msg = e.to_user_message();
  PyRef text(PyUnicode_DecodeUTF8(msg.data(), static_cast<Py_ssize_t>(msg.size()), "replace"));
  if (!text) return nullptr;
  PyRef exc(PyObject_CallFunctionObjArgs(type, text.get(), nullptr));
  const SourcePlace at = e->location();
  if (!exc || !set_text_attr(exc.get(), "template_name", at.template_name) ||
      !set_number_attr(exc.get(), "line", at.line) || !set_number_attr(exc.get(), "column", at.column) ||
      !add_notes(exc.get(), error_notes(*e)))
    return nullptr;
  // A remembered exception is the cause only if this error still carries its text
  // (an error caught inside the template and followed by another one does not).
  if (cause.exception && !cause.line.empty() && msg.find(cause.line) != std::string::npos)
    PyException_SetCause(exc.get(), cause.exception.release());  // steals
  PyErr_SetObject(type, exc.get());
  return nullptr;
}

namespace {

Error from_python_exception(int depth) {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  PyRef t(type), v(value), trace(tb);

  std::string name = "Exception";
  if (t) {
    PyRef n(PyObject_GetAttrString(t.get(), "__name__"));
    if (n && PyUnicode_Check(n.get())) name = str_of(n.get());
    else if (!n) drop_unless_halting();
  }
  std::string message = PyErr_Occurred() ? std::string() : name + ": " + str_of(v.get());
  std::string rendered = PyErr_Occurred() ? std::string() : render_traceback(trace.get());
  // Describing the exception raised one that halts the program: that one is
  // what the run ends with (a bounded number of times, should every
  // description raise anew).
  if (PyErr_Occurred()) {
    if (depth < 3) return from_python_exception(depth + 1);
    PyErr_Clear();
  }
  // KeyboardInterrupt, SystemExit, MemoryError and other exceptions outside
  // Exception ask the program to stop: the run ends with them, and the
  // caller gets them back.
  const bool halts = v && halts_program(v.get());
  // The replaced cause is released after the map is whole again: that can run Python code.
  Cause replaced;
  if (v) replaced = std::exchange(causes()[PyThread_get_thread_ident()], Cause{PyRef::borrow(v.get()), message});
  if (!rendered.empty()) message += "\n" + rendered;
  Error e = Error::python(std::move(message));
  e->halts_run = halts;
  return e;
}

}  // namespace

Error error_from_python_exception() { return from_python_exception(0); }

}  // namespace tovarn::py
