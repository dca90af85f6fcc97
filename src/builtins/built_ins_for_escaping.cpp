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
std::string default_url_charset(const Settings& s) {
  return s.url_escaping_charset.empty() ? s.output_encoding : s.url_escaping_charset;
}

template <bool Path>
Result<TModel> url_builtin(Environment& env, const BuiltinCall& c) {
  TRY(check_arg_count(c, 0, 1));
  ASSIGN_OR_RETURN(std::string text, target_string(env, c.target));
  std::string charset;
  if (c.arg_count() == 1) {
    ASSIGN_OR_RETURN(charset, arg_string(env, c.args, 0));
  } else {
    charset = default_url_charset(env.settings());
  }
  return escaped_value(c.name(), text, [&](std::string_view t, std::string& out) {
    return url_enc(t, charset, Path, out);
  });
}

constexpr BuiltinEntry kEntries[] = {
    {"html", escape_builtin<html_escape, true, TargetRead::Skeleton>},
    {"j_string", escape_builtin<java_string_enc, false, TargetRead::Plain>},
    {"js_string", escape_builtin<js_escape, false, TargetRead::Plain>},
    {"json_string", escape_builtin<json_escape, false, TargetRead::Plain>},
    {"rtf", escape_builtin<rtf_escape, true, TargetRead::Plain>},
    {"url", url_builtin<false>},
    {"url_path", url_builtin<true>},
    {"web_safe", escape_builtin<html_escape, true, TargetRead::Skeleton>},
    {"xhtml", escape_builtin<html_escape, false, TargetRead::Plain>},
    {"xml", escape_builtin<xml_escape, true, TargetRead::Skeleton>},
};

}  // namespace

std::span<const BuiltinEntry> builtins_for_escaping() { return kEntries; }

}  // namespace tovarn
