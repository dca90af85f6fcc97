// utility_transforms.cpp — the built-in transforms, their text functions and
// the classes reachable through ?new.
#include "core/utility_transforms.h"

#include "core/environment.h"
#include "core/value_output.h"
#include "template/charset.h"
#include "template/text_basics.h"
#include "cache/configuration.h"

namespace tovarn {

// ---- Text functions --------------------------------------------------------------

void html_escape_entity(std::string_view text, std::string& out) {
  // Copies the text in stretches: `run` is where the current unescaped stretch starts, so each of
  // the four special characters flushes the stretch before it and then its entity. For example,
  // "a<b" appends "a" at i=1, then "&lt;", sets run to 2, and the final append adds "b".
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    std::string_view rep;
    switch (text[i]) {
      case '"': rep = "&quot;"; break;
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      // Any other character stays in the pending stretch; only the four characters above are
      // replaced.
      default: continue;
    }
    out.append(text, run, i - run);
    out.append(rep);
    run = i + 1;
  }
  // Flushes the stretch after the last special character; on empty text nothing is appended.
  out.append(text, run, std::string_view::npos);
}

// Convenience form that returns a fresh string instead of appending to one.
std::string html_escape_entity(std::string_view text) {
  std::string out;
  html_escape_entity(text, out);
  return out;
}

namespace {

// Where the compressor stands in a run of white space: what separator the
// next non-white character gets.
enum class BreakState : uint8_t { AtBeginning, SingleLine, Init, SawCr, LineBreakCr, LineBreakCrLf, LineBreakLf };

// Only Init and SawCr move, so the first line break after a word decides the separator and later
// white space in the same run cannot change it. For "a \n\n b", the space keeps Init, the first
// '\n' gives LineBreakLf, and the rest leave it there. "\r\r" gives SawCr, then LineBreakCr.
BreakState after_white_space(BreakState st, char32_t c) {
  if (st == BreakState::Init) {
    if (c == U'\r') return BreakState::SawCr;
    if (c == U'\n') return BreakState::LineBreakLf;
    return st;
  }
  if (st == BreakState::SawCr) return c == U'\n' ? BreakState::LineBreakCrLf : BreakState::LineBreakCr;
  return st;
}

// AtBeginning yields nothing, so white space before the first word is dropped. A run ending in a
// lone '\r' (SawCr) still counts as a CR break.
std::string_view separator(BreakState st) {
  switch (st) {
    case BreakState::AtBeginning: return "";
    case BreakState::SingleLine:
    case BreakState::Init: return " ";
    case BreakState::SawCr:
    case BreakState::LineBreakCr: return "\r";
    case BreakState::LineBreakCrLf: return "\r\n";
    case BreakState::LineBreakLf: return "\n";
  }
  // Reached only for a value outside the listed enumerators.
  return "";
}

}  // namespace

// Each run of white space becomes one separator, written only when a non-white character follows,
// so trailing white space vanishes. Tracing "  a  b\n  c  ": the leading spaces give "", the
// spaces before b give " ", and "\n  " gives "\n". The result is "a b\nc". With single_line the
// state stays SingleLine, so every separator is " ".
std::string standard_compress_text(std::string_view text, bool single_line) {
  std::string out;
  out.reserve(text.size());
  bool in_white = true;
  BreakState st = BreakState::AtBeginning;
  // The text is valid UTF-8: captured output has invalid bytes replaced.
  for (size_t i = 0, next = 0; i < text.size(); i = next) {
    const char32_t c = decode_utf8_lenient(text, next);
    if (is_unicode_white_space(c)) {
      in_white = true;
      st = after_white_space(st, c);
    } else {
      if (in_white) {
        out.append(separator(st));
        in_white = false;
        st = single_line ? BreakState::SingleLine : BreakState::Init;
      }
      out.append(text, i, next - i);
    }
  }
  return out;
}

// Ends every line with "\n", treating CR, LF and CRLF each as one break. Only an empty first line
// is dropped. "\r\nx\ry" becomes "x\ny\n"; "a\n\n" stays "a\n\n"; empty text gives empty output.
std::string normalize_newlines_text(std::string_view text) {
  std::string out;
  // The +1 leaves room for the '\n' added after a last line that had none.
  out.reserve(text.size() + 1);
  bool first = true;
  size_t start = 0;
  while (start < text.size()) {
    const size_t brk = text.find_first_of("\r\n", start);
    const size_t end = brk == std::string_view::npos ? text.size() : brk;
    const std::string_view line = text.substr(start, end - start);
    if (!first || !line.empty()) {
      out.append(line);
      out += '\n';
    }
    first = false;
    if (brk == std::string_view::npos) break;
    // CRLF is skipped as one break; a '\r' at the very end, or one followed by anything else, is
    // skipped alone.
    start = brk + (text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n' ? 2 : 1);
  }
  return out;
}

// ---- Transform values ---------------------------------------------------------------

namespace {

// A transform that captures its body's output and writes it changed by a
// text function; without a function the body runs and writes unchanged.
class TransformValue final : public ModelObject {
 public:
  // Chooses which text function `apply` runs on the captured body output.
  enum class Effect : uint8_t { PassThrough, HtmlEscape, Compress, NormalizeNewlines };

  explicit TransformValue(Effect effect) noexcept
      : ModelObject(ModelKind::Directive, "transform", Cap::Transform), effect_(effect) {}

  // For PassThrough, the base class runs the body unchanged. The other effects first redirect the
  // environment's output into `captured`, then emit the changed text. A null body captures
  // nothing, so the function sees empty text.
  Status transform_with_body(Environment& env, const NamedArgs& args, TemplateDirectiveBody* body) const override {
    if (effect_ == Effect::PassThrough) return ModelObject::transform_with_body(env, args, body);
    std::string captured;
    if (body) {
      std::string* saved = env.swap_capture_buffer(&captured);
      Status st = body->render(env);
      // The capture buffer is restored before the body's status is checked: returning early on
      // failure would leave the environment writing into a local string that no longer exists.
      env.swap_capture_buffer(saved);
      TRY(std::move(st));
    }
    // Invalid UTF-8 in the capture is replaced first, which the compressor's decoding relies on.
    return env.emit(apply(utf8_replace_invalid(captured), args));
  }

 private:
  // The PassThrough case is unreachable from transform_with_body, but it copies the text
  // unchanged.
  std::string apply(std::string_view text, const NamedArgs& args) const {
    switch (effect_) {
      case Effect::HtmlEscape: return html_escape_entity(text);
      case Effect::Compress: return standard_compress_text(text, single_line_arg(args));
      case Effect::NormalizeNewlines: return normalize_newlines_text(text);
      case Effect::PassThrough: break;
    }
    return std::string(text);
  }

  // `single_line=true`; anything that is not a readable boolean means false.
  static bool single_line_arg(const NamedArgs& args) {
    // The first argument named single_line decides; later ones with that name are ignored.
    for (const auto& [name, value] : args) {
      if (name != "single_line") continue;
      if (!value.has(Cap::Boolean)) return false;
      Result<bool> b = value->as_boolean();
      return b.ok() && *b;
    }
    return false;
  }

  Effect effect_;
};

// Every transform value is a new object built around its effect.
TModel make_transform(TransformValue::Effect effect) { return TModel(new TransformValue(effect)); }

}  // namespace

TModel html_escape_transform() { return make_transform(TransformValue::Effect::HtmlEscape); }
TModel compress_transform() { return make_transform(TransformValue::Effect::Compress); }
TModel normalize_newlines_transform() { return make_transform(TransformValue::Effect::NormalizeNewlines); }
TModel pass_through_transform() { return make_transform(TransformValue::Effect::PassThrough); }

// capture_output and xml_escape are both pass-through: their bodies are written unchanged.
void register_builtin_transforms(Configuration& cfg) {
  cfg.set_shared_variable("capture_output", pass_through_transform());
  cfg.set_shared_variable("xml_escape", pass_through_transform());
  cfg.set_shared_variable("compress", compress_transform());
  cfg.set_shared_variable("html_escape", html_escape_transform());
  cfg.set_shared_variable("normalize_newlines", normalize_newlines_transform());
}

// ---- Classes for ?new ------------------------------------------------------------------

namespace {

constexpr std::string_view kLowLevel = "No error description was specified for this error; low-level message: ";
constexpr std::string_view kNewTestModel = "tovarn.test.templatesuite.models.NewTestModel";

// Class errors are shaped like low-level exception messages: the prefix, then the exception name,
// then the class name.
Error class_not_found(std::string_view class_name) {
  std::string msg(kLowLevel);
  msg += "java.lang.ClassNotFoundException: ";
  msg += class_name;
  return Error::misc(std::move(msg));
}

// No constructor of `class_name` takes these arguments.
Error no_such_method(std::string_view class_name, const TModel* args, size_t count) {
  // Lists the argument types, e.g. "Foo.<init>(string, number).".
  std::string msg(kLowLevel);
  msg += "java.lang.NoSuchMethodException: ";
  msg += class_name;
  msg += ".<init>(";
  for (size_t i = 0; i < count; ++i) {
    if (i) msg += ", ";
    msg += args[i].type_name();
  }
  msg += ").";
  return Error::misc(std::move(msg));
}

// A number as an integer text when it is one exactly, else its plain text.
std::string number_text(const TNumber& n) {
  // An exact integer prints without a fraction; other numbers print in plain notation.
  if (std::optional<int64_t> i = n.as_i64()) return std::to_string(*i);
  return n.to_plain_string();
}

// The test model's argument conversion: string, number, boolean, else the type name.
Result<std::string> test_arg_to_string(const TModel& v) {
  // Scalar is tested before Number, so a value with both capabilities converts as its string.
  if (v.has(Cap::Scalar)) {
    ASSIGN_OR_RETURN(TextRef t, v->as_string());
    return std::move(t).into_string();
  }
  if (v.has(Cap::Number)) {
    ASSIGN_OR_RETURN(TNumber n, v->as_number());
    return number_text(n);
  }
  if (v.has(Cap::Boolean)) {
    ASSIGN_OR_RETURN(bool b, v->as_boolean());
    return std::string(b ? "true" : "false");
  }
  return std::string(v.type_name());
}

// Accepts no arguments, one string or number, or any two arguments joined by ":" (e.g. 1 and true
// give "1:true"). A lone boolean, or three or more arguments, fails listing their types.
Result<TModel> new_test_model(std::vector<TModel>& args) {
  if (args.empty()) return TModel::from_scalar("default constructor");
  if (args.size() == 1 && (args[0].has(Cap::Scalar) || args[0].has(Cap::Number))) {
    ASSIGN_OR_RETURN(std::string s, test_arg_to_string(args[0]));
    return TModel::from_scalar(std::move(s));
  }
  if (args.size() == 2) {
    ASSIGN_OR_RETURN(std::string a, test_arg_to_string(args[0]));
    ASSIGN_OR_RETURN(std::string b, test_arg_to_string(args[1]));
    return TModel::from_scalar(a + ":" + b);
  }
  return no_such_method(kNewTestModel, args.data(), args.size());
}

// The object constructor's argument conversion: string or number only.
Result<std::string> constructor_arg_to_string(const TModel& v) {
  if (v.has(Cap::Scalar)) {
    ASSIGN_OR_RETURN(TextRef t, v->as_string());
    return std::move(t).into_string();
  }
  if (v.has(Cap::Number)) {
    ASSIGN_OR_RETURN(TNumber n, v->as_number());
    return n.to_plain_string();
  }
  return Error::misc("Expected a string or number, but this has evaluated to a " + std::string(v.type_name()));
}

// ObjectConstructor: builds java.lang.Integer, Long or String from its second argument.
Result<TModel> object_constructor_fn(const RefCounted*, Environment&, std::vector<TModel>& args) {
  if (args.empty()) {
    std::string msg(kLowLevel);
    msg += "java.lang.IllegalArgumentException: Object constructor needs at least 1 argument.";
    return Error::misc(std::move(msg));
  }
  ASSIGN_OR_RETURN(std::string cls, constructor_arg_to_string(args[0]));
  // The class name is checked before the argument count, so an unknown class fails even with
  // nothing else given.
  const bool integral = cls == "java.lang.Integer" || cls == "java.lang.Long";
  if (!integral && cls != "java.lang.String") return class_not_found(cls);
  if (args.size() < 2) return no_such_method(cls, nullptr, 0);
  // Integer and Long need a number as their second argument; String takes a string or number.
  // Arguments after the second are ignored, and the result is always a string value.
  if (integral && !args[1].has(Cap::Number)) return no_such_method(cls, args.data() + 1, args.size() - 1);
  ASSIGN_OR_RETURN(std::string text, constructor_arg_to_string(args[1]));
  return TModel::from_scalar(std::move(text));
}

// "zero" .. "twelve" as numbers; an optional sign and digits that fit a
// 64-bit integer rewritten as that integer; anything else kept.
std::string simple_test_text(std::string text) {
  // A word maps to its index, so "seven" gives "7".
  static constexpr std::string_view kWords[] = {"zero", "one", "two",   "three", "four",   "five",  "six",
                                                "seven", "eight", "nine", "ten", "eleven", "twelve"};
  for (size_t i = 0; i < std::size(kWords); ++i)
    if (text == kWords[i]) return std::to_string(i);
  // Only a leading '+' is stripped here; any other text goes to parse_decimal as it is, and on
  // failure the original text is returned, '+' included.
  const std::string_view digits = !text.empty() && text[0] == '+' ? std::string_view(text).substr(1) : text;
  int64_t v = 0;
  if (parse_decimal(digits, v) != DecimalText::Ok) return text;
  return std::to_string(v);
}

// SimpleTestMethod: describes its first argument.
Result<TModel> simple_test_method_fn(const RefCounted*, Environment&, std::vector<TModel>& args) {
  std::string text;
  if (!args.empty()) {
    const TModel& a = args[0];
    // as_number is called only for numbers; a number that fails to convert falls through to the
    // string branch.
    Result<TNumber> n = a.has(Cap::Number) ? a->as_number() : Result<TNumber>(TNumber());
    if (a.has(Cap::Number) && n.ok()) {
      text = number_text(*n);
    } else if (a.has(Cap::Scalar)) {
      Result<TextRef> t = a->as_string();
      if (t.ok()) text = simple_test_text(std::move(*t).into_string());
    }
  }
  // With no arguments, or one that converts to nothing, only the fixed prefix is returned.
  return TModel::from_scalar("Single argument value is: " + text);
}

// A transform class: only its no-argument constructor exists.
Result<TModel> new_transform(std::string_view class_name, std::vector<TModel>& args, TModel (*make)()) {
  if (!args.empty()) return no_such_method(class_name, args.data(), args.size());
  return make();
}

// The state of a constructor method made by ?new without arguments.
struct NewConstructorState : RefCounted {
  explicit NewConstructorState(std::string n) : class_name(std::move(n)) {}
  std::string class_name;
};

// The class lookup happens when the constructor method is called, so an unknown class fails at the
// call, not at ?new.
Result<TModel> new_constructor_fn(const RefCounted* state, Environment&, std::vector<TModel>& args) {
  return new_utility_class(static_cast<const NewConstructorState*>(state)->class_name, args);
}

}  // namespace

// Names must match exactly. ObjectConstructor and SimpleTestMethod ignore the constructor's
// arguments and return method values. NewTestModel2 behaves as NewTestModel, and its errors name
// NewTestModel.
Result<TModel> new_utility_class(std::string_view class_name, std::vector<TModel>& args) {
  if (class_name == "tovarn.template.utility.HtmlEscape") return new_transform(class_name, args, html_escape_transform);
  if (class_name == "tovarn.template.utility.StandardCompress") return new_transform(class_name, args, compress_transform);
  if (class_name == "tovarn.template.utility.NormalizeNewlines")
    return new_transform(class_name, args, normalize_newlines_transform);
  if (class_name == "tovarn.template.utility.ObjectConstructor") return TModel::from_method(object_constructor_fn);
  if (class_name == kNewTestModel || class_name == "tovarn.test.templatesuite.models.NewTestModel2")
    return new_test_model(args);
  if (class_name == "tovarn.test.templatesuite.models.SimpleTestMethod") return TModel::from_method(simple_test_method_fn);
  return class_not_found(class_name);
}

Result<TModel> builtin_new(Environment& env, const TModel& target) {
  // The target is turned into text now; the resulting method keeps that name in its state.
  ASSIGN_OR_RETURN(std::string class_name, model_to_string(env, target));
  return TModel::from_method(new_constructor_fn, make_rc<NewConstructorState>(std::move(class_name)));
}

// Every configuration made here already has the built-in transforms as shared variables.
Rc<Configuration> make_configuration() {
  Rc<Configuration> c = Configuration::create();
  register_builtin_transforms(*c);
  return c;
}

}  // namespace tovarn
