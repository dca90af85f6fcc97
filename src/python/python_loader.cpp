// python_loader.cpp — sources from a Python loader object: the in-memory
// store first, then get_source(name); Python failures become engine errors.
#include "python/python_loader.h"

#include "python/errors.h"
#include "python/models.h"
#include "template/charset.h"

namespace tovarn::py {

namespace {

// What get_source returned for a name: the content (or the callable giving
// it) and the stamp.
class PythonSource final : public TemplateSource {
 public:
  // Takes over its own reference to the content, usually one of `find`'s borrowed tuple items, so
  // the content outlives the tuple that get_source returned. A stamp of 0 stands for a stamp that
  // was None.
  PythonSource(std::string name, PyRef content, uint64_t stamp)
      : name_(std::move(name)), content_(std::move(content)), stamp_(stamp) {}
  const std::string& name() const override { return name_; }
  PyObject* content() const noexcept { return content_.get(); }
  uint64_t stamp() const noexcept { return stamp_; }

 private:
  std::string name_;
  PyRef content_;
  uint64_t stamp_;
};

// Falls back to "object" when the type's name cannot be fetched or read as text, and clears that
// Python error so it does not stay pending behind the engine error built from the result.
std::string type_name(PyObject* o) {
  PyRef n(PyType_GetName(Py_TYPE(o)));
  std::optional<std::string> text = n ? lenient_str(n.get()) : std::nullopt;
  if (!text) PyErr_Clear();
  return text ? *text : "object";
}

// Builds the engine error text from a fixed prefix, the message and the offending type's name: a
// list returned by get_source gives "TypeError: get_source() must return None or a (source, stamp)
// pair, got list".
Error bad_result(std::string_view what, PyObject* got) {
  return Error::python("TypeError: " + std::string(what) + ", got " + type_name(got));
}

}  // namespace

// The in-memory store is asked first, so a name it holds never reaches get_source. Only a failure
// of the store stops the search; an empty answer falls through to Python.
Result<std::unique_ptr<TemplateSource>> PythonLoader::find(std::string_view name) {
  ASSIGN_OR_RETURN(std::unique_ptr<TemplateSource> stored, store_->find(name));
  if (stored) return stored;
  PyRef key(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
  if (!key) return error_from_python_exception();
  PyRef result(PyObject_CallMethod(loader_.get(), "get_source", "O", key.get()));
  if (!result) return error_from_python_exception();
  // None means "not found": an empty pointer with no error, not a failed call.
  if (result.get() == Py_None) return std::unique_ptr<TemplateSource>();
  if (!PyTuple_Check(result.get()) || PyTuple_Size(result.get()) != 2)
    return bad_result("get_source() must return None or a (source, stamp) pair", result.get());
  // Both items are borrowed and stay valid only while `result` holds the tuple, which is why the
  // content is borrowed into a new reference when the source is built.
  PyObject* content = PyTuple_GetItem(result.get(), 0);
  PyObject* stamp_obj = PyTuple_GetItem(result.get(), 1);
  // Stays 0 (unknown) when the stamp is None.
  uint64_t stamp = 0;
  if (stamp_obj != Py_None) {
    if (!PyLong_Check(stamp_obj)) return bad_result("the stamp from get_source() must be an int or None", stamp_obj);
    // Only equality of stamps matters, so a negative or huge int is folded into 64 bits.
    stamp = PyLong_AsUnsignedLongLongMask(stamp_obj);
    // Every 64-bit pattern is a valid result of the mask conversion, so a failure can only be seen
    // through the pending error.
    if (PyErr_Occurred()) return error_from_python_exception();
  }
  return std::unique_ptr<TemplateSource>(
      std::make_unique<PythonSource>(std::string(name), PyRef::borrow(content), stamp));
}

Result<uint64_t> PythonLoader::last_modified(const TemplateSource& source) {
  // Sources found in the store are not PythonSource objects, so they are handed back to the store
  // for their stamp.
  if (const auto* py_source = dynamic_cast<const PythonSource*>(&source)) return py_source->stamp();
  return store_->last_modified(source);
}

Result<std::string> PythonLoader::read_encoded(const TemplateSource& source, std::string_view encoding) {
  const auto* py_source = dynamic_cast<const PythonSource*>(&source);
  if (!py_source) return store_->read_encoded(source, encoding);
  // A new reference of its own, so that replacing `content` with the callable's result does not
  // drop the reference the source keeps.
  PyRef content = PyRef::borrow(py_source->content());
  // The callable is called on every read, and only once per read: a callable that returns another
  // callable falls through to the type error below.
  if (PyCallable_Check(content.get())) {
    content = PyRef(PyObject_CallNoArgs(content.get()));
    if (!content) return error_from_python_exception();
  }
  // A str is already text: its UTF-8 form is returned as is, and `encoding` is only applied to
  // bytes.
  if (PyUnicode_Check(content.get())) {
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(content.get(), &n);
    if (!p) return error_from_python_exception();
    return std::string(p, static_cast<size_t>(n));
  }
  if (PyBytes_Check(content.get())) {
    char* p = nullptr;
    Py_ssize_t n = 0;
    if (PyBytes_AsStringAndSize(content.get(), &p, &n) < 0) return error_from_python_exception();
    // Bytes are decoded with the template's encoding, which may differ from UTF-8.
    return decode_source(std::string_view(p, static_cast<size_t>(n)), encoding);
  }
  // Any other result, such as an int, gives "TypeError: a template source must be str or bytes,
  // got int".
  return bad_result("a template source must be str or bytes", content.get());
}

}  // namespace tovarn::py
