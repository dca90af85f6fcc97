// output_formats.h — the output formats, one row each: the name messages
// use, the spellings settings and #outputformat accept, the markup escape,
// whether the format escapes by default and whether a captured body becomes
// markup. Everything that asks what a format does reads its row here (the
// settings, printing and auto-escaping, markup values, #assign's capture);
// nothing else switches on a format. Includes only the escaping functions.
//
//   output_format_row(OutputFormatKind::CSS).escapes_by_default   // true
//   output_format_row(OutputFormatKind::CSS).captured_as_markup   // false
//   escape_markup(OutputFormatKind::RTF, "{x}")                   // "\\{x\\}"
//   parse_output_format_name("JS")                                // JavaScript
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "template/utility.h"

namespace tovarn {

// Output formats (markup languages) a template can produce; the values index
// kOutputFormats.
enum class OutputFormatKind : uint8_t { PlainText, HTML, XML, XHTML, JavaScript, JSON, CSS, RTF };

// Appends `text` escaped for a format.
using MarkupEscape = void (*)(std::string_view text, std::string& out);

struct OutputFormatRow {
  OutputFormatKind kind;
  std::string_view name;                      // what every message calls the format
  std::array<std::string_view, 3> spellings;  // exactly these; unused slots are empty
  MarkupEscape escape;                        // null: text goes into this format as it is
  std::string_view escaped_chars;             // the bytes `escape` rewrites
  // The "default" auto-escaping policy turns escaping on for the format, and
  // the legacy escaping built-ins are refused under it.
  bool escapes_by_default;
  // A captured-body #assign stores markup of this format rather than a string.
  bool captured_as_markup;
};

inline constexpr std::array<OutputFormatRow, 8> kOutputFormats = {{
    {OutputFormatKind::PlainText, "plainText", {"plainText", "plaintext"}, nullptr, "", false, false},
    {OutputFormatKind::HTML, "HTML", {"HTML", "html"}, html_escape, kMarkupEscapedChars, true, true},
    {OutputFormatKind::XML, "XML", {"XML", "xml"}, xml_escape, kMarkupEscapedChars, true, true},
    {OutputFormatKind::XHTML, "XHTML", {"XHTML", "xhtml"}, html_escape, kMarkupEscapedChars, true, true},
    {OutputFormatKind::JavaScript, "JavaScript", {"JS", "JavaScript", "javascript"}, nullptr, "", false, false},
    {OutputFormatKind::JSON, "JSON", {"JSON", "json"}, nullptr, "", false, false},
    // CSS escapes by default, but its escape leaves text unchanged.
    {OutputFormatKind::CSS, "CSS", {"CSS", "css"}, nullptr, "", true, false},
    {OutputFormatKind::RTF, "RTF", {"RTF", "rtf"}, rtf_escape, kRtfEscapedChars, true, true},
}};

static_assert([] {
  for (size_t i = 0; i < kOutputFormats.size(); ++i)
    if (static_cast<size_t>(kOutputFormats[i].kind) != i) return false;
  return true;
}(), "kOutputFormats is indexed by OutputFormatKind");

constexpr const OutputFormatRow& output_format_row(OutputFormatKind kind) noexcept {
  return kOutputFormats[static_cast<size_t>(kind)];
}

constexpr std::string_view output_format_name(OutputFormatKind kind) noexcept {
  return output_format_row(kind).name;
}

// Exact spellings only ("HTML" and "html", not "Html" or " HTML").
constexpr std::optional<OutputFormatKind> parse_output_format_name(std::string_view name) noexcept {
  if (name.empty()) return std::nullopt;
  for (const OutputFormatRow& row : kOutputFormats)
    for (std::string_view spelling : row.spellings)
      if (spelling == name) return row.kind;
  return std::nullopt;
}

// `text` escaped for the format, appended to `out`.
inline void escape_markup(OutputFormatKind kind, std::string_view text, std::string& out) {
  if (const MarkupEscape escape = output_format_row(kind).escape) escape(text, out);
  else out.append(text);
}
inline std::string escape_markup(OutputFormatKind kind, std::string_view text) {
  std::string out;
  escape_markup(kind, text, out);
  return out;
}

// Whether escape_markup would change `text`: one scan, so that text needing
// nothing is copied (or emitted) as it is.
inline bool escape_changes(OutputFormatKind kind, std::string_view text) noexcept {
  return text.find_first_of(output_format_row(kind).escaped_chars) != std::string_view::npos;
}

}  // namespace tovarn
