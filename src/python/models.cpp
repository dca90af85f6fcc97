// models.cpp — the capabilities of live Python values: each operation goes
// to the Python object through the object protocol and turns a raised Python
// exception into an engine error ("{type}: {message}" plus the traceback).
#include "python/models.h"

#include <climits>

#include "core/plain_output.h"
#include "python/bridge.h"
#include "python/errors.h"
#include "template/text_basics.h"

namespace tovarn::py {

namespace {

struct Shape {
  ModelKind kind;
  const char* type_name;
  uint16_t caps;
};

Shape shape_of(HostKind host) {
  switch (host) {
    case HostKind::Number: return {ModelKind::Number, "number", Cap::Number | Cap::Boolean};
    case HostKind::Mapping: return {ModelKind::Hash, "extended_hash", Cap::Hash | Cap::HashEx | Cap::Boolean};
    case HostKind::Sequence: return {ModelKind::Sequence, "sequence", Cap::Sequence | Cap::Collection | Cap::Boolean};
    case HostKind::Iterable: return {ModelKind::PythonObject, "collection", Cap::Collection | Cap::Boolean};
    case HostKind::Other: break;
  }
  return {ModelKind::PythonObject, "python_object", Cap::Scalar | Cap::Boolean | Cap::Hash};
}

uint16_t caps_of(PyObject* obj, HostKind host) {
  return shape_of(host).caps | (PyCallable_Check(obj) ? Cap::Method : 0);
}

Error py_error() { return error_from_python_exception(); }

// The UTF-8 text of a str object, leniently: lone surrogates become U+FFFD.
std::optional<std::string> utf8_of(PyObject* s) {
  Py_ssize_t n = 0;
  if (const char* p = PyUnicode_AsUTF8AndSize(s, &n)) return std::string(p, static_cast<size_t>(n));
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return std::nullopt;
  PyErr_Clear();
  // Only lone surrogates can fail; each one (three bytes ED A0..BF xx once
  // passed through) becomes one U+FFFD.
  PyRef bytes(PyUnicode_AsEncodedString(s, "utf-8", "surrogatepass"));
  if (!bytes) return std::nullopt;
  char* p = nullptr;
  if (PyBytes_AsStringAndSize(bytes.get(), &p, &n) < 0) return std::nullopt;
  std::string out;
  out.reserve(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    if (b == 0xED && i + 2 < n && (static_cast<unsigned char>(p[i + 1]) & 0xE0) == 0xA0) {
      out += "\xEF\xBF\xBD";
      i += 2;
    } else {
      out += p[i];
    }
  }
  return out;
}

// Decimal integer text with an optional sign, of any length.
std::optional<BigInteger> parse_integer(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (!is_ascii_digit(c)) return std::nullopt;
  BigInteger v(std::string(digits), 10);
  if (negative) v = -v;
  return v;
}

// One pass over a Python sequence: the length is taken once, then items 0..n-1.
class SequenceIterator final : public ModelIterator {
 public:
  SequenceIterator(Rc<const PyObjectModel> seq, uint64_t size) : seq_(std::move(seq)), size_(size) {}
  Result<std::optional<TModel>> next() override {
    if (next_ >= size_) return std::optional<TModel>();
    ASSIGN_OR_RETURN(TModel item, seq_->seq_get(next_++));
    return std::optional<TModel>(std::move(item));
  }

 private:
  Rc<const PyObjectModel> seq_;
  uint64_t size_;
  uint64_t next_ = 0;
};

// One pass over any Python iterable, through its iterator.
class PyIterator final : public ModelIterator {
 public:
  PyIterator(PyRef it, WrapContext ctx) : it_(std::move(it)), ctx_(std::move(ctx)) {}
  Result<std::optional<TModel>> next() override {
    PyRef item(PyIter_Next(it_.get()));
    if (!item) {
      if (PyErr_Occurred()) return py_error();
      return std::optional<TModel>();
    }
    ASSIGN_OR_RETURN(TModel v, wrap_nested_or_null(ctx_, item.get()));
    return std::optional<TModel>(std::move(v));
  }

 private:
  PyRef it_;
  WrapContext ctx_;
};

// decimal.Decimal, imported on first use and kept for the process.
PyObject* decimal_class() {
  static KeptRef cls;
  return kept_import(cls, "decimal", "Decimal");
}

// A Decimal's value: exact from its text; NaN and the infinities as doubles.
Result<TNumber> decimal_number(PyObject* o) {
  PyRef text(PyObject_Str(o));
  if (!text) return py_error();
  std::optional<std::string> digits = utf8_of(text.get());
  if (!digits) return py_error();
  if (std::optional<BigDecimal> d = BigDecimal::parse(*digits)) return TNumber::from_big_decimal(std::move(*d));
  double v = PyFloat_AsDouble(o);
  if (v == -1.0 && PyErr_Occurred()) return py_error();
  return TNumber::from_double(v);
}

}  // namespace

namespace {

// PyObject_TypeCheck(obj, type), with no walk of obj's bases when `type`
// cannot be subclassed (the dict views), where only the exact type matches.
bool type_check(PyObject* obj, PyTypeObject* type) {
  if (Py_IS_TYPE(obj, type)) return true;
  return (PyType_GetFlags(type) & Py_TPFLAGS_BASETYPE) && PyType_IsSubtype(Py_TYPE(obj), type);
}

}  // namespace

bool extra_host_kind(PyObject* obj, std::optional<HostKind>& out, bool plain, bool no_value_bases) {
  out.reset();
  // Ranges and dict views are told by their exact types, which a class
  // without value bases cannot have; whether a class iterates may change
  // with any assignment to it, so that is asked every time.
  if (no_value_bases) {
    if (PyIter_Check(obj)) out = HostKind::Iterable;
    return true;
  }
  if (PyRange_Check(obj)) {
    out = HostKind::Sequence;
    return true;
  }
  if (PyAnySet_Check(obj) || type_check(obj, &PyDictKeys_Type) || type_check(obj, &PyDictValues_Type) ||
      type_check(obj, &PyDictItems_Type) || PyIter_Check(obj)) {
    out = HostKind::Iterable;
    return true;
  }
  PyObject* decimal = decimal_class();
  if (!decimal) return false;
  int is_decimal = is_instance(obj, decimal, plain);
  if (is_decimal < 0) return false;
  if (is_decimal) out = HostKind::Number;
  return true;
}

std::optional<std::string> lenient_str(PyObject* obj) {
  PyRef s(PyObject_Str(obj));
  if (!s) return std::nullopt;
  return utf8_of(s.get());
}

// A value is made for every container member a template reads and dropped
// soon after (a loop item, a node's children passed to a macro), so their
// blocks are kept on a free list for the next one instead of going back to
// the allocator each time. The list is only touched with the interpreter
// lock held, as every engine operation is, which serialises it: there is
// one such lock for all the process's users of this list, because the
// module's single-phase init (lib.cpp) keeps it out of subinterpreters with
// a lock of their own. Its length
// is bounded so that memory stays flat. Sanitizer builds use the allocator
// directly, to keep seeing every use after free.
namespace {

struct FreeBlock {
  FreeBlock* next;
};
FreeBlock* g_free_blocks = nullptr;
size_t g_free_count = 0;
constexpr size_t kMaxFreeBlocks = 256;
#ifdef __SANITIZE_ADDRESS__
constexpr bool kReuseBlocks = false;
#else
constexpr bool kReuseBlocks = true;
#endif

}  // namespace

void* PyObjectModel::operator new(size_t size) {
  if (kReuseBlocks && size == sizeof(PyObjectModel) && g_free_blocks) {
    FreeBlock* b = g_free_blocks;
    g_free_blocks = b->next;
    --g_free_count;
    return b;
  }
  return ::operator new(size);
}

void PyObjectModel::operator delete(void* p, size_t size) noexcept {
  if (kReuseBlocks && size == sizeof(PyObjectModel) && g_free_count < kMaxFreeBlocks) {
    auto* b = static_cast<FreeBlock*>(p);
    b->next = g_free_blocks;
    g_free_blocks = b;
    ++g_free_count;
    return;
  }
  ::operator delete(p);
}

PyObjectModel::PyObjectModel(PyObject* obj, HostKind host, WrapContext ctx)
    : ModelObject(shape_of(host).kind, shape_of(host).type_name, caps_of(obj, host)),
      obj_(PyRef::borrow(obj)),
      host_(host),
      ctx_(std::move(ctx)) {}

std::string PyObjectModel::python_type_name() const {
  PyRef n(PyType_GetName(Py_TYPE(obj_.get())));
  std::optional<std::string> text = n ? utf8_of(n.get()) : std::nullopt;
  if (!text) {
    PyErr_Clear();
    return "object";
  }
  return std::move(*text);
}

Result<TextRef> PyObjectModel::as_string() const {
  if (!has(Cap::Scalar)) return missing("string");
  std::optional<std::string> text = lenient_str(obj_.get());
  if (!text) return py_error();
  return TextRef::owned(std::move(*text));
}

Result<TNumber> PyObjectModel::as_number() const {
  if (!has(Cap::Number)) return missing("number");
  PyObject* o = obj_.get();
  if (PyLong_Check(o)) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (v == -1 && PyErr_Occurred()) return py_error();
    if (!overflow) {
      if (v >= INT32_MIN && v <= INT32_MAX) return TNumber::from_int(static_cast<int32_t>(v));
      return TNumber::from_long(v);
    }
  } else if (PyFloat_Check(o)) {
    double d = PyFloat_AsDouble(o);
    if (d == -1.0 && PyErr_Occurred()) return py_error();
    return TNumber::from_double(d);
  }
  if (!PyLong_Check(o)) return decimal_number(o);
  // Too wide for 64 bits: read the decimal digits. The int's own base-10 text
  // is used rather than str(), which an int subclass may have redefined.
  PyRef text(PyNumber_ToBase(o, 10));
  if (!text) return py_error();
  std::optional<std::string> digits = utf8_of(text.get());
  if (!digits) return py_error();
  std::optional<BigInteger> v = parse_integer(*digits);
  if (!v) return Error::python("ValueError: not an integer: " + *digits);
  return TNumber::from_big_integer(std::move(*v));
}

Result<bool> PyObjectModel::as_boolean() const {
  int truth = PyObject_IsTrue(obj_.get());
  if (truth < 0) return py_error();
  return truth != 0;
}

Result<TModel> PyObjectModel::seq_get(uint64_t index) const {
  if (!has(Cap::Sequence)) return missing("sequence");
  if (index > static_cast<uint64_t>(PY_SSIZE_T_MAX)) return TModel::null();
  PyRef item(PySequence_GetItem(obj_.get(), static_cast<Py_ssize_t>(index)));
  if (!item) {
    if (!PyErr_ExceptionMatches(PyExc_IndexError)) return py_error();
    PyErr_Clear();
    return TModel::null();
  }
  return wrap_nested_or_null(ctx_, item.get());
}

Result<uint64_t> PyObjectModel::seq_size() const {
  if (!has(Cap::Sequence)) return missing("sequence");
  Py_ssize_t n = PyObject_Size(obj_.get());
  if (n < 0) return py_error();
  return static_cast<uint64_t>(n);
}

Result<std::unique_ptr<ModelIterator>> PyObjectModel::iterator() const {
  if (!has(Cap::Collection)) return missing("collection");
  if (host_ == HostKind::Iterable) {
    PyRef it(PyObject_GetIter(obj_.get()));
    if (!it) return py_error();
    return std::unique_ptr<ModelIterator>(new PyIterator(std::move(it), ctx_));
  }
  Py_ssize_t n = PyObject_Size(obj_.get());
  if (n < 0) return py_error();
  return std::unique_ptr<ModelIterator>(new SequenceIterator(Rc<const PyObjectModel>(this), static_cast<uint64_t>(n)));
}

// obj[key], wrapped; no value when the key is missing (KeyError).
Result<std::optional<TModel>> PyObjectModel::get_item(PyObject* key) const {
  PyRef v(PyObject_GetItem(obj_.get(), key));
  if (v) return wrap_nested(ctx_, v.get());
  if (!PyErr_ExceptionMatches(PyExc_KeyError)) return py_error();
  PyErr_Clear();
  return std::optional<TModel>();
}

Result<std::optional<TModel>> PyObjectModel::hash_get(std::string_view key) const {
  if (!has(Cap::Hash)) return missing("hash");
  PyRef k = ctx_.state->key_string(key);
  if (!k) return py_error();
  if (host_ == HostKind::Mapping) return get_item(k.get());
  PyRef v(fetch_member(key, k.get()));
  if (!v) {
    if (PyErr_Occurred()) return py_error();
    return std::optional<TModel>();
  }
  return wrap_nested(ctx_, v.get());
}

// Inline: an attribute of a plain object is read this way for every cell of
// a table, and the wrapper's default order finds it with the first lookup.
[[gnu::always_inline]] inline PyObject* PyObjectModel::fetch_member(std::string_view key, PyObject* k) const {
  const WrapperState& state = *ctx_.state;
  if (!state.attributes_shadow_items() || (key.starts_with('_') && !state.private_attributes()))
    return fetch_member_from(key, k, 0);
  // The type's own lookup, called as PyObject_GetAttr calls it for a str
  // name, without the general entry's checks.
  PyObject* o = obj_.get();
  auto getattro = reinterpret_cast<getattrofunc>(PyType_GetSlot(Py_TYPE(o), Py_tp_getattro));
  if (PyObject* v = getattro ? getattro(o, k) : PyObject_GetAttr(o, k)) [[likely]]
    return v;
  if (!drop_expected(PyExc_AttributeError)) return nullptr;
  return fetch_member_from(key, k, 1);
}

PyObject* PyObjectModel::fetch_member_from(std::string_view key, PyObject* k, int first_step) const {
  // Objects: both lookups, in the order the wrapper's option says. Only a
  // miss (AttributeError / KeyError) moves on to the second lookup; a found
  // None is a found value that reads as missing.
  // Private attribute names read as missing attributes; item keys are data
  // and stay reachable.
  PyObject* o = obj_.get();
  const WrapperState& state = *ctx_.state;
  const bool attributes_first = state.attributes_shadow_items();
  const bool attribute_hidden = key.starts_with('_') && !state.private_attributes();
  for (int step = first_step; step < 2; ++step) {
    const bool attribute = (step == 0) == attributes_first;
    if (attribute_hidden && (attribute || !PyMapping_Check(o))) continue;
    // An object with no item access at all has only attributes: after the
    // attribute lookup missed, there is nothing else to ask.
    if (!attribute && attributes_first && !PyType_GetSlot(Py_TYPE(o), Py_mp_subscript) &&
        !PyType_GetSlot(Py_TYPE(o), Py_sq_item))
      break;
    if (PyObject* v = attribute ? PyObject_GetAttr(o, k) : PyObject_GetItem(o, k)) return v;
    if (!PyErr_ExceptionMatches(attribute ? PyExc_AttributeError : PyExc_KeyError)) return nullptr;
    PyErr_Clear();
  }
  return nullptr;
}

namespace {

// A borrowed value lent when it is an exact int (64 bits), float or str,
// whose template values the wrapper would build as plain numbers and strings
// (bool, subclasses and objects with __html__ stay out): written to `m`,
// which is left Kind::None otherwise. False, with a Python exception
// pending, on failure. Written in place rather than returned: every table
// cell passes here, and a returned member was copied twice on the way.
[[gnu::always_inline]] inline bool lend_plain(PyObject* v, PlainMember& m) {
  if (PyLong_CheckExact(v)) {
    int overflow = 0;
    const long long i = PyLong_AsLongLongAndOverflow(v, &overflow);
    if (overflow) return true;  // wider than 64 bits: the general path reads its digits
    if (i == -1 && PyErr_Occurred()) return false;
    m.kind = PlainMember::Kind::Int;
    m.int_value = i;
  } else if (PyFloat_CheckExact(v)) {
    m.kind = PlainMember::Kind::Float;
    m.float_value = PyFloat_AsDouble(v);
  } else if (PyUnicode_CheckExact(v)) {
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(v, &n);
    if (!p)  // lone surrogates: the general path reports them
      return drop_expected(PyExc_UnicodeEncodeError);
    m.kind = PlainMember::Kind::Text;
    m.text = std::string_view(p, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

// A dict subclass may override item access (__missing__, __getitem__), so
// only an exact dict is read directly.
bool PyObjectModel::lends_items() const noexcept {
  return host_ == HostKind::Mapping && PyDict_CheckExact(obj_.get());
}

template <class Use>
[[gnu::always_inline]] inline Result<bool> PyObjectModel::lend_item(std::string_view key, HostKeySlot* slot,
                                                                   PlainMember& m, Use& use) const {
  PyObject* k = ctx_.state->key_for(key, slot);
  if (!k) return py_error();
  PyObject* v = PyDict_GetItemWithError(obj_.get(), k);  // borrowed
  if (!v) {
    if (PyErr_Occurred()) return py_error();
    return false;  // missing: hash_get() says how that reads
  }
  if (!lend_plain(v, m)) return py_error();
  if (m.kind == PlainMember::Kind::None) return false;
  return use(m, v);
}

template <class Use>
[[gnu::always_inline]] inline Result<bool> PyObjectModel::lend_attribute(std::string_view key, HostKeySlot* slot,
                                                                        FetchedMember& fetched, PlainMember& m,
                                                                        Use& use) const {
  // An object's member is found only by fetching it, which may run Python
  // code (a property, __getattr__): it is fetched once, and what is not lent
  // goes to the caller as a value.
  PyObject* k = ctx_.state->key_for(key, slot);
  if (!k) return py_error();
  PyRef v(fetch_member(key, k));
  if (!v) {
    if (PyErr_Occurred()) return py_error();
    fetched.fetched = true;  // missing
    return false;
  }
  if (!lend_plain(v.get(), m)) return py_error();
  if (m.kind != PlainMember::Kind::None) return use(m, v.get());
  ASSIGN_OR_RETURN(fetched.value, wrap_nested(ctx_, v.get()));
  fetched.fetched = true;
  return false;
}

Result<PlainMember> PyObjectModel::hash_get_plain(std::string_view key, HostKeySlot* slot,
                                                  FetchedMember* fetched) const {
  PlainMember lent;
  if (lends_items()) [[likely]] {
    auto keep = [](const PlainMember&, PyObject*) -> Result<bool> { return true; };
    TRY(lend_item(key, slot, lent, keep));
  } else if (host_ == HostKind::Other && fetched) {
    TRY(lend_attribute_kept(key, slot, *fetched, lent));
  }
  return lent;
}

Result<bool> PyObjectModel::lend_attribute_kept(std::string_view key, HostKeySlot* slot, FetchedMember& fetched,
                                                PlainMember& lent) const {
  auto keep = [&](const PlainMember& m, PyObject* v) -> Result<bool> {
    // An attribute's value may be a fresh object: the model keeps it for as
    // long as the lent text may be read (until the next lend).
    if (m.kind == PlainMember::Kind::Text) lent_ = PyRef::borrow(v);
    return true;
  };
  return lend_attribute(key, slot, fetched, lent, keep);
}

Result<bool> PyObjectModel::hash_print_plain(std::string_view key, HostKeySlot* slot, Environment& env,
                                             FetchedMember* fetched) const {
  // Printing copies a lent text, so nothing needs to keep its object. Inline
  // into the read: as a call it cost about 25 instructions a table cell.
  auto print = [&](const PlainMember& m, PyObject*) __attribute__((always_inline)) -> Result<bool> {
    TRY(print_plain(env, m));
    return true;
  };
  PlainMember m;
  if (lends_items()) [[likely]]
    return lend_item(key, slot, m, print);
  if (host_ != HostKind::Other || !fetched) return false;
  return lend_attribute(key, slot, *fetched, m, print);
}

Result<PlainMember> PyObjectModel::seq_get_plain(uint64_t index) const {
  PlainMember m;
  // Subclasses may override item access; an index past the end is left to
  // seq_get(), which says how that reads.
  PyObject* s = obj_.get();
  if (host_ != HostKind::Sequence || index > static_cast<uint64_t>(PY_SSIZE_T_MAX)) return m;
  const Py_ssize_t i = static_cast<Py_ssize_t>(index);
  PyObject* v = nullptr;  // borrowed
  if (PyList_CheckExact(s)) {
    if (i < PyList_Size(s)) v = PyList_GetItem(s, i);
  } else if (PyTuple_CheckExact(s)) {
    if (i < PyTuple_Size(s)) v = PyTuple_GetItem(s, i);
  }
  if (!v) return m;
  if (!lend_plain(v, m)) return py_error();
  return m;
}

Result<std::optional<bool>> PyObjectModel::hash_member_has_content(std::string_view key, HostKeySlot* slot) const {
  // The same exact types as hash_get_plain(), for the same reason; the member
  // types tested are those whose wrapped value has_content() reads by size or
  // text alone, so no value needs to be built for the answer.
  PyObject* d = obj_.get();
  if (host_ != HostKind::Mapping || !PyDict_CheckExact(d)) return std::nullopt;
  PyObject* k = ctx_.state->key_for(key, slot);
  if (!k) return py_error();
  PyObject* v = PyDict_GetItemWithError(d, k);  // borrowed
  if (!v) {
    if (PyErr_Occurred()) return py_error();
    return std::optional<bool>(false);  // missing reads as Null
  }
  if (v == Py_None) return std::optional<bool>(false);
  Py_ssize_t n = -1;
  if (PyList_CheckExact(v)) n = PyList_Size(v);
  else if (PyTuple_CheckExact(v)) n = PyTuple_Size(v);
  else if (PyDict_CheckExact(v)) n = PyDict_Size(v);
  else if (PyUnicode_CheckExact(v)) {
    // Lone surrogates make wrapping fail; the general path reports that.
    if (!PyUnicode_AsUTF8AndSize(v, &n)) {
      if (!drop_expected(PyExc_UnicodeEncodeError)) return py_error();
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  if (n < 0) return py_error();
  return std::optional<bool>(n != 0);
}

Result<bool> PyObjectModel::hash_is_empty() const {
  if (!has(Cap::Hash)) return missing("hash");
  Py_ssize_t n = PyObject_Size(obj_.get());
  if (n < 0) return py_error();
  return n == 0;
}

Result<uint64_t> PyObjectModel::hash_size() const {
  if (!has(Cap::HashEx)) return missing("extended_hash");
  Py_ssize_t n = PyObject_Size(obj_.get());
  if (n < 0) return py_error();
  return static_cast<uint64_t>(n);
}

Result<std::vector<std::string>> PyObjectModel::hash_keys() const {
  if (!has(Cap::HashEx)) return missing("extended_hash");
  PyRef fn(PyObject_GetAttrString(obj_.get(), "keys"));
  if (!fn && PyErr_ExceptionMatches(PyExc_AttributeError)) {
    PyErr_Clear();
    fn = PyRef(PyObject_GetAttrString(obj_.get(), "keySet"));
    if (!fn && PyErr_ExceptionMatches(PyExc_AttributeError)) {
      PyErr_Clear();
      return Error::python(
          "AttributeError: '?keys' is not supported as there is no 'keys' nor 'keySet' attribute on an instance of " +
          python_type_name());
    }
  }
  if (!fn) return py_error();
  PyRef result(PyObject_CallNoArgs(fn.get()));
  if (!result) return py_error();
  PyRef it(PyObject_GetIter(result.get()));
  if (!it) return py_error();
  std::vector<std::string> keys;
  while (PyRef item{PyIter_Next(it.get())}) {
    std::optional<std::string> text = lenient_str(item.get());
    if (!text) return py_error();
    keys.push_back(std::move(*text));
  }
  if (PyErr_Occurred()) return py_error();
  return keys;
}

Result<TModel> PyObjectModel::call(Environment&, std::vector<TModel>& args) const {
  if (!has(Cap::Method)) return missing("method");
  // Every argument is converted before Python is entered.
  std::vector<PyRef> converted;
  converted.reserve(args.size());
  for (const TModel& a : args) {
    ASSIGN_OR_RETURN(PyRef p, unwrap(ctx_.state, a));
    converted.push_back(std::move(p));
  }
  PyRef tuple(PyTuple_New(static_cast<Py_ssize_t>(converted.size())));
  if (!tuple) return py_error();
  for (size_t i = 0; i < converted.size(); ++i)
    PyTuple_SetItem(tuple.get(), static_cast<Py_ssize_t>(i), converted[i].release());  // steals
  PyRef result(PyObject_Call(obj_.get(), tuple.get(), nullptr));
  if (!result) return py_error();
  return wrap_nested_or_null(ctx_, result.get());
}

}  // namespace tovarn::py
