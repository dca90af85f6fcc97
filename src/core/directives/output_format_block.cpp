// output_format_block.cpp — running a body with the output format, the
// auto-escaping flag or the escape stack changed, and restoring it after.
#include "core/tree/output_format_block.h"

#include "core/environment.h"
#include "core/tree/escape_block.h"
#include "core/value_output.h"

namespace tovarn {

namespace {

// A literal format is used as is; otherwise the expression is evaluated to a string and parsed,
// and a name the parser does not recognise fails with "Unknown output format: " followed by that
// name.
Result<OutputFormatKind> block_format(Environment& env, const OutputFormatBlock& block) {
  if (block.literal_format) return *block.literal_format;
  ASSIGN_OR_RETURN(std::string name, eval_to_string(env, *block.format));
  std::optional<OutputFormatKind> kind = parse_output_format_name(name);
  if (!kind) return Error::misc("Unknown output format: " + name);
  return *kind;
}

}  // namespace

// The saved format is put back after the body runs, whatever signal it ends with (Failed
// included), so a changed format never outlives the block.
ExecOutcome run_with_output_format(Environment& env, OutputFormatKind format, const ElementList& body) {
  Settings& settings = env.mutable_settings();
  const OutputFormatKind saved = settings.output_format;
  settings.output_format = format;
  RunSignal sig = env.run(body);
  env.mutable_settings().output_format = saved;
  return outcome_of(std::move(sig));
}

ExecOutcome run_with_auto_escaping(Environment& env, bool on, const ElementList& body) {
  const bool saved = env.auto_escaping();
  env.set_auto_escaping(on);
  RunSignal sig = env.run(body);
  env.set_auto_escaping(saved);
  return outcome_of(std::move(sig));
}

// The restore cuts the stack back to the size it had before the push, which drops this entry and
// any entries the body left above it.
ExecOutcome run_with_escape(Environment& env, const EscapeState& state, const ElementList& body) {
  EscapeStack& stack = env.escape_stack();
  const size_t depth = stack.size();
  stack.push_back(state);
  RunSignal sig = env.run(body);
  env.escape_stack().resize(depth);
  return outcome_of(std::move(sig));
}

ExecOutcome exec_output_format(Environment& env, const Element& element) {
  const OutputFormatBlock& block = element.as<OutputFormatBlock>();
  Result<OutputFormatKind> format = block_format(env, block);
  if (!format.ok()) return ExecOutcome::failed(format.take_error());
  return run_with_output_format(env, *format, block.body);
}

ExecOutcome exec_auto_esc(Environment& env, const Element& element) {
  // Only an AutoEsc element turns auto-escaping on; any other element kind that reaches here runs
  // its body with auto-escaping off.
  return run_with_auto_escaping(env, element.kind == ElementKind::AutoEsc, element.as<BodyBlock>().body);
}

ExecOutcome exec_escape(Environment& env, const Element& element) {
  const EscapeBlock& block = element.as<EscapeBlock>();
  return run_with_escape(env, EscapeState::for_escape(block.variable, *block.expr), block.body);
}

// This block pushes a state onto the same stack as #escape, so the same restore by depth undoes
// it.
ExecOutcome exec_no_escape(Environment& env, const Element& element) {
  return run_with_escape(env, EscapeState::no_escape(), element.as<BodyBlock>().body);
}

}  // namespace tovarn
