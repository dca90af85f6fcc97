// bridge.cpp — template values back to Python (unwrap), the date conversions
// in both directions and the class TemplateModelAdapter.
#include "python/bridge.h"

#include <pythread.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <iterator>
#include <typeinfo>

#include "core/environment.h"
#include "python/collector.h"
#include "python/errors.h"
#include "python/lib.h"
#include "python/instance.h"
#include "python/models.h"
#include "python/module_types.h"
#include "python/py_ref.h"
#include "cache/configuration.h"
#include "template/simple_hash.h"
#include "core/tree/template.h"
#include "format/calendar.h"

namespace tovarn::py {

namespace {

// Turns the Python exception that is currently set into an engine Error, so Python failures can
// travel through Result.
Error py_error() { return error_from_python_exception(); }

// A new reference as a Result: nullptr becomes the pending Python exception.
Result<PyRef> checked(PyObject* p) {
  // A null result from the C API means an exception is already set; it becomes the Error, so
  // callers never see a null PyRef on success.
  if (!p) return py_error();
  return PyRef(p);
}

// The attributes read from date, time and timedelta objects.
enum class DateAttr : uint8_t {
  Year, Month, Day, Hour, Minute, Second, Microsecond, Days, Seconds, Microseconds, Tzinfo, Count
};
// Indexed by DateAttr, so the order must match the enum; the static_assert below only checks that
// the counts agree.
constexpr const char* kDateAttrNames[] = {"year",   "month", "day",          "hour",   "minute", "second",
                                          "microsecond", "days", "seconds", "microseconds", "tzinfo"};
static_assert(std::size(kDateAttrNames) == static_cast<size_t>(DateAttr::Count));

PyObject* date_attr(PyObject* obj, DateAttr attr) {
  // One kept slot per attribute, indexed by the enum, so each attribute name object comes from its
  // own slot. A null name leaves the exception from kept_name set and skips the lookup.
  static KeptRef names[static_cast<size_t>(DateAttr::Count)];
  PyObject* name = kept_name(names[static_cast<size_t>(attr)], kDateAttrNames[static_cast<size_t>(attr)]);
  return name ? PyObject_GetAttr(obj, name) : nullptr;
}

// False on a missing attribute or on a value that does not fit a long long. A real -1 is told
// apart from a failure by checking PyErr_Occurred.
bool int_attr(PyObject* obj, DateAttr name, int64_t& out) {
  PyRef v(date_attr(obj, name));
  if (!v) return false;
  long long n = PyLong_AsLongLong(v.get());
  if (n == -1 && PyErr_Occurred()) return false;
  out = n;
  return true;
}

// The total of a timedelta in microseconds.
bool timedelta_micros(PyObject* td, int64_t& out) {
  int64_t days = 0, seconds = 0, micros = 0;
  if (!int_attr(td, DateAttr::Days, days) || !int_attr(td, DateAttr::Seconds, seconds) ||
      !int_attr(td, DateAttr::Microseconds, micros))
    return false;
  // Python keeps seconds in 0..86399 and microseconds in 0..999999, with only days negative. For
  // example, timedelta(days=-1, seconds=86399) gives (-86400 + 86399) * 1000000 = -1000000.
  out = (days * 86400 + seconds) * 1000000 + micros;
  return true;
}

void set_instant(DateValue& out, int64_t micros) {
  // Floor division keeps nanos in 0..999999999 for instants before the epoch. For example, micros
  // = -1 gives epoch_seconds -1 and nanos (-1 + 1000000) * 1000 = 999999000.
  out.epoch_seconds = floor_div(micros, 1000000);
  out.nanos = static_cast<int32_t>((micros - out.epoch_seconds * 1000000) * 1000);
}

}  // namespace

// ---- datetime classes and dates ------------------------------------------------------

const DateTimeClasses* datetime_classes() {
  // ready is set only after all five imports succeed. Until then, each call runs the import loop
  // again and returns nullptr on a failed import.
  static DateTimeClasses classes;
  static bool ready = false;
  if (ready) return &classes;
  KeptRef* slots[] = {&classes.date, &classes.time, &classes.datetime, &classes.timedelta, &classes.timezone};
  const char* names[] = {"date", "time", "datetime", "timedelta", "timezone"};
  for (int i = 0; i < 5; ++i)
    if (!kept_import(*slots[i], "datetime", names[i])) return nullptr;  // a later call goes on from here
  ready = true;
  return &classes;
}

namespace {

// The days since 1970-01-01 of a plain date, which tells them in one call
// where reading year, month and day takes three attribute lookups; a subclass
// may override either, so it is read by its attributes.
enum class ExactDate { Read, NotExact, Failed };  // Failed: a Python exception is pending

// Only an object whose type is exactly date takes the toordinal shortcut; datetime and date
// subclasses get NotExact. For example, date(1970, 1, 2) has ordinal 719164, which gives days = 1.
ExactDate exact_date_days(PyObject* obj, int64_t& days) {
  const DateTimeClasses* classes = datetime_classes();
  if (!classes) return ExactDate::Failed;
  if (Py_TYPE(obj) != classes->date.type()) return ExactDate::NotExact;
  static KeptRef toordinal;
  PyObject* name = kept_name(toordinal, "toordinal");
  if (!name) return ExactDate::Failed;
  PyRef ordinal(PyObject_CallMethodObjArgs(obj, name, nullptr));
  if (!ordinal) return ExactDate::Failed;
  // An exact date's ordinal is within 1..3652059.
  const long long n = PyLong_AsLongLong(ordinal.get());
  if (n == -1 && PyErr_Occurred()) return ExactDate::Failed;
  constexpr long long kOrdinalOfEpoch = 719163;  // date(1970, 1, 1).toordinal()
  days = n - kOrdinalOfEpoch;
  return ExactDate::Read;
}

}  // namespace

// Reads a Python date, time or datetime into an instant plus offset. The parts a kind lacks keep
// the defaults, so a Time counts from 1970-01-01 and a Date from midnight. Returns false with a
// Python exception set.
bool date_from_python(PyObject* obj, DateKind kind, const Zone* zone, DateValue& out) {
  int64_t y = 1970, mo = 1, d = 1, h = 0, mi = 0, s = 0, us = 0;
  int64_t days = 0;
  const ExactDate exact = kind == DateKind::Date ? exact_date_days(obj, days) : ExactDate::NotExact;
  if (exact == ExactDate::Failed) return false;
  if (exact == ExactDate::NotExact) {
    if (kind != DateKind::Time &&
        (!int_attr(obj, DateAttr::Year, y) || !int_attr(obj, DateAttr::Month, mo) || !int_attr(obj, DateAttr::Day, d)))
      return false;
    if (kind != DateKind::Date && (!int_attr(obj, DateAttr::Hour, h) || !int_attr(obj, DateAttr::Minute, mi) ||
                                   !int_attr(obj, DateAttr::Second, s) || !int_attr(obj, DateAttr::Microsecond, us)))
      return false;
    // Python keeps month and day within 1..12 and 1..31.
    days = days_from_civil(y, static_cast<int32_t>(mo), static_cast<int32_t>(d));
  }
  // Local wall-clock seconds since the epoch, before any offset. For example, 1970-01-02 01:00:00
  // gives 86400 + 3600 = 90000.
  const int64_t local = days * 86400 + h * 3600 + mi * 60 + s;
  out.kind = kind;

  // Only an offset strictly inside ±1 day is used. Otherwise, and for naive datetimes, control
  // falls through to the zone rule below.
  if (kind == DateKind::DateTime) {
    // An aware datetime keeps its own offset; utcoffset() returning None
    // makes it naive. Python itself refuses offsets of a day or more.
    PyRef tzinfo(date_attr(obj, DateAttr::Tzinfo));
    if (!tzinfo) return false;
    if (tzinfo.get() != Py_None) {
      PyRef off(PyObject_CallMethod(obj, "utcoffset", nullptr));
      if (!off) return false;
      int64_t off_us = 0;
      if (off.get() != Py_None) {
        if (!timedelta_micros(off.get(), off_us)) return false;
        if (off_us > -86400LL * 1000000 && off_us < 86400LL * 1000000) {
          set_instant(out, local * 1000000 + us - off_us);
          // Integer division truncates, so offset_seconds drops any sub-second part of the offset,
          // while the instant above keeps it.
          out.offset_seconds = static_cast<int32_t>(off_us / 1000000);
          return true;
        }
      }
    }
  }
  // Local time: the zone's offset at the moment equal to that local time read as UTC.
  const int32_t zone_offset = zone ? tz_offset_seconds_at(zone->tz, static_cast<double>(local) * 1000.0) : 0;
  // With no zone the offset is 0, so the local time is taken as UTC. For example, local 90000 in a
  // zone at +3600 gives the instant 86400 seconds plus the microseconds.
  set_instant(out, (local - zone_offset) * 1000000 + us);
  out.offset_seconds = zone_offset;
  return true;
}

// Builds a new Python object from the local fields computed with the stored offset. Date and Time
// kinds become naive date and time objects. DateTime and Unknown become an aware datetime with a
// fixed timezone of offset_seconds. Nanoseconds are cut to microseconds.
PyObject* date_to_python(const DateValue& d) {
  const DateTimeClasses* dt = datetime_classes();
  if (!dt) return nullptr;
  const LocalDateTime t = to_local(d.epoch_seconds, d.nanos, d.offset_seconds);
  const long long y = t.year, m = t.month, day = t.day, h = t.hour, mi = t.minute, s = t.second,
                  us = t.nanos / 1000;
  switch (d.kind) {
    case DateKind::Date:
      return PyObject_CallFunction(dt->date.get(), "LLL", y, m, day);
    case DateKind::Time:
      return PyObject_CallFunction(dt->time.get(), "LLLL", h, mi, s, us);
    case DateKind::DateTime:
    case DateKind::Unknown:
      break;
  }
  // timedelta(0, seconds) lets Python normalise a negative offset into days and seconds.
  PyRef delta(PyObject_CallFunction(dt->timedelta.get(), "ii", 0, static_cast<int>(d.offset_seconds)));
  if (!delta) return nullptr;
  PyRef tz(PyObject_CallFunctionObjArgs(dt->timezone.get(), delta.get(), nullptr));
  if (!tz) return nullptr;
  return PyObject_CallFunction(dt->datetime.get(), "LLLLLLLO", y, m, day, h, mi, s, us, tz.get());
}

// ---- numbers ---------------------------------------------------------------------------

namespace {

// Goes through base-10 text, so integers of any size convert exactly.
PyObject* int_from_big(const BigInteger& v) {
  std::string text = v.get_str(10);
  return PyLong_FromString(text.c_str(), nullptr, 10);
}

// The integer value of a decimal without a fractional part, else nothing.
std::optional<BigInteger> whole_value(const BigDecimal& d) {
  // A scale of zero or below means the value is unscaled × 10^(-scale). For example, unscaled 12
  // with scale -2 gives 1200.
  if (d.scale() <= 0) {
    BigInteger factor;
    mpz_ui_pow_ui(factor.get_mpz_t(), 10, static_cast<unsigned long>(-d.scale()));
    return BigInteger(d.unscaled() * factor);
  }
  if (d.sign() == 0) return BigInteger(0);
  // More fractional digits than digits at all: cannot divide evenly.
  if (static_cast<uint64_t>(d.scale()) > mpz_sizeinbase(d.unscaled().get_mpz_t(), 10)) return std::nullopt;
  BigInteger divisor;
  mpz_ui_pow_ui(divisor.get_mpz_t(), 10, static_cast<unsigned long>(d.scale()));
  if (!mpz_divisible_p(d.unscaled().get_mpz_t(), divisor.get_mpz_t())) return std::nullopt;
  return BigInteger(d.unscaled() / divisor);
}

}  // namespace

// Returns a new reference or nullptr with an exception set. Int, Long and BigInteger become int;
// Float and Double become float. A BigDecimal with no fraction becomes an exact int: for example,
// 3.00 gives 3 and 2.50 gives the float 2.5.
PyObject* number_to_python(const TNumber& n) {
  switch (n.kind()) {
    case NumberKind::Int: return PyLong_FromLong(n.int_value());
    case NumberKind::Long: return PyLong_FromLongLong(n.long_value());
    case NumberKind::BigInteger: return int_from_big(n.big_integer());
    case NumberKind::Float: return PyFloat_FromDouble(n.float_value());
    case NumberKind::Double: return PyFloat_FromDouble(n.double_value());
    case NumberKind::BigDecimal: break;
  }
  if (std::optional<BigInteger> whole = whole_value(n.big_decimal())) return int_from_big(*whole);
  std::string text = n.big_decimal().to_string();
  PyRef s(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  PyObject* f = s ? PyFloat_FromString(s.get()) : nullptr;
  if (f) return f;
  // When the string object exists and drop_expected clears a ValueError from float parsing, NaN is
  // returned instead. Any other failure is passed on as nullptr.
  if (!s || !drop_expected(PyExc_ValueError)) return nullptr;
  return PyFloat_FromDouble(std::numeric_limits<double>::quiet_NaN());
}

// ---- unwrap ------------------------------------------------------------------------------

namespace {

// Lists the keys first, then fetches each one. A key whose lookup yields nothing is left out of
// the dict. Keys are decoded with "replace", so invalid UTF-8 does not abort the conversion. Any
// error abandons the partly built dict.
Result<PyRef> unwrap_hash(const Rc<WrapperState>& state, const TModel& value) {
  ASSIGN_OR_RETURN(std::vector<std::string> keys, value->hash_keys());
  ASSIGN_OR_RETURN(PyRef dict, checked(PyDict_New()));
  for (const std::string& key : keys) {
    ASSIGN_OR_RETURN(std::optional<TModel> v, value->hash_get(key));
    if (!v) continue;
    ASSIGN_OR_RETURN(PyRef item, unwrap(state, *v));
    ASSIGN_OR_RETURN(PyRef k, checked(PyUnicode_DecodeUTF8(key.data(), static_cast<Py_ssize_t>(key.size()), "replace")));
    if (PyDict_SetItem(dict.get(), k.get(), item.get()) < 0) return py_error();
  }
  return dict;
}

// Fetches items by index from 0 to seq_size - 1, unwrapping each recursively through unwrap.
Result<PyRef> unwrap_sequence(const Rc<WrapperState>& state, const TModel& value) {
  ASSIGN_OR_RETURN(uint64_t n, value->seq_size());
  ASSIGN_OR_RETURN(PyRef list, checked(PyList_New(0)));
  for (uint64_t i = 0; i < n; ++i) {
    ASSIGN_OR_RETURN(TModel v, value->seq_get(i));
    ASSIGN_OR_RETURN(PyRef item, unwrap(state, v));
    if (PyList_Append(list.get(), item.get()) < 0) return py_error();
  }
  return list;
}

// Template values can nest as deep as a loop makes them (`<#assign v = [v]>`),
// so the walk into containers is bounded.
constexpr int kMaxUnwrapDepth = 500;
// Per thread, so nesting counts from unwraps running on different threads do not mix.
thread_local int t_unwrap_depth = 0;

// Counts one level around each container walk. The counter is restored before returning, whether
// the walk succeeded or failed, so later unwraps start from the right depth.
Result<PyRef> unwrap_container(const Rc<WrapperState>& state, const TModel& value, bool hash) {
  if (t_unwrap_depth >= kMaxUnwrapDepth)
    return Error::misc("Can't pass the value to Python: it is nested more than " + std::to_string(kMaxUnwrapDepth) +
                       " levels deep.");
  ++t_unwrap_depth;
  Result<PyRef> r = hash ? unwrap_hash(state, value) : unwrap_sequence(state, value);
  --t_unwrap_depth;
  return r;
}

}  // namespace

// The order of the checks decides the Python type of a value with several capabilities: for
// example, a scalar that is also a hash becomes a str. A plain Hash without HashEx, even if it is
// also a sequence, and anything unmatched are wrapped in a TemplateModelAdapter.
Result<PyRef> unwrap(const Rc<WrapperState>& state, const TModel& value) {
  if (PyObjectModel* m = value.internal_as<PyObjectModel>()) return PyRef::borrow(m->object());
  if (value.is_null()) return PyRef::borrow(Py_None);
  ModelObject* obj = value.get();
  // A wrapped str comes back as itself: same text, no copy.
  if (typeid(*obj) == typeid(PyStrModel)) {
    PyObject* s = static_cast<PyStrModel*>(obj)->object();
    if (PyUnicode_CheckExact(s)) return PyRef::borrow(s);
  }
  if (value.has(Cap::Scalar)) {
    ASSIGN_OR_RETURN(TextRef text, value.get_scalar());
    return checked(PyUnicode_DecodeUTF8(text.view().data(), static_cast<Py_ssize_t>(text.size()), "replace"));
  }
  if (value.has(Cap::Number)) {
    ASSIGN_OR_RETURN(TNumber n, value.get_number());
    return checked(number_to_python(n));
  }
  if (value.has(Cap::Boolean)) {
    ASSIGN_OR_RETURN(bool b, value.get_boolean());
    return PyRef::borrow(b ? Py_True : Py_False);
  }
  if (value.has(Cap::Date)) {
    ASSIGN_OR_RETURN(DateValue d, value.get_date());
    return checked(date_to_python(d));
  }
  if (value.has(Cap::HashEx)) return unwrap_container(state, value, true);
  if (value.has(Cap::Sequence) && !value.has(Cap::Hash)) return unwrap_container(state, value, false);
  return checked(make_model_adapter(value, state));
}

// Returns a new reference, or nullptr after raise_template_error has set the Python exception.
// release() hands ownership to the caller.
PyObject* unwrap_to_python(const Rc<WrapperState>& state, const TModel& value) {
  Result<PyRef> r = unwrap(state, value);
  if (!r.ok()) return raise_template_error(r.error());
  return std::move(r).value().release();
}

// ---- TemplateModelAdapter ------------------------------------------------------------------

namespace {

constexpr const char* kAdapterName = "tovarn.TemplateModelAdapter";

// The C++ state inside each adapter instance: the wrapped value, the wrapper state used to unwrap
// results, and the ident of the thread that created it. hold reports the value and the wrapper
// state to a HeldObjects collector.
struct AdapterState {
  TModel value;
  Rc<WrapperState> state;
  unsigned long thread;

  void hold(HeldObjects& held) const {
    held.value(value);
    held.wrapper(state.get());
  }
  // Leaves Null behind, which every method accepts.
  void clear() { TModel dropped = std::exchange(value, TModel()); }
};

AdapterState* as_adapter(PyObject* o) { return instance_of<AdapterState>(o); }

// The slot functions below return their error value at once when this check fails.
bool adapter_thread_ok(PyObject* o) { return check_thread(as_adapter(o)->thread, kAdapterName); }

// bool(): the boolean, else a non-empty sequence, else a non-empty hash, else False.
Result<bool> model_truth(const TModel& v) {
  // A value that is not boolean, sequence or hash is False. An empty sequence is False, and a
  // sequence is judged by its size even when it is also a hash.
  if (v.has(Cap::Boolean)) return v->as_boolean();
  if (v.has(Cap::Sequence)) {
    ASSIGN_OR_RETURN(uint64_t n, v->seq_size());
    return n != 0;
  }
  if (v.has(Cap::Hash)) {
    ASSIGN_OR_RETURN(bool empty, v->hash_is_empty());
    return !empty;
  }
  return false;
}

// Returns -1 with an exception set, as mp_length requires. Sizes beyond PY_SSIZE_T_MAX are clamped
// rather than wrapped.
Py_ssize_t adapter_len(PyObject* o) {
  if (!adapter_thread_ok(o)) return -1;
  Result<uint64_t> n = model_length(as_adapter(o)->value);
  if (!n.ok()) {
    raise_template_error(n.error());
    return -1;
  }
  return static_cast<Py_ssize_t>(std::min<uint64_t>(*n, PY_SSIZE_T_MAX));
}

// nb_bool convention: 1 for true, 0 for false, -1 with an exception set.
int adapter_bool(PyObject* o) {
  if (!adapter_thread_ok(o)) return -1;
  Result<bool> truth = model_truth(as_adapter(o)->value);
  if (!truth.ok()) {
    raise_template_error(truth.error());
    return -1;
  }
  return *truth ? 1 : 0;
}

// Int keys index a sequence; every other key goes through lenient_str and a hash lookup. A missing
// hash key returns None rather than raising KeyError.
PyObject* adapter_getitem(PyObject* o, PyObject* key) {
  return guard([&]() -> PyObject* {
    if (!adapter_thread_ok(o)) return nullptr;
    const AdapterState& a = *as_adapter(o);
    const TModel& v = a.value;
    // bool is an int subclass, so it is excluded here and True is looked up as a hash key.
    if (PyLong_Check(key) && !PyBool_Check(key)) {
      int overflow = 0;
      long long signed_index = PyLong_AsLongLongAndOverflow(key, &overflow);
      if (signed_index == -1 && PyErr_Occurred()) return nullptr;
      // overflow < 0 catches values below the long long range. Huge positive values go on to the
      // unsigned read below, which raises its own error past 2^64 - 1.
      if (signed_index < 0 || overflow < 0) {
        PyErr_Format(PyExc_TypeError, "index must be non-negative, got %S", key);
        return nullptr;
      }
      if (!v.has(Cap::Sequence)) {
        PyErr_Format(PyExc_TypeError, "item lookup on non-sequence model (%s)", v.type_name());
        return nullptr;
      }
      // Re-read as unsigned so indexes above the long long maximum still reach seq_get.
      unsigned long long index = PyLong_AsUnsignedLongLong(key);
      if (index == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return nullptr;
      Result<TModel> item = v->seq_get(index);
      if (!item.ok()) return raise_template_error(item.error());
      return unwrap_to_python(a.state, *item);
    }
    std::optional<std::string> text = lenient_str(key);
    if (!text) return nullptr;
    if (!v.has(Cap::Hash)) {
      PyErr_Format(PyExc_TypeError, "item lookup on non-hash model (%s)", v.type_name());
      return nullptr;
    }
    Result<std::optional<TModel>> item = v->hash_get(*text);
    if (!item.ok()) return raise_template_error(item.error());
    if (!*item) Py_RETURN_NONE;
    return unwrap_to_python(a.state, **item);
  });
}

PyObject* adapter_call(PyObject* o, PyObject* args, PyObject* /*kwargs: accepted and ignored*/) {
  return guard([&]() -> PyObject* {
    if (!adapter_thread_ok(o)) return nullptr;
    const AdapterState& a = *as_adapter(o);
    if (!a.value.has(Cap::Method)) {
      PyErr_Format(PyExc_TypeError, "call of non-method model (%s)", a.value.type_name());
      return nullptr;
    }
    // Positional arguments only, starting at index 0 and wrapped without a zone. Keyword arguments
    // never reach the call.
    std::optional<std::vector<TModel>> call_args = wrap_arguments(WrapContext{a.state, Rc<Zone>()}, args, 0);
    if (!call_args) return nullptr;
    Result<TModel> r = call_in_fresh_environment(a.value, *call_args);
    if (!r.ok()) return raise_template_error(r.error());
    return unwrap_to_python(a.state, *r);
  });
}

PyObject* adapter_template_model(PyObject* o, void*) {
  if (!adapter_thread_ok(o)) return nullptr;
  return PyUnicode_FromString(as_adapter(o)->value.type_name());
}

PyGetSetDef adapter_getset[] = {
    {"template_model", adapter_template_model, nullptr, "The type name of the template value held.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The GC slots are needed because instances hold references. Py_TPFLAGS_DISALLOW_INSTANTIATION
// means Python code cannot call the type, so instances come only from make_model_adapter.
PyType_Slot adapter_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<AdapterState>)},
    {Py_tp_traverse, reinterpret_cast<void*>(traverse_instance<AdapterState>)},
    {Py_tp_clear, reinterpret_cast<void*>(clear_instance<AdapterState>)},
    {Py_mp_length, reinterpret_cast<void*>(adapter_len)},
    {Py_mp_subscript, reinterpret_cast<void*>(adapter_getitem)},
    {Py_nb_bool, reinterpret_cast<void*>(adapter_bool)},
    {Py_tp_call, reinterpret_cast<void*>(adapter_call)},
    {Py_tp_getset, adapter_getset},
    {Py_tp_doc, const_cast<char*>("A template value with no natural Python form (an engine hash, a macro,\n"
                                  "a function): supports len(), truth testing, item access and calls.")},
    {0, nullptr},
};

PyType_Spec adapter_spec = {kAdapterName, sizeof(Instance<AdapterState>), 0,
                            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_HAVE_GC,
                            adapter_slots};

}  // namespace

PyObject* model_adapter_type() {
  KeptRef& type = module_types().adapter;
  // Creates the type once, on the first call, and keeps it in the module's type table for later
  // calls.
  if (!type) type.reset(PyRef(PyType_FromSpec(&adapter_spec)));
  return type.get();
}

// Needs model_adapter_type to have run first; otherwise it sets SystemError. The current thread's
// ident is recorded so that methods called from other threads are refused.
PyObject* make_model_adapter(const TModel& value, Rc<WrapperState> state) {
  const KeptRef& type = module_types().adapter;
  if (!type) {
    PyErr_SetString(PyExc_SystemError, "TemplateModelAdapter is not initialised");
    return nullptr;
  }
  return new_instance<AdapterState>(type.type(), value, std::move(state), PyThread_get_thread_ident());
}

// Returns null unless the object's type is exactly the adapter type. The pointer refers into the
// instance and is valid only while the object lives.
const TModel* adapter_value(PyObject* obj) {
  const KeptRef& type = module_types().adapter;
  if (!type || Py_TYPE(obj) != type.type()) return nullptr;
  return &as_adapter(obj)->value;
}

// A sequence reports its size first. A hash counts only with HashEx, and anything else has length
// 0.
Result<uint64_t> model_length(const TModel& v) {
  if (v.has(Cap::Sequence)) return v->seq_size();
  if (v.has(Cap::HashEx)) return v->hash_size();
  return uint64_t{0};
}

// Each call gets a throwaway template named "python-call", with a newly created configuration and
// a null data model, so the callee runs in an environment of its own.
Result<TModel> call_in_fresh_environment(const TModel& fn, std::vector<TModel>& args) {
  Rc<Template> tpl = make_rc<Template>();
  tpl->name = "python-call";
  tpl->configuration = Configuration::create();
  Environment env(tpl, TModel::null());
  return fn->call(env, args);
}

// Wraps the tuple items from index `first` to the end. It returns nothing at the first item
// wrap_or_null refuses, discarding those already wrapped.
std::optional<std::vector<TModel>> wrap_arguments(const WrapContext& ctx, PyObject* args, Py_ssize_t first) {
  std::vector<TModel> out;
  Py_ssize_t n = PyTuple_Size(args);
  for (Py_ssize_t i = first; i < n; ++i) {
    std::optional<TModel> v;
    if (!wrap_or_null(ctx, PyTuple_GetItem(args, i), v)) return std::nullopt;
    out.push_back(std::move(*v));
  }
  return out;
}

}  // namespace tovarn::py
