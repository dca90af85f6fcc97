// include.cpp — execution of #include and the environment operations behind
// it: looking the named template up (localized candidates, acquisition,
// parse off, encodings, ignore_missing) and running a loaded template in the
// includer's context, within the include-depth limit.
//
// May touch: the environment (its include state), evaluation, the template
// names and the configuration of the main template.
#include "cache/configuration.h"
#include "core/environment.h"
#include "core/eval.h"
#include "core/exec.h"
#include "core/directives/macro_def.h"
#include "core/tree/include.h"
#include "core/value_output.h"
#include "error/error_notes.h"
#include "template/settings_values.h"

namespace tovarn {

namespace {

// `parse=...`: a text is read with the yes/no words of boolean settings.
Result<bool> parse_flag(Environment& env, const TModel& v) {
  if (v.has(Cap::Scalar)) {
    ASSIGN_OR_RETURN(TextRef t, v.get_scalar());
    return get_yes_no_text(t.view());
  }
  return model_to_boolean(env, v);
}

}  // namespace

ExecOutcome exec_include(Environment& env, const Element& e) {
  const Include& inc = e.as<Include>();
  // A name written as a literal (the usual case) is its text, not evaluated.
  std::string evaluated;
  std::string_view name;
  if (inc.template_name->kind == ExprKind::StringLiteral) {
    name = inc.template_name->as<StringLiteralExpr>().text;
  } else {
    Result<std::string> text = eval_to_string(env, *inc.template_name);
    if (!text.ok()) return ExecOutcome::failed(text.take_error());
    evaluated = std::move(*text);
    name = evaluated;
  }
  bool parse = true, ignore_missing = false;
  std::optional<std::string> encoding;
  for (const IncludeParam& p : inc.params) {
    Result<TModel> v = eval(env, *p.value);
    if (!v.ok()) return ExecOutcome::failed(v.take_error());
    if (p.name == "encoding") {
      Result<std::string> text = model_to_string(env, *v);
      if (!text.ok()) return ExecOutcome::failed(text.take_error());
      encoding = std::move(*text);
      continue;
    }
    Result<bool> flag = p.name == "parse" ? parse_flag(env, *v) : model_to_boolean(env, *v);
    if (!flag.ok()) return ExecOutcome::failed(flag.take_error());
    (p.name == "parse" ? parse : ignore_missing) = *flag;
  }
  return ExecOutcome::from(env.include_named(name, parse, std::move(encoding), ignore_missing));
}

Status Environment::include_named(std::string_view name, bool parse, std::optional<std::string> encoding,
                                  bool ignore_missing) {
  std::string resolved = resolve_template_name(name);
  // Without an encoding of its own, an include is read with the one the main template declares.
  const std::optional<std::string>& label = encoding ? encoding : template_->declared_encoding;
  ASSIGN_OR_RETURN(LookupOutcome found,
                   lookup_template(resolved, parse, label ? std::optional<std::string_view>(*label) : std::nullopt));
  if (!found.found()) {
    if (ignore_missing) return ok();
    Error e = Error::misc("Template inclusion failed (for parameter value \"" + std::string(name) + "\"):\n" +
                          found.missing->to_user_message());
    e->template_missing = found.missing->kind() == ErrorKind::TemplateNotFound;
    for (std::string& note : error_notes(**found.missing)) add_error_note(*e, std::move(note));
    return e;
  }
  if (found.result.parsed) return include_template(found.result.parsed);
  return emit(found.result.raw->text);
}

Status Environment::include_template(const Rc<Template>& tpl) {
  if (include_names_.size() >= kMaxTemplateNesting)
    return Error::misc("Maximum template include depth (" + std::to_string(kMaxTemplateNesting) + ") exceeded.");
  keep_template_alive(tpl);
  for (const auto& [name, macro] : tpl->macros) register_macro(*current_ns_, macro);
  RunSignal sig;
  {
    TemplateSwitch in_template(*this, *tpl);
    include_names_.push_back(&tpl->name);
    sig = run(tpl->root);
    include_names_.pop_back();
  }
  return run_status(std::move(sig), "<#return> is illegal in an included template");
}

}  // namespace tovarn
