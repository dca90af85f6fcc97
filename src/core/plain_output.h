// plain_output.h — printing a lent member (PlainMember) straight into the
// output buffer, and the two closing steps every such writer shares (the
// escape of what was written unescaped, the output limit). Inline, because
// every cell of a table of members is printed here; numbers in any format
// but the default go on to print_plain_number() in value_output.cpp, whose
// notes say why writing into the buffer in place is safe. Reads the
// environment's settings and output buffer, nothing else.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/environment.h"
#include "error/template_error.h"
#include "format/number_format.h"
#include "template/output_formats.h"
#include "template/t_model.h"

namespace tovarn {

// The output limit after printing at `start` of the output buffer `buf`:
// over it, the printed text is cut back.
inline Status check_printed_size(const Environment& env, std::string& buf, size_t start) {
  if (!env.within_output_limit(buf)) [[unlikely]] {
    buf.resize(start);
    return Environment::output_limit_error();
  }
  return ok();
}

// The last step of printing text that was written unescaped at `start` of
// the output buffer `buf`: auto-escaped when `escaping` and that would change
// it (a number pattern's literal text or a locale's separator may need it
// too), then checked against the output limit.
[[gnu::always_inline]] inline Status finish_printed_text(const Environment& env, OutputFormatKind format, bool escaping,
                                                         std::string& buf, size_t start) {
  if (escaping && escape_changes(format, std::string_view(buf).substr(start))) {
    std::string text = buf.substr(start);
    buf.resize(start);
    escape_markup(format, text, buf);
  }
  return check_printed_size(env, buf, start);
}

// A lent integer in the default number format goes straight to format_number's
// own integer path, without building a number for it (5% of a table of
// integers); false, writing nothing, for any other lent number.
[[gnu::always_inline]] inline bool append_default_integer(Environment& env, const PlainMember& member,
                                                          std::string& out) {
  if (member.kind != PlainMember::Kind::Int) return false;
  const Environment::IntegerFormat& f = env.integer_format();
  if (!f.is_default) return false;
  append_grouped_i64(member.int_value, f.group_separator, out);
  return true;
}

// A lent number that is not an integer in the default format, formatted at
// `start` of the output buffer `buf` (value_output.cpp).
Status print_plain_number(Environment& env, const PlainMember& member, std::string& buf, size_t start);

// Prints a member a hash lent (eval_or_plain, read_variable_member) exactly as
// print_value() prints the value hash_get() gives for it, writing straight
// into the output buffer. Only for when the escape stack is empty.
[[gnu::always_inline]] inline Status print_plain(Environment& env, const PlainMember& member) {
  std::string& buf = env.output_buffer();
  const size_t start = buf.size();
  const bool escaping = env.auto_escaping();
  if (member.kind == PlainMember::Kind::Text) {
    if (!escaping) return env.emit(member.text);
    escape_markup(env.settings().output_format, member.text, buf);
    return check_printed_size(env, buf, start);
  }
  if (!append_default_integer(env, member, buf)) return print_plain_number(env, member, buf, start);
  return finish_printed_text(env, env.settings().output_format, escaping, buf, start);
}

}  // namespace tovarn
