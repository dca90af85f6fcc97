// setting_kinds.cpp — parsing and naming the choice-valued settings.
#include "template/setting_kinds.h"

#include "template/utility.h"
#include "error/never.h"

namespace tovarn {

// Each comparison is exact and case-sensitive, so "json" or "Javascript" give nothing and the
// caller reports an unknown c_format.
std::optional<CFormatKind> CFormatKind::parse(std::string_view text) {
  if (text == "JavaScript or JSON") return CFormatKind(JavaScriptOrJson);
  if (text == "JavaScript") return CFormatKind(JavaScript);
  if (text == "JSON") return CFormatKind(Json);
  if (text == "Java") return CFormatKind(Java);
  if (text == "legacy") return CFormatKind(Legacy);
  if (text == "XS") return CFormatKind(Xs);
  return std::nullopt;
}

// Every text here is the one parse accepts for the same kind, so parse(k.name()) gives k back for
// each of the six kinds.
std::string_view CFormatKind::name() const {
  switch (k_) {
    case JavaScriptOrJson: return "JavaScript or JSON";
    case JavaScript: return "JavaScript";
    case Json: return "JSON";
    case Java: return "Java";
    case Legacy: return "legacy";
    case Xs: return "XS";
  }
  NOT_REACHED("every kind is named above");
  return "";
}

// iequals_ascii ignores ASCII letter case, so "HTML_Debug" gives HtmlDebug; the #setting
// directive's path adds its own lower-case check on top of this.
std::optional<ExceptionHandler> parse_exception_handler(std::string_view name) {
  if (iequals_ascii(name, "rethrow")) return ExceptionHandler::Rethrow;
  if (iequals_ascii(name, "debug")) return ExceptionHandler::Debug;
  if (iequals_ascii(name, "html_debug")) return ExceptionHandler::HtmlDebug;
  if (iequals_ascii(name, "ignore")) return ExceptionHandler::Ignore;
  return std::nullopt;
}

// Order matters: "c" and "true,false" are tested before the comma search, so "true,false" becomes
// Legacy rather than Pair. "yes,no" sets comma_ to 3 and gives Pair; an empty text or "yes" has no
// comma and gives Invalid.
BooleanFormat BooleanFormat::parse(std::string_view text) {
  BooleanFormat f;
  f.text_ = std::string(text);
  if (text == "c") f.kind_ = Kind::C;
  else if (text == "true,false") f.kind_ = Kind::Legacy;
  else if ((f.comma_ = text.find(',')) != std::string_view::npos) f.kind_ = Kind::Pair;
  else f.kind_ = Kind::Invalid;
  return f;
}

std::string BooleanFormat::invalid_message(std::string_view shown) {
  std::string msg =
      "Setting value must be a string that contains two comma-separated values for true and false, "
      "or it must be \"c\", but it was \"";
  msg += shown;
  msg += "\".";
  return msg;
}

// With "yes,no" comma_ is 3, so this gives "yes"; "a,b,c" gives "a". Every other kind gives
// "true".
std::string_view BooleanFormat::true_text() const {
  if (kind_ == Kind::Pair) return std::string_view(text_).substr(0, comma_);
  return "true";
}

// Everything after the first comma: "a,b,c" gives "b,c", and "yes," gives an empty false text.
std::string_view BooleanFormat::false_text() const {
  if (kind_ == Kind::Pair) return std::string_view(text_).substr(comma_ + 1);
  return "false";
}

}  // namespace tovarn
