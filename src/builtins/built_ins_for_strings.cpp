// built_ins_for_strings.cpp — the text built-ins: case conversion
// (?upper_case with the Turkish and Azeri dotted i, ?c_upper_case, ?cap_first,
// ?capitalize ...), searching (?contains, ?index_of ...), cutting and padding
// (?keep_after, ?remove_beginning, ?ensure_starts_with, ?left_pad, ?substring,
// the ?truncate family, ?trim, ?word_list ...), and reading text as a value
// (?number, ?boolean, ?eval, ?eval_json, ?interpret).
//
// May touch: the built-in helpers, evaluation and value output, the parser
// (?eval parses an expression, ?interpret a template), ICU for case mapping
// and character properties, PCRE2 for the regular-expression modes of
// ?keep_* and ?ensure_starts_with, and nlohmann-json for ?eval_json.
//
// Three length units occur and each built-in names its own: UTF-16 code
// units (?length, ?truncate, the paddings), characters (?substring,
// ?index_of, ?truncate_c) and words (?truncate_w, ?word_list).
#include "builtins/built_ins_for_strings.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "builtins/built_in.h"
#include "builtins/built_ins_for_regexps.h"
#include "core/eval.h"
#include "core/eval_util.h"
#include "core/expression/add_concat.h"
#include "core/directives/macro_def.h"
#include "core/value_output.h"
#include "parser/grammar.h"
#include "parser/grammar_expression.h"
#include "cache/configuration.h"
#include "template/simple_hash.h"
#include "core/tree/template.h"
#include "template/text_basics.h"
#include "template/utility.h"
#include "error/never.h"

namespace tovarn {

namespace {

// ---------------------------------------------------------------------------
// UTF-8 text read by characters. Texts reaching the built-ins are valid UTF-8;
// a malformed sequence still reads as one U+FFFD so that nothing loops. In
// a run of ASCII (ascii_prefix_length) a byte is a character and a UTF-16 unit.

UChar32 next_char(std::string_view s, size_t& i) {
  UChar32 c;
  U8_NEXT_OR_FFFD(s.data(), i, s.size(), c);
  return c;
}

size_t utf16_units(UChar32 c) { return c > 0xFFFF ? 2 : 1; }

size_t char_count(std::string_view s) {
  size_t n = ascii_prefix_length(s);
  for (size_t i = n; i < s.size(); ++n) next_char(s, i);
  return n;
}

// The byte offset where character `n` starts (s.size() for the character
// count); nothing when the text is shorter.
std::optional<size_t> char_to_byte(std::string_view s, uint64_t n) {
  size_t i = 0;
  for (uint64_t k = 0; k < n; ++k) {
    if (i >= s.size()) return std::nullopt;
    next_char(s, i);
  }
  return i;
}

// The words of a text: maximal runs of characters without the White_Space
// property, as byte ranges.
std::vector<std::pair<size_t, size_t>> word_ranges(std::string_view s) {
  constexpr size_t kNone = std::string_view::npos;
  std::vector<std::pair<size_t, size_t>> words;
  size_t i = 0, start = kNone;
  while (i < s.size()) {
    size_t at = i;
    bool space = is_unicode_white_space(next_char(s, i));
    if (!space && start == kNone) start = at;
    if (space && start != kNone) {
      words.emplace_back(start, at);
      start = kNone;
    }
  }
  if (start != kNone) words.emplace_back(start, s.size());
  return words;
}

// ---------------------------------------------------------------------------
// Case mapping (ICU, language-neutral rules unless the locale is Turkic)

icu::UnicodeString from_utf8(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string to_utf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string neutral_case(icu::UnicodeString u, bool upper) {
  if (upper) u.toUpper(icu::Locale::getRoot());
  else u.toLower(icu::Locale::getRoot());
  return to_utf8(u);
}

bool turkic_language(std::string_view locale) {
  std::string_view language = locale.substr(0, locale.find_first_of("_-"));
  return language == "tr" || language == "az";
}

// The dotted and dotless i of Turkish and Azeri, applied before the neutral
// mapping (which leaves U+0130 and U+0131 as they are when upper- and
// lower-casing respectively). An "i" + U+0307 upper-cases to U+0130 alone:
// the capital already carries the dot.
icu::UnicodeString turkic_i(const icu::UnicodeString& u, bool upper) {
  icu::UnicodeString out;
  const int32_t n = u.length();
  for (int32_t k = 0; k < n; ++k) {
    const char16_t c = u[k];
    const bool dot_follows = k + 1 < n && u[k + 1] == 0x0307;
    if (upper && c == u'i') {
      out.append(static_cast<char16_t>(0x0130));
      if (dot_follows) ++k;
    } else if (!upper && c == u'I' && !dot_follows) {
      out.append(static_cast<char16_t>(0x0131));
    } else {
      out.append(c);
    }
  }
  return out;
}

// The full case mapping of one character, as UTF-8.
std::string char_case(UChar32 c, bool upper) { return neutral_case(icu::UnicodeString(c), upper); }

// The language-neutral case mapping of a text of characters below U+0100,
// by table and without leaving UTF-8: in that range the mapping depends on
// no context (no final sigma, no combining dot above), lower-casing stays in
// the range, and upper-casing leaves it only for three characters: ß becomes
// "SS", µ U+039C and ÿ U+0178. Returns false, with `out` as it was, for a
// text with any other character (or a malformed byte), which ICU must map.
bool append_latin1_case(std::string_view text, bool upper, std::string& out) {
  const size_t start = out.size();
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  out.resize(start + n);
  char* w = out.data() + start;
  size_t i = 0;
  // Eight ASCII bytes at a time: a byte's top bit after adding 0x80 - lo is
  // set when it is at least lo, and no sum carries into the next byte.
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  const uint64_t from_first = kOnes * (0x80 - (upper ? 'a' : 'A'));
  const uint64_t past_last = kOnes * (0x80 - (upper ? 'z' : 'Z') - 1);
  for (uint64_t word; i + 8 <= n; i += 8, w += 8) {
    std::memcpy(&word, s + i, 8);
    if (word & (kOnes * 0x80)) break;
    const uint64_t letters = (word + from_first) & ~(word + past_last) & (kOnes * 0x80);
    word ^= letters >> 2;  // 0x20, the case bit
    std::memcpy(w, &word, 8);
  }
  for (; i < n; ++i) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      *w++ = upper ? ascii_upper(static_cast<char>(b)) : ascii_lower(static_cast<char>(b));
      continue;
    }
    if ((b != 0xC2 && b != 0xC3) || i + 1 == n || (s[i + 1] & 0xC0) != 0x80) {
      out.resize(start);
      return false;
    }
    const unsigned char t = s[++i];
    const unsigned cp = (b == 0xC2 ? 0x80u : 0xC0u) + (t & 0x3Fu);
    std::string_view special;
    unsigned mapped = cp;
    if (upper) {
      if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) mapped = cp - 0x20;
      else if (cp == 0xDF) special = "SS";
      else if (cp == 0xB5) special = "\xCE\x9C";
      else if (cp == 0xFF) special = "\xC5\xB8";
    } else if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) {
      mapped = cp + 0x20;
    }
    if (special.empty()) {
      *w++ = static_cast<char>(mapped >= 0xC0 ? 0xC3 : 0xC2);
      *w++ = static_cast<char>(0x80 | (mapped & 0x3F));
      continue;
    }
    // Both specials are as long as the two bytes they replace.
    w = std::copy(special.begin(), special.end(), w);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Results and arguments

// A built text as a value, refused beyond the output limit (a longer text
// could never be printed, and building it could exhaust memory).
Result<TModel> text_value(std::string s) {
  TRY(check_text_size(s.size(), 0));
  return TModel::from_scalar(std::move(s));
}

TModel integer_value(int64_t v) {
  if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
    return TModel::from_int(static_cast<int32_t>(v));
  return TModel::from_long(v);
}

// A wrong type among the arguments names that argument; the framework's
// blame rule would otherwise report the (correctly typed) target as at fault.
Error blame_argument(Error e, Environment& env, const BuiltinCall& c, size_t index) {
  if (e.kind() != ErrorKind::UnexpectedType || e->ctx.blamed_expression) return e;
  const Expr& a = c.arg(index);
  return std::move(e).with_blame_at("?" + std::string(c.name()), "argument", expr_desc(a),
                                    env.current_template_name(), a.line, a.column);
}

// The argument at `index` as text, converted like ${...}.
Result<std::string> text_arg(Environment& env, const BuiltinCall& c, size_t index) {
  Result<std::string> s = arg_string(env, c.args, index);
  if (!s.ok()) return blame_argument(s.take_error(), env, c, index);
  return s;
}

// text_arg() borrowed where it can be (see read_arg_text).
Status text_arg_operand(Environment& env, const BuiltinCall& c, size_t index, TextOperand& out) {
  Status st = read_arg_text(env, c.args, index, out);
  if (!st.ok()) return blame_argument(st.take_error(), env, c, index);
  return st;
}

// The argument at `index`, which must be a string (no conversion).
Result<std::string> string_arg(Environment& env, const BuiltinCall& c, size_t index) {
  ASSIGN_OR_RETURN(TModel v, eval(env, c.arg(index)));
  Result<TextRef> t = v.get_scalar();
  if (!t.ok()) return blame_argument(t.take_error(), env, c, index);
  return std::move(*t).into_string();
}

// The argument at `index` as a number truncated toward zero; nothing for a
// number with no integer form.
Result<std::optional<int64_t>> integer_arg(Environment& env, const BuiltinCall& c, size_t index) {
  if (index < c.arg_count() && c.arg(index).kind == ExprKind::NumberLiteral && literal_value(c.arg(index)))
    return trunc_i64(c.arg(index).as<NumberLiteralExpr>().number);
  Result<TNumber> n = arg_number(env, c.args, index);
  if (!n.ok()) return blame_argument(n.take_error(), env, c, index);
  return trunc_i64(*n);
}

// ---------------------------------------------------------------------------
// Case conversion

template <bool Upper>
Status locale_case_text(Environment& env, const BuiltinCall& c, std::string& out) {
  TRY(check_arg_count(c, 0, 0));
  TextOperand text;
  TRY(read_text(env, c.target, true, text));
  TRY(check_text_size(text.view().size(), 0));
  const size_t start = out.size();
  append_locale_case(text.view(), env.settings().locale, Upper, out);
  return check_text_size(out.size() - start, 0);
}

template <bool Upper>
Result<TModel> c_case(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 0, 0));
  ASSIGN_OR_RETURN(std::string text, target_string(env, c.target));
  for (char& ch : text) {
    if (Upper && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (!Upper && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return TModel::from_scalar(std::move(text));
}

// The character at byte `at` of out[start..] replaced by its case mapping,
// in place (the mapping may be longer: ß upper-cases to "SS").
void recase_char_at(std::string& out, size_t start, size_t at, bool upper) {
  const std::string_view text = std::string_view(out).substr(start);
  if (at >= text.size()) return;
  size_t end = at;
  UChar32 ch = next_char(text, end);
  std::string mapped;
  if (!append_latin1_case(text.substr(at, end - at), upper, mapped)) mapped = char_case(ch, upper);
  out.replace(start + at, end - at, mapped);
}

// The text with the character at byte `at` replaced by its case mapping,
// appended to `out`.
void append_recased_char_at(std::string_view text, size_t at, bool upper, std::string& out) {
  const size_t start = out.size();
  out.append(text);
  recase_char_at(out, start, at, upper);
}

Status cap_first_text(Environment& env, const BuiltinCall& c, std::string& out) {
  TRY(check_arg_count(c, 0, 0));
  const size_t start = out.size();
  // A nested built-in's text is written where the result goes and re-cased
  // there, instead of into a text of its own first.
  if (c.target.kind == ExprKind::BuiltIn && builtin_has_text_form(c.target.as<BuiltInExpr>())) {
    TRY(eval_builtin_text(env, c.target.as<BuiltInExpr>(), out));
  } else {
    TextOperand operand;
    TRY(read_text(env, c.target, true, operand));
    out.append(operand.view());
  }
  const std::string_view text = std::string_view(out).substr(start);
  size_t at = 0;
  for (size_t i = 0; i < text.size(); at = i)
    if (!is_unicode_white_space(next_char(text, i))) break;
  recase_char_at(out, start, at, true);
  return check_text_size(out.size() - start, 0);
}

Result<TModel> uncap_first(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 0, 0));
  ASSIGN_OR_RETURN(std::string text, target_string(env, c.target));
  std::string out;
  append_recased_char_at(text, 0, false, out);
  return text_value(std::move(out));
}

// One word of ?capitalize: the first character upper-cased, the rest
// lower-cased. The whole word is lower-cased at once so that a final sigma
// sees its context; the first character's own lower-case form is a prefix
// of that, since nothing stands before it in the word.
void capitalize_word(std::string_view word, std::string& out) {
  size_t first_end = 0;
  UChar32 first = next_char(word, first_end);
  std::string lowered = neutral_case(from_utf8(word), false);
  size_t first_lowered = char_case(first, false).size();
  out += char_case(first, true);
  out += std::string_view(lowered).substr(std::min(first_lowered, lowered.size()));
}

Result<TModel> capitalize(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 0, 0));
  ASSIGN_OR_RETURN(std::string text, target_string(env, c.target));
  TRY(check_text_size(text.size(), 0));
  auto separator = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; };
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    while (i < text.size() && separator(text[i])) ++i;
    out.append(text, start, i - start);
    start = i;
    while (i < text.size() && !separator(text[i])) ++i;
    if (i > start) capitalize_word(std::string_view(text).substr(start, i - start), out);
  }
  return text_value(std::move(out));
}

// ---------------------------------------------------------------------------
// Search and test

enum class Test : uint8_t { Contains, StartsWith, EndsWith };

template <Test Kind>
Result<TModel> text_test(Environment& env, const BuiltinCall& c) {
  static constexpr std::string_view kMissing[] = {"?contains requires one argument",
                                                  "?starts_with requires one argument",
                                                  "?ends_with requires one argument"};
  TRY(arg_expr(c.args, kMissing[static_cast<int>(Kind)]));
  ASSIGN_OR_RETURN(std::string text, target_string(env, c.target));
  ASSIGN_OR_RETURN(std::string s, string_arg(env, c, 0));
  switch (Kind) {
    case Test::Contains: return TModel::from_boolean(text.find(s) != std::string::npos);
    case Test::StartsWith: return TModel::from_boolean(std::string_view(text).starts_with(s));
    case Test::EndsWith: return TModel::from_boolean(std::string_view(text).ends_with(s));
  }
  return UNREACHABLE("every text test is listed above");
}

Result<TModel> index_of(Environment& env, const BuiltinCall& c) {
  TRY(arg_expr(c.args, "?index_of requires one argument"));
  TRY(check_arg_count(c, 1, 2));
  ASSIGN_OR_RETURN(std::string text, target_string(env, c.target));
  ASSIGN_OR_RETURN(std::string s, string_arg(env, c, 0));
  int64_t from = 0;
  if (c.arg_count() > 1) {
    ASSIGN_OR_RETURN(std::optional<int64_t> f, integer_arg(env, c, 1));
    from = f.value_or(0);
  }
  if (from < 0) return TModel::from_int(-1);
  std::optional<size_t> start = char_to_byte(text, static_cast<uint64_t>(from));
  if (!start) return TModel::from_int(-1);
  size_t at = text.find(s, *start);
  if (at == std::string::npos) return TModel::from_int(-1);
  return integer_value(static_cast<int64_t>(char_count(std::string_view(text).substr(0, at))));
}

Result<TModel> last_index_of(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 1, 2));
  ASSIGN_OR_RETURN(std::string text, target_string(env, c.target));
  ASSIGN_OR_RETURN(std::string s, string_arg(env, c, 0));
  size_t end = text.size();
  if (c.arg_count() > 1) {
    ASSIGN_OR_RETURN(std::optional<int64_t> f, integer_arg(env, c, 1));
    int64_t from = std::max<int64_t>(f.value_or(0), 0);
    end = char_to_byte(text, static_cast<uint64_t>(from)).value_or(text.size());
  }
  // The occurrence must end at or before `end`.
  size_t at = std::string_view(text).substr(0, end).rfind(s);
  if (at == std::string::npos) return TModel::from_int(-1);
  return integer_value(static_cast<int64_t>(char_count(std::string_view(text).substr(0, at))));
}

// ?length of what eval_or_plain() read, except a lent text (see length).
Result<TModel> length_of(TModel v, const PlainMember& lent) {
  if (lent.kind != PlainMember::Kind::None) v = TModel::from_number(plain_member_number(lent));
  if (v.has(Cap::Scalar)) {
    ASSIGN_OR_RETURN(TextRef t, v.get_scalar());
    return integer_value(static_cast<int64_t>(utf16_length(t.view())));
  }
  if (v.has(Cap::Sequence)) {
    ASSIGN_OR_RETURN(uint64_t n, v->seq_size());
    return integer_value(static_cast<int64_t>(n));
  }
  return Error::misc("?length is not applicable to " + type_description(v) + " value");
}

Result<TModel> length(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 0, 0));
  // A member text the data lends is measured where it lies, not copied.
  PlainMember lent;
  ASSIGN_OR_RETURN(TModel v, eval_or_plain(env, c.target, lent));
  if (lent.kind == PlainMember::Kind::Text) return integer_value(static_cast<int64_t>(utf16_length(lent.text)));
  return length_of(std::move(v), lent);
}

// `${x.name?length}`: the length of a lent text is printed as a lent number
// would be, without a value in between; anything else is the value.
Result<std::optional<TModel>> length_printed(Environment& env, const BuiltinCall& c, std::string& out) {
  TRY(check_arg_count(c, 0, 0));
  PlainMember lent;
  ASSIGN_OR_RETURN(TModel v, eval_or_plain(env, c.target, lent));
  if (lent.kind != PlainMember::Kind::Text) {
    ASSIGN_OR_RETURN(TModel n, length_of(std::move(v), lent));
    return std::optional<TModel>(std::move(n));
  }
  PlainMember count;
  count.kind = PlainMember::Kind::Int;
  count.int_value = static_cast<int64_t>(utf16_length(lent.text));
  TRY(append_plain_member(env, count, out));
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Cutting

enum class Keep : uint8_t { After, Before, AfterLast, BeforeLast };

template <Keep Which>
Result<TModel> keep(Environment& env, const BuiltinCall& c) {
  constexpr bool last = Which == Keep::AfterLast || Which == Keep::BeforeLast;
  constexpr bool after = Which == Keep::After || Which == Keep::AfterLast;
  TRY(check_arg_count(c, 1, 2));
  ASSIGN_OR_RETURN(std::string text, target_string(env, c.target));
  ASSIGN_OR_RETURN(std::string s, text_arg(env, c, 0));
  RegexFlags flags;
  if (c.arg_count() > 1) {
    ASSIGN_OR_RETURN(std::string letters, text_arg(env, c, 1));
    flags = parse_flags(letters);
    const char* refused = flags.multi_line ? "m" : flags.dot_all ? "s" : flags.comments ? "c" : nullptr;
    if (refused)
      return Error::misc("?" + std::string(c.name()) + " doesn't support the \"" + refused +
                         "\" flag without the \"r\" flag.");
  }
  ASSIGN_OR_RETURN(std::optional<TextSpan> found, find_occurrence(text, s, flags, last));
  if (!found) return after ? TModel::from_scalar("") : TModel::from_scalar(std::move(text));
  if (after) return TModel::from_scalar(text.substr(found->end));
  return TModel::from_scalar(text.substr(0, found->begin));
}

template <bool Beginning>
Result<TModel> remove_affix(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 1, 1));
  ASSIGN_OR_RETURN(std::string text, target_string(env, c.target));
  ASSIGN_OR_RETURN(std::string s, text_arg(env, c, 0));
  std::string_view t = text;
  if (Beginning && t.starts_with(s)) return TModel::from_scalar(std::string(t.substr(s.size())));
  if (!Beginning && t.ends_with(s)) return TModel::from_scalar(std::string(t.substr(0, t.size() - s.size())));
  return TModel::from_scalar(std::move(text));
}

Status append_joined(std::string_view a, std::string_view b, std::string& out) {
  TRY(check_text_size(a.size(), b.size()));
  out.append(a).append(b);
  return ok();
}

Result<TModel> joined(std::string_view a, std::string_view b) {
  std::string out;
  out.reserve(a.size() + b.size());
  TRY(append_joined(a, b, out));
  return TModel::from_scalar(std::move(out));
}

Result<TModel> ensure_ends_with(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 1, 1));
  ASSIGN_OR_RETURN(std::string text, target_string(env, c.target));
  ASSIGN_OR_RETURN(std::string s, text_arg(env, c, 0));
  if (std::string_view(text).ends_with(s)) return TModel::from_scalar(std::move(text));
  return joined(text, s);
}

// Whether `text` already starts as ?ensure_starts_with's test asks.
Result<bool> starts_as_tested(Environment& env, const BuiltinCall& c, std::string_view text, std::string_view s) {
  if (c.arg_count() == 1) return text.starts_with(s);
  ASSIGN_OR_RETURN(std::string test, text_arg(env, c, 1));
  RegexFlags flags;
  flags.regex = true;
  if (c.arg_count() == 3) {
    ASSIGN_OR_RETURN(std::string letters, text_arg(env, c, 2));
    flags = parse_flags(letters);
  }
  if (!flags.regex) {
    if (flags.case_insensitive) return std::string_view(lowered_chars(text)).starts_with(lowered_chars(test));
    return text.starts_with(test);
  }
  if (test.empty()) return true;
  ASSIGN_OR_RETURN(std::optional<TextSpan> m, find_occurrence(text, test, flags, false));
  return m && m->begin == 0;
}

Result<TModel> ensure_starts_with(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 1, 3));
  ASSIGN_OR_RETURN(std::string text, target_string(env, c.target));
  ASSIGN_OR_RETURN(std::string s, text_arg(env, c, 0));
  ASSIGN_OR_RETURN(bool keep_text, starts_as_tested(env, c, text, s));
  if (keep_text) return TModel::from_scalar(std::move(text));
  return joined(s, text);
}

Error index_error(int64_t position, uint64_t length) {
  if (position < 0) return Error::misc("The index must be at least 0, but was " + std::to_string(position) + ".");
  return Error::misc("The index mustn't be greater than the length of the string, " + std::to_string(length) +
                     ", but it was " + std::to_string(position) + ".");
}

Result<TModel> substring(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 1, 2));
  ASSIGN_OR_RETURN(std::string text, target_string(env, c.target));
  const uint64_t count = char_count(text);
  // A position with no integer form is beyond any text.
  auto position = [&](size_t index) -> Result<int64_t> {
    ASSIGN_OR_RETURN(std::optional<int64_t> p, integer_arg(env, c, index));
    return p.value_or(std::numeric_limits<int64_t>::max());
  };
  ASSIGN_OR_RETURN(int64_t from, position(0));
  if (from < 0 || static_cast<uint64_t>(from) > count) return index_error(from, count);
  int64_t to = static_cast<int64_t>(count);
  if (c.arg_count() > 1) {
    ASSIGN_OR_RETURN(to, position(1));
    if (to < 0 || static_cast<uint64_t>(to) > count) return index_error(to, count);
  }
  if (from > to)
    return Error::misc("The begin index argument, " + std::to_string(from) +
                       ", shouldn't be greater than the end index argument, " + std::to_string(to) + ".");
  size_t b = *char_to_byte(text, static_cast<uint64_t>(from));
  size_t e = b + *char_to_byte(std::string_view(text).substr(b), static_cast<uint64_t>(to - from));
  return TModel::from_scalar(text.substr(b, e - b));
}

// The trimmed text is a part of the target's, which the operand keeps.
Status trim_operand(Environment& env, const BuiltinCall& c, TextOperand& out) {
  TRY(check_arg_count(c, 0, 0));
  TRY(read_text(env, c.target, true, out));
  out.narrow(java_trim(out.view()));
  return ok();
}

Status trim_text(Environment& env, const BuiltinCall& c, std::string& out) {
  TextOperand text;
  TRY(trim_operand(env, c, text));
  out.append(text.view());
  return ok();
}

Result<TModel> chop_linebreak(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 0, 0));
  ASSIGN_OR_RETURN(std::string text, target_string(env, c.target));
  if (text.ends_with("\r\n")) text.resize(text.size() - 2);
  else if (text.ends_with('\n') || text.ends_with('\r')) text.pop_back();
  return TModel::from_scalar(std::move(text));
}

Result<TModel> word_list(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 0, 0));
  ASSIGN_OR_RETURN(TModel v, eval(env, c.target));
  ASSIGN_OR_RETURN(TextRef t, v.get_scalar());
  std::string_view text = t.view();
  std::vector<std::pair<size_t, size_t>> ranges = word_ranges(text);
  if (ranges.size() > kMaxBuiltSequenceItems)
    return Error::misc("?word_list would build a sequence of more than " + std::to_string(kMaxBuiltSequenceItems) +
                       " items.");
  std::vector<TModel> words;
  words.reserve(ranges.size());
  for (auto [b, e] : ranges) words.push_back(TModel::from_scalar(std::string(text.substr(b, e - b))));
  return TModel::from_sequence(std::move(words));
}

// ---------------------------------------------------------------------------
// Padding, by UTF-16 units of the filling. A surrogate pair that the padding
// would cut in half is left out rather than written as half a character.

template <bool Left>
Status pad_text(Environment& env, const BuiltinCall& c, std::string& out) {
  TRY(check_arg_count(c, 1, 2));
  TextOperand operand;
  TRY(read_text(env, c.target, false, operand));
  operand.pin_unless_literal_args(c);
  const std::string_view text = operand.view();
  ASSIGN_OR_RETURN(std::optional<int64_t> n, integer_arg(env, c, 0));
  if (!n) return Error::misc("The padding length must be an integer");
  std::string filling = " ";
  if (c.arg_count() > 1) {
    ASSIGN_OR_RETURN(filling, text_arg(env, c, 1));
    if (filling.empty()) return Error::misc("The \"filling\" argument can't be 0 length string.");
    TRY(check_text_size(filling.size(), 0));
  }
  const uint64_t have = utf16_length(text);
  if (*n <= 0 || static_cast<uint64_t>(*n) <= have) {
    out.append(text);
    return ok();
  }
  const uint64_t units = static_cast<uint64_t>(*n) - have;
  // Every unit is at least one byte: refuse before building anything too long.
  TRY(check_text_size(text.size(), units));
  if (ascii_prefix_length(filling) == filling.size()) {  // a byte per unit, no pair to split
    const size_t f = filling.size();
    if (!Left) out.append(text);
    if (f == 1) out.append(units, filling[0]);
    else
      for (uint64_t i = 0, start = Left ? 0 : have % f; i < units; ++i) out += filling[(start + i) % f];
    if (Left) out.append(text);
    return ok();
  }
  icu::UnicodeString fill = from_utf8(filling);
  const uint64_t f = static_cast<uint64_t>(fill.length());
  const uint64_t start = Left ? 0 : have % f;
  icu::UnicodeString padding;
  for (uint64_t i = 0; i < units; ++i) {
    char16_t u = fill[static_cast<int32_t>((start + i) % f)];
    bool lead = U16_IS_LEAD(u), trail = U16_IS_TRAIL(u);
    // Half a pair at either end of the padding is dropped.
    if (lead && i + 1 == units) break;
    if (trail && i == 0) continue;
    padding.append(u);
  }
  std::string padding_text = to_utf8(padding);
  return Left ? append_joined(padding_text, text, out) : append_joined(text, padding_text, out);
}

// ---------------------------------------------------------------------------
// The truncate family

enum class Unit : uint8_t { Utf16, Chars, Words };

size_t length_in(std::string_view s, Unit unit) {
  switch (unit) {
    case Unit::Utf16: return utf16_length(s);
    case Unit::Chars: return char_count(s);
    case Unit::Words: return word_ranges(s).size();
  }
  NOT_REACHED("every unit is listed above");
  return 0;
}

// The longest prefix of at most `limit` units (UTF-16 units or characters),
// never ending inside a character.
std::string_view prefix_of(std::string_view s, uint64_t limit, Unit unit) {
  // Only the bytes up to the limit matter when they are all ASCII.
  const size_t ascii = ascii_prefix_length(s.substr(0, limit < s.size() ? limit + 1 : s.size()));
  if (limit <= ascii) return s.substr(0, limit);
  size_t i = ascii;
  uint64_t used = ascii;
  while (i < s.size()) {
    size_t at = i;
    UChar32 ch = next_char(s, i);
    used += unit == Unit::Utf16 ? utf16_units(ch) : 1;
    if (used > limit) return s.substr(0, at);
  }
  return s;
}

template <Unit U>
Status truncate_text(Environment& env, const BuiltinCall& c, std::string& out) {
  TRY(check_arg_count(c, 1, 2));
  TextOperand operand;
  // Swapping one ASCII byte for another (?replace) changes neither length
  // nor character boundaries, so only the kept part need be swapped; it
  // could make or break words, though.
  TRY(read_text(env, c.target, false, operand, U != Unit::Words));
  operand.pin_unless_literal_args(c);
  const std::string_view text = operand.view();
  ASSIGN_OR_RETURN(std::optional<int64_t> max, integer_arg(env, c, 0));
  std::string_view terminator = "...";
  TextOperand terminator_arg;
  if (c.arg_count() > 1) {
    TRY(text_arg_operand(env, c, 1, terminator_arg));
    terminator = terminator_arg.view();
  }
  const int64_t n = max.value_or(0);
  if (n < 1) return ok();
  const uint64_t limit = static_cast<uint64_t>(n);
  if (U == Unit::Words) {
    // The terminator takes no room from the words.
    std::vector<std::pair<size_t, size_t>> words = word_ranges(text);
    if (words.size() <= limit) {
      out.append(text);
      return ok();
    }
    return append_joined(text.substr(0, words[limit - 1].second), terminator, out);
  }
  if (length_in(text, U) <= limit) {
    operand.append_to(out);
    return ok();
  }
  const uint64_t t = length_in(terminator, U);
  if (t > limit) return ok();
  const std::string_view kept = prefix_of(text, limit - t, U);
  TRY(check_text_size(kept.size(), terminator.size()));
  operand.append_part(kept, out);
  out.append(terminator);
  return ok();
}

Result<TModel> truncate_markup(Environment&, const BuiltinCall& c) {
  return Error::misc("The \"" + std::string(c.name()) +
                     "\" built-in requires markup/node infrastructure which isn't supported yet.");
}

// ---------------------------------------------------------------------------
// Conversion

// The evaluated target as text, as target_string converts it (the target
// is not evaluated twice).
Result<std::string> value_text(Environment& env, const TModel& v) {
  if (v.is_null()) return Error::invalid_reference("The value is null or missing");
  return model_to_string(env, v);
}

Result<TModel> to_boolean(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 0, 0));
  ASSIGN_OR_RETURN(TModel v, eval(env, c.target));
  if (v.has(Cap::Boolean)) {
    ASSIGN_OR_RETURN(bool b, v.get_boolean());
    return TModel::from_boolean(b);
  }
  ASSIGN_OR_RETURN(std::string text, value_text(env, v));
  std::optional<std::pair<std::string, std::string>> texts = boolean_format_strings(env);
  if (text == "true" || (texts && text == texts->first)) return TModel::from_boolean(true);
  if (text == "false" || (texts && text == texts->second)) return TModel::from_boolean(false);
  return Error::misc("Can't convert this string to boolean: \"" + java_string_enc(text) + "\"");
}

Result<TModel> to_number(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 0, 0));
  ASSIGN_OR_RETURN(TModel v, eval(env, c.target));
  if (v.has(Cap::Number)) {
    ASSIGN_OR_RETURN(TNumber n, v.get_number());
    return TModel::from_number(std::move(n));
  }
  ASSIGN_OR_RETURN(std::string text, value_text(env, v));
  ASSIGN_OR_RETURN(TNumber n, parse_number_text(text));
  return TModel::from_number(std::move(n));
}

// ---------------------------------------------------------------------------
// ?eval. Evaluated texts may evaluate texts again; the nesting is bounded so
// that a text that evaluates itself ends with a clear error.

constexpr uint32_t kMaxEvalNesting = 64;
constexpr std::string_view kEvalNestingMessage =
    "?eval is nested more than 64 levels deep (does an evaluated text evaluate itself?).";
thread_local uint32_t t_eval_nesting = 0;

struct NestingGuard {
  explicit NestingGuard(uint32_t& depth) : depth_(depth) { ++depth_; }
  ~NestingGuard() { --depth_; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
  uint32_t& depth_;
};

// Owns a tree parsed during the run (see Environment::keep_alive), with the
// memory of its nodes.
struct ParsedExpression : RefCounted {
  Rc<NodeStore> store = make_rc<NodeStore>();
  ExprPtr expr;
};

Error eval_failure(const BuiltinCall& c, std::string_view message) {
  return Error::misc("Failed to \"?eval\" string with this error:\n\n---begin-message---\n" + std::string(message) +
                     "\n---end-message---\n\nThe failing expression:\n==> " + expr_desc(c.node));
}

Result<ExprPtr> parse_eval_text(Environment& env, std::string_view text, const Rc<NodeStore>& store) {
  Parser p(configuration_of(*env.main_template()).settings, env.current_template_name(), text, store);
  p.set_mode(LexMode::Interpolation);
  ASSIGN_OR_RETURN(ExprPtr e, parse_expression(p));
  ASSIGN_OR_RETURN(const Token* t, p.peek_tok());
  if (t->kind != Tok::Eof) return p.error_at(*t, "Unexpected " + tok_desc(*t) + " after the expression.");
  return e;
}

// The value of an evaluated text: a missing value is the Null value; other
// errors are wrapped, except the nesting limit, which is reported once.
Result<TModel> eval_result(Environment& env, const BuiltinCall& c, const Expr& expr) {
  Result<TModel> v = eval(env, expr);
  if (v.ok()) return v;
  Error e = v.take_error();
  if (e.kind() == ErrorKind::InvalidReference) return TModel::null();
  if (e.kind() == ErrorKind::Misc && e->text == kEvalNestingMessage) return e;
  return eval_failure(c, e.to_user_message());
}

Result<TModel> eval_text(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 0, 0));
  ASSIGN_OR_RETURN(std::string text, target_string(env, c.target));
  if (t_eval_nesting >= kMaxEvalNesting) return Error::misc(std::string(kEvalNestingMessage));
  NestingGuard nesting(t_eval_nesting);
  Rc<ParsedExpression> owner = make_rc<ParsedExpression>();
  Result<ExprPtr> parsed = parse_eval_text(env, text, owner->store);
  if (!parsed.ok()) {
    const Error& e = parsed.error();
    return eval_failure(c, "Syntax error in ?eval-ed string in line " + std::to_string(e->line) + ", column " +
                               std::to_string(e->column) + ":\n" + e->text);
  }
  owner->expr = std::move(*parsed);
  const Expr& expr = *owner->expr;
  if (expr.kind == ExprKind::BuiltinVariable && expr.as<BuiltinVariableExpr>().which == SpecialVariable::Args)
    return Error::misc(
        "Failed to \"?eval\" string with this error:\n\n---begin-message---\nSyntax error in ?eval-ed string in "
        "line 1, column 3:\nThe \"args\" special variable must be inside a macro or function in the template "
        "source code.\n---end-message---\n\nThe failing expression:\n==> '" + text + "'?eval");
  // Only a lambda value points into the tree; keep the tree when one may be made.
  if (text.find("->") != std::string::npos) env.keep_alive(owner);
  return eval_result(env, c, expr);
}


// ---------------------------------------------------------------------------
// ?eval_json. The reader's events build the values directly, with an explicit
// stack, so that nesting costs no native recursion; it is bounded all the same
// because values nested without limit are unusable elsewhere.

constexpr size_t kMaxJsonDepth = 1000;

class JsonBuilder {
 public:
  using json = nlohmann::ordered_json;

  bool null() { return add(TModel::null()); }
  bool boolean(bool b) { return add(TModel::from_boolean(b)); }
  bool number_integer(json::number_integer_t v) { return add(integer_value(v)); }
  bool number_unsigned(json::number_unsigned_t v) {
    if (v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return add(integer_value(static_cast<int64_t>(v)));
    return add(TModel::from_number(TNumber::from_double(static_cast<double>(v))));
  }
  // A number written with a fraction or exponent is an integer when its value is one.
  bool number_float(json::number_float_t v, const json::string_t&) {
    if (std::isfinite(v) && v == std::trunc(v) && v >= -9223372036854775808.0 && v < 9223372036854775808.0)
      return add(integer_value(static_cast<int64_t>(v)));
    return add(TModel::from_number(TNumber::from_double(v)));
  }
  bool string(json::string_t& s) { return add(TModel::from_scalar(std::move(s))); }
  bool binary(json::binary_t&) { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) { return open(true); }
  bool key(json::string_t& k) {
    stack_.back().key = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& ex) {
    std::string_view what = ex.what();
    // "[json.exception.parse_error.101] parse error at ...": the bracket is noise to a template author.
    if (what.starts_with("[json.exception.")) what.remove_prefix(std::min(what.size(), what.find(']') + 2));
    return fail(std::string(what));
  }

  // Records a failure found before reading; always false.
  bool parse_error_text(std::string message) { return fail(std::move(message)); }

  std::optional<TModel> result;
  std::string error;

 private:
  struct Open {
    bool is_object;
    std::vector<TModel> items;
    OrderedHash members;
    std::string key;
  };

  bool fail(std::string message) {
    if (error.empty()) error = std::move(message);
    return false;
  }
  bool add(TModel v) {
    if (stack_.empty()) {
      result = std::move(v);
    } else if (stack_.back().is_object) {
      stack_.back().members.put(std::move(stack_.back().key), std::move(v));
    } else {
      stack_.back().items.push_back(std::move(v));
    }
    return true;
  }
  bool open(bool is_object) {
    if (stack_.size() >= kMaxJsonDepth)
      return fail("The JSON is nested more than " + std::to_string(kMaxJsonDepth) + " levels deep.");
    stack_.push_back(Open{is_object, {}, {}, {}});
    return true;
  }
  bool close() {
    Open top = std::move(stack_.back());
    stack_.pop_back();
    return add(top.is_object ? TModel::from_hash(std::move(top.members)) : TModel::from_sequence(std::move(top.items)));
  }

  std::vector<Open> stack_;
};

Result<TModel> eval_json(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 0, 0));
  ASSIGN_OR_RETURN(std::string text, target_string(env, c.target));
  JsonBuilder builder;
  // The reader takes a NUL byte for the end of the text; no JSON text holds
  // one (a NUL in a string must be escaped), so the text is refused here.
  size_t nul = text.find('\0');
  bool ok = nul == std::string::npos
                ? nlohmann::ordered_json::sax_parse(text, &builder)
                : builder.parse_error_text("syntax error at byte " + std::to_string(nul + 1) +
                                           ": a NUL character cannot stand in JSON text");
  if (ok && builder.result) return std::move(*builder.result);
  return Error::misc("Failed to \"?eval_json\" string with this error:\n\n---begin-message---\n" +
                     (builder.error.empty() ? std::string("The JSON text could not be read.") : builder.error) +
                     "\n---end-message---\n\nThe failing expression:\n==> " + expr_desc(c.node));
}

// ---------------------------------------------------------------------------
// ?interpret: the text parsed as a template, returned as a transform that
// runs it in the caller's context as an include does (its macros join the
// current namespace, it writes to the current output, errors name it). An
// interpreted template may interpret or include again: they share the
// include depth limit.

class InterpretedTemplate final : public ModelObject {
 public:
  explicit InterpretedTemplate(Rc<Template> tpl) noexcept
      : ModelObject(ModelKind::Directive, "transform", Cap::Transform), tpl_(std::move(tpl)) {}

  Status transform(Environment& env, const NamedArgs&) const override {
    Rc<Template> keep = tpl_;  // the template may reassign the variable that holds this value
    return env.include_template(keep);
  }

 private:
  Rc<Template> tpl_;
};

Result<TModel> interpret(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 0, 0));
  ASSIGN_OR_RETURN(TModel v, eval_non_missing(env, c.target));
  std::string source;
  if (v.has(Cap::Scalar)) {
    ASSIGN_OR_RETURN(TextRef t, v.get_scalar());
    source = std::move(t).into_string();
  } else if (v.has(Cap::Sequence)) {
    ASSIGN_OR_RETURN(uint64_t n, v->seq_size());
    if (n == 0) return Error::misc("?interpret: the sequence is empty");
    ASSIGN_OR_RETURN(TModel first, v->seq_get(0));
    ASSIGN_OR_RETURN(source, model_to_string(env, first));
  } else {
    return Error::type_mismatch("sequence or string", v.type_name());
  }
  if (source.empty()) return Error::misc("?interpret: the template source is empty");
  Result<Rc<Template>> tpl =
      parse_template(shared_configuration_of(*env.main_template()),
                     env.current_template_name() + "->anonymous_interpreted", source);
  if (!tpl.ok())
    return Error::misc("Template parsing with \"?interpret\" has failed with this error:\n\n" +
                       tpl.error().to_user_message());
  // Lambda values made while it runs point into its tree, which must then
  // outlive this value; a lambda needs "->" in the source.
  if (source.find("->") != std::string::npos) env.keep_alive(*tpl);
  return TModel(new InterpretedTemplate(std::move(*tpl)));
}

constexpr BuiltinEntry kEntries[] = {
    {"boolean", to_boolean},
    {"c_lower_case", c_case<false>},
    {"c_upper_case", c_case<true>},
    text_entry<cap_first_text>("cap_first"),
    {"capitalize", capitalize},
    {"chop_linebreak", chop_linebreak},
    {"contains", text_test<Test::Contains>},
    {"ends_with", text_test<Test::EndsWith>},
    {"ensure_ends_with", ensure_ends_with},
    {"ensure_starts_with", ensure_starts_with},
    {"eval", eval_text},
    {"eval_json", eval_json},
    {"index_of", index_of},
    {"interpret", interpret},
    {"keep_after", keep<Keep::After>},
    {"keep_after_last", keep<Keep::AfterLast>},
    {"keep_before", keep<Keep::Before>},
    {"keep_before_last", keep<Keep::BeforeLast>},
    {"last_index_of", last_index_of},
    text_entry<pad_text<true>>("left_pad"),
    {"length", length, nullptr, length_printed},
    text_entry<locale_case_text<false>>("lower_case"),
    {"number", to_number},
    {"remove_beginning", remove_affix<true>},
    {"remove_ending", remove_affix<false>},
    text_entry<pad_text<false>>("right_pad"),
    {"starts_with", text_test<Test::StartsWith>},
    {"substring", substring},
    operand_entry<trim_text, trim_operand>("trim"),
    text_entry<truncate_text<Unit::Utf16>>("truncate"),
    text_entry<truncate_text<Unit::Chars>>("truncate_c"),
    {"truncate_c_m", truncate_markup},
    {"truncate_m", truncate_markup},
    text_entry<truncate_text<Unit::Words>>("truncate_w"),
    {"truncate_w_m", truncate_markup},
    {"uncap_first", uncap_first},
    text_entry<locale_case_text<true>>("upper_case"),
    {"word_list", word_list},
};

// Whether `t` is an integer text: digits, or digit groups joined by "_".
// Sets `grouped` when "_" occurs.
bool integer_digits(std::string_view t, bool& grouped) {
  grouped = false;
  if (t.empty() || t.front() == '_' || t.back() == '_') return false;
  for (char ch : t) {
    if (ch == '_') grouped = true;
    else if (!is_ascii_digit(ch)) return false;
  }
  return true;
}

// Whether `t` reads as a decimal: sign, digits with an optional fraction (at
// least one digit in all), optional exponent with at least one digit.
bool decimal_syntax(std::string_view t, bool& has_exponent) {
  size_t i = 0, digits = 0;
  has_exponent = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  while (i < t.size() && is_ascii_digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.')
    for (++i; i < t.size() && is_ascii_digit(t[i]);) ++i, ++digits;
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    has_exponent = true;
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t start = i;
    while (i < t.size() && is_ascii_digit(t[i])) ++i;
    if (i == start) return false;
  }
  return i == t.size();
}

// How far an exponent may move the decimal point, as for number literals: a
// scale in the millions would make printing or adding the number build
// gigabytes of digits.
constexpr int64_t kMaxExponentScale = 10000;

}  // namespace

// ---------------------------------------------------------------------------
// Shared text functions

void append_locale_case(std::string_view text, std::string_view locale, bool upper, std::string& out) {
  // Outside the Turkic languages (their i and I) a text of Latin-1
  // characters needs no ICU.
  const bool turkic = turkic_language(locale);
  if (!turkic && append_latin1_case(text, upper, out)) return;
  icu::UnicodeString u = from_utf8(text);
  if (turkic) u = turkic_i(u, upper);
  out += neutral_case(std::move(u), upper);
}

std::string locale_case(std::string_view text, std::string_view locale, bool upper) {
  std::string out;
  append_locale_case(text, locale, upper, out);
  return out;
}

std::string lower_case(std::string_view text) { return locale_case(text, "", false); }

size_t utf16_length(std::string_view text) {
  size_t n = ascii_prefix_length(text);
  for (size_t i = n; i < text.size();) n += utf16_units(next_char(text, i));
  return n;
}

Result<TNumber> parse_number_text(std::string_view original, ExponentRange range) {
  std::string_view t = java_trim(original);
  if (t == "INF" || t == "Infinity") return TNumber::from_double(std::numeric_limits<double>::infinity());
  if (t == "-INF" || t == "-Infinity") return TNumber::from_double(-std::numeric_limits<double>::infinity());
  if (t == "NaN") return TNumber::from_double(std::numeric_limits<double>::quiet_NaN());
  const bool negative = !t.empty() && t.front() == '-';
  std::string_view body = !t.empty() && (t.front() == '-' || t.front() == '+') ? t.substr(1) : t;
  bool grouped = false;
  if (integer_digits(body, grouped)) {
    std::string digits;
    for (char ch : body)
      if (ch != '_') digits += ch;
    BigInteger v(digits, 10);
    if (negative) v = -v;
    return grouped ? TNumber::from_big_integer(std::move(v)) : TNumber::from_integer(v);
  }
  bool has_exponent = false;
  if (!decimal_syntax(t, has_exponent)) return Error::misc(std::string(original) + " is not a number");
  std::optional<BigDecimal> d = BigDecimal::parse(t);
  if (!d || (has_exponent && range == ExponentRange::Bounded && std::abs(d->scale()) > kMaxExponentScale))
    return Error::misc("Exponent overflow when parsing '" + std::string(original) + "'");
  return TNumber::from_big_decimal(std::move(*d));
}

std::span<const BuiltinEntry> builtins_for_strings() { return kEntries; }

}  // namespace tovarn
