// setting_kinds.h — the settings whose text names a choice, parsed once when
// set: the computer-format dialect (c_format), the exception handler and the
// boolean format. The run-time switches on these and never compares text.
//
//   CFormatKind::parse("XS")                 // Xs;  ("json") → nothing
//   parse_exception_handler("HTML_debug")    // ExceptionHandler::HtmlDebug
//   BooleanFormat::parse("yes,no").true_text()  // "yes"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovarn {

// The dialect of the computer format, named by the c_format setting.
class CFormatKind {
 public:
  enum Kind : uint8_t { JavaScriptOrJson, JavaScript, Json, Java, Legacy, Xs };
  constexpr CFormatKind(Kind k) : k_(k) {}
  constexpr operator Kind() const { return k_; }

  // The kind for a c_format setting text (exact spelling), else nothing.
  static std::optional<CFormatKind> parse(std::string_view text);
  // The setting text of this kind ("JavaScript or JSON", "XS", ...).
  std::string_view name() const;

 private:
  Kind k_;
};

// What a failure that reaches the top of a run does.
enum class ExceptionHandler : uint8_t { Rethrow, Debug, HtmlDebug, Ignore };

// "rethrow", "debug", "html_debug", "ignore" in any letter case.
std::optional<ExceptionHandler> parse_exception_handler(std::string_view name);

// The boolean_format setting: its text as given, split once at the first
// comma. A text with no comma other than "c" is kept (Invalid) so that
// printing a boolean can quote it in its error.
class BooleanFormat {
 public:
  enum class Kind : uint8_t {
    Legacy,   // "true,false": the deprecated default, refused when printing
    C,        // "c": "true"/"false"
    Pair,     // "yes,no": the texts before and after the first comma
    Invalid,  // no comma
  };

  BooleanFormat() = default;  // "true,false"
  static BooleanFormat parse(std::string_view text);

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  // The two texts of C and Pair (Legacy gives "true"/"false" too).
  std::string_view true_text() const;
  std::string_view false_text() const;

  bool operator==(const BooleanFormat& o) const { return text_ == o.text_; }

  // The message refusing an Invalid format, quoting `shown` (the text as the
  // caller shows it: as given, or escaped).
  static std::string invalid_message(std::string_view shown);

 private:
  std::string text_ = "true,false";
  Kind kind_ = Kind::Legacy;
  size_t comma_ = 0;
};

}  // namespace tovarn
