// builtin_names.h — the one table of built-in names: every `?name` the
// language knows, with its family and whether the unknown-name message lists
// it. The parser checks names against it and stores the row's index (the
// built-in's id) in the node; the built-in library (src/builtins/) keeps its
// implementations in an array indexed by the same id; the message's
// alphabetical list is derived from it. Adding a built-in is one row here and
// one entry in its family unit.
//
//   std::optional<BuiltinId> id = find_builtin_id("upper_case");
//   builtin_names()[*id].family == BuiltinFamily::Strings
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tovarn {

// The unit (and language area) a built-in belongs to; each has its unit
// builtins/built_ins_for_<family>.cpp.
enum class BuiltinFamily : uint8_t {
  Types,          // type tests, ?then, ?switch
  Strings,        // ?upper_case, ?substring, ?eval ...
  Escaping,       // ?html, ?url, ?js_string ...
  Regexps,        // ?matches, ?replace, ?split ...
  Sequences,      // ?join, ?sort_by, ?map ...
  Numbers,        // ?round, ?string, ?c ...
  Dates,          // ?date, ?iso_utc ...
  Existence,      // ?default, ?has_content ...
  Hashes,         // ?keys, ?values, ?namespace ...
  LoopVariables,  // ?index, ?has_next ...
  Callables,      // ?with_args, ?new
  OutputFormats,  // ?esc, ?no_esc, ?markup_string
  Nodes,          // XML node built-ins (no value is a node)
};

// "types", "strings", ... for messages and tests.
std::string_view builtin_family_name(BuiltinFamily family);

// The index of a name in builtin_names().
using BuiltinId = uint16_t;
// The id of a node not resolved against the table (only hand-built nodes).
inline constexpr BuiltinId kNoBuiltinId = 0xFFFF;

struct BuiltinName {
  std::string_view name;  // snake_case
  BuiltinFamily family;
  bool listed = true;     // shown in the unknown-name message's list
};

// Every built-in, sorted by name.
std::span<const BuiltinName> builtin_names();

// The id of a snake_case name; none for a name the language does not know
// (camelCase spellings are converted before the look-up).
std::optional<BuiltinId> find_builtin_id(std::string_view snake_name);

// The alphabetical list the unknown-name message prints: the listed names,
// those sharing a first letter on one line joined by ", ", every line but
// the last ending with ",".
std::string_view builtin_list_text();

}  // namespace tovarn
