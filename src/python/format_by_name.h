// format_by_name.h — the template-configuration factory that picks a
// template's output format from the extension of its name, so that
// "page.html" escapes for HTML without any setting in the template.
//
//   cfg->factory = make_rc<FormatByName>(FormatByName::default_table());
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cache/configuration.h"
#include "template/settings_values.h"

namespace tovarn::py {

class FormatByName final : public TemplateConfigurationFactory {
 public:
  // (extension with its dot, lower case; format)
  using Table = std::vector<std::pair<std::string, OutputFormatKind>>;
  explicit FormatByName(Table table) : table_(std::move(table)) {}

  // .html/.htm HTML, .xhtml XHTML, .xml/.svg XML, .js JavaScript, .json JSON,
  // .css CSS, .rtf RTF.
  static Table default_table();

  // The format for the name's extension (compared ignoring ASCII case); no
  // override (the configured format) for other names.
  Result<std::optional<TemplateConfiguration>> get(std::string_view name, const Template& tpl) override;

 private:
  Table table_;
};

}  // namespace tovarn::py
