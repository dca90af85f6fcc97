// lib.cpp — the extension module `tovarn._tovarn`: TovConfiguration (a
// configuration with its in-memory template store) and TovTemplate (a parsed
// template that can be processed).
#include <Python.h>
#include <pythread.h>

#include <string>
#include <string_view>
#include <vector>

#include "cache/string_template_loader.h"
#include "python/bridge.h"
#include "python/errors.h"
#include "python/lib.h"
#include "python/module_types.h"
#include "python/output_text.h"
#include "python/py_ref.h"
#include "python/python_loader.h"
#include "python/markup.h"
#include "python/format_by_name.h"
#include "python/introspection.h"
#include "template/settings_values.h"
#include "python/wrapper.h"
#include "template/charset.h"
#include "cache/configuration.h"
#include "core/environment.h"
#include "core/utility_transforms.h"
#include "core/tree/template.h"

namespace tovarn::py {

// ---- argument handling ------------------------------------------------------

// Collects `n` required arguments given by position or keyword.
bool collect_args(PyObject* args, PyObject* kwargs, const char* const* names, int n, PyObject** out,
                  const char* fname) {
  // Positional arguments fill the first slots in order, then keywords fill the rest by name. For
  // example, put_template("a", source="x") takes "a" from the tuple into out[0] and "x" from
  // kwargs into out[1]. Every pointer in out is borrowed from args or kwargs, so it is valid only
  // for the duration of the call.
  Py_ssize_t npos = PyTuple_Size(args);
  if (npos > n) {
    PyErr_Format(PyExc_TypeError, "%s() takes %d positional arguments but %zd were given", fname, n, npos);
    return false;
  }
  for (int i = 0; i < n; ++i) out[i] = i < npos ? PyTuple_GetItem(args, i) : nullptr;
  if (kwargs) {
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      int found = -1;
      // The scan keeps the last matching name; each caller's table has distinct names, so at most
      // one matches.
      for (int i = 0; i < n; ++i)
        if (PyUnicode_CompareWithASCIIString(key, names[i]) == 0) found = i;
      if (found < 0) {
        PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", fname, key);
        return false;
      }
      // A slot that is already filled means the same argument came by position too, as in
      // get_template("a", name="b").
      if (out[found]) {
        PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", fname, names[found]);
        return false;
      }
      out[found] = value;
    }
  }
  for (int i = 0; i < n; ++i)
    if (!out[i]) {
      PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s'", fname, names[i]);
      return false;
    }
  return true;
}

// The UTF-8 text of a str argument, or a TypeError naming the argument.
bool str_arg(PyObject* o, const char* name, std::string_view& out) {
  // When PyType_GetName itself fails, None is printed in place of the type's name, and this
  // TypeError replaces that failure.
  if (!PyUnicode_Check(o)) {
    PyRef tn(PyType_GetName(Py_TYPE(o)));
    PyErr_Format(PyExc_TypeError, "argument '%s': expected str, got %S", name, tn ? tn.get() : Py_None);
    return false;
  }
  Py_ssize_t n = 0;
  // The view points into the str's own cached UTF-8 buffer, so it lives only as long as `o`. A str
  // holding lone surrogates has no UTF-8 form and fails here with the encoding error pending.
  const char* p = PyUnicode_AsUTF8AndSize(o, &n);
  if (!p) return false;
  out = std::string_view(p, static_cast<size_t>(n));
  return true;
}

bool check_thread(unsigned long owner, const char* type_name) {
  // Only the thread whose identity was recorded as the owner passes; any other thread gets a
  // RuntimeError naming the type.
  if (PyThread_get_thread_ident() == owner) return true;
  PyErr_Format(PyExc_RuntimeError, "%s is unsendable, but sent to another thread", type_name);
  return false;
}

// ---- TovConfiguration ---------------------------------------------------------

bool bool_arg(PyObject* o, const char* name, bool& out) {
  // Only True and False pass. PyBool_Check refuses ints, so 1 or 0 is a TypeError rather than a
  // truth value, and the result comes from identity with Py_True.
  if (!PyBool_Check(o)) {
    PyRef tn(PyType_GetName(Py_TYPE(o)));
    PyErr_Format(PyExc_TypeError, "argument '%s': expected bool, got %S", name, tn ? tn.get() : Py_None);
    return false;
  }
  out = o == Py_True;
  return true;
}

namespace {

// Applies TovConfiguration(**settings): `directory` reads templates from that
// folder, `loader` installs a loader, and every other keyword k calls the
// method set_k with its value.
bool apply_keyword_settings(PyObject* self, PyObject* kwargs) {
  // Keywords are applied in the dict's order, each through the object's own Python methods. A
  // failure stops at that keyword, and the settings applied before it stay applied.
  PyObject *key, *value;
  Py_ssize_t pos = 0;
  while (PyDict_Next(kwargs, &pos, &key, &value)) {
    PyRef result;
    if (PyUnicode_CompareWithASCIIString(key, "directory") == 0) {
      // directory=path becomes tovarn.loaders.FileSystemLoader(path) installed through
      // set_template_loader, so it passes the same get_source check as loader=obj.
      PyRef loaders(PyImport_ImportModule("tovarn.loaders"));
      PyRef loader(loaders ? PyObject_CallMethod(loaders.get(), "FileSystemLoader", "O", value) : nullptr);
      if (!loader) return false;
      result = PyRef(PyObject_CallMethod(self, "set_template_loader", "O", loader.get()));
    } else if (PyUnicode_CompareWithASCIIString(key, "loader") == 0) {
      result = PyRef(PyObject_CallMethod(self, "set_template_loader", "O", value));
    } else {
      // The method name is built from the keyword, so locale="de_DE" calls set_locale("de_DE").
      // Any attribute of that name is called, including set_template_loader through the keyword
      // template_loader.
      PyRef method_name(PyUnicode_FromFormat("set_%U", key));
      if (!method_name) return false;
      PyRef method(PyObject_GetAttr(self, method_name.get()));
      if (!method) {
        // Only a missing attribute becomes the unexpected-keyword TypeError; any other failure of
        // the lookup reaches the caller as itself.
        if (!drop_expected(PyExc_AttributeError)) return false;
        PyErr_Format(PyExc_TypeError, "TovConfiguration() got an unexpected keyword argument '%U'", key);
        return false;
      }
      result = PyRef(PyObject_CallFunctionObjArgs(method.get(), value, nullptr));
    }
    if (!result) return false;
  }
  return true;
}

PyObject* configuration_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    if (PyTuple_Size(args) != 0) {
      PyErr_SetString(PyExc_TypeError, "TovConfiguration() takes no positional arguments");
      return nullptr;
    }
    // The static_cast relies on make_configuration installing a StringLoader as the loader. The
    // typed handle kept in the state is how put_template still reaches the store after
    // set_template_loader replaces config->loader.
    Rc<Configuration> cfg = make_configuration();
    Rc<StringLoader> loader(static_cast<StringLoader*>(cfg->loader.get()));
    // The wrapper starts with attributes shadowing items and no cache. The settings are applied
    // only once the object exists, because they go through its set_ methods. If a setting fails,
    // the PyRef drops the new object.
    PyRef self(new_instance<ConfigurationState>(
        type, std::move(cfg), std::move(loader),
        OwnerRef(WrapperState::create(/*attributes_shadow_items=*/true, /*use_cache=*/false))));
    if (!self || (kwargs && !apply_keyword_settings(self.get(), kwargs))) return nullptr;
    return self.release();
  });
}

PyObject* configuration_put_template(PyObject* o, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    ConfigurationObject* self = instance_of<ConfigurationState>(o);
    static const char* const names[] = {"name", "source"};
    PyObject* a[2];
    std::string_view name, source;
    if (!collect_args(args, kwargs, names, 2, a, "put_template") || !str_arg(a[0], "name", name) ||
        !str_arg(a[1], "source", source))
      return nullptr;
    // Safe beside a call in progress (a get_template waiting on its loader
    // in another thread): the store has its own lock, and runs read the
    // drops, never the store's entries, across Python code.
    Borrow b(self, false);
    // The setters that replace the loader, the factory or the wrapper options pass true to Borrow
    // and check b.ok(), failing with its exception. This method, get_template and
    // set_shared_variable pass false and do not check. The source is stored before forget_source
    // runs, so the next lookup of the name finds the new text.
    self->loader->put(name, source);
    self->config->forget_source(name);
    Py_RETURN_NONE;
  });
}

PyObject* make_template_object(Rc<Template> tpl, OwnerRef wrapper);

PyObject* configuration_get_template(PyObject* o, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    ConfigurationObject* self = instance_of<ConfigurationState>(o);
    static const char* const names[] = {"name"};
    PyObject* a[1];
    std::string_view name;
    if (!collect_args(args, kwargs, names, 1, a, "get_template") || !str_arg(a[0], "name", name)) return nullptr;
    Borrow b(self, false);
    // The scope forgets any remembered Python exception before the lookup and again after it. The
    // only cause raise_template_error can attach is therefore one raised during this lookup, such
    // as one from a loader's get_source.
    PythonCauseScope cause_scope;
    Result<Rc<Template>> tpl = self->config->get_template(name);
    if (!tpl.ok()) return raise_template_error(tpl.error());
    // The new TovTemplate shares this configuration's wrapper object rather than a copy, so
    // set_object_wrapper, which changes that object in place, also reaches templates already
    // returned.
    return make_template_object(std::move(tpl).value(), self->wrapper);
  });
}

PyObject* configuration_set_object_wrapper(PyObject* o, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    ConfigurationObject* self = instance_of<ConfigurationState>(o);
    static const char* const names[] = {"wrapper"};
    PyObject* a[1];
    if (!collect_args(args, kwargs, names, 1, a, "set_object_wrapper")) return nullptr;
    // A null result means the argument was refused, and its exception is already pending.
    Rc<WrapperState> given = object_wrapper_state(a[0], "wrapper");
    if (!given) return nullptr;
    Borrow b(self, true);
    if (!b.ok()) return nullptr;
    // The options are copied into the configuration's own wrapper and `given` is not installed, so
    // every template that shares the wrapper sees the change.
    WrapperState& own = *self->wrapper.get();
    own.set_attributes_shadow_items(given->attributes_shadow_items());
    own.set_use_cache(given->use_cache());
    Py_RETURN_NONE;
  });
}

PyObject* configuration_set_shared_variable(PyObject* o, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    ConfigurationObject* self = instance_of<ConfigurationState>(o);
    static const char* const names[] = {"name", "obj"};
    PyObject* a[2];
    std::string_view name;
    if (!collect_args(args, kwargs, names, 2, a, "set_shared_variable") || !str_arg(a[0], "name", name))
      return nullptr;
    // Safe beside a call in progress: runs read the shared variables of
    // their template's snapshot, never this map, and a snapshot copies it
    // without running Python code.
    Borrow b(self, false);
    // The value is wrapped with the time zone set at this moment; a later time-zone setting does
    // not rewrap values already stored.
    WrapContext ctx{self->wrapper.get(), zone_for(self->config->settings.time_zone_name)};
    std::optional<TModel> value;
    if (!wrap_or_null(ctx, a[1], value)) return nullptr;
    // A replaced value is released once the map holds the new one: its
    // release may run Python code that reaches this configuration again.
    auto [it, added] = self->config->shared_variables.try_emplace(std::string(name), *value);
    if (!added) TModel replaced = std::exchange(it->second, std::move(*value));
    Py_RETURN_NONE;
  });
}

PyObject* configuration_set_template_loader(PyObject* o, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    ConfigurationObject* self = instance_of<ConfigurationState>(o);
    static const char* const names[] = {"loader"};
    PyObject* a[1];
    if (!collect_args(args, kwargs, names, 1, a, "set_template_loader")) return nullptr;
    // The loader is checked only for a callable get_source attribute; the shape of what it returns
    // is met at the first lookup. None skips the check.
    if (a[0] != Py_None) {
      PyRef method(PyObject_GetAttrString(a[0], "get_source"));
      if (!method && !drop_expected(PyExc_AttributeError)) return nullptr;
      if (!method || !PyCallable_Check(method.get())) {
        PyErr_SetString(PyExc_TypeError, "argument 'loader': expected an object with a get_source(name) method");
        return nullptr;
      }
    }
    Borrow b(self, true);
    if (!b.ok()) return nullptr;
    Rc<TemplateLoader> loader = self->loader;
    // The PythonLoader is built over the store (self->loader), never over the current
    // config->loader. Installing a second loader therefore replaces the first rather than chaining
    // the two.
    if (a[0] != Py_None) loader = make_rc<PythonLoader>(self->loader, a[0]);
    self->config->loader = std::move(loader);
    // Cached templates were loaded through the old loader, so they are dropped and the next
    // get_template loads again through the new one.
    self->config->clear_template_cache();
    Py_RETURN_NONE;
  });
}

// set_output_format_by_name(True | False | None | {extension: format name})
PyObject* configuration_set_output_format_by_name(PyObject* o, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    ConfigurationObject* self = instance_of<ConfigurationState>(o);
    static const char* const names[] = {"table"};
    PyObject* a[1];
    if (!collect_args(args, kwargs, names, 1, a, "set_output_format_by_name")) return nullptr;
    Rc<TemplateConfigurationFactory> factory;
    // Identity with Py_True accepts only True itself; 1 falls through to the TypeError. For False
    // and None the factory stays null, which removes the name-based choice.
    if (a[0] == Py_True) {
      factory = make_rc<FormatByName>(FormatByName::default_table());
    } else if (PyDict_Check(a[0])) {
      FormatByName::Table table;
      PyObject *key, *value;
      Py_ssize_t pos = 0;
      while (PyDict_Next(a[0], &pos, &key, &value)) {
        std::string_view ext, format_name;
        // Both a bad key and a bad value are reported as argument 'table'.
        if (!str_arg(key, "table", ext) || !str_arg(value, "table", format_name)) return nullptr;
        std::optional<OutputFormatKind> format = parse_output_format_name(format_name);
        // A key must be a dot followed by at least one character, so "" and "." are refused, and
        // so is a format name that parse_output_format_name does not know. A key is stored as
        // given; matching ignores ASCII case, so ".HTML" matches "page.html".
        if (!format || ext.size() < 2 || ext[0] != '.') {
          PyErr_Format(PyExc_ValueError, "set_output_format_by_name: expected \".extension\": \"format name\", got %R: %R",
                       key, value);
          return nullptr;
        }
        table.emplace_back(std::string(ext), *format);
      }
      factory = make_rc<FormatByName>(std::move(table));
    } else if (a[0] != Py_False && a[0] != Py_None) {
      PyErr_SetString(PyExc_TypeError, "argument 'table': expected bool, None or dict");
      return nullptr;
    }
    // The Borrow comes only after the whole table has been checked, so a refused table leaves the
    // configuration unchanged.
    Borrow b(self, true);
    if (!b.ok()) return nullptr;
    self->config->factory = std::move(factory);
    self->config->clear_template_cache();
    Py_RETURN_NONE;
  });
}

}  // namespace

// Names the configuration and its wrapper, the objects this state keeps alive, to `held`.
void ConfigurationState::hold(HeldObjects& held) const {
  held.configuration(config.get());
  held.wrapper(wrapper.get().get());
}

void ConfigurationState::clear() {
  // What is dropped goes once the configuration is whole again: releasing
  // it runs Python code, which may reach this configuration.
  Rc<TemplateLoader> dropped_loader = std::exchange(config->loader, Rc<TemplateLoader>(loader));
  auto dropped_variables = std::exchange(config->shared_variables, {});
  config->clear_template_cache();
  wrapper->forget_cached();
}

namespace {

PyObject* configuration_clear_template_cache(PyObject* o, PyObject*) {
  return guard([&]() -> PyObject* {
    instance_of<ConfigurationState>(o)->config->clear_template_cache();
    Py_RETURN_NONE;
  });
}

PyMethodDef configuration_methods[] = {
    {"put_template", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(configuration_put_template)),
     METH_VARARGS | METH_KEYWORDS,
     "put_template($self, name, source)\n--\n\n"
     "Stores the template source under the exact name, replacing an earlier source of that name.\n"
     "A template that get_template already returned keeps its first source; includes and\n"
     "imports of the name read the new one from their next lookup on."},
    {"get_template", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(configuration_get_template)),
     METH_VARARGS | METH_KEYWORDS,
     "get_template($self, name)\n--\n\n"
     "Returns the template of that name, parsed once and cached; raises TovarnError when it is\n"
     "missing or has a syntax error."},
    {"set_object_wrapper", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(configuration_set_object_wrapper)),
     METH_VARARGS | METH_KEYWORDS,
     "set_object_wrapper($self, wrapper)\n--\n\n"
     "Copies the options of a PyObjectWrapper (attributes_shadow_items, use_cache) into the\n"
     "configuration's object wrapper."},
    {"set_shared_variable", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(configuration_set_shared_variable)),
     METH_VARARGS | METH_KEYWORDS,
     "set_shared_variable($self, name, obj)\n--\n\n"
     "Makes `obj` visible under `name` to every template loaded afterwards."},
    {"set_template_loader", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(configuration_set_template_loader)),
     METH_VARARGS | METH_KEYWORDS,
     "set_template_loader($self, loader)\n--\n\n"
     "Reads templates not in the in-memory store through `loader`, an object whose\n"
     "get_source(name) returns None or a (source, stamp) pair (see tovarn.loaders); None\n"
     "goes back to the store alone. Drops the cached templates."},
    {"set_output_format_by_name",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(configuration_set_output_format_by_name)),
     METH_VARARGS | METH_KEYWORDS,
     "set_output_format_by_name($self, table)\n--\n\n"
     "Chooses each template's output format from its name's extension. True uses the table\n"
     ".html/.htm HTML, .xhtml XHTML, .xml/.svg XML, .js JavaScript, .json JSON, .css CSS,\n"
     ".rtf RTF; a dict such as {\".html\": \"HTML\", \".txt\": \"plainText\"} replaces it; False or\n"
     "None turns it off. Other names keep the configured format; a template's own header wins."},
    {"clear_template_cache", configuration_clear_template_cache, METH_NOARGS,
     "clear_template_cache($self)\n--\n\n"
     "Forgets every cached template, so the next get_template of each name, and the next\n"
     "include or import of it, loads it again."},
    {nullptr, nullptr, 0, nullptr},
};

// Py_TPFLAGS_HAVE_GC in the spec is what makes Python call these traverse and clear slots; the
// methods slot must be filled before PyType_FromSpec reads it.
PyType_Slot configuration_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(configuration_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<ConfigurationState>)},
    {Py_tp_traverse, reinterpret_cast<void*>(traverse_instance<ConfigurationState>)},
    {Py_tp_clear, reinterpret_cast<void*>(clear_instance<ConfigurationState>)},
    {Py_tp_methods, nullptr},  // filled in at module init: the methods above plus the setters
    {Py_tp_getset, configuration_getset},
    {Py_tp_doc, const_cast<char*>("TovConfiguration(**settings)\n--\n\n"
                                  "Settings and an in-memory store of template sources. Each keyword k calls\n"
                                  "set_k: TovConfiguration(locale=\"de_DE\", delay=0); directory=path reads\n"
                                  "templates from that folder, loader=obj installs a loader.")},
    {0, nullptr},
};

PyType_Spec configuration_spec = {kConfigurationName, sizeof(ConfigurationObject), 0,
                                  Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC, configuration_slots};

// ---- TovTemplate ----------------------------------------------------------------

struct TemplateState {
  Rc<Template> tpl;  // null once the cycle collector cleared the object
  OwnerRef wrapper;  // the object wrapper of the configuration that made it

  // Names the parsed tree and the wrapper, the objects this state keeps alive, to `held`.
  void hold(HeldObjects& held) const {
    held.template_tree(tpl.get());
    held.wrapper(wrapper.get().get());
  }
  void clear() {
    // tpl is set to null before the dropped tree is released, so anything that reaches this object
    // during the release already sees it as cleared and gets live_template's RuntimeError.
    Rc<Template> dropped = std::exchange(tpl, Rc<Template>());
    wrapper->forget_cached();
  }
};
using TemplateObject = Instance<TemplateState>;

// The template of `self`, or null with a RuntimeError when the cycle
// collector cleared it (only a finalizer can still reach such an object).
const Template* live_template(TemplateObject* self) {
  // Returns null, with the exception set, exactly when tpl is null.
  if (!self->tpl) PyErr_SetString(PyExc_RuntimeError, "TovTemplate was cleared by the garbage collector");
  return self->tpl.get();
}

PyObject* make_template_object(Rc<Template> tpl, OwnerRef wrapper) {
  // Relies on module init having created the TovTemplate type; with no tp_new and instantiation
  // disallowed, this is the only way to make one.
  return new_instance<TemplateState>(module_types().template_.type(), std::move(tpl), std::move(wrapper));
}

// The data model of a run of `self`: `data` wrapped (None is the Null
// value, which the environment refuses as not a hash). False with a Python
// exception pending.
bool wrap_root(TemplateObject* self, PyObject* data, std::optional<TModel>& root) {
  if (!live_template(self)) return false;
  const Template& tpl = *self->tpl;
  // A format set in the template's own settings wins over the configuration's. For example, a
  // configuration in HTML with a template that sets XML wraps the data with XML's markup format.
  OutputFormatKind format = configuration_of(tpl).settings.output_format;
  if (tpl.own_settings && tpl.own_settings->output_format) format = *tpl.own_settings->output_format;
  WrapContext ctx{self->wrapper.get(), zone_for(configuration_of(tpl).settings.time_zone_name), markup_format_for(format)};
  return wrap_or_null(ctx, data, root);
}

// Renders the template with `data` as the data model.
PyObject* process_with(TemplateObject* self, PyObject* data) {
  std::optional<TModel> root;
  // The root is wrapped before the cause scope opens; a wrapping failure is raised as the Python
  // exception itself, not as a template error.
  if (!wrap_root(self, data, root)) return nullptr;
  RenderedOutput out;
  PythonCauseScope cause_scope;
  // The counted copy keeps the tree alive for the whole run even if Python code run by the
  // template clears self->tpl.
  Rc<Template> tpl = self->tpl;
  Status st = process_template(tpl, *root, out);
  if (!st.ok()) return raise_template_error(st.error());
  PyObject* text = output_to_str(out);
  // Only a decoding failure becomes a template error, described from the whole spliced output; any
  // other failure, such as MemoryError, is returned as it stands.
  if (!text && PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) {
    PyErr_Clear();
    return raise_template_error(
        Error::misc("template output is not valid UTF-8: " + utf8_error_description(out.spliced())));
  }
  return text;
}

// A streaming run's sink: each part goes to a Python write(str). What write
// raises is kept and raised again unchanged once the run has ended, so a
// closed socket or an interrupt reaches the caller as itself.
class PyWriteSink final : public OutputSink {
 public:
  explicit PyWriteSink(PyObject* write) : write_(write) {}
  ~PyWriteSink() override {
    Py_XDECREF(type_);
    Py_XDECREF(value_);
    Py_XDECREF(traceback_);
  }
  PyWriteSink(const PyWriteSink&) = delete;
  PyWriteSink& operator=(const PyWriteSink&) = delete;

  Status write(std::string_view part) override {
    // Decoding is strict. Invalid UTF-8 becomes an engine error describing this part, and any
    // other decoding failure is kept like a failure of write.
    PyRef text(PyUnicode_DecodeUTF8(part.data(), static_cast<Py_ssize_t>(part.size()), "strict"));
    if (!text) {
      if (!PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) return keep();
      PyErr_Clear();
      return Error::misc("template output is not valid UTF-8: " + utf8_error_description(part));
    }
    // The value write returns is ignored; only an exception counts as a failure.
    PyRef result(PyObject_CallFunctionObjArgs(write_, text.get(), nullptr));
    if (!result) return keep();
    return ok();
  }
  // Raises what write raised, if it did; false otherwise.
  bool raise_kept() {
    if (!type_) return false;
    // All three references pass to the interpreter and the fields become null, so the destructor
    // releases nothing twice.
    PyErr_Restore(std::exchange(type_, nullptr), std::exchange(value_, nullptr), std::exchange(traceback_, nullptr));
    return true;
  }

 private:
  Status keep() {
    // PyErr_Fetch clears the error indicator and takes over its references; if raise_kept never
    // runs, the destructor releases them. The returned engine error only ends the run.
    PyErr_Fetch(&type_, &value_, &traceback_);
    return Error::misc("the output's write() failed");
  }

  PyObject* write_;  // borrowed: the caller holds it for the run
  PyObject* type_ = nullptr;
  PyObject* value_ = nullptr;
  PyObject* traceback_ = nullptr;
};

// process_to(root, out): the run's output handed to out.write in parts.
PyObject* process_to_with(TemplateObject* self, PyObject* data, PyObject* out) {
  // The attribute name object is kept in a function-level static for later calls.
  static KeptRef write_name;
  PyObject* name = kept_name(write_name, "write");
  if (!name) return nullptr;
  PyRef write(PyObject_GetAttr(out, name));
  if (!write) {
    // Only a missing write becomes the TypeError; any other failure of the lookup propagates as
    // itself.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return nullptr;
    PyErr_Clear();
    PyErr_SetString(PyExc_TypeError, "process_to() needs an object with a write(str) method");
    return nullptr;
  }
  std::optional<TModel> root;
  // write is looked up before the data is wrapped, so an unsuitable `out` fails before any
  // wrapping work.
  if (!wrap_root(self, data, root)) return nullptr;
  PyWriteSink sink(write.get());
  PythonCauseScope cause_scope;
  Rc<Template> tpl = self->tpl;
  Status st = process_template(tpl, *root, sink);
  // The kept exception is checked before the status, so what write raised takes the place of the
  // "write() failed" engine error it caused.
  if (sink.raise_kept()) return nullptr;
  if (!st.ok()) return raise_template_error(st.error());
  Py_RETURN_NONE;
}

PyObject* template_process(PyObject* o, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"root"};
    PyObject* a[1];
    if (!collect_args(args, kwargs, names, 1, a, "process")) return nullptr;
    return process_with(instance_of<TemplateState>(o), a[0]);
  });
}

PyObject* template_process_to(PyObject* o, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"root", "out"};
    PyObject* a[2];
    if (!collect_args(args, kwargs, names, 2, a, "process_to")) return nullptr;
    return process_to_with(instance_of<TemplateState>(o), a[0], a[1]);
  });
}

// stream(root): the parts of process_to as a generator (tovarn/_streaming.py).
PyObject* template_stream(PyObject* o, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"root"};
    PyObject* a[1];
    if (!collect_args(args, kwargs, names, 1, a, "stream")) return nullptr;
    // The import runs on every call; after the first it is answered from sys.modules.
    PyRef module(PyImport_ImportModule("tovarn._streaming"));
    if (!module) return nullptr;
    PyRef parts(PyObject_GetAttrString(module.get(), "parts"));
    if (!parts) return nullptr;
    // The TovTemplate itself is passed along with root, and the generator that parts returns is
    // handed back to the caller.
    return PyObject_CallFunctionObjArgs(parts.get(), o, a[0], nullptr);
  });
}

PyObject* template_render(PyObject* o, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    if (PyTuple_Size(args) != 0) {
      PyErr_SetString(PyExc_TypeError, "render() takes only keyword arguments");
      return nullptr;
    }
    // The data model is a fresh dict of the keywords, or an empty dict when there are none, so
    // render() with no arguments renders with no names defined.
    PyRef data(kwargs ? PyDict_Copy(kwargs) : PyDict_New());
    if (!data) return nullptr;
    return process_with(instance_of<TemplateState>(o), data.get());
  });
}

PyObject* template_undeclared_variables(PyObject* o, PyObject*) {
  return guard([&] { return undeclared_variables_set(*instance_of<TemplateState>(o)->tpl); });
}

// _lint(template): what `tovarn check` warns about, for the command line.
PyObject* module_lint(PyObject*, PyObject* arg) {
  return guard([&]() -> PyObject* {
    // PyObject_TypeCheck also admits subclasses of TovTemplate.
    if (!PyObject_TypeCheck(arg, module_types().template_.type())) {
      PyErr_SetString(PyExc_TypeError, "_lint() needs a TovTemplate");
      return nullptr;
    }
    return lint_list(*instance_of<TemplateState>(arg)->tpl);
  });
}

// _lint is the module's only function; the types and exceptions are added at init.
PyMethodDef module_methods[] = {
    {"_lint", module_lint, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyObject* template_get_name(PyObject* o, void*) {
  TemplateObject* self = instance_of<TemplateState>(o);
  if (!live_template(self)) return nullptr;
  const std::string& n = self->tpl->name;
  // The name is decoded with "replace", so bytes that are not UTF-8 cannot make the attribute
  // fail.
  return PyUnicode_DecodeUTF8(n.data(), static_cast<Py_ssize_t>(n.size()), "replace");
}

PyMethodDef template_methods[] = {
    {"process", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(template_process)),
     METH_VARARGS | METH_KEYWORDS,
     "process($self, root)\n--\n\n"
     "Renders the template with `root` (a mapping or an object) as the data model and returns\n"
     "the output as a str; raises TovarnError on a template error."},
    {"process_to", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(template_process_to)),
     METH_VARARGS | METH_KEYWORDS,
     "process_to($self, root, out)\n--\n\n"
     "Renders the template like process() and writes the output to out.write(str) in parts\n"
     "as it is made, so that a large output is never held whole. On an error, what was\n"
     "already written stays written and the error is raised as process() raises it; an\n"
     "exception raised by out.write ends the run and is raised unchanged."},
    {"stream", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(template_stream)),
     METH_VARARGS | METH_KEYWORDS,
     "stream($self, root)\n--\n\n"
     "Renders the template like process_to() and yields the output's parts as a generator.\n"
     "The template runs on a helper thread, in a copy of the caller's context variables;\n"
     "closing the generator early stops the run."},
    {"render", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(template_render)),
     METH_VARARGS | METH_KEYWORDS,
     "render($self, /, **data)\n--\n\n"
     "Renders the template with the keyword arguments as the data model: render(x=1) is\n"
     "process({\"x\": 1})."},
    {"undeclared_variables", template_undeclared_variables, METH_NOARGS,
     "undeclared_variables($self)\n--\n\n"
     "The names the template reads from its data model, as a set: every top-level name it\n"
     "reads and never assigns, macros and functions it calls without defining them among\n"
     "them. Loop variables and macro parameters are not; included templates are not read."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef template_getset[] = {
    {"name", template_get_name, nullptr, "The template's normalised name.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// With no Py_tp_new and Py_TPFLAGS_DISALLOW_INSTANTIATION, TovTemplate() from Python is a
// TypeError; instances come only from make_template_object.
PyType_Slot template_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<TemplateState>)},
    {Py_tp_traverse, reinterpret_cast<void*>(traverse_instance<TemplateState>)},
    {Py_tp_clear, reinterpret_cast<void*>(clear_instance<TemplateState>)},
    {Py_tp_methods, template_methods},
    {Py_tp_getset, template_getset},
    {Py_tp_doc, const_cast<char*>("A parsed template, obtained from TovConfiguration.get_template.")},
    {0, nullptr},
};

PyType_Spec template_spec = {kTemplateName, sizeof(TemplateObject), 0,
                             Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_HAVE_GC,
                             template_slots};

// ---- module -------------------------------------------------------------------------

// Single-phase init (m_size -1, no Py_mod_multiple_interpreters slot): the
// module is loaded once per process and refused by subinterpreters that have
// a lock of their own. The engine relies on this: its process-wide pools and
// counters (the free list of wrapped values in models.cpp, the key-table
// generations in wrapper.cpp, the key slots written into shared parsed
// trees) are serialised by the one interpreter lock, with no lock of their
// own. Moving to multi-phase init means giving each of them its own guard
// first.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "tovarn._tovarn",
    "tovarn: a template engine. Store template sources in a TovConfiguration, get a TovTemplate\n"
    "from it and call process(data) to render.",
    -1, module_methods, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

}  // namespace tovarn::py

PyMODINIT_FUNC PyInit__tovarn(void) {
  using namespace tovarn::py;
  return guard([]() -> PyObject* {
    PyRef m(PyModule_Create(&module_def));
    if (!m) return nullptr;
    // One method table for the type: the store methods, then the setters.
    static std::vector<PyMethodDef> methods;
    // The table is static and filled only while empty, so a second call to this function reuses
    // it; the type keeps a pointer into it, so it must outlive the type.
    if (methods.empty()) {
      for (PyMethodDef* m = configuration_methods; m->ml_name; ++m) methods.push_back(*m);
      for (PyMethodDef* m = configuration_setting_methods; m->ml_name; ++m) methods.push_back(*m);
      methods.push_back({nullptr, nullptr, 0, nullptr});
    }
    // The slot is patched before PyType_FromSpec reads configuration_slots.
    for (PyType_Slot* slot = configuration_slots; slot->slot; ++slot)
      if (slot->slot == Py_tp_methods) slot->pfunc = methods.data();
    ModuleTypes& types = module_types();
    // Each type is created only once and kept in module_types(), so a later init exports the same
    // type objects. A failed creation leaves a null, which the export loop below turns into a
    // failure with the exception pending.
    if (!types.configuration) types.configuration.reset(PyRef(PyType_FromSpec(&configuration_spec)));
    if (!types.template_) types.template_.reset(PyRef(PyType_FromSpec(&template_spec)));
    // The order of the module's attributes is the order of this table.
    const std::pair<const char*, PyObject*> exported[] = {
        {"TovConfiguration", types.configuration.get()},
        {"TovTemplate", types.template_.get()},
        {"PyObjectWrapper", object_wrapper_type()},
        {"TemplateModelAdapter", model_adapter_type()},
        {"TovarnError", tovarn_error_type()},
        {"ParseError", parse_error_type()},
        {"TemplateNotFoundError", not_found_error_type()},
        {"MissingValueError", missing_value_error_type()},
    };
    // PyModule_AddObjectRef adds its own reference, so the module and module_types() each hold
    // one. A null entry returns nullptr with the exception from its creation still pending.
    for (const auto& [name, type] : exported)
      if (!type || PyModule_AddObjectRef(m.get(), name, type) < 0) return nullptr;
    // A parse touches no Python object, so other threads run meanwhile (a
    // long template takes milliseconds). Only the parse: the loader calls
    // around it, the cache's map and the key slots still need the lock.
    tovarn::set_parse_unlock({[]() -> void* { return PyEval_SaveThread(); },
                              [](void* t) { PyEval_RestoreThread(static_cast<PyThreadState*>(t)); }});
    // On any earlier return, the PyRef drops the partly built module.
    return m.release();
  });
}
