// python_loader.h — a TemplateLoader that asks a Python object for template
// sources, after the configuration's in-memory store. The Python object has
// one method, get_source(name), returning None or a pair (source, stamp):
// source is a str, bytes (decoded with the template's encoding) or a
// callable returning one of them, read only when the template is (re)loaded;
// stamp is an int that changes when the source does (0 or None: unknown).
//
//   cfg->loader = make_rc<PythonLoader>(store, py_loader_object);
//
// Every call is made from engine code that runs under the interpreter lock;
// the loader itself holds no lock while Python runs.
#pragma once

#include <Python.h>

#include "cache/string_template_loader.h"
#include "cache/template_loader.h"
#include "python/py_ref.h"

namespace tovarn::py {

class PythonLoader final : public TemplateLoader {
 public:
  // `loader` is borrowed (a new reference is taken).
  PythonLoader(Rc<StringLoader> store, PyObject* loader) : store_(std::move(store)), loader_(PyRef::borrow(loader)) {}

  PyObject* object() const noexcept { return loader_.get(); }

  Result<std::unique_ptr<TemplateSource>> find(std::string_view name) override;
  Result<std::string> read_encoded(const TemplateSource& source, std::string_view encoding) override;
  Result<uint64_t> last_modified(const TemplateSource& source) override;

 private:
  Rc<StringLoader> store_;
  PyRef loader_;
};

}  // namespace tovarn::py
