// built_ins_for_regexps.h — the regular-expression support that the string
// built-ins share with ?matches, ?replace and ?split: the flags text, compiled
// patterns (cached per thread) and a leftmost search.
//
//   RegexFlags f = parse_flags("ri");               // regex, case-insensitive
//   ASSIGN_OR_RETURN(PatternRef p, compile_pattern("a+", f, "Regexp error: "));
//   ASSIGN_OR_RETURN(std::optional<TextSpan> m, find_first(*p, "bAAc", 0, "Regexp error: "));
//   // m->begin == 1, m->end == 3
//
// Patterns are Perl-compatible, matched on UTF-8 text with Unicode character
// classes; a match that runs out of its backtracking budget fails instead of
// running on.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "error/template_error.h"

namespace tovarn {

// The letters of a flags argument; other characters are ignored.
struct RegexFlags {
  bool case_insensitive = false;  // i
  bool multi_line = false;        // m: ^ and $ at line breaks
  bool dot_all = false;           // s: . matches a line break
  bool comments = false;          // c: white space and # comments in the pattern are ignored
  bool regex = false;             // r: ?replace / ?split search with a regular expression
  bool first_only = false;        // f: ?replace replaces the first occurrence only
};

RegexFlags parse_flags(std::string_view letters);

// A compiled pattern; immutable, shared by the cache and the values using it.
class CompiledPattern;
using PatternRef = std::shared_ptr<const CompiledPattern>;

// Search finds a match anywhere; WholeText matches only the whole text.
enum class PatternScope : unsigned char { Search, WholeText };

// `pattern` compiled with the flags i, m, s and c. A bad pattern fails with
// `error_prefix` followed by the engine's message and the offset at fault.
Result<PatternRef> compile_pattern(std::string_view pattern, const RegexFlags& flags, std::string_view error_prefix,
                                   PatternScope scope = PatternScope::Search);

// A byte range of a text.
struct TextSpan {
  size_t begin = 0;
  size_t end = 0;
};

// The leftmost match at or after byte `start` (a character boundary), or
// nothing. A match that exhausts the engine's limits fails with
// `error_prefix` followed by the engine's message.
Result<std::optional<TextSpan>> find_first(const CompiledPattern& pattern, std::string_view text, size_t start,
                                           std::string_view error_prefix);

// The first occurrence of `needle` in `text`, or with `last` the last one:
// with flag r a regular expression (compiled with i, m, s, c; the last of the
// matches found left to right without overlap), else the literal text (the
// last is the one that begins last), with flag i both texts lowered
// character by character. A case-insensitive occurrence covers whole characters of `text`
// even where lowering changes lengths:
//   find_occurrence("x\u0130y", "i\u0307", parse_flags("i"), false)  // {1, 3}
// A bad pattern fails with "Failed to compile regular expression: ...", a
// match beyond the engine's limits with "Failed to match regular expression: ...".
Result<std::optional<TextSpan>> find_occurrence(std::string_view text, std::string_view needle,
                                                const RegexFlags& flags, bool last);

// `text` lowered character by character (each character's full lower-case
// mapping, no locale rules): what case-insensitive literal search compares.
std::string lowered_chars(std::string_view text);

}  // namespace tovarn
