// built_ins_for_regexps.cpp — ?matches (the matcher value, its match elements
// and ?groups), ?replace / ?replace_re and ?split in their literal and
// regular-expression modes, and the pattern compiler and search declared in
// built_ins_for_regexps.h.
//
// Patterns run on PCRE2 (8-bit code units, UTF mode, JIT where the library
// has it) with match, depth and heap limits, so a pattern that backtracks
// without end fails with an error instead of hanging. Compiled patterns are
// kept in a small per-thread cache. The case-insensitive literal mode lowers
// text with ICU. Nothing here reads settings or the environment's state.
#include "builtins/built_ins_for_regexps.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "builtins/built_in.h"
#include "core/eval.h"
#include "core/expression/add_concat.h"
#include "template/text_basics.h"
#include "template/utility.h"

namespace tovarn {

// ---------------------------------------------------------------------------
// PCRE2 resources

namespace {

// The deleter of a PCRE2 object: its free function.
template <auto FreeFn>
struct Free {
  template <class T>
  void operator()(T* p) const {
    FreeFn(p);
  }
};

using MatchDataPtr = std::unique_ptr<pcre2_match_data, Free<pcre2_match_data_free>>;

// The budget of one search. The match limit stops exponential backtracking;
// the depth and heap limits bound the interpreter's backtracking memory, the
// JIT stack the compiled matcher's.
constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kDepthLimit = 10'000'000;
constexpr uint32_t kHeapLimitKib = 256 * 1024;
constexpr size_t kJitStackStart = 32 * 1024;
constexpr size_t kJitStackMax = 64 * 1024 * 1024;

// Compiled patterns kept per thread, and the longest pattern worth keeping.
constexpr size_t kPatternCacheSize = 32;
constexpr size_t kMaxCachedPatternBytes = 4096;

std::string engine_message(int code) {
  PCRE2_UCHAR buf[256];
  int n = pcre2_get_error_message(code, buf, sizeof buf);
  if (n < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

// The match context (limits) and JIT stack of the current thread.
struct MatchResources {
  std::unique_ptr<pcre2_match_context, Free<pcre2_match_context_free>> context{pcre2_match_context_create(nullptr)};
  std::unique_ptr<pcre2_jit_stack, Free<pcre2_jit_stack_free>> jit_stack{
      pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr)};

  MatchResources() {
    // Without a context (out of memory) PCRE2 runs with its built-in limits.
    if (!context) return;
    pcre2_set_match_limit(context.get(), kMatchLimit);
    pcre2_set_depth_limit(context.get(), kDepthLimit);
    pcre2_set_heap_limit(context.get(), kHeapLimitKib);
    if (jit_stack) pcre2_jit_stack_assign(context.get(), nullptr, jit_stack.get());
  }
};

MatchResources& match_resources() {
  thread_local MatchResources resources;
  return resources;
}

}  // namespace

class CompiledPattern {
 public:
  explicit CompiledPattern(pcre2_code* code) : code_(code) {
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures_);
  }
  const pcre2_code* code() const { return code_.get(); }
  // Capturing groups plus the whole match.
  uint32_t group_count() const { return captures_ + 1; }

  MatchDataPtr new_match_data() const {
    return MatchDataPtr(pcre2_match_data_create_from_pattern(code_.get(), nullptr));
  }

  // One pcre2_match: the number of groups set, PCRE2_ERROR_NOMATCH, or
  // another (negative) error code.
  int match(std::string_view text, size_t start, uint32_t options, pcre2_match_data* md) const {
    pcre2_match_context* context = match_resources().context.get();
    auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    int rc = pcre2_match(code_.get(), subject, text.size(), start, options, md, context);
    // Deep but finite backtracking can outgrow the JIT stack; the interpreter
    // keeps its frames on the heap, within the heap limit.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
      rc = pcre2_match(code_.get(), subject, text.size(), start, options | PCRE2_NO_JIT, md, context);
    return rc;
  }

 private:
  std::unique_ptr<pcre2_code, Free<pcre2_code_free>> code_;
  uint32_t captures_ = 0;
};

namespace {

// The most recently used compiled patterns of this thread, newest last.
class PatternCache {
 public:
  PatternRef find(std::string_view pattern, uint32_t options) {
    for (size_t i = entries_.size(); i-- > 0;) {
      if (entries_[i].options != options || entries_[i].pattern != pattern) continue;
      auto hit = entries_.begin() + static_cast<std::ptrdiff_t>(i);
      std::rotate(hit, hit + 1, entries_.end());
      return entries_.back().code;
    }
    return nullptr;
  }
  void put(std::string_view pattern, uint32_t options, PatternRef code) {
    if (pattern.size() > kMaxCachedPatternBytes) return;
    if (entries_.size() == kPatternCacheSize) entries_.erase(entries_.begin());
    entries_.push_back({std::string(pattern), options, std::move(code)});
  }

 private:
  struct Entry {
    std::string pattern;
    uint32_t options;
    PatternRef code;
  };
  std::vector<Entry> entries_;
};

PatternCache& pattern_cache() {
  thread_local PatternCache cache;
  return cache;
}

uint32_t compile_options(const RegexFlags& flags, PatternScope scope) {
  // Invalid UTF-8 in a subject never matches instead of failing the search;
  // \C could split a character and is refused.
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_NEVER_BACKSLASH_C;
  if (flags.case_insensitive) options |= PCRE2_CASELESS;
  if (flags.multi_line) options |= PCRE2_MULTILINE;
  if (flags.dot_all) options |= PCRE2_DOTALL;
  if (flags.comments) options |= PCRE2_EXTENDED;
  // Anchoring by option rather than by wrapping the pattern text keeps a
  // trailing # comment (flag c) from swallowing the wrapper.
  if (scope == PatternScope::WholeText) options |= PCRE2_ANCHORED | PCRE2_ENDANCHORED;
  return options;
}

constexpr size_t kUnset = PCRE2_UNSET;

// The matches of a pattern in a text from left to right, without overlap. An
// empty match is followed by a non-empty one at the same place when there is
// one, else the search moves on by one character.
class MatchCursor {
 public:
  MatchCursor(const CompiledPattern& pattern, std::string_view text)
      : pattern_(pattern), text_(text), md_(pattern.new_match_data()) {}

  // Moves to the next match; false after the last. A failing search reports
  // `error_prefix` + the engine's message.
  Result<bool> next(std::string_view error_prefix) {
    while (!done_) {
      const uint32_t options = after_empty_ ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
      const int rc = pattern_.match(text_, start_, options, md_.get());
      if (rc == PCRE2_ERROR_NOMATCH) {
        if (!after_empty_ || start_ >= text_.size()) {
          done_ = true;
          break;
        }
        start_ = next_char_start(text_, start_);
        after_empty_ = false;
        continue;
      }
      if (rc < 0) return Error::misc(std::string(error_prefix) + engine_message(rc));
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md_.get());
      // Impossible without \K inside look-arounds, which stays disabled: a
      // match that ends before the search started would never move on.
      if (ov[1] < start_ || ov[0] > ov[1]) {
        done_ = true;
        break;
      }
      after_empty_ = ov[0] == ov[1];
      start_ = ov[1];
      return true;
    }
    return false;
  }

  TextSpan span() const { return *group(0); }

  // Group n of the current match when it took part (n < group_count()).
  std::optional<TextSpan> group(uint32_t n) const {
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md_.get());
    if (n >= pcre2_get_ovector_count(md_.get()) || ov[2 * n] == kUnset) return std::nullopt;
    return TextSpan{ov[2 * n], ov[2 * n + 1]};
  }

  // The group of that name that took part (the first such, for a name used twice).
  std::optional<std::string> named_group(const std::string& name) const {
    PCRE2_UCHAR* buf = nullptr;
    PCRE2_SIZE len = 0;
    if (pcre2_substring_get_byname(md_.get(), reinterpret_cast<PCRE2_SPTR>(name.c_str()), &buf, &len) < 0)
      return std::nullopt;
    std::unique_ptr<PCRE2_UCHAR, Free<pcre2_substring_free>> owned(buf);
    return std::string(reinterpret_cast<const char*>(buf), len);
  }

  uint32_t group_count() const { return pattern_.group_count(); }

 private:
  const CompiledPattern& pattern_;
  std::string_view text_;
  MatchDataPtr md_;
  size_t start_ = 0;
  bool after_empty_ = false;
  bool done_ = false;
};

}  // namespace

RegexFlags parse_flags(std::string_view letters) {
  RegexFlags f;
  for (char ch : letters) {
    switch (ch) {
      case 'i': f.case_insensitive = true; break;
      case 'm': f.multi_line = true; break;
      case 's': f.dot_all = true; break;
      case 'c': f.comments = true; break;
      case 'r': f.regex = true; break;
      case 'f': f.first_only = true; break;
      default: break;
    }
  }
  return f;
}

Result<PatternRef> compile_pattern(std::string_view pattern, const RegexFlags& flags, std::string_view error_prefix,
                                   PatternScope scope) {
  const uint32_t options = compile_options(flags, scope);
  PatternCache& cache = pattern_cache();
  if (PatternRef hit = cache.find(pattern, options)) return hit;
  using CompileContext = std::unique_ptr<pcre2_compile_context, Free<pcre2_compile_context_free>>;
  CompileContext context(pcre2_compile_context_create(nullptr));
  // Line breaks are LF whatever the library's build default.
  if (context) pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
  int code = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &code,
                                       &offset, context.get());
  if (!compiled)
    return Error::misc(std::string(error_prefix) + engine_message(code) + " at offset " + std::to_string(offset));
  // A pattern JIT cannot take runs in the interpreter.
  pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE);
  PatternRef ref = std::make_shared<const CompiledPattern>(compiled);
  cache.put(pattern, options, ref);
  return ref;
}

Result<std::optional<TextSpan>> find_first(const CompiledPattern& pattern, std::string_view text, size_t start,
                                           std::string_view error_prefix) {
  MatchDataPtr md = pattern.new_match_data();
  const int rc = pattern.match(text, start, 0, md.get());
  if (rc == PCRE2_ERROR_NOMATCH) return std::optional<TextSpan>();
  if (rc < 0) return Error::misc(std::string(error_prefix) + engine_message(rc));
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
  return std::optional<TextSpan>(TextSpan{ov[0], ov[1]});
}

namespace {

// ---------------------------------------------------------------------------
// Case-insensitive literal search

// Appends the full lower-case mapping of one character; returns whether it
// is a single character of the same UTF-8 length as the original.
bool append_lower(UChar32 cp, size_t original_bytes, std::string& out) {
  UChar src[2];
  int32_t n = 0;
  U16_APPEND_UNSAFE(src, n, cp);
  UChar dst[8];
  UErrorCode err = U_ZERO_ERROR;
  const int32_t len = u_strToLower(dst, 8, src, n, "", &err);
  if (U_FAILURE(err) || len <= 0) {
    // Impossible: a single character lowers to at most three.
    char buf[4];
    int32_t k = 0;
    U8_APPEND_UNSAFE(buf, k, cp);
    out.append(buf, static_cast<size_t>(k));
    return true;
  }
  const size_t before = out.size();
  int32_t characters = 0;
  for (int32_t i = 0; i < len;) {
    UChar32 c;
    U16_NEXT(dst, i, len, c);
    char buf[4];
    int32_t k = 0;
    U8_APPEND_UNSAFE(buf, k, c);
    out.append(buf, static_cast<size_t>(k));
    ++characters;
  }
  return characters == 1 && out.size() - before == original_bytes;
}

// A text lowered character by character, able to take a position in the
// lowered text back to the original. Lowering may change a character's
// length (U+0130 gains a combining dot, U+212A KELVIN SIGN becomes one byte),
// so positions found in the lowered text cannot be used on the original as
// they are.
class LoweredText {
 public:
  explicit LoweredText(std::string_view text) {
    lowered_.reserve(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto n = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
    // Texts past 2 GiB are lowered in ASCII only; no template text reaches that.
    if (static_cast<size_t>(n) != text.size()) {
      for (char ch : text) lowered_ += ascii_lower(ch);
      return;
    }
    for (int32_t i = 0; i < n;) {
      const int32_t begin = i;
      if (s[i] < 0x80) {
        lowered_ += ascii_lower(static_cast<char>(s[i++]));
        continue;
      }
      UChar32 cp;
      U8_NEXT(s, i, n, cp);
      const size_t bytes = static_cast<size_t>(i - begin);
      const size_t lowered_begin = lowered_.size();
      if (cp < 0) {
        // Malformed bytes are kept as they are.
        lowered_.append(text.substr(static_cast<size_t>(begin), bytes));
        continue;
      }
      if (!append_lower(cp, bytes, lowered_))
        shifts_.push_back({lowered_begin, lowered_.size(), static_cast<size_t>(begin), static_cast<size_t>(i)});
    }
  }

  const std::string& text() const { return lowered_; }

  // The original position of lowered position `pos`, or nothing when `pos`
  // falls inside the lowered form of one character.
  std::optional<size_t> original(size_t pos) const {
    auto it = std::upper_bound(shifts_.begin(), shifts_.end(), pos,
                               [](size_t p, const Shift& s) { return p < s.lowered_begin; });
    if (it == shifts_.begin()) return pos;
    const Shift& s = *--it;
    if (pos == s.lowered_begin) return s.original_begin;
    if (pos < s.lowered_end) return std::nullopt;
    return s.original_end + (pos - s.lowered_end);
  }

 private:
  // A character whose lowered form differs in length or character count.
  struct Shift {
    size_t lowered_begin, lowered_end, original_begin, original_end;
  };
  std::string lowered_;
  std::vector<Shift> shifts_;
};

// ---------------------------------------------------------------------------
// Finders: the occurrences of a search argument, left to right, without
// overlap. next() gives the next one, or nothing at the end.

// An empty needle occurs at every character boundary, the end included.
class LiteralFinder {
 public:
  LiteralFinder(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}

  Result<std::optional<TextSpan>> next() {
    if (pos_ > text_.size()) return std::optional<TextSpan>();
    if (needle_.empty()) {
      TextSpan at{pos_, pos_};
      pos_ = pos_ == text_.size() ? pos_ + 1 : next_char_start(text_, pos_);
      return std::optional<TextSpan>(at);
    }
    const size_t at = text_.find(needle_, pos_);
    if (at == std::string_view::npos) {
      pos_ = text_.size() + 1;
      return std::optional<TextSpan>();
    }
    pos_ = at + needle_.size();
    return std::optional<TextSpan>(TextSpan{at, pos_});
  }

 private:
  std::string_view text_;
  std::string_view needle_;
  size_t pos_ = 0;
};

// Both texts lowered; only occurrences that cover whole characters of the
// original count.
class CaseInsensitiveFinder {
 public:
  CaseInsensitiveFinder(std::string_view text, std::string_view needle)
      : text_(text), lowered_(text), needle_(LoweredText(needle).text()), empty_(text, "") {}

  Result<std::optional<TextSpan>> next() {
    if (needle_.empty()) return empty_.next();
    const std::string& hay = lowered_.text();
    while (pos_ <= hay.size()) {
      const size_t at = hay.find(needle_, pos_);
      if (at == std::string::npos) break;
      const std::optional<size_t> begin = lowered_.original(at);
      const std::optional<size_t> end = lowered_.original(at + needle_.size());
      if (begin && end) {
        pos_ = at + needle_.size();
        return std::optional<TextSpan>(TextSpan{*begin, *end});
      }
      pos_ = at + 1;
    }
    pos_ = hay.size() + 1;
    return std::optional<TextSpan>();
  }

 private:
  std::string_view text_;
  LoweredText lowered_;
  std::string needle_;
  LiteralFinder empty_;
  size_t pos_ = 0;
};

class RegexFinder {
 public:
  RegexFinder(const CompiledPattern& pattern, std::string_view text, std::string_view error_prefix)
      : cursor_(pattern, text), error_prefix_(error_prefix) {}

  Result<std::optional<TextSpan>> next() {
    ASSIGN_OR_RETURN(bool found, cursor_.next(error_prefix_));
    if (!found) return std::optional<TextSpan>();
    return std::optional<TextSpan>(cursor_.span());
  }
  const MatchCursor& cursor() const { return cursor_; }

 private:
  MatchCursor cursor_;
  std::string_view error_prefix_;
};

// ---------------------------------------------------------------------------
// Replacement texts: "$n" / "$nn" (group number), "${name}", "$$"; any other
// "$" stands for itself.

struct ReplacementPart {
  enum class Kind : uint8_t { Text, Number, Name } kind = Kind::Text;
  std::string text;  // Text: the literal; Name: the group name
  uint32_t number = 0;
};

// Group names are ASCII letters, digits and underscores; bytes of non-ASCII
// characters are let through for the engine to judge.
bool is_name_char(char ch) {
  return is_ascii_digit(ch) || is_ascii_letter(ch) || ch == '_' ||
         static_cast<unsigned char>(ch) >= 0x80;
}

// The name of a "${name}" reference starting at r[i] == '$', or nothing.
std::optional<std::string_view> braced_name(std::string_view r, size_t i) {
  if (i + 1 >= r.size() || r[i + 1] != '{') return std::nullopt;
  const size_t close = r.find('}', i + 2);
  if (close == std::string_view::npos || close == i + 2) return std::nullopt;
  std::string_view name = r.substr(i + 2, close - i - 2);
  if (!std::all_of(name.begin(), name.end(), is_name_char)) return std::nullopt;
  return name;
}

std::vector<ReplacementPart> parse_replacement(std::string_view r) {
  std::vector<ReplacementPart> parts;
  std::string literal;
  auto flush = [&] {
    if (!literal.empty()) parts.push_back({ReplacementPart::Kind::Text, std::exchange(literal, {}), 0});
  };
  for (size_t i = 0; i < r.size(); ++i) {
    if (r[i] != '$' || i + 1 >= r.size()) {
      literal += r[i];
      continue;
    }
    const char next = r[i + 1];
    if (next == '$') {
      literal += '$';
      ++i;
    } else if (is_ascii_digit(next)) {
      uint32_t n = static_cast<uint32_t>(next - '0');
      i += 1;
      if (i + 1 < r.size() && is_ascii_digit(r[i + 1])) n = n * 10 + static_cast<uint32_t>(r[++i] - '0');
      flush();
      parts.push_back({ReplacementPart::Kind::Number, {}, n});
    } else if (std::optional<std::string_view> name = braced_name(r, i)) {
      flush();
      if (std::all_of(name->begin(), name->end(), is_ascii_digit)) {
        // Long digit runs name no group; past 32 bits the largest number
        // keeps them out of range.
        uint32_t n = UINT32_MAX;
        parse_decimal(*name, n);
        parts.push_back({ReplacementPart::Kind::Number, {}, n});
      } else {
        parts.push_back({ReplacementPart::Kind::Name, std::string(*name), 0});
      }
      i += name->size() + 2;
    } else {
      literal += '$';
    }
  }
  flush();
  return parts;
}

// Appends `piece` to `out`, failing when the text built since out[start]
// would pass the output limit.
// Inline with the test first: ?replace calls it twice per occurrence.
inline Status append_bounded(std::string_view builtin, std::string& out, size_t start, std::string_view piece) {
  const uint64_t size = static_cast<uint64_t>(out.size() - start) + piece.size();
  if (size > kMaxBuiltStringBytes) [[unlikely]]
    return check_result_text_size(builtin, size);
  out.append(piece);
  return ok();
}

Status append_expansion(std::string_view builtin, const std::vector<ReplacementPart>& parts,
                        const MatchCursor& cursor, std::string_view text, std::string& out, size_t start) {
  for (const ReplacementPart& p : parts) {
    switch (p.kind) {
      case ReplacementPart::Kind::Text:
        TRY(append_bounded(builtin, out, start, p.text));
        break;
      case ReplacementPart::Kind::Number:
        if (p.number < cursor.group_count())
          if (std::optional<TextSpan> g = cursor.group(p.number))
            TRY(append_bounded(builtin, out, start, text.substr(g->begin, g->end - g->begin)));
        break;
      case ReplacementPart::Kind::Name:
        if (std::optional<std::string> g = cursor.named_group(p.text)) TRY(append_bounded(builtin, out, start, *g));
        break;
    }
  }
  return ok();
}

// Appends `text` to `out` with each occurrence found by `finder` (only the
// first with `first_only`) replaced by what `replace(finder, out, start)`
// appends, where `start` is where the result began in `out`.
template <class Finder, class Replace>
Status replace_occurrences(std::string_view builtin, std::string_view text, Finder& finder, bool first_only,
                           Replace&& replace, std::string& out) {
  const size_t start = out.size();
  size_t copied = 0;
  for (;;) {
    ASSIGN_OR_RETURN(std::optional<TextSpan> m, finder.next());
    if (!m) break;
    TRY(append_bounded(builtin, out, start, text.substr(copied, m->begin - copied)));
    TRY(replace(finder, out, start));
    copied = m->end;
    if (first_only) break;
  }
  return append_bounded(builtin, out, start, text.substr(copied));
}

// The pieces of `text` between the occurrences found by `finder`.
template <class Finder>
Result<std::vector<std::string_view>> split_at(std::string_view builtin, std::string_view text, Finder& finder) {
  std::vector<std::string_view> pieces;
  size_t from = 0;
  for (;;) {
    ASSIGN_OR_RETURN(std::optional<TextSpan> m, finder.next());
    if (!m) break;
    TRY(check_result_item_count(builtin, pieces.size() + 2));
    pieces.push_back(text.substr(from, m->begin - from));
    from = m->end;
  }
  pieces.push_back(text.substr(from));
  return pieces;
}

// ---------------------------------------------------------------------------
// The match result of one ?matches call and the values made from it

// A part of a match result computed on first use: its value, or the message
// of the error it failed with, kept for every later use.
template <class T>
class Lazy {
 public:
  template <class Compute>
  Result<const T*> get(Compute&& compute) const {
    if (!done_) {
      Result<T> r = compute();
      done_ = true;
      if (r.ok()) value_.emplace(std::move(r).value());
      else failure_ = r.error()->text;
    }
    if (value_) return &*value_;
    return Error::misc(failure_);
  }

 private:
  mutable std::optional<T> value_;
  mutable std::string failure_;
  mutable bool done_ = false;
};

// The groups of one match; a group that did not take part is nothing.
using GroupSpans = std::vector<std::optional<TextSpan>>;

// Every match of a pattern in a text: group g of match i at spans[i * groups + g].
struct MatchTable {
  uint32_t groups = 1;
  GroupSpans spans;
  size_t size() const { return spans.size() / groups; }
};

constexpr std::string_view kMatchFailed = "Failed to match regular expression: ";
constexpr std::string_view kCompileFailed = "Failed to compile regular expression: ";

// The input, pattern and flags of one ?matches call, shared by the matcher
// value, the values derived from it and its elements. The pattern is compiled
// and run only when a result is first asked for.
class RegexMatchData final : public RefCounted {
 public:
  RegexMatchData(std::shared_ptr<const std::string> text, std::string pattern, RegexFlags flags)
      : text_(std::move(text)), pattern_(std::move(pattern)), flags_(flags) {}

  std::string_view text() const { return *text_; }
  const std::shared_ptr<const std::string>& shared_text() const { return text_; }

  // The groups of the whole-text match; empty when the text does not match as a whole.
  Result<const GroupSpans*> whole() const {
    return whole_.get([&]() -> Result<GroupSpans> {
      ASSIGN_OR_RETURN(PatternRef p, compile_pattern(pattern_, flags_, kCompileFailed, PatternScope::WholeText));
      MatchCursor cursor(*p, text());
      ASSIGN_OR_RETURN(bool found, cursor.next(kMatchFailed));
      GroupSpans groups;
      if (found)
        for (uint32_t g = 0; g < cursor.group_count(); ++g) groups.push_back(cursor.group(g));
      return groups;
    });
  }

  Result<const MatchTable*> matches() const {
    return all_.get([&]() -> Result<MatchTable> {
      ASSIGN_OR_RETURN(PatternRef p, compile_pattern(pattern_, flags_, kCompileFailed));
      MatchCursor cursor(*p, text());
      MatchTable table;
      table.groups = cursor.group_count();
      for (;;) {
        ASSIGN_OR_RETURN(bool found, cursor.next(kMatchFailed));
        if (!found) break;
        TRY(check_result_item_count("matches", static_cast<uint64_t>(table.spans.size()) + table.groups));
        for (uint32_t g = 0; g < table.groups; ++g) table.spans.push_back(cursor.group(g));
      }
      return table;
    });
  }

 private:
  std::shared_ptr<const std::string> text_;
  std::string pattern_;
  RegexFlags flags_;
  Lazy<GroupSpans> whole_;
  Lazy<MatchTable> all_;
};

std::string_view span_text(std::string_view text, const std::optional<TextSpan>& span) {
  return span ? text.substr(span->begin, span->end - span->begin) : std::string_view();
}

// ?groups: the whole match, then each group; a group that did not take part is "".
TModel groups_value(std::string_view text, const std::optional<TextSpan>* spans, size_t count) {
  std::vector<TModel> items;
  items.reserve(count);
  for (size_t g = 0; g < count; ++g) items.push_back(TModel::from_scalar(std::string(span_text(text, spans[g]))));
  return TModel::from_sequence(std::move(items));
}

// One element of a matcher's sequence: the matched text as a string value,
// which ?groups also recognises. It is its own payload, found by its type.
class MatchElement final : public ModelObject {
 public:
  MatchElement(Rc<const RegexMatchData> data, const MatchTable& table, size_t index)
      : ModelObject(ModelKind::String, "string", Cap::Scalar),
        data_(std::move(data)),
        spans_(&table.spans[index * table.groups]),
        groups_(table.groups) {}

  Result<TextRef> as_string() const override { return TextRef::borrowed(span_text(data_->text(), spans_[0])); }
  RefCounted* internal() const noexcept override { return const_cast<MatchElement*>(this); }

  TModel groups() const { return groups_value(data_->text(), spans_, groups_); }

 private:
  Rc<const RegexMatchData> data_;  // keeps the text and the table alive
  const std::optional<TextSpan>* spans_;
  uint32_t groups_;
};

Result<TModel> match_element(const Rc<const RegexMatchData>& data, uint64_t index) {
  ASSIGN_OR_RETURN(const MatchTable* table, data->matches());
  if (index >= table->size()) return Error::misc("Sequence index out of bounds");
  return TModel(new MatchElement(data, *table, static_cast<size_t>(index)));
}

class MatchIterator final : public ModelIterator {
 public:
  explicit MatchIterator(Rc<const RegexMatchData> data) : data_(std::move(data)) {}
  Result<std::optional<TModel>> next() override {
    ASSIGN_OR_RETURN(const MatchTable* table, data_->matches());
    if (next_ >= table->size()) return std::optional<TModel>();
    ASSIGN_OR_RETURN(TModel item, match_element(data_, next_++));
    return std::optional<TModel>(std::move(item));
  }

 private:
  Rc<const RegexMatchData> data_;
  uint64_t next_ = 0;
};

// A method argument as text: strings as they are, numbers plainly, booleans
// as "true" / "false".
Result<std::string> simple_coerce_string(const TModel& v) {
  if (v.has(Cap::Scalar)) {
    ASSIGN_OR_RETURN(TextRef t, v.get_scalar());
    return std::move(t).into_string();
  }
  if (v.has(Cap::Number)) {
    ASSIGN_OR_RETURN(TNumber n, v.get_number());
    return n.to_plain_string();
  }
  if (v.has(Cap::Boolean)) {
    ASSIGN_OR_RETURN(bool b, v.get_boolean());
    return std::string(b ? "true" : "false");
  }
  return Error::not_printable(v.type_name());
}

TModel matcher_value(Rc<const RegexMatchData> data);

// The value of ?matches: true when the whole text matches; the sequence and
// collection of all matches; and, called as m(pattern, flags?), a matcher of
// the same text for another pattern.
class MatcherValue final : public ModelObject {
 public:
  explicit MatcherValue(Rc<const RegexMatchData> data)
      : ModelObject(ModelKind::Sequence, "sequence", Cap::Boolean | Cap::Sequence | Cap::Collection | Cap::Method),
        data_(std::move(data)) {}

  Result<bool> as_boolean() const override {
    ASSIGN_OR_RETURN(const GroupSpans* whole, data_->whole());
    return !whole->empty();
  }
  Result<TModel> seq_get(uint64_t index) const override { return match_element(data_, index); }
  Result<uint64_t> seq_size() const override {
    ASSIGN_OR_RETURN(const MatchTable* table, data_->matches());
    return static_cast<uint64_t>(table->size());
  }
  Result<std::unique_ptr<ModelIterator>> iterator() const override {
    return std::unique_ptr<ModelIterator>(new MatchIterator(data_));
  }
  Result<TModel> call(Environment&, std::vector<TModel>& args) const override {
    if (args.empty() || args.size() > 2)
      return Error::misc("The matches built-in expects 1 to 2 arguments, but got " + std::to_string(args.size()) +
                         ".");
    ASSIGN_OR_RETURN(std::string pattern, simple_coerce_string(args[0]));
    RegexFlags flags;
    if (args.size() == 2) {
      ASSIGN_OR_RETURN(std::string letters, simple_coerce_string(args[1]));
      flags = parse_flags(letters);
    }
    return matcher_value(make_rc<RegexMatchData>(data_->shared_text(), std::move(pattern), flags));
  }
  RefCounted* internal() const noexcept override { return const_cast<RegexMatchData*>(data_.get()); }

 private:
  Rc<const RegexMatchData> data_;
};

TModel matcher_value(Rc<const RegexMatchData> data) { return TModel(new MatcherValue(std::move(data))); }

// ---------------------------------------------------------------------------
// The built-ins

// The flags argument at `index`, or no flags when there is none.
Result<RegexFlags> arg_flags(Environment& env, const BuiltinCall& c, size_t index) {
  if (c.arg_count() <= index) return RegexFlags{};
  ASSIGN_OR_RETURN(std::string letters, arg_string(env, c.args, index));
  return parse_flags(letters);
}

Result<TModel> builtin_matches(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count("matches", c.args, 1, 2));
  ASSIGN_OR_RETURN(std::string text, str_builtin_text(env, c.target));
  ASSIGN_OR_RETURN(std::string pattern, arg_string(env, c.args, 0));
  ASSIGN_OR_RETURN(RegexFlags flags, arg_flags(env, c, 1));
  auto shared = std::make_shared<const std::string>(std::move(text));
  return matcher_value(make_rc<RegexMatchData>(std::move(shared), std::move(pattern), flags));
}

Result<TModel> builtin_groups(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count("groups", c.args, 0, 0));
  ASSIGN_OR_RETURN(TModel v, eval_non_missing(env, c.target));
  if (const RegexMatchData* data = v.internal_as<RegexMatchData>()) {
    ASSIGN_OR_RETURN(const GroupSpans* whole, data->whole());
    return groups_value(data->text(), whole->data(), whole->size());
  }
  if (const MatchElement* element = v.internal_as<MatchElement>()) return element->groups();
  return Error::misc("?groups is not applicable to " + type_description(v) + " value");
}

constexpr std::string_view kRegexpError = "Regexp error: ";
constexpr std::string_view kCapturesFailed = "Failed to get regular expression captures: ";

// The target and literal arguments are borrowed, and the result is written
// straight to `out` (the output, when ?replace ends an interpolation).
Status replace_text(Environment& env, const BuiltinCall& c, std::string& out) {
  TRY(check_arg_count("replace", c.args, 2, 3));
  TextOperand target;
  TRY(read_text(env, c.target, false, target));
  target.pin_unless_literal_args(c);
  const std::string_view text = target.view();
  TextOperand search_arg, replacement_arg;
  TRY(read_arg_text(env, c.args, 0, search_arg));
  TRY(read_arg_text(env, c.args, 1, replacement_arg));
  const std::string_view search = search_arg.view();
  const std::string_view replacement = replacement_arg.view();
  ASSIGN_OR_RETURN(RegexFlags flags, arg_flags(env, c, 2));
  const std::string_view name = c.name();
  auto literal = [&](const auto&, std::string& o, size_t start) {
    return append_bounded(name, o, start, replacement);
  };
  if (flags.regex) {
    ASSIGN_OR_RETURN(PatternRef p, compile_pattern(search, flags, kRegexpError));
    const std::vector<ReplacementPart> parts = parse_replacement(replacement);
    RegexFinder finder(*p, text, kCapturesFailed);
    auto expand = [&](const RegexFinder& f, std::string& o, size_t start) {
      return append_expansion(name, parts, f.cursor(), text, o, start);
    };
    return replace_occurrences(name, text, finder, flags.first_only, expand, out);
  }
  if (search.size() == 1 && replacement.size() == 1 && !flags.case_insensitive && !flags.first_only) {
    // One ASCII character for another (a one-byte text is ASCII, and no
    // byte of a longer UTF-8 character is): the text keeps its length, so
    // it is copied once and changed in place.
    TRY(check_result_text_size(name, text.size()));
    const size_t start = out.size();
    out.append(text);
    std::replace(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), search[0], replacement[0]);
    return ok();
  }
  if (flags.case_insensitive) {
    CaseInsensitiveFinder finder(text, search);
    return replace_occurrences(name, text, finder, flags.first_only, literal, out);
  }
  LiteralFinder finder(text, search);
  return replace_occurrences(name, text, finder, flags.first_only, literal, out);
}

// The one-byte search and replacement of `x?replace("-", " ")`, when both
// are literals and no flags are given: the case replace_text() handles by
// swapping bytes, decided before anything is evaluated.
std::optional<std::pair<char, char>> literal_byte_swap(const BuiltinCall& c) {
  if (c.arg_count() != 2) return std::nullopt;
  const TModel* search = literal_value(c.arg(0));
  const TModel* replacement = literal_value(c.arg(1));
  if (!search || !replacement || c.arg(0).kind != ExprKind::StringLiteral ||
      c.arg(1).kind != ExprKind::StringLiteral)
    return std::nullopt;
  const std::string& from = c.arg(0).as<StringLiteralExpr>().text;
  const std::string& to = c.arg(1).as<StringLiteralExpr>().text;
  if (from.size() != 1 || to.size() != 1) return std::nullopt;
  return std::pair{from[0], to[0]};
}

// Read by an enclosing built-in: a byte swap is left pending on the target's
// own text (for ?truncate, which then swaps only what it keeps); anything
// else is replaced into the operand.
Status replace_operand(Environment& env, const BuiltinCall& c, TextOperand& out) {
  std::optional<std::pair<char, char>> swap = literal_byte_swap(c);
  if (!swap) return out.write_own([&](std::string& own) { return replace_text(env, c, own); });
  TRY(check_arg_count("replace", c.args, 2, 3));
  TRY(read_text(env, c.target, false, out));
  TRY(check_result_text_size(c.name(), out.view().size()));
  out.swap_bytes(swap->first, swap->second);
  return ok();
}

Result<TModel> builtin_split(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count("split", c.args, 1, 2));
  ASSIGN_OR_RETURN(std::string text, target_string(env, c.target));
  ASSIGN_OR_RETURN(std::string separator, arg_string(env, c.args, 0));
  ASSIGN_OR_RETURN(RegexFlags flags, arg_flags(env, c, 1));
  std::vector<std::string_view> pieces;
  if (flags.regex) {
    ASSIGN_OR_RETURN(PatternRef p, compile_pattern(separator, flags, kRegexpError));
    RegexFinder finder(*p, text, kRegexpError);
    ASSIGN_OR_RETURN(pieces, split_at(c.name(), text, finder));
    // Empty pieces at the end go; those at the start stay.
    while (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
  } else if (flags.case_insensitive) {
    CaseInsensitiveFinder finder(text, separator);
    ASSIGN_OR_RETURN(pieces, split_at(c.name(), text, finder));
  } else {
    LiteralFinder finder(text, separator);
    ASSIGN_OR_RETURN(pieces, split_at(c.name(), text, finder));
  }
  std::vector<TModel> items;
  items.reserve(pieces.size());
  for (std::string_view piece : pieces) items.push_back(TModel::from_scalar(std::string(piece)));
  return TModel::from_sequence(std::move(items));
}

constexpr BuiltinEntry kEntries[] = {
    {"groups", builtin_groups},
    {"matches", builtin_matches},
    operand_entry<replace_text, replace_operand>("replace"),
    operand_entry<replace_text, replace_operand>("replace_re"),
    {"split", builtin_split},
};

// The last occurrence that begins and ends on the boundary of a lowered
// character, searching backwards (occurrences may overlap, as with rfind).
std::optional<TextSpan> last_ignoring_case(std::string_view text, std::string_view needle) {
  const LoweredText hay(text);
  const std::string lowered_needle = LoweredText(needle).text();
  const std::string& h = hay.text();
  for (size_t at = h.rfind(lowered_needle); at != std::string::npos; at = h.rfind(lowered_needle, at - 1)) {
    const std::optional<size_t> begin = hay.original(at), end = hay.original(at + lowered_needle.size());
    if (begin && end) return TextSpan{*begin, *end};
    if (at == 0) break;
  }
  return std::nullopt;
}

}  // namespace

Result<std::optional<TextSpan>> find_occurrence(std::string_view text, std::string_view needle,
                                                const RegexFlags& flags, bool last) {
  if (flags.regex) {
    ASSIGN_OR_RETURN(PatternRef p, compile_pattern(needle, flags, kCompileFailed));
    RegexFinder finder(*p, text, kMatchFailed);
    ASSIGN_OR_RETURN(std::optional<TextSpan> found, finder.next());
    for (std::optional<TextSpan> next = found; last && next;) {
      found = next;
      ASSIGN_OR_RETURN(next, finder.next());
    }
    return found;
  }
  if (flags.case_insensitive) {
    if (last) return last_ignoring_case(text, needle);
    CaseInsensitiveFinder finder(text, needle);
    return finder.next();
  }
  const size_t at = last ? text.rfind(needle) : text.find(needle);
  if (at == std::string_view::npos) return std::optional<TextSpan>();
  return std::optional<TextSpan>(TextSpan{at, at + needle.size()});
}

std::string lowered_chars(std::string_view text) { return LoweredText(text).text(); }

std::span<const BuiltinEntry> builtins_for_regexps() { return kEntries; }

}  // namespace tovarn
