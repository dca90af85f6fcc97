// built_ins_for_escaping.cpp — the built-ins that make a text safe inside
// another language: markup (?html, ?xhtml, ?web_safe, ?xml, ?rtf), string
// literals (?js_string, ?json_string, ?j_string) and URLs (?url, ?url_path).
//
// The escaping functions themselves live in template/utility; this unit picks
// one per name, applies the legacy-escaping ban, resolves the URL charset from
// the argument or the settings, and keeps every result within the text limit.
// It reads the environment's settings only.
#include <string>
#include <string_view>

#include "builtins/built_in.h"
#include "template/utility.h"

namespace tovarn {

namespace {

using Escaper = void (*)(std::string_view text, std::string& out);

// `escape(text, out)` returns a Status. Escaping only ever grows a text, so an
// input over the limit fails before any work.
template <class F>
Result<TModel> escaped_value(std::string_view name, std::string_view text, F&& escape) {
  TRY(check_result_text_size(name, text.size()));
  std::string out;
  TRY(escape(text, out));
  TRY(check_result_text_size(name, out.size()));
  return TModel::from_scalar(std::move(out));
}

// How a built-in reads its target: the legacy markup escapers go through the
// string skeleton, whose Null error names the target expression; the others
// through target_string ("The value is null or missing").
enum class TargetRead : uint8_t { Skeleton, Plain };

template <Escaper Escape, bool Banned, TargetRead Read>
Result<TModel> escape_builtin(Environment& env, const BuiltinCall& c) {
  // The ban comes first, so a banned name fails even on a missing target.
  if constexpr (Banned) TRY(check_legacy_escaping_ban(env, c.name()));
  ASSIGN_OR_RETURN(std::string text, Read == TargetRead::Skeleton ? str_builtin_text(env, c.target)
                                                                  : target_string(env, c.target));
  return escaped_value(c.name(), text, [](std::string_view t, std::string& out) -> Status {
    Escape(t, out);
    return ok();
  });
}

void js_escape(std::string_view text, std::string& out) { js_string_enc(text, false, out); }
void json_escape(std::string_view text, std::string& out) { js_string_enc(text, true, out); }

// The charset of ?url / ?url_path without an argument.
const std::string& default_url_charset(const Settings& s) {
  return s.url_escaping_charset.empty() ? s.output_encoding : s.url_escaping_charset;
}

// The target is borrowed where the data lends it, and the escaped text goes
// straight to `out` (the output, when ?url ends an interpolation).
template <bool Path>
Status url_text(Environment& env, const BuiltinCall& c, std::string& out) {
  TRY(check_arg_count(c, 0, 1));
  TextOperand text;
  TRY(read_text(env, c.target, false, text));
  text.pin_unless_literal_args(c);
  TextOperand charset_arg;
  std::string_view charset;
  if (c.arg_count() == 1) {
    TRY(read_arg_text(env, c.args, 0, charset_arg));
    charset = charset_arg.view();
  } else {
    charset = default_url_charset(env.settings());
  }
  TRY(check_result_text_size(c.name(), text.view().size()));
  const size_t start = out.size();
  TRY(url_enc(text.view(), charset, Path, out));
  return check_result_text_size(c.name(), out.size() - start);
}

constexpr BuiltinEntry kEntries[] = {
    {"html", escape_builtin<html_escape, true, TargetRead::Skeleton>},
    {"j_string", escape_builtin<java_string_enc, false, TargetRead::Plain>},
    {"js_string", escape_builtin<js_escape, false, TargetRead::Plain>},
    {"json_string", escape_builtin<json_escape, false, TargetRead::Plain>},
    {"rtf", escape_builtin<rtf_escape, true, TargetRead::Plain>},
    text_entry<url_text<false>>("url"),
    text_entry<url_text<true>>("url_path"),
    {"web_safe", escape_builtin<html_escape, true, TargetRead::Skeleton>},
    {"xhtml", escape_builtin<html_escape, false, TargetRead::Plain>},
    {"xml", escape_builtin<xml_escape, true, TargetRead::Skeleton>},
};

}  // namespace

std::span<const BuiltinEntry> builtins_for_escaping() { return kEntries; }

}  // namespace tovarn
