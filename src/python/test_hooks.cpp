// test_hooks.cpp — the module `tovarn._tovarn_testing`, built for the test
// suite only: entry points that reach the wrapping layer directly, without
// templates. It works with the production module's classes (it takes them
// from `tovarn._tovarn` when imported), so its values and the module's
// values are one kind; the production module does not contain this unit.
#include <Python.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "python/bridge.h"
#include "python/errors.h"
#include "python/models.h"
#include "python/module_types.h"
#include "python/py_ref.h"
#include "python/wrapper.h"
#include "template/simple_hash.h"

namespace tovarn::py {

namespace {

// The kind names shown in the tuple wrap_info returns; "?" covers a value outside the listed
// enumerators.
const char* kind_name(ModelKind k) {
  switch (k) {
    case ModelKind::Null: return "Null";
    case ModelKind::String: return "String";
    case ModelKind::Number: return "Number";
    case ModelKind::Boolean: return "Boolean";
    case ModelKind::Date: return "Date";
    case ModelKind::Sequence: return "Sequence";
    case ModelKind::Hash: return "Hash";
    case ModelKind::Method: return "Method";
    case ModelKind::Directive: return "Directive";
    case ModelKind::Markup: return "Markup";
    case ModelKind::PythonObject: return "PythonObject";
    case ModelKind::Macro: return "Macro";
    case ModelKind::Lambda: return "Lambda";
  }
  return "?";
}

// The names of date kinds in the tuple read(obj, "date") returns; "?" covers a value outside the
// enumerators.
const char* date_kind_name(DateKind k) {
  switch (k) {
    case DateKind::Date: return "Date";
    case DateKind::Time: return "Time";
    case DateKind::DateTime: return "DateTime";
    case DateKind::Unknown: return "Unknown";
  }
  return "?";
}

// The keyword options every hook takes: wrapper= (a PyObjectWrapper whose
// state is used; default a fresh state with the configuration defaults) and
// time_zone= (a zone text; default none).
bool hook_context(PyObject* kwargs, WrapContext& ctx) {
  // The default state is set first, so a hook called without keywords still has one. Its flags
  // (attributes shadow items, no cache) match PyObjectWrapper's defaults.
  ctx.state = WrapperState::create(true, false);
  if (!kwargs) return true;
  // A missing key yields null without an error, so the option is just skipped. A value that is not
  // a PyObjectWrapper makes object_wrapper_state raise a TypeError.
  if (PyObject* w = PyDict_GetItemString(kwargs, "wrapper")) {
    ctx.state = object_wrapper_state(w, "wrapper");
    if (!ctx.state) return false;
  }
  if (PyObject* tz = PyDict_GetItemString(kwargs, "time_zone")) {
    Py_ssize_t n = 0;
    // A time_zone that is not a str makes the UTF-8 conversion fail with its own TypeError
    // pending.
    const char* p = PyUnicode_AsUTF8AndSize(tz, &n);
    if (!p) return false;
    // zone_for gives an empty zone when the text does not parse, and that is turned into the
    // ValueError below.
    ctx.zone = zone_for(std::string_view(p, static_cast<size_t>(n)));
    if (!ctx.zone) {
      PyErr_SetString(PyExc_ValueError, "unknown time zone");
      return false;
    }
  }
  return true;
}

// Gives a borrowed item, valid while `args` lives. For example read(obj) has one argument, so
// asking for index 1 raises TypeError "missing argument".
PyObject* arg(PyObject* args, Py_ssize_t i) {
  if (PyTuple_Size(args) <= i) {
    PyErr_SetString(PyExc_TypeError, "missing argument");
    return nullptr;
  }
  return PyTuple_GetItem(args, i);
}

// str(args[i]); nullopt with a Python exception pending.
std::optional<std::string> text_arg(PyObject* args, Py_ssize_t i) {
  PyObject* obj = arg(args, i);
  if (!obj) return std::nullopt;
  return lenient_str(obj);
}

// The value of args[0] (None: the Null value) under the hook's options.
std::optional<TModel> hook_value(PyObject* args, PyObject* kwargs, WrapContext& ctx) {
  // The object is checked before the options, so a hook called with no arguments fails on the
  // missing argument first. None wraps to the Null value, so callers may dereference the result
  // whenever it is present.
  PyObject* obj = arg(args, 0);
  if (!obj || !hook_context(kwargs, ctx)) return std::nullopt;
  std::optional<TModel> v;
  if (!wrap_or_null(ctx, obj, v)) return std::nullopt;
  return v;
}

// Turns a failed engine result into a pending Python exception through raise_template_error; each
// caller returns null as soon as this gives false.
template <class T>
bool take(Result<T>& r) {
  if (r.ok()) return true;
  raise_template_error(r.error());
  return false;
}

// wrap_info(obj) -> (type_name, kind, sorted capability names), or None
// when obj wraps to no value.
PyObject* hook_wrap_info(PyObject*, PyObject* args, PyObject* kwargs) {
  WrapContext ctx;
  PyObject* obj = arg(args, 0);
  if (!obj || !hook_context(kwargs, ctx)) return nullptr;
  std::optional<TModel> v;
  // Plain `wrap` rather than wrap_or_null, so an object that wraps to no value (None) answers None
  // instead of the Null value's details.
  if (!wrap(ctx, obj, v)) return nullptr;
  if (!v) Py_RETURN_NONE;
  // The table is in alphabetical order, so the list below comes out sorted without a sort step.
  static const std::pair<uint16_t, const char*> kCaps[] = {
      {Cap::Boolean, "boolean"},       {Cap::Collection, "collection"}, {Cap::Date, "date"},
      {Cap::Directive, "directive"},   {Cap::Hash, "hash"},             {Cap::HashEx, "hash_ex"},
      {Cap::Method, "method"},         {Cap::Number, "number"},         {Cap::Range, "range"},
      {Cap::Scalar, "scalar"},         {Cap::Sequence, "sequence"},     {Cap::Transform, "transform"},
  };
  PyRef caps(PyList_New(0));
  if (!caps) return nullptr;
  for (const auto& [bit, name] : kCaps) {
    if (!v->has(bit)) continue;
    PyRef text(PyUnicode_FromString(name));
    // On a failed append the partial list is released by `caps` as the hook returns.
    if (!text || PyList_Append(caps.get(), text.get()) < 0) return nullptr;
  }
  // The "O" format takes its own reference to the list, so the one held by `caps` can be dropped
  // on return.
  return Py_BuildValue("(ssO)", v->type_name(), kind_name(v->kind()), caps.get());
}

// roundtrip(obj) -> unwrap(wrap(obj)).
PyObject* hook_roundtrip(PyObject*, PyObject* args, PyObject* kwargs) {
  WrapContext ctx;
  std::optional<TModel> v = hook_value(args, kwargs, ctx);
  if (!v) return nullptr;
  return unwrap_to_python(ctx.state, *v);
}

// read(obj, what): what is "string" (text), "number" ((kind, plain text)),
// "boolean", "date" ((epoch seconds, nanos, offset seconds, kind)) or "size".
PyObject* hook_read(PyObject*, PyObject* args, PyObject* kwargs) {
  WrapContext ctx;
  std::optional<TModel> v = hook_value(args, kwargs, ctx);
  // The second argument is read only when the value was built. Otherwise the exception from
  // hook_value stays pending, and the single check below covers both failures.
  std::optional<std::string> what = v ? text_arg(args, 1) : std::nullopt;
  if (!what) return nullptr;
  if (*what == "string") {
    Result<TextRef> r = v->get_scalar();
    if (!take(r)) return nullptr;
    // A strict decode: engine text that is not valid UTF-8 raises UnicodeDecodeError here.
    return PyUnicode_DecodeUTF8(r->view().data(), static_cast<Py_ssize_t>(r->size()), "strict");
  }
  if (*what == "number") {
    Result<TNumber> r = v->get_number();
    if (!take(r)) return nullptr;
    // The temporary from to_plain_string lives to the end of the full expression, so its c_str()
    // stays valid while Py_BuildValue copies it.
    return Py_BuildValue("(ss)", number_kind_name(r->kind()).data(), r->to_plain_string().c_str());
  }
  if (*what == "boolean") {
    Result<bool> r = v->get_boolean();
    if (!take(r)) return nullptr;
    return PyBool_FromLong(*r);
  }
  if (*what == "date") {
    Result<DateValue> r = v->get_date();
    if (!take(r)) return nullptr;
    // Variadic arguments must have exactly the types the format names, so the seconds are cast to
    // long long to match "L".
    return Py_BuildValue("(Liis)", static_cast<long long>(r->epoch_seconds), r->nanos, r->offset_seconds,
                         date_kind_name(r->kind));
  }
  if (*what == "size") {
    Result<uint64_t> r = model_length(*v);
    if (!take(r)) return nullptr;
    return PyLong_FromUnsignedLongLong(*r);
  }
  // Any other name, such as "hash", is rejected here after the value was already built.
  PyErr_SetString(PyExc_ValueError, "unknown capability to read");
  return nullptr;
}

// lookup(obj, key) -> hash_get(key) unwrapped; None for no value.
PyObject* hook_lookup(PyObject*, PyObject* args, PyObject* kwargs) {
  WrapContext ctx;
  std::optional<TModel> v = hook_value(args, kwargs, ctx);
  std::optional<std::string> k = v ? text_arg(args, 1) : std::nullopt;
  if (!k) return nullptr;
  Result<std::optional<TModel>> r = (*v)->hash_get(*k);
  if (!take(r)) return nullptr;
  // A key the hash does not have gives an empty result, returned as None.
  if (!*r) Py_RETURN_NONE;
  return unwrap_to_python(ctx.state, **r);
}

// keys(obj) -> the extended hash's keys.
PyObject* hook_keys(PyObject*, PyObject* args, PyObject* kwargs) {
  WrapContext ctx;
  std::optional<TModel> v = hook_value(args, kwargs, ctx);
  if (!v) return nullptr;
  Result<std::vector<std::string>> r = (*v)->hash_keys();
  if (!take(r)) return nullptr;
  PyRef list(PyList_New(0));
  if (!list) return nullptr;
  for (const std::string& k : *r) {
    // Each key is decoded strictly. On a failure the partial list is released by `list` and the
    // decode error stays pending.
    PyRef s(PyUnicode_DecodeUTF8(k.data(), static_cast<Py_ssize_t>(k.size()), "strict"));
    if (!s || PyList_Append(list.get(), s.get()) < 0) return nullptr;
  }
  return list.release();
}

// iterate(obj) -> the collection's items, unwrapped.
PyObject* hook_iterate(PyObject*, PyObject* args, PyObject* kwargs) {
  WrapContext ctx;
  std::optional<TModel> v = hook_value(args, kwargs, ctx);
  if (!v) return nullptr;
  // The iterator is fetched once and drained until next() gives an empty result. The first failing
  // step ends the hook with its exception, and the items gathered so far are released.
  Result<std::unique_ptr<ModelIterator>> it = (*v)->iterator();
  if (!take(it)) return nullptr;
  PyRef list(PyList_New(0));
  if (!list) return nullptr;
  for (;;) {
    Result<std::optional<TModel>> item = (*it)->next();
    if (!take(item)) return nullptr;
    if (!*item) break;
    PyRef p(unwrap_to_python(ctx.state, **item));
    if (!p || PyList_Append(list.get(), p.get()) < 0) return nullptr;
  }
  return list.release();
}

// call(fn, *args) -> the method capability of wrap(fn) called with the
// wrapped args in a fresh environment, unwrapped.
PyObject* hook_call(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    WrapContext ctx;
    std::optional<TModel> fn = hook_value(args, kwargs, ctx);
    if (!fn) return nullptr;
    // Wrapping starts at index 1 because args[0] is the function itself. The keyword options are
    // read only as hook options and are never passed to the function.
    std::optional<std::vector<TModel>> call_args = wrap_arguments(ctx, args, 1);
    if (!call_args) return nullptr;
    Result<TModel> r = call_in_fresh_environment(*fn, *call_args);
    if (!take(r)) return nullptr;
    return unwrap_to_python(ctx.state, *r);
  });
}

// same_wrap(obj, key=None) -> whether two wraps of obj (or two lookups of
// key in one wrap of obj) give the very same value object.
PyObject* hook_same_wrap(PyObject*, PyObject* args, PyObject* kwargs) {
  WrapContext ctx;
  std::optional<TModel> a = hook_value(args, kwargs, ctx);
  if (!a) return nullptr;
  // The key is a keyword, so the object stays the only positional argument.
  PyObject* key = kwargs ? PyDict_GetItemString(kwargs, "key") : nullptr;
  if (!key) {
    std::optional<TModel> b;
    // Index 0 is known to be present, since hook_value just read it. With the default state the
    // cache is off, so two wraps share an object only if building returns one.
    // wrapper=PyObjectWrapper(use_cache=True) serves the second wrap from the state's identity
    // cache.
    if (!wrap_or_null(ctx, arg(args, 0), b)) return nullptr;
    return PyBool_FromLong(a->same_object(*b));
  }
  std::optional<std::string> k = lenient_str(key);
  if (!k) return nullptr;
  Result<std::optional<TModel>> first = (*a)->hash_get(*k);
  if (!take(first)) return nullptr;
  Result<std::optional<TModel>> second = (*a)->hash_get(*k);
  if (!take(second)) return nullptr;
  // False, not an error, when either lookup finds nothing.
  return PyBool_FromLong(*first && *second && (*first)->same_object(**second));
}

// adapter(obj, native=True) -> a TemplateModelAdapter over wrap(obj). With
// native, a dict becomes an engine hash and a list an engine sequence (their
// items wrapped), so the adapter sees engine containers.
PyObject* hook_adapter(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    WrapContext ctx;
    PyObject* obj = arg(args, 0);
    if (!obj || !hook_context(kwargs, ctx)) return nullptr;
    PyObject* native_flag = kwargs ? PyDict_GetItemString(kwargs, "native") : nullptr;
    // native is on when the keyword is absent; when given, it is on only if the flag is truthy.
    const bool native = !native_flag || PyObject_IsTrue(native_flag) == 1;
    std::optional<TModel> v;
    // PyDict_Check accepts dict subclasses too. Entries are put in the dict's iteration order,
    // with each key turned to text by str(), so a key 1 becomes "1".
    if (native && PyDict_Check(obj)) {
      OrderedHash map;
      PyObject *key, *item;
      Py_ssize_t pos = 0;
      while (PyDict_Next(obj, &pos, &key, &item)) {
        std::optional<std::string> k = lenient_str(key);
        std::optional<TModel> w;
        if (!k || !wrap_or_null(ctx, item, w)) return nullptr;
        map.put(std::move(*k), std::move(*w));
      }
      v = TModel::from_hash(std::move(map));
    } else if (native && PyList_Check(obj)) {
      // The list is copied into a tuple because wrap_arguments reads a tuple. Starting at index 0
      // wraps every item.
      PyRef tuple(PyList_AsTuple(obj));
      if (!tuple) return nullptr;
      std::optional<std::vector<TModel>> items = wrap_arguments(ctx, tuple.get(), 0);
      if (!items) return nullptr;
      v = TModel::from_sequence(std::move(*items));
    } else if (!wrap_or_null(ctx, obj, v)) {
      return nullptr;
    }
    return make_model_adapter(*v, ctx.state);
  });
}

// decimal(text) -> an adapter holding the BigDecimal of that text.
PyObject* hook_decimal(PyObject*, PyObject* args, PyObject* kwargs) {
  // The text is str(args[0]), so decimal(1.5) parses "1.5". Keyword options are ignored, and the
  // adapter gets a fresh default state.
  std::optional<std::string> t = text_arg(args, 0);
  if (!t) return nullptr;
  std::optional<BigDecimal> d = BigDecimal::parse(*t);
  if (!d) {
    PyErr_SetString(PyExc_ValueError, "not a decimal");
    return nullptr;
  }
  return make_model_adapter(TModel::from_number(TNumber::from_big_decimal(std::move(*d))),
                            WrapperState::create(true, false));
}

// Hooks take a keyword dict, which the PyCFunction signature lacks. METH_KEYWORDS makes Python
// call them with three arguments, and the cast goes through a plain function pointer type between
// the two signatures.
template <PyObject* (*F)(PyObject*, PyObject*, PyObject*)>
PyCFunction hook() {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(F));
}

constexpr int kHookFlags = METH_VARARGS | METH_KEYWORDS;

// The table ends with the all-null entry Python reads as its end.
PyMethodDef hooks[] = {
    {"wrap_info", hook<hook_wrap_info>(), kHookFlags, "(type_name, kind, capabilities) of wrap(obj)."},
    {"roundtrip", hook<hook_roundtrip>(), kHookFlags, "Unwrap(wrap(obj))."},
    {"read", hook<hook_read>(), kHookFlags, "Read one capability of wrap(obj)."},
    {"lookup", hook<hook_lookup>(), kHookFlags, "Hash lookup in wrap(obj)."},
    {"keys", hook<hook_keys>(), kHookFlags, "Keys of wrap(obj)."},
    {"iterate", hook<hook_iterate>(), kHookFlags, "The items the collection of wrap(obj) yields."},
    {"call", hook<hook_call>(), kHookFlags, "Call wrap(fn) with wrapped arguments."},
    {"same_wrap", hook<hook_same_wrap>(), kHookFlags, "Whether wrapping twice gives one value."},
    {"adapter", hook<hook_adapter>(), kHookFlags, "A TemplateModelAdapter over wrap(obj)."},
    {"decimal", hook<hook_decimal>(), kHookFlags, "An adapter over a BigDecimal."},
    {nullptr, nullptr, 0, nullptr},
};

// A size of -1 marks a module with no per-module state, created once per process by single-phase
// init.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "tovarn._tovarn_testing",
    "Test hooks of the wrapping layer; not part of tovarn's interface.",
    -1, hooks, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

}  // namespace tovarn::py

// Fills the shared class slots from the production module before creating this one, so values
// built here are instances of the production classes. Any failed import aborts the init with the
// import error pending.
PyMODINIT_FUNC PyInit__tovarn_testing(void) {
  using namespace tovarn::py;
  return guard([]() -> PyObject* {
    ModuleTypes& types = module_types();
    const std::pair<KeptRef*, const char*> shared[] = {
        {&types.configuration, "TovConfiguration"}, {&types.template_, "TovTemplate"},
        {&types.wrapper, "PyObjectWrapper"},        {&types.adapter, "TemplateModelAdapter"},
        {&types.error, "TovarnError"},
        {&types.parse_error, "ParseError"},         {&types.not_found, "TemplateNotFoundError"},
        {&types.missing_value, "MissingValueError"},
    };
    // kept_import returns a slot that is already filled without importing again. A slot filled
    // before a failure stays filled, so a later import only fetches the slots still empty.
    for (const auto& [slot, name] : shared)
      if (!kept_import(*slot, "tovarn._tovarn", name)) return nullptr;
    return PyModule_Create(&module_def);
  });
}
