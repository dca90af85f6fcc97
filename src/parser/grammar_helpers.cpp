// grammar_helpers.cpp — directive name tables, block-structure messages and
// the UTF-8 / escaping helpers of the front end.
#include "parser/grammar_helpers.h"

#include <algorithm>
#include <array>

namespace tovarn {

namespace {

constexpr std::array<std::string_view, 46> kKnownDirectives = {
    "attempt", "recover", "if",       "elseif",    "else",     "list",      "items",      "sep",
    "switch",  "case",    "default",  "assign",    "global",   "local",     "include",    "import",
    "macro",   "function", "stop",    "return",    "break",    "continue",  "nested",     "flush",
    "t",       "lt",      "rt",       "nt",        "compress", "comment",   "noparse",    "escape",
    "noescape", "trim",   "autoesc",  "noautoesc", "outputformat", "setting", "call",      "foreach",
    "transform", "visit", "recurse",  "on",        "fallback", "tvl"};

constexpr std::array<std::string_view, 26> kTakesParameters = {
    "if",     "elseif", "list",    "items",  "switch",  "case",     "assign",    "global", "local",
    "include", "import", "macro",  "function", "stop",  "return",   "nested",    "escape", "setting",
    "call",   "foreach", "transform", "visit", "recurse", "on",     "outputformat", "tvl"};

// Some names, such as "return", "stop", "nested", "recurse" and "tvl", are in both this table and
// kTakesParameters, so both tests succeed for them.
constexpr std::array<std::string_view, 25> kClosesAtOnce = {
    "attempt", "recover", "sep",   "compress", "comment", "default", "trim",     "autoesc", "noautoesc",
    "noescape", "noparse", "else", "break",    "continue", "flush",  "t",        "lt",      "rt",
    "nt",      "fallback", "nested", "recurse", "return", "stop",    "tvl"};

// Every name here is also in kClosesAtOnce.
constexpr std::array<std::string_view, 13> kSelfCloses = {
    "t", "lt", "rt", "nt", "else", "stop", "break", "flush", "continue", "fallback", "recurse", "nested", "return"};

// end_tag_desc covers only part of these names. "recover", "outputformat", "autoesc", "noautoesc"
// and "trim" have no description, so end_tag_descs leaves them out.
constexpr std::array<std::string_view, 21> kHasEndTag = {
    "if",      "list",     "items",   "sep",       "switch",  "foreach", "macro",
    "function", "assign",  "global",  "local",     "escape",  "noescape", "compress",
    "transform", "noautoesc", "autoesc", "attempt", "recover", "outputformat", "trim"};

// The token patterns listed after an unmatched end tag inside a block.
constexpr std::array<std::string_view, 53> kBlockPatterns = {
    "<ATTEMPT>",  "<IF>",        "<ELSE_IF>",       "<LIST>",          "<ITEMS>",
    "<SEP>",      "<FOREACH>",   "<SWITCH>",        "<ASSIGN>",        "<GLOBALASSIGN>",
    "<LOCALASSIGN>", "<_INCLUDE>", "<IMPORT>",      "<FUNCTION>",      "<MACRO>",
    "<TRANSFORM>", "<VISIT>",    "<STOP>",          "<RETURN>",        "<CALL>",
    "<SETTING>",  "<OUTPUTFORMAT>", "<AUTOESC>",    "<NOAUTOESC>",     "<COMPRESS>",
    "<COMMENT>",  "<TERSE_COMMENT>", "<NOPARSE>",   "<END_IF>",        "<ELSE>",
    "<BREAK>",    "<CONTINUE>",  "<SIMPLE_RETURN>", "<HALT>",          "<FLUSH>",
    "<TRIM>",     "<LTRIM>",     "<RTRIM>",         "<NOTRIM>",        "<SIMPLE_NESTED>",
    "<NESTED>",   "<SIMPLE_RECURSE>", "<RECURSE>",  "<FALLBACK>",      "<ESCAPE>",
    "<NOESCAPE>", "<UNIFIED_CALL>", "<STATIC_TEXT_WS>", "<STATIC_TEXT_NON_WS>", "<STATIC_TEXT_FALSE_ALARM>",
    "\"${\"",     "\"#{\"",      "\"[=\""};

// Links passed to help_note; kListHelpLink is also quoted in the hint for the #list look-alikes.
constexpr std::string_view kHelpLink = "https://tovarn.dev/manual/directives.html";
constexpr std::string_view kListHelpLink = "https://tovarn.dev/manual/directives.html#list";
#ifndef TOVARN_VERSION
#error "TOVARN_VERSION comes from tovarn/__init__.py through CMakeLists.txt"
#endif
// Formed by literal concatenation with the TOVARN_VERSION macro, which the #error above requires
// at compile time.
constexpr std::string_view kVersionNote = "You are using Tovarn " TOVARN_VERSION ".";
// Appended to the hints for the "set"/"var" group and for "prefix".
constexpr std::string_view kPlannedNote =
    " (If you have seen this directive in use elsewhere, this was a planned directive, so maybe you need to "
    "upgrade Tovarn.)";
// Shared by the unmatched-end-tag and end-of-file messages.
constexpr std::string_view kEndTagNote = "(Note that Tovarn end-tags must have # or @ after the / character.)";

// A linear scan; the largest table passed here holds 46 names.
template <size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view name) {
  return std::find(table.begin(), table.end(), name) != table.end();
}

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Receives the already lower-cased name, so "ELIF" and "elif" get the same hint. The groups are
// tested in order and the first match wins. A name in no group gets only the help note with the
// directives link.
std::string unknown_directive_hint(std::string_view lower) {
  if (one_of(lower, {"head", "template"})) return "You may meant #tvl.";
  if (one_of(lower, {"set", "var"}))
    return "Use #assign or #local or #global, depending on the intented scope (#assign is template-scope)." +
           std::string(kPlannedNote);
  if (one_of(lower, {"try", "atempt"})) return "You may meant #attempt.";
  if (one_of(lower, {"for", "each", "iterate", "iterator"}))
    return "You may meant #list (" + std::string(kListHelpLink) + ").";
  if (one_of(lower, {"row", "rows", "item"})) return "You may meant #items.";
  if (one_of(lower, {"elif", "else_if"})) return "Use #elseif.";
  if (one_of(lower, {"separ", "separate", "separator"})) return "You may meant #sep.";
  if (lower == "method") return "Use #function instead.";
  if (lower == "no_escape") return "Use #noescape instead.";
  if (lower == "prefix") return "You may meant #import." + std::string(kPlannedNote);
  return help_note(kHelpLink);
}

// The separator goes only between parts: {"a","b","c"} with ", " gives "a, b, c", and an empty
// list gives an empty string.
std::string join(const std::vector<std::string_view>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// Puts each pattern on its own line, indented by the separator; the caller writes the newline and
// indentation before the first one.
std::string block_patterns() {
  return join(std::vector<std::string_view>(kBlockPatterns.begin(), kBlockPatterns.end()), "\n    ");
}

// The top-level list: <EOF> first, and no patterns that only continue an #if.
std::string top_level_patterns() {
  // <EOF> leads because the file may end at the top level. The three #if continuations are
  // dropped, so 53 patterns plus <EOF> give 51 lines.
  std::vector<std::string_view> parts{"<EOF>"};
  for (std::string_view p : kBlockPatterns)
    if (p != "<ELSE_IF>" && p != "<END_IF>" && p != "<ELSE>") parts.push_back(p);
  return join(parts, "\n    ");
}

void append_hex_escape(std::string& out, uint32_t c) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  int digits = 4;
  while (digits < 8 && (c >> (4 * digits)) != 0) ++digits;
  for (int i = digits - 1; i >= 0; --i) out += kHex[(c >> (4 * i)) & 0xF];
}

void append_escaped(std::string& out, char32_t c) {
  switch (c) {
    case 0: return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    case '"': out += "\\\""; return;
    case '\'': out += "\\'"; return;
    case '\\': out += "\\\\"; return;
    default: break;
  }
  if (c >= 0x20 && c <= 0x7E) out += static_cast<char>(c);
  else append_hex_escape(out, static_cast<uint32_t>(c));
}

}  // namespace

// The text after the link is the fixed kVersionNote, so every help note ends with the build's
// version.
std::string help_note(std::string_view link) {
  return "Help (latest version): " + std::string(link) + "; " + std::string(kVersionNote);
}

// None of these five tests lower-cases its argument.
bool is_known_directive(std::string_view name) { return contains(kKnownDirectives, name); }
bool takes_parameters(std::string_view name) { return contains(kTakesParameters, name); }
bool may_close_at_once(std::string_view name) { return contains(kClosesAtOnce, name); }
bool may_self_close(std::string_view name) { return contains(kSelfCloses, name); }
bool has_end_tag(std::string_view name) { return contains(kHasEndTag, name); }

// The grouped names are checked first so that "assign", "global" and "local" share one
// description. Names in neither branch nor in kDescs, such as "recover", yield an empty view,
// which end_tag_descs filters out.
std::string_view end_tag_desc(std::string_view name) {
  if (name == "macro" || name == "function") return "#macro or #function";
  if (name == "assign" || name == "global" || name == "local") return "#assign or #local or #global";
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kDescs = {{
      {"if", "#if"},           {"list", "#list"},         {"items", "#items"},
      {"sep", "#sep"},         {"switch", "#switch"},     {"foreach", "#foreach"},
      {"attempt", "#attempt"}, {"escape", "#escape"},     {"noescape", "#noescape"},
      {"compress", "#compress"}, {"transform", "#transform"},
  }};
  for (const auto& [n, d] : kDescs)
    if (n == name) return d;
  return {};
}

// Grouped names share a description, so {"assign", "local", "if"} yields two entries: the
// assignment-group text and "#if".
std::vector<std::string_view> end_tag_descs(const NameList& names) {
  std::vector<std::string_view> out;
  for (std::string_view n : names) {
    std::string_view d = end_tag_desc(n);
    if (!d.empty() && std::find(out.begin(), out.end(), d) == out.end()) out.push_back(d);
  }
  return out;
}

std::string unknown_directive_message(std::string_view name) {
  // The name is shown as written, while the hint is chosen from its ASCII lower-case form.
  return "Unknown directive: #" + std::string(name) + ". " + unknown_directive_hint(ascii_lower(name));
}

std::string malformed_directive_message(std::string_view name) {
  return "#" + std::string(name) +
         " is an existing directive, but the tag is malformed.  (See Tovarn Manual / Directive Reference.)";
}

std::string unmatched_end_tag_message(std::string_view name, const NameList& open_names) {
  std::string head = "Encountered \"</#" + std::string(name) + ">\", but ";
  // With no open blocks the top-level pattern list, which begins with <EOF>, is offered. Otherwise
  // the message names what may be closed here and then lists the block patterns.
  if (open_names.empty()) return head + "was expecting one of these patterns:\n    " + top_level_patterns();
  std::vector<std::string_view> descs = end_tag_descs(open_names);
  std::string closable;
  if (descs.size() <= 1) {
    // When no open name has a description, as when only "recover" is open, the raw first name is
    // shown. A single description is quoted. Several are joined by ", " without quotes: {"if",
    // "list"} gives "these can be closed: #if, #list".
    std::string_view only = descs.empty() ? open_names.front() : descs.front();
    closable = "this can be closed: \"" + std::string(only) + "\"";
  } else {
    closable = "these can be closed: " + join(descs, ", ");
  }
  return head + "at this place only " + closable +
         ". This usually because of wrong nesting of Tovarn directives, like a missed or malformed end-tag "
         "somewhere. " +
         std::string(kEndTagNote) + "\nWas expecting one of these patterns:\n    " + block_patterns();
}

std::string unexpected_eof_message(const std::vector<std::string_view>& descs) {
  if (descs.empty()) return "Unexpected end of file reached.";
  // The descriptions are used verbatim and joined by " and ", so {"#if", "#list"} reads "an
  // unclosed #if and #list".
  return "Unexpected end of file reached. You have an unclosed " + join(descs, " and ") +
         ". Check if the Tovarn end-tags are present, and aren't malformed. " + std::string(kEndTagNote);
}

std::string failed_expression_message(std::string_view text) {
  std::string out = "Failed to parse the expression: \"";
  for (char32_t c : decode_utf8(text)) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == 0) {
      append_hex_escape(out, 0);  // visible, unlike in lexical messages
    } else if (c < 0x20) {
      append_escaped(out, c);
    } else {
      append_utf8(out, c);
    }
  }
  return out + "\"";
}

std::string add_escapes(std::u32string_view text) {
  std::string out;
  // Reserves one byte per code point; escapes can make the result longer.
  out.reserve(text.size());
  for (char32_t c : text) append_escaped(out, c);
  return out;
}

std::string add_escapes(std::string_view text) { return add_escapes(decode_utf8(text)); }

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  // Each call returns one code point and must move i past the bytes it used, which ends the loop
  // at the text's end. The reserve is enough because every code point takes at least one byte.
  for (size_t i = 0; i < text.size();) out += decode_utf8_replacing(text, i);
  return out;
}

}  // namespace tovarn
