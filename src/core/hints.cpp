// hints.cpp — the notes of a missing value or a failed call (see hints.h).
// Reads the environment's visible names and the data through the value
// model; changes nothing a run depends on.
#include "core/hints.h"

#include <cctype>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/special_variables.h"
#include "error/error_notes.h"
#include "template/suggest.h"

namespace tovarn {

namespace {

// How many #attempt bodies of the current run enclose what runs now.
thread_local int quiet_depth = 0;

// Whether the error can reach the program: not when an #attempt recovers
// it, nor when the exception handler turns every error into output.
bool shown(const Environment& env) {
  return quiet_depth == 0 && env.settings().template_exception_handler == ExceptionHandler::Rethrow;
}

// `a.b.c` as its names, or nothing when the text is not such a plain chain
// (an expression with brackets, calls, operators or literals).
std::vector<std::string_view> name_chain(std::string_view text) {
  std::vector<std::string_view> names;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    std::string_view name = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (name.empty()) return {};
    for (char c : name)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80))
        return {};
    names.push_back(name);
    if (dot == std::string_view::npos) return names;
    start = dot + 1;
  }
}

// The value `names` leads to, or nothing when some step is missing or fails.
std::optional<TModel> resolve(Environment& env, std::span<const std::string_view> names) {
  Result<TModel> root = env.get_variable(names.front());
  if (!root.ok() || root->is_null()) return std::nullopt;
  TModel v = std::move(*root);
  for (std::string_view name : names.subspan(1)) {
    if (!v.has(Cap::Hash)) return std::nullopt;
    Result<std::optional<TModel>> member = v->hash_get(name);
    if (!member.ok() || !*member || (*member)->is_null()) return std::nullopt;
    v = std::move(**member);
  }
  return v;
}

void add_closest(const TemplateError& e, std::string_view wanted, const std::vector<std::string_view>& names) {
  if (std::optional<std::string> near = closest_name(wanted, names)) add_error_note(e, did_you_mean(*near));
}

void variable_hint(Environment& env, const TemplateError& e, std::string_view name) {
  Result<OrderedHash> vars = vars_snapshot(env);
  if (!vars.ok()) return;
  std::vector<std::string_view> names;
  for (const auto& [n, value] : vars->entries()) names.push_back(n);
  add_closest(e, name, names);
}

// `holder.get("q")` where `holder` is a mapping: the call read the key "get".
void mapping_call_hint(const TemplateError& e, const MethodCallExpr& call, std::string_view holder,
                       std::string_view method) {
  const std::string h(holder), m(method);
  std::string note = "`" + h + "` is a mapping, so `" + h + "." + m + "` reads its key \"" + m +
                     "\"; mappings have no methods in templates.";
  if (method == "keys" || method == "values") {
    note += " For the " + m + ", write `" + h + "?" + m + "`.";
  } else if (method == "items") {
    note += " To list key and value, write `<#list " + h + " as key, value>`.";
  } else {
    const bool literal_key = !call.args.empty() && call.args.front()->kind == ExprKind::StringLiteral;
    const std::string key = literal_key ? call.args.front()->as<StringLiteralExpr>().text : "key";
    std::string by_name = h + "." + key, by_text = h + "[\"" + key + "\"]";
    if (call.args.size() == 2) {
      const std::string fallback = expr_desc(*call.args[1]);
      by_name += "!" + fallback;
      by_text += "!" + fallback;
    }
    note += " Read the key as `" + (name_chain(key).size() == 1 ? by_name + "` or `" : std::string()) + by_text + "`.";
  }
  add_error_note(e, std::move(note));
}

// `text` names a member (`a.b.name`) the holder does not have: the closest
// of the holder's keys, and the mapping advice when it was called.
void member_hint(Environment& env, const TemplateError& e, std::string_view text, const MethodCallExpr* call) {
  const std::vector<std::string_view> chain = name_chain(text);
  if (chain.empty()) return;
  if (chain.size() == 1) {
    variable_hint(env, e, chain.front());
    return;
  }
  std::optional<TModel> holder = resolve(env, std::span(chain.data(), chain.size() - 1));
  if (!holder) return;  // the message already names the missing part before the last
  const std::string_view holder_text = text.substr(0, text.size() - chain.back().size() - 1);
  if (call && holder->kind() == ModelKind::Hash) mapping_call_hint(e, *call, holder_text, chain.back());
  if (!holder->has(Cap::HashEx)) return;
  Result<std::vector<std::string>> keys = (*holder)->hash_keys();
  if (!keys.ok()) return;
  add_closest(e, chain.back(), std::vector<std::string_view>(keys->begin(), keys->end()));
}

}  // namespace

HintsScope::HintsScope(Kind kind) noexcept : saved_(quiet_depth) { quiet_depth = kind == Fresh ? 0 : saved_ + 1; }

HintsScope::~HintsScope() { quiet_depth = saved_; }

void add_hints(Environment& env, const TemplateError& e) {
  if (e.kind == ErrorKind::InvalidReference && shown(env)) member_hint(env, e, e.text, nullptr);
}

void add_call_hints(Environment& env, const MethodCallExpr& call, const TemplateError& e) {
  if (shown(env)) member_hint(env, e, expr_desc(*call.target), &call);
}

}  // namespace tovarn
