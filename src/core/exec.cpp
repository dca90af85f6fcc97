// exec.cpp — the dispatcher: executes one element by its kind, handing each
// directive to the unit that implements it, and describes elements for the
// instruction stack.
#include "core/exec.h"

#include "core/tree/assignment.h"
#include "core/tree/dollar_variable.h"
#include "core/environment.h"
#include "core/tree/if_block.h"
#include "core/tree/include.h"
#include "core/directives/iterator_block.h"
#include "core/tree/library_load.h"
#include "core/tree/macro_def.h"
#include "core/tree/output_format_block.h"
#include "core/tree/setting_element.h"
#include "core/tree/stop_return.h"
#include "core/tree/switch_block.h"
#include "core/tree/transform_block.h"
#include "core/tree/unified_call.h"
#include "core/tree/visit_node.h"
#include "error/never.h"

namespace tovarn {

namespace {

// An absent expression gives empty text, so the description still forms, ending after the
// directive's trailing space (for example "#switch ").
std::string desc(const Expr* e) { return e ? expr_desc(*e) : std::string(); }

// "#return" or "#return {expr}".
std::string with_optional(std::string_view head, const Expr* e) {
  // Without an expression only the head is returned; with one, the head, a space and the
  // expression's description follow, as in "#stop {message}".
  return e ? std::string(head) + " " + expr_desc(*e) : std::string(head);
}

// Puts ", " before every item after the first; an empty list gives empty text, so a bare #on is
// described as "#on ".
std::string join_exprs(const ExprList& list) {
  std::string out;
  for (const ExprPtr& e : list) {
    if (!out.empty()) out += ", ";
    out += expr_desc(*e);
  }
  return out;
}

// Arguments follow a space and are separated by ", ", named ones as name=value; loop variables
// follow "; ". For target m, arguments x and n=2, and loop variable i, the result is "@m x, n=2;
// i". With no arguments it is "@m; i".
std::string describe_call(const UnifiedCall& c) {
  std::string s = "@" + c.target.description();
  for (size_t i = 0; i < c.args.size(); ++i) {
    s += i == 0 ? " " : ", ";
    if (c.args[i].name) s += *c.args[i].name + "=";
    s += expr_desc(*c.args[i].value);
  }
  for (size_t i = 0; i < c.loop_vars.size(); ++i) {
    s += i == 0 ? "; " : ", ";
    s += c.loop_vars[i];
  }
  return s;
}

}  // namespace

// Each kind for which has_instruction_frame is true has its own case here; every other kind falls
// to the default, which prints the kind's name. Only interpolations use `auto_escaped`.
std::string describe_element(const Element& element, bool auto_escaped) {
  switch (element.kind) {
    case ElementKind::DollarVariable: return describe_dollar_variable(element.as<DollarVariable>(), auto_escaped);
    // Only the first branch's condition is shown. front() requires the block to have at least one
    // branch.
    case ElementKind::If: return "#if " + desc(element.as<IfBlock>().branches.front().condition.get());
    case ElementKind::List: {
      const IteratorBlock& b = element.as<IteratorBlock>();
      std::string s = "#list " + desc(b.list_expr.get());
      // The loop variables are appended independently, so two of them read "#list m as k, v".
      if (b.has_loop_var()) s += " as " + b.loop_var;
      if (b.loop_var2) s += ", " + *b.loop_var2;
      return s;
    }
    case ElementKind::Items: {
      const Items& b = element.as<Items>();
      std::string s = "#items as " + b.loop_var;
      if (b.loop_var2) s += ", " + *b.loop_var2;
      return s;
    }
    case ElementKind::Assignment: {
      const Assignment& a = element.as<Assignment>();
      // The directive's name comes from the scope, followed by the target and the operator text.
      // When there is no value expression, the text ends at the operator.
      std::string s = std::string(assignment_directive_name(a.scope)) + " " + a.target + " " +
                      std::string(assign_op_text(a.op));
      if (a.value) s += " " + expr_desc(*a.value);
      return s;
    }
    case ElementKind::MacroDef: return macro_def_description(*element.as<MacroDefElement>().def);
    case ElementKind::UnifiedCall: return describe_call(element.as<UnifiedCall>());
    case ElementKind::BodyInstruction: return "#nested";
    case ElementKind::Switch: return "#switch " + desc(element.as<SwitchBlock>().value.get());
    case ElementKind::Break: return "#break";
    case ElementKind::Continue: return "#continue";
    case ElementKind::Flush: return "#flush";
    case ElementKind::Return: return with_optional("#return", element.as<ReturnInstruction>().value.get());
    case ElementKind::Stop: return with_optional("#stop", element.as<StopInstruction>().message.get());
    case ElementKind::Include: return "#include " + desc(element.as<Include>().template_name.get());
    case ElementKind::Import: {
      const LibraryLoad& l = element.as<LibraryLoad>();
      return "#import " + desc(l.template_name.get()) + " as " + l.namespace_name;
    }
    case ElementKind::Setting: {
      const Setting& st = element.as<Setting>();
      return "#setting " + st.name + "=" + desc(st.value.get());
    }
    case ElementKind::Transform: return "#transform " + desc(element.as<TransformBlock>().transform.get());
    case ElementKind::Visit: return with_optional("#visit", element.as<VisitNode>().node.get());
    case ElementKind::Recurse: return with_optional("#recurse", element.as<RecurseNode>().node.get());
    case ElementKind::On: return "#on " + join_exprs(element.as<OnBlock>().values);
    case ElementKind::Fallback: return "#fallback";
    default: return "#" + std::string(element_kind_name(element.kind));
  }
}

// Text kinds are written straight to the output here. Directives go to their units' executors.
// Kinds that produce nothing return a normal outcome, and node-visiting kinds always fail.
ExecOutcome Environment::exec(const Element& element) {
  switch (element.kind) {
    case ElementKind::Text:
    case ElementKind::TextChunk:
    case ElementKind::RawText:
      // The emit's status becomes the outcome, so a failed write fails the element.
      return ExecOutcome::from(emit_text(element.text));
    case ElementKind::DollarVariable:
      // Interpolations are printed by the run loop together with the text fused to them, so
      // reaching this case means the caller is at fault.
      return ExecOutcome::failed(UNREACHABLE("the run loop prints interpolations (and their fused text) itself"));
    case ElementKind::OutputFormat: return exec_output_format(*this, element);
    case ElementKind::AutoEsc:
    case ElementKind::NoAutoEsc: return exec_auto_esc(*this, element);
    case ElementKind::Escape: return exec_escape(*this, element);
    case ElementKind::NoEscape: return exec_no_escape(*this, element);
    case ElementKind::If: return exec_if(*this, element);
    case ElementKind::List: return exec_list(*this, element);
    case ElementKind::Items: return exec_items(*this, element);
    case ElementKind::Sep: return exec_sep(*this, element);
    case ElementKind::Switch: return exec_switch(*this, element);
    case ElementKind::Attempt: return exec_attempt(*this, element);
    case ElementKind::Break:
    case ElementKind::Continue: return exec_loop_control(*this, element);
    case ElementKind::Stop: return exec_stop(*this, element);
    case ElementKind::Flush: return exec_flush(*this, element);
    case ElementKind::On: return exec_on(*this, element);
    case ElementKind::Compress: return exec_compress(*this, element);
    case ElementKind::Trim: return exec_trim(*this, element);
    case ElementKind::Transform: return exec_transform(*this, element);
    case ElementKind::AssignmentGroup: return exec_assignment_group(*this, element);
    case ElementKind::Assignment: return exec_assignment(*this, element);
    case ElementKind::BlockAssignment:
    case ElementKind::GlobalAssignment:
    case ElementKind::LocalAssignment: return exec_block_assignment(*this, element);
    case ElementKind::MacroDef: return exec_macro_def(*this, element);
    case ElementKind::UnifiedCall: return exec_unified_call(*this, element);
    case ElementKind::BodyInstruction: return exec_body_instruction(*this, element);
    case ElementKind::Return: return exec_return(*this, element);
    case ElementKind::Setting: return exec_setting(*this, element);
    case ElementKind::Include: return exec_include(*this, element);
    case ElementKind::Import: return exec_import(*this, element);
    // These kinds produce no output and never stop the run.
    case ElementKind::Comment:
    case ElementKind::Inert:
    case ElementKind::T:
    case ElementKind::Nt:
    case ElementKind::Rt:
    case ElementKind::Lt:
      return ExecOutcome::normal();
    case ElementKind::Fallback:
      // These three always fail here: without node support there is no node to visit, recurse into
      // or fall back from.
      return ExecOutcome::failed(Error::misc("#fallback needs XML node support (a Java-specific feature)."));
    case ElementKind::Visit:
      return ExecOutcome::failed(Error::misc("#visit must be given a node, or be called while visiting a node"));
    case ElementKind::Recurse:
      return ExecOutcome::failed(Error::misc("#recurse must be given a node, or be called while visiting a node"));
  }
  // The switch has no default, so a kind without a case can be noticed. This return is reached
  // only for a value outside the listed enumerators.
  return ExecOutcome::failed(UNREACHABLE("every element kind is listed above"));
}

}  // namespace tovarn
