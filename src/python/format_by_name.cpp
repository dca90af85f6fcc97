// format_by_name.cpp — output formats chosen by template-name extension.
#include "python/format_by_name.h"

#include "template/configurable.h"
#include "template/utility.h"

namespace tovarn::py {

// The rows are searched in this order, and a match needs the whole extension, so no row shadows
// another; a user table replaces this one entirely rather than adding to it.
FormatByName::Table FormatByName::default_table() {
  using K = OutputFormatKind;
  return {{".html", K::HTML}, {".htm", K::HTML},         {".xhtml", K::XHTML}, {".xml", K::XML}, {".svg", K::XML},
          {".js", K::JavaScript}, {".json", K::JSON}, {".css", K::CSS},     {".rtf", K::RTF}};
}

Result<std::optional<TemplateConfiguration>> FormatByName::get(std::string_view name, const Template&) {
  // Only the last path segment is searched for a dot, so a dot in a folder name is no extension:
  // for "v1.2/readme" the segment is "readme", which has no dot, and the name gets no override.
  const size_t slash = name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return std::optional<TemplateConfiguration>();
  // The extension keeps its dot and starts at the last dot, so "page.tar.HTML" yields ".HTML",
  // which matches ".html" ignoring case. A bare ".html" counts as that extension too. When a table
  // repeats an extension, the first row wins.
  const std::string_view ext = last.substr(dot);
  for (const auto& [known, format] : table_) {
    if (!iequals_ascii(known, ext)) continue;
    TemplateConfiguration tc;
    tc.output_format = format;
    return std::optional<TemplateConfiguration>(std::move(tc));
  }
  return std::optional<TemplateConfiguration>();
}

}  // namespace tovarn::py
