// lib_settings.cpp — the setter methods and read-only attributes of
// TovConfiguration: validation and storage go to the engine's settings
// vocabulary; this file only converts arguments.
#include <Python.h>

#include <string>

#include "template/settings_values.h"
#include "python/errors.h"
#include "python/lib.h"
#include "python/py_ref.h"

namespace tovarn::py {

namespace {

// These functions are reached only through configuration_setting_methods and configuration_getset,
// so `o` is taken to be a ConfigurationObject without a type check.
ConfigurationObject* self_of(PyObject* o) { return reinterpret_cast<ConfigurationObject*>(o); }

// Common start of a modifying method: one argument, in-use guard.
template <class F>
PyObject* setter(PyObject* o, PyObject* args, PyObject* kwargs, const char* fname, const char* arg, F&& apply) {
  return guard([&]() -> PyObject* {
    ConfigurationObject* self = self_of(o);
    // All arguments are collected and converted before the Borrow below. A badly formed call
    // therefore raises its TypeError without touching `busy`. For example, set_locale() with no
    // argument fails in collect_args, and the message names "set_locale" and "locale".
    const char* const names[] = {arg};
    PyObject* value;
    if (!collect_args(args, kwargs, names, 1, &value, fname)) return nullptr;
    // With mutate set, the Borrow is refused whenever another call already holds the configuration
    // (`busy` > 0). In that case `busy` is not raised and RuntimeError is returned. Otherwise
    // `busy` stays raised until `b` goes out of scope, after `apply` has run.
    Borrow b(self, true);
    if (!b.ok()) return nullptr;
    // `apply` reports failure by returning false with a Python exception already set. Returning
    // nullptr passes that exception on to the caller.
    if (!apply(*self->config, value)) return nullptr;
    Py_RETURN_NONE;
  });
}

// A setter whose str argument the settings vocabulary validates and stores.
template <const char* Name, const char* Arg>
PyObject* string_setter(PyObject* o, PyObject* args, PyObject* kwargs) {
  // `Name` does two jobs here. It names the method in argument errors, and it is the key
  // apply_setter is given to pick the setting. `Arg` is the name reported for a badly typed
  // argument.
  return setter(o, args, kwargs, Name, Arg, [](Configuration& cfg, PyObject* value) {
    std::string_view text;
    if (!str_arg(value, Arg, text)) return false;
    // A refusal from the settings vocabulary comes back as a message, which is raised as
    // ValueError. When no message comes back, the value was accepted and stored.
    if (auto refusal = apply_setter(cfg.settings, Name, text)) {
      PyErr_SetString(PyExc_ValueError, refusal->c_str());
      return false;
    }
    return true;
  });
}

// A setter of one boolean field.
template <const char* Name, const char* Arg, bool Settings::*Field>
PyObject* bool_setter(PyObject* o, PyObject* args, PyObject* kwargs) {
  return setter(o, args, kwargs, Name, Arg, [](Configuration& cfg, PyObject* value) {
    bool flag;
    if (!bool_arg(value, Arg, flag)) return false;
    // `Field` is a pointer to a member, such as &Settings::strict_syntax from BOOL_SETTER. Each
    // instantiation writes its one field directly, without going through apply_setter.
    cfg.settings.*Field = flag;
    return true;
  });
}

PyObject* set_lazy_auto_imports(PyObject* o, PyObject* args, PyObject* kwargs) {
  return setter(o, args, kwargs, "set_lazy_auto_imports", "lazy", [](Configuration& cfg, PyObject* value) {
    // lazy_auto_imports is optional. None empties it, which the docstring describes as following
    // set_lazy_imports. True or False stores that flag.
    if (value == Py_None) {
      cfg.settings.lazy_auto_imports.reset();
      return true;
    }
    bool flag;
    if (!bool_arg(value, "lazy", flag)) return false;
    cfg.settings.lazy_auto_imports = flag;
    return true;
  });
}

PyObject* set_delay(PyObject* o, PyObject* args, PyObject* kwargs) {
  return setter(o, args, kwargs, "set_delay", "delay", [](Configuration& cfg, PyObject* value) {
    // In Python, bool is a subclass of int, so PyLong_Check alone would accept True as a delay of
    // 1. The explicit PyBool_Check rejects it.
    if (!PyLong_Check(value) || PyBool_Check(value)) {
      PyErr_SetString(PyExc_TypeError, "argument 'delay': expected int");
      return false;
    }
    // The conversion fails with OverflowError both for negative values and for values of 2**64 or
    // more. For example, -1 and 2**64 end with the same message below, which states the accepted
    // range.
    unsigned long long d = PyLong_AsUnsignedLongLong(value);
    if (PyErr_Occurred()) {
      if (!drop_expected(PyExc_OverflowError)) return false;
      PyErr_SetString(PyExc_OverflowError, "argument 'delay': expected a non-negative int below 2**64");
      return false;
    }
    cfg.settings.update_delay = d;
    return true;
  });
}

PyObject* set_max_render_time(PyObject* o, PyObject* args, PyObject* kwargs) {
  return setter(o, args, kwargs, "set_max_render_time", "seconds", [](Configuration& cfg, PyObject* value) {
    // bool is excluded here for the same reason as in set_delay. Both int and float are read
    // through PyFloat_AsDouble.
    if (!(PyLong_Check(value) || PyFloat_Check(value)) || PyBool_Check(value)) {
      PyErr_SetString(PyExc_TypeError, "argument 'seconds': expected int or float");
      return false;
    }
    const double seconds = PyFloat_AsDouble(value);
    // An int too large for a double makes PyFloat_AsDouble raise. That exception is returned
    // unchanged.
    if (PyErr_Occurred()) return false;
    // Writing the test as !(seconds >= 0) also rejects NaN, because every comparison with NaN is
    // false. Infinity is rejected by the upper bound. For example, float("nan") and 1e10 raise
    // ValueError, while 0 is stored and, per the docstring, means no limit.
    if (!(seconds >= 0) || seconds > 1e9) {
      PyErr_SetString(PyExc_ValueError, "argument 'seconds': expected a number of seconds from 0 (no limit) to 1e9");
      return false;
    }
    cfg.settings.max_render_time = seconds;
    return true;
  });
}

// Not a setting of the engine: an option of the configuration's object wrapper.
PyObject* set_private_attributes_reachable(PyObject* o, PyObject* args, PyObject* kwargs) {
  // This option lives on the wrapper state, not on cfg.settings, so setter() cannot be used.
  // Inside a lookup, fetch_member consults state.private_attributes() for every name that begins
  // with "_".
  return guard([&]() -> PyObject* {
    ConfigurationObject* self = self_of(o);
    static const char* const names[] = {"reachable"};
    PyObject* value;
    bool flag;
    if (!collect_args(args, kwargs, names, 1, &value, "set_private_attributes_reachable") ||
        !bool_arg(value, names[0], flag))
      return nullptr;
    Borrow b(self, true);
    if (!b.ok()) return nullptr;
    // The wrapper state is reached through `self`, not through the Configuration. The Borrow still
    // guards it like the other setters.
    self->wrapper->set_private_attributes(flag);
    Py_RETURN_NONE;
  });
}

// This method takes two required arguments, while setter() handles exactly one. It therefore
// repeats the same order by hand: collect, convert both strs, then Borrow.
PyObject* set_auto_import(PyObject* o, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    ConfigurationObject* self = self_of(o);
    static const char* const names[] = {"namespace_var_name", "template_name"};
    PyObject* a[2];
    std::string_view ns, name;
    if (!collect_args(args, kwargs, names, 2, a, "set_auto_import") || !str_arg(a[0], names[0], ns) ||
        !str_arg(a[1], names[1], name))
      return nullptr;
    Borrow b(self, true);
    if (!b.ok()) return nullptr;
    // The views point into the argument strs' UTF-8 text. They are copied into std::string before
    // the Configuration stores them.
    self->config->add_auto_import(std::string(ns), std::string(name));
    Py_RETURN_NONE;
  });
}

PyObject* set_auto_include(PyObject* o, PyObject* args, PyObject* kwargs) {
  return setter(o, args, kwargs, "set_auto_include", "template_name", [](Configuration& cfg, PyObject* value) {
    std::string_view name;
    if (!str_arg(value, "template_name", name)) return false;
    // As in set_auto_import, the name is copied out of the argument's text before it is stored.
    cfg.add_auto_include(std::string(name));
    return true;
  });
}

// This getter is shared by every std::string field of Settings that configuration_getset exposes.
// It takes no Borrow.
template <std::string Settings::*Field>
PyObject* get_text(PyObject* o, void*) {
  ConfigurationObject* self = self_of(o);
  const std::string& v = self->config->settings.*Field;
  // Decoding uses "replace", so stored bytes that are not valid UTF-8 become U+FFFD instead of
  // making the attribute read raise.
  return PyUnicode_DecodeUTF8(v.data(), static_cast<Py_ssize_t>(v.size()), "replace");
}

// A string literal cannot be a template argument, but a namespace-scope constexpr char array can.
// Method and argument names are therefore declared this way so string_setter and bool_setter can
// take them as `Name` and `Arg`.
#define NAME(id, text) constexpr char id[] = text;
NAME(kSetLocale, "set_locale") NAME(kSetTimeZone, "set_time_zone") NAME(kSetNumberFormat, "set_number_format")
NAME(kSetDateFormat, "set_date_format") NAME(kSetTimeFormat, "set_time_format")
NAME(kSetDateTimeFormat, "set_date_time_format") NAME(kSetBooleanFormat, "set_boolean_format")
NAME(kSetCFormat, "set_c_format") NAME(kSetOutputFormat, "set_output_format")
NAME(kSetAutoEscaping, "set_auto_escaping") NAME(kSetHandler, "set_template_exception_handler")
NAME(kSetLookupStrategy, "set_lookup_strategy") NAME(kSetInputEncoding, "set_input_encoding")
NAME(kSetOutputEncoding, "set_output_encoding") NAME(kSetUrlCharset, "set_url_escaping_charset")
NAME(kSetStrictSyntax, "set_strict_syntax") NAME(kSetWhitespace, "set_whitespace_stripping")
NAME(kSetClassic, "set_classic_compatible") NAME(kSetLocalized, "set_localized_lookup")
NAME(kSetLazyImports, "set_lazy_imports") NAME(kSetFallback, "set_fallback_on_null_loop_variable")
NAME(kLocale, "locale") NAME(kTz, "tz") NAME(kFmt, "fmt") NAME(kName, "name") NAME(kPolicy, "policy")
NAME(kHandler, "handler") NAME(kEncoding, "encoding") NAME(kCharset, "charset") NAME(kStrict, "strict")
NAME(kStrip, "strip") NAME(kCompat, "compat") NAME(kLocalized, "localized") NAME(kLazy, "lazy")
NAME(kFallback, "fallback")
#undef NAME

#define STRING_SETTER(name, arg, doc)                                                             \
  {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(string_setter<name, arg>)), \
   METH_VARARGS | METH_KEYWORDS, doc}
#define BOOL_SETTER(name, arg, field, doc)                                                                \
  {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(bool_setter<name, arg, &Settings::field>)), \
   METH_VARARGS | METH_KEYWORDS, doc}
#define PLAIN(name, fn, doc) \
  {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn)), METH_VARARGS | METH_KEYWORDS, doc}

}  // namespace

// METH_VARARGS | METH_KEYWORDS makes Python call each function as (self, args, kwargs). Going
// through void(*)() is the usual way to store such a function in the PyCFunction slot. Each
// docstring's "name($self, ...)\n--\n\n" prefix becomes the method's text signature. The all-null
// entry ends the table.
PyMethodDef configuration_setting_methods[] = {
    STRING_SETTER(kSetLocale, kLocale, "set_locale($self, locale)\n--\n\nSets the locale used by formatting, e.g. \"de_DE\"."),
    STRING_SETTER(kSetTimeZone, kTz,
                  "set_time_zone($self, tz)\n--\n\nSets the time zone: \"UTC\", \"GMT+02:00\" or an IANA zone name."),
    STRING_SETTER(kSetNumberFormat, kFmt, "set_number_format($self, fmt)\n--\n\nSets the default number format."),
    STRING_SETTER(kSetDateFormat, kFmt, "set_date_format($self, fmt)\n--\n\nSets the default date format."),
    STRING_SETTER(kSetTimeFormat, kFmt, "set_time_format($self, fmt)\n--\n\nSets the default time format."),
    STRING_SETTER(kSetDateTimeFormat, kFmt,
                  "set_date_time_format($self, fmt)\n--\n\nSets the default date-time format."),
    STRING_SETTER(kSetBooleanFormat, kFmt,
                  "set_boolean_format($self, fmt)\n--\n\nSets how booleans print, e.g. \"yes,no\" or \"c\"."),
    STRING_SETTER(kSetCFormat, kName,
                  "set_c_format($self, name)\n--\n\nSets the computer format: \"JavaScript or JSON\", \"JavaScript\", "
                  "\"JSON\", \"Java\", \"legacy\" or \"XS\"."),
    STRING_SETTER(kSetOutputFormat, kName,
                  "set_output_format($self, name)\n--\n\nSets the default output format, e.g. \"HTML\"."),
    STRING_SETTER(kSetAutoEscaping, kPolicy,
                  "set_auto_escaping($self, policy)\n--\n\nSets the auto-escaping policy: \"on\", \"off\" or \"default\"."),
    STRING_SETTER(kSetHandler, kHandler,
                  "set_template_exception_handler($self, handler)\n--\n\n\"rethrow\", \"debug\", \"html_debug\" or "
                  "\"ignore\"."),
    STRING_SETTER(kSetLookupStrategy, kName,
                  "set_lookup_strategy($self, name)\n--\n\nOnly \"default\" is known."),
    STRING_SETTER(kSetInputEncoding, kEncoding,
                  "set_input_encoding($self, encoding)\n--\n\nSets the encoding template sources are read with."),
    STRING_SETTER(kSetOutputEncoding, kEncoding,
                  "set_output_encoding($self, encoding)\n--\n\nSets the encoding of the output."),
    STRING_SETTER(kSetUrlCharset, kCharset,
                  "set_url_escaping_charset($self, charset)\n--\n\nSets the charset of URL escaping."),
    BOOL_SETTER(kSetStrictSyntax, kStrict, strict_syntax,
                "set_strict_syntax($self, strict)\n--\n\nWhen off, legacy tags without # are recognised."),
    BOOL_SETTER(kSetWhitespace, kStrip, whitespace_stripping,
                "set_whitespace_stripping($self, strip)\n--\n\nTurns parse-time white-space stripping on or off."),
    BOOL_SETTER(kSetClassic, kCompat, classic_compatible,
                "set_classic_compatible($self, compat)\n--\n\nTurns classic-compatible rendering on or off."),
    BOOL_SETTER(kSetLocalized, kLocalized, localized_lookup,
                "set_localized_lookup($self, localized)\n--\n\nTurns localized template lookup on or off."),
    BOOL_SETTER(kSetLazyImports, kLazy, lazy_imports,
                "set_lazy_imports($self, lazy)\n--\n\nMakes #import lazy."),
    BOOL_SETTER(kSetFallback, kFallback, fallback_on_null_loop_variable,
                "set_fallback_on_null_loop_variable($self, fallback)\n--\n\nLoop-variable lookup fallback."),
    PLAIN("set_lazy_auto_imports", set_lazy_auto_imports,
          "set_lazy_auto_imports($self, lazy)\n--\n\nTrue, False, or None to follow set_lazy_imports."),
    PLAIN("set_delay", set_delay, "set_delay($self, delay)\n--\n\nSets the update delay in seconds: how long a cached template is used before its\n"
          "loader is asked whether it changed (0: on every get_template, and on every render\n"
          "that includes or imports it)."),
    PLAIN("set_max_render_time", set_max_render_time,
          "set_max_render_time($self, seconds)\n--\n\nBounds how long one run may take (0, the default: no bound)."),
    PLAIN("set_private_attributes_reachable", set_private_attributes_reachable,
          "set_private_attributes_reachable($self, reachable)\n--\n\n"
          "For trusted templates only: lets them read Python attributes whose names begin with \"_\"."),
    PLAIN("set_auto_import", set_auto_import,
          "set_auto_import($self, namespace_var_name, template_name)\n--\n\n"
          "Imports the template into the namespace variable at the start of every run."),
    PLAIN("set_auto_include", set_auto_include,
          "set_auto_include($self, template_name)\n--\n\nIncludes the template at the start of every run."),
    {nullptr, nullptr, 0, nullptr},
};

// Every entry's setter slot is nullptr, so assigning to one of these attributes raises. Each
// attribute's name matches the Settings field it reads. The all-null entry ends the table.
PyGetSetDef configuration_getset[] = {
    {"locale", get_text<&Settings::locale>, nullptr, "The locale setting.", nullptr},
    {"number_format", get_text<&Settings::number_format>, nullptr, "The number_format setting.", nullptr},
    {"output_encoding", get_text<&Settings::output_encoding>, nullptr, "The output_encoding setting.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace tovarn::py
