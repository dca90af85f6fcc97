// models.h — template values backed by live Python objects: PyObjectModel
// (numbers, mappings, sequences and other objects, read through the Python
// object protocol on every use) and PyStrModel (a str whose UTF-8 buffer is
// borrowed rather than copied).
#pragma once

#include <Python.h>

#include <string_view>

#include "python/py_ref.h"
#include "python/wrapper.h"
#include "template/t_model.h"

namespace tovarn::py {

// How a wrapped Python object is read.
enum class HostKind : uint8_t { Number, Mapping, Sequence, Iterable, Other };

// One live Python object. Its capabilities follow the host kind:
//   Number    number, boolean                      (kind Number, "number")
//   Mapping   hash, hash_ex, boolean               (kind Hash, "extended_hash")
//   Sequence  sequence, collection, boolean        (kind Sequence, "sequence")
//   Iterable  collection, boolean                  (kind Collection, "collection")
//   Other     scalar (str()), boolean, hash        (kind PythonObject, "python_object")
// plus method when the object is callable. internal() is the model itself,
// so unwrapping gives back the identical object.
class PyObjectModel final : public ModelObject {
 public:
  // `obj` is borrowed (a new reference is taken).
  PyObjectModel(PyObject* obj, HostKind host, WrapContext ctx);
  // Blocks come from, and go back to, a short free list (see models.cpp).
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size) noexcept;

  PyObject* object() const noexcept { return obj_.get(); }
  // What else the value holds, for the cycle collector: the object behind
  // the last lent text (or null) and the wrapper state.
  PyObject* lent_object() const noexcept { return lent_.get(); }
  const WrapperState* wrapper_state() const noexcept { return ctx_.state.get(); }
  HostKind host_kind() const noexcept { return host_; }
  // The Python type's __name__ ("object" when it cannot be read).
  std::string python_type_name() const;

  Result<TextRef> as_string() const override;
  Result<TNumber> as_number() const override;
  Result<bool> as_boolean() const override;
  Result<TModel> seq_get(uint64_t index) const override;
  Result<uint64_t> seq_size() const override;
  Result<std::unique_ptr<ModelIterator>> iterator() const override;
  bool iterates_by_index() const noexcept override { return host_ == HostKind::Sequence; }
  Result<std::optional<TModel>> hash_get(std::string_view key) const override;
  Result<bool> hash_is_empty() const override;
  // Lends exact int (64-bit), float and str members of an exact dict, and
  // attributes (or items, by the wrapper's order) of other objects to a
  // caller that takes what it fetched (the member's value when not lent).
  Result<PlainMember> hash_get_plain(std::string_view key, HostKeySlot* slot, FetchedMember* fetched) const override;
  // Prints what hash_get_plain() would lend, the object's attribute dropped
  // as soon as it is printed.
  Result<bool> hash_print_plain(std::string_view key, HostKeySlot* slot, Environment& env,
                                FetchedMember* fetched) const override;
  // Answers for None, exact str, list, tuple and dict members of an exact dict.
  Result<std::optional<bool>> hash_member_has_content(std::string_view key, HostKeySlot* slot) const override;
  // Lends exact int (64-bit), float and str items of an exact list or tuple.
  Result<PlainMember> seq_get_plain(uint64_t index) const override;
  Result<uint64_t> hash_size() const override;
  Result<std::vector<std::string>> hash_keys() const override;
  Result<TModel> call(Environment& env, std::vector<TModel>& args) const override;
  RefCounted* internal() const noexcept override { return const_cast<PyObjectModel*>(this); }

 private:
  Result<std::optional<TModel>> get_item(PyObject* key) const;
  // The member `key` (its str `k`) of an object of kind Other, by attribute
  // and item as the wrapper's options say: a new reference; null when
  // missing, or with a Python exception pending on failure.
  PyObject* fetch_member(std::string_view key, PyObject* k) const;
  // fetch_member() from its lookup `first_step` on (1: the first one missed).
  PyObject* fetch_member_from(std::string_view key, PyObject* k, int first_step) const;
  // What hash_get_plain() and hash_print_plain() share: whether members are
  // read as items of an exact dict, and the two reads, which find the member
  // and, when lent, write it to `m` and hand it to `use(m, object)`,
  // `object` being the Python value it was lent from (an attribute's may be
  // held by nothing but this read, which drops it after `use`); use's
  // result is the answer.
  bool lends_items() const noexcept;
  template <class Use>
  Result<bool> lend_item(std::string_view key, HostKeySlot* slot, PlainMember& m, Use& use) const;
  template <class Use>
  Result<bool> lend_attribute(std::string_view key, HostKeySlot* slot, FetchedMember& fetched, PlainMember& m,
                              Use& use) const;
  // hash_get_plain()'s attribute read, out of the dicts' way.
  [[gnu::noinline]] Result<bool> lend_attribute_kept(std::string_view key, HostKeySlot* slot, FetchedMember& fetched,
                                                     PlainMember& lent) const;

  PyRef obj_;
  HostKind host_;
  WrapContext ctx_;
  // The object behind the last text lent from an attribute, which may exist
  // nowhere else: lent text stays valid until the next lend (or host code).
  mutable PyRef lent_;
};

// A Python str as a template string (kind String, "string"); reading it
// borrows the str's own UTF-8 buffer, which lives as long as the str.
class PyStrModel final : public ModelObject {
 public:
  // `obj` is borrowed; `utf8` is its UTF-8 buffer.
  PyStrModel(PyObject* obj, std::string_view utf8)
      : ModelObject(ModelKind::String, "string", Cap::Scalar), obj_(PyRef::borrow(obj)), text_(utf8) {}
  PyObject* object() const noexcept { return obj_.get(); }
  Result<TextRef> as_string() const override { return TextRef::borrowed(text_); }

 private:
  PyRef obj_;
  std::string_view text_;
};

// The host kind of the Python types the wrap rules do not test by type flag:
// decimal.Decimal is a number, range a sequence, sets, dict views and
// iterators (generators among them) collections walked by iterating. nullopt
// for other objects; false with a Python exception pending on failure.
// `plain`: obj is a plain instance (is_plain_instance). `no_value_bases`:
// obj's class is known to derive from none of set, frozenset, Decimal, date
// and time (has_no_value_bases in wrapper.cpp), so only the tests that do not
// follow from the class's bases are made.
bool extra_host_kind(PyObject* obj, std::optional<HostKind>& out, bool plain = false, bool no_value_bases = false);

// str(obj) as UTF-8; text that is not valid UTF-8 (lone surrogates) has its
// bad parts replaced by U+FFFD. nullopt with a Python exception pending when
// str() raised.
std::optional<std::string> lenient_str(PyObject* obj);

}  // namespace tovarn::py
