// grammar_body_names.cpp — after a macro or function is parsed: marks the
// names of its body that no local scope can answer for, so that reading
// them does not search the loop variables around each read first: the
// reads of its parameters, which may go straight to the call's frame
// (VariableExpr::frame_slot), and calls by name (UnifiedCall::unscoped_name).
//
// Why that is sound: a read looks through the local scopes (loop variables,
// lambda parameters, the loop variables a call binds for its nested content)
// before the frame. While a body runs, those scopes come only from the
// body's own text: a call hides its caller's scopes, and #nested content
// runs in its caller's context, with its caller's frame. So when nothing in
// the body binds a parameter's name, no scope can answer for it and the
// frame is the first place that can. A loop variable also answers for names
// made from it (`x_index`, `x_has_next`), so a name is ruled out when any
// name the body binds starts it. Only expressions of the element kinds
// walked below are marked; every other read keeps the search by name.
#include <string_view>
#include <vector>

#include "core/tree/assignment.h"
#include "core/tree/body_instruction.h"
#include "core/tree/dollar_variable.h"
#include "core/tree/if_block.h"
#include "core/tree/iterator_block.h"
#include "core/tree/macro_def.h"
#include "core/tree/stop_return.h"
#include "core/tree/switch_block.h"
#include "core/tree/unified_call.h"
#include "parser/grammar_element_helpers.h"

namespace tovarn {

namespace {

// The expressions of a body and the names it binds, gathered by one walk.
class BodyWalk {
 public:
  void run(ElementList& body) {
    std::vector<ElementList*> lists{&body};
    std::vector<ElementList*> inner;
    while (!lists.empty()) {
      ElementList& list = *lists.back();
      lists.pop_back();
      for (Element& e : list) {
        // Another definition's body runs in a frame of its own.
        if (e.kind == ElementKind::MacroDef || e.kind == ElementKind::On) continue;
        element(e);
        inner.clear();
        element_bodies(e, inner);
        lists.insert(lists.end(), inner.begin(), inner.end());
      }
    }
  }

  void expr(Expr* root) {
    if (!root) return;
    std::vector<Expr*> pending{root};
    while (!pending.empty()) {
      Expr* e = pending.back();
      pending.pop_back();
      if (e->kind == ExprKind::Variable) variables_.push_back(&e->as<VariableExpr>());
      if (e->kind == ExprKind::LocalLambdaExpression)
        for (const std::string& p : e->as<LambdaExpr>().params) bound_.push_back(p);
      expr_children(*e, pending);
    }
  }

  const std::vector<VariableExpr*>& variables() const { return variables_; }
  const std::vector<UnifiedCall*>& calls() const { return calls_; }

  bool binds_a_prefix_of(std::string_view name) const {
    for (std::string_view b : bound_)
      if (name.starts_with(b)) return true;
    return false;
  }

 private:
  void element(Element& e) {
    if (!e.data) return;
    switch (e.kind) {
      case ElementKind::DollarVariable: expr(e.as<DollarVariable>().expr.get()); return;
      case ElementKind::If:
        for (IfBranch& b : e.as<IfBlock>().branches) expr(b.condition.get());
        return;
      case ElementKind::List: {
        IteratorBlock& b = e.as<IteratorBlock>();
        expr(b.list_expr.get());
        if (b.has_loop_var()) bound_.push_back(b.loop_var);
        if (b.loop_var2) bound_.push_back(*b.loop_var2);
        return;
      }
      case ElementKind::Items: {
        Items& b = e.as<Items>();
        bound_.push_back(b.loop_var);
        if (b.loop_var2) bound_.push_back(*b.loop_var2);
        return;
      }
      case ElementKind::UnifiedCall: {
        UnifiedCall& c = e.as<UnifiedCall>();
        expr(c.target.expr.get());
        for (CallArg& a : c.args) expr(a.value.get());
        for (const std::string& v : c.loop_vars) bound_.push_back(v);
        if (c.target.kind == CallTargetKind::Name) calls_.push_back(&c);
        return;
      }
      case ElementKind::Assignment: {
        Assignment& a = e.as<Assignment>();
        expr(a.value.get());
        expr(a.ns_expr.get());
        return;
      }
      case ElementKind::AssignmentGroup:
        for (Element& a : e.as<AssignmentGroup>().assignments) element(a);
        return;
      case ElementKind::Return: expr(e.as<ReturnInstruction>().value.get()); return;
      case ElementKind::BodyInstruction:
        for (ExprPtr& a : e.as<BodyInstruction>().args) expr(a.get());
        return;
      case ElementKind::Switch: {
        SwitchBlock& s = e.as<SwitchBlock>();
        expr(s.value.get());
        for (CaseDef& c : s.cases)
          for (ExprPtr& v : c.values) expr(v.get());
        return;
      }
      default: return;
    }
  }

  std::vector<VariableExpr*> variables_;
  std::vector<UnifiedCall*> calls_;
  std::vector<std::string_view> bound_;
};

}  // namespace

void resolve_body_names(MacroCode& code) {
  BodyWalk walk;
  walk.run(code.body);
  // A default is evaluated in the new frame, after the parameters before it.
  for (MacroParam& p : code.params) walk.expr(p.default_value.get());
  for (VariableExpr* v : walk.variables()) {
    size_t i = 0;
    while (i < code.params.size() && code.params[i].name != v->name) ++i;
    if (i == code.params.size() || i >= VariableExpr::kNoFrameSlot || walk.binds_a_prefix_of(v->name)) continue;
    v->frame_slot = static_cast<uint16_t>(i);
  }
  for (UnifiedCall* c : walk.calls()) c->unscoped_name = !walk.binds_a_prefix_of(c->target.name);
}

}  // namespace tovarn
