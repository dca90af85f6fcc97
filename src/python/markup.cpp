// markup.cpp — __html__ objects as HTML markup values: printed as they are in
// markup output, never escaped a second time.
#include "python/markup.h"

#include <string>

#include "python/py_ref.h"
#include "template/configurable.h"

namespace tovarn::py {

OutputFormatKind markup_format_for(OutputFormatKind output) {
  return output == OutputFormatKind::XHTML || output == OutputFormatKind::XML ? output : OutputFormatKind::HTML;
}

bool markup_of(PyObject* obj, OutputFormatKind format, std::optional<TModel>& out, bool plain) {
  out.reset();
  // Asked of the type, as for any special method, so an object answering every
  // attribute name (a proxy, a mock) is not taken for markup.
  static KeptRef html_name;
  PyObject* name = kept_name(html_name, "__html__");
  if (!name) return false;
  // A type that lacks the name raises (and builds) an AttributeError to say
  // so, which costs more than the rest of wrapping a plain object. A plain
  // instance's own lookup searches the same bases without raising, and adds
  // only its instance attributes: when it finds nothing, neither would the
  // type. (A __html__ property that raises reads as absent here.)
  if (plain && !PyObject_HasAttr(obj, name)) return true;
  if (!PyObject_HasAttr(reinterpret_cast<PyObject*>(Py_TYPE(obj)), name)) return true;
  PyRef method(PyObject_GetAttr(obj, name));
  if (!method) return false;
  PyRef html(PyObject_CallNoArgs(method.get()));
  if (!html) return false;
  if (!PyUnicode_Check(html.get())) {
    PyErr_SetString(PyExc_TypeError, "__html__() must return a str");
    return false;
  }
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(html.get(), &n);
  if (!p) return false;
  out = TModel::from_markup(std::string(p, static_cast<size_t>(n)), std::nullopt, format);
  return true;
}

}  // namespace tovarn::py
