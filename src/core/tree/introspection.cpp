// introspection.cpp — the undeclared names of a template and the lint
// findings, from one walk over the tree. May touch core/tree, format and
// below; runs nothing.
#include "core/tree/introspection.h"

#include <algorithm>
#include <string_view>

#include "core/tree/assignment.h"
#include "core/tree/attempt_block.h"
#include "core/tree/body_instruction.h"
#include "core/tree/dollar_variable.h"
#include "core/tree/escape_block.h"
#include "core/tree/if_block.h"
#include "core/tree/include.h"
#include "core/tree/iterator_block.h"
#include "core/tree/library_load.h"
#include "core/tree/macro_def.h"
#include "core/tree/output_format_block.h"
#include "core/tree/setting_element.h"
#include "core/tree/stop_return.h"
#include "core/tree/switch_block.h"
#include "core/tree/transform_block.h"
#include "core/tree/unified_call.h"
#include "core/tree/visit_node.h"
#include "format/number_format.h"

namespace tovarn {

namespace {

// Whether `format` is a number pattern with no number part (no `#`, `0` or
// `.`): the whole text then prints as a prefix of the digits, "currency1234".
bool number_format_is_prefix_only(std::string_view format) {
  // The format counts as prefix-only when it is not the default, not "c" or "computer", does not
  // start with '@', and contains none of '#', '0' or '.'. For example, "currency" passes every
  // test and returns true, while "#,##0.00" stops at its '#' and returns false.
  return !is_default_number_format(format) && format != "c" && format != "computer" && format[0] != '@' &&
         format.find_first_of("#0.") == std::string_view::npos;
}

// The names a part of the tree binds for what it contains (a listing's loop
// variables, a macro's parameters, ...), chained to the enclosing binder.
struct Binder {
  // The binder chain ends at -1. bound() follows these parent indexes from the innermost binder
  // outwards.
  int parent;  // index in Walk::binders_, -1 for none
  // These views point at strings owned by the tree's payloads, so they stay valid while run()
  // walks a live tree.
  std::vector<std::string_view> names;
};

// Everything the two questions need from one pass: the names read where no
// binder covers them, the names assigned, and the findings.
class Walk {
 public:
  // The root list is pushed with no binder (-1), and the explicit stack is emptied. The public
  // functions below each build a fresh Walk, so read, assigned and findings start empty.
  void run(const ElementList& root) {
    push_list(root, -1);
    drain();
  }

  // Whether a name counts as read is decided when the name is met, against the binder chain in
  // force at that point in the tree.
  std::set<std::string> read;      // not covered by a binder
  // Assigned names are collected with no regard to scope or order, so an assignment placed after a
  // read still clears that read in undeclared_variables.
  std::set<std::string> assigned;  // anywhere
  std::vector<LintFinding> findings;

 private:
  // Work is kept on an explicit LIFO stack instead of native recursion. Children are pushed in
  // reverse, so they are visited in written order, and nesting depth costs heap memory, not call
  // stack.
  void drain() {
    while (!work_.empty()) {
      // The item is copied before pop_back because visit() pushes more items, and the growth of
      // work_ would invalidate a reference into it.
      Item item = work_.back();
      work_.pop_back();
      if (item.element) visit(*item.element, item.binder);
      else visit(*item.expr, item.binder);
    }
  }

  // Exactly one of element and expr is non-null. binder is the binder index in force for that
  // node, or -1.
  struct Item {
    const Element* element;
    const Expr* expr;
    int binder;
  };

  // Null expressions are dropped here, so absent optional parts such as a missing default or an
  // unset ns_expr need no checks at the call sites.
  void push(const Expr* e, int binder) {
    if (e) work_.push_back(Item{nullptr, e, binder});
  }
  void push_list(const ElementList& list, int binder) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) work_.push_back(Item{&*it, nullptr, binder});
  }
  void push_exprs(const ExprList& list, int binder) {
    for (const ExprPtr& e : list) push(e.get(), binder);
  }
  // Binders are only ever appended, never removed, so every index handed out stays valid until the
  // walk ends.
  int bind(int parent, std::vector<std::string_view> names) {
    binders_.push_back(Binder{parent, std::move(names)});
    return static_cast<int>(binders_.size()) - 1;
  }
  // For example, with macro m a we get binder 0 {a} with parent -1, and a #list as x in its body
  // gives binder 1 {x} with parent 0. Reading `a` inside the list starts at binder 1, misses
  // there, moves to binder 0 and finds it.
  bool bound(std::string_view name, int binder) const {
    for (int b = binder; b >= 0; b = binders_[static_cast<size_t>(b)].parent)
      for (std::string_view n : binders_[static_cast<size_t>(b)].names)
        if (n == name) return true;
    return false;
  }
  void reads(std::string_view name, int binder) {
    if (!bound(name, binder)) read.emplace(name);
  }

  // #visit and #recurse: a node and the namespaces to look its handlers up in.
  template <class Traversal>
  void push_traversal(const Traversal& t, int b) {
    // push() drops a null namespaces expression, so a traversal without one pushes only its node.
    push(t.node.get(), b);
    push(t.namespaces.get(), b);
  }

  // Binding is settled when a child is pushed: each body receives the binder index that should
  // cover it, while siblings such as conditions keep b.
  void visit(const Element& el, int b) {
    switch (el.kind) {
      case ElementKind::DollarVariable: push(el.as<DollarVariable>().expr.get(), b); break;
      case ElementKind::If: {
        const IfBlock& block = el.as<IfBlock>();
        // The #else body is pushed first so that it is visited last. Each condition is pushed
        // after its body so that it is popped before that body.
        if (block.else_body) push_list(*block.else_body, b);
        for (auto it = block.branches.rbegin(); it != block.branches.rend(); ++it) {
          push_list(it->body, b);
          push(it->condition.get(), b);
        }
        break;
      }
      case ElementKind::List: {
        const IteratorBlock& block = el.as<IteratorBlock>();
        // The #else body and list_expr keep the outer binder because the loop variables are not
        // visible there. When the listing uses #items, names stays empty and no binder is made,
        // since #items binds its own.
        if (block.else_body) push_list(*block.else_body, b);
        std::vector<std::string_view> names;
        if (block.has_loop_var()) names.push_back(block.loop_var);
        if (block.loop_var2) names.push_back(*block.loop_var2);
        push_list(block.body, names.empty() ? b : bind(b, std::move(names)));
        push(block.list_expr.get(), b);
        break;
      }
      case ElementKind::Items: {
        const Items& items = el.as<Items>();
        // loop_var is always bound here; loop_var2 is added only for a key/value pair.
        std::vector<std::string_view> names{items.loop_var};
        if (items.loop_var2) names.push_back(*items.loop_var2);
        push_list(items.body, bind(b, std::move(names)));
        break;
      }
      case ElementKind::Sep: push_list(el.as<Sep>().body, b); break;
      case ElementKind::AssignmentGroup: push_list(el.as<AssignmentGroup>().assignments, b); break;
      case ElementKind::Assignment: {
        const Assignment& a = el.as<Assignment>();
        // The target counts as assigned whatever the binder, even a #local target inside a macro.
        assigned.insert(a.target);
        push(a.value.get(), b);
        push(a.ns_expr.get(), b);
        break;
      }
      // All three kinds share the BlockAssignment payload.
      case ElementKind::BlockAssignment:
      case ElementKind::GlobalAssignment:
      case ElementKind::LocalAssignment: {
        const BlockAssignment& a = el.as<BlockAssignment>();
        assigned.insert(a.target);
        push_list(a.body, b);
        push(a.ns_expr.get(), b);
        break;
      }
      case ElementKind::MacroDef: {
        const MacroDef& def = *el.as<MacroDefElement>().def;
        // Recording the definition's name as assigned means that calling it elsewhere in the
        // template does not make it undeclared.
        assigned.insert(def.name);
        std::vector<std::string_view> names;
        for (const MacroParam& p : def.params()) names.push_back(p.name);
        const int inner = bind(b, std::move(names));
        push_list(def.body(), inner);
        // A default may name the parameters before it; binding them all is
        // close enough for a question about the data model.
        for (const MacroParam& p : def.params()) push(p.default_value.get(), inner);
        break;
      }
      case ElementKind::UnifiedCall: {
        const UnifiedCall& call = el.as<UnifiedCall>();
        if (call.body) {
          // Loop variables bind only within the nested body, while the arguments and the call
          // target are read under the outer binder b.
          std::vector<std::string_view> names(call.loop_vars.begin(), call.loop_vars.end());
          push_list(*call.body, names.empty() ? b : bind(b, std::move(names)));
        }
        for (const CallArg& arg : call.args) push(arg.value.get(), b);
        switch (call.target.kind) {
          case CallTargetKind::Name: reads(call.target.name, b); break;
          // For `<@ns.m>` only the namespace name is read, because the member name is not a
          // variable.
          case CallTargetKind::NamespaceMember: reads(call.target.ns_name, b); break;
          case CallTargetKind::Expression: push(call.target.expr.get(), b); break;
        }
        break;
      }
      case ElementKind::BodyInstruction: push_exprs(el.as<BodyInstruction>().args, b); break;
      case ElementKind::Switch: {
        const SwitchBlock& block = el.as<SwitchBlock>();
        // Cases are pushed in reverse, each body before its values, so the walk pops the values of
        // the first case first.
        for (auto it = block.cases.rbegin(); it != block.cases.rend(); ++it) {
          push_list(it->body, b);
          push_exprs(it->values, b);
        }
        push(block.value.get(), b);
        break;
      }
      case ElementKind::Attempt: {
        const AttemptBlock& block = el.as<AttemptBlock>();
        // The recover body is pushed first so that the attempt body is visited before it.
        push_list(block.recover_body, b);
        push_list(block.attempt_body, b);
        break;
      }
      case ElementKind::Return: push(el.as<ReturnInstruction>().value.get(), b); break;
      case ElementKind::Stop: push(el.as<StopInstruction>().message.get(), b); break;
      case ElementKind::Include: {
        const Include& inc = el.as<Include>();
        for (const IncludeParam& p : inc.params) push(p.value.get(), b);
        push(inc.template_name.get(), b);
        break;
      }
      case ElementKind::Import: {
        const LibraryLoad& load = el.as<LibraryLoad>();
        // The namespace variable counts as assigned, so later uses of `ns.` are not reported.
        assigned.insert(load.namespace_name);
        push(load.template_name.get(), b);
        break;
      }
      case ElementKind::Escape: {
        const EscapeBlock& block = el.as<EscapeBlock>();
        push_list(block.body, b);
        // The escape variable binds only within the escaping expression, as in `x?html` for `as
        // x`. The body is walked under b.
        push(block.expr.get(), bind(b, {block.variable}));
        break;
      }
      case ElementKind::NoEscape:
      case ElementKind::AutoEsc:
      case ElementKind::NoAutoEsc: push_list(el.as<BodyBlock>().body, b); break;
      case ElementKind::OutputFormat: {
        const OutputFormatBlock& block = el.as<OutputFormatBlock>();
        push_list(block.body, b);
        push(block.format.get(), b);
        break;
      }
      case ElementKind::Compress: push_list(el.as<CompressedBlock>().body, b); break;
      case ElementKind::Trim: push_list(el.as<TrimInstruction>().body, b); break;
      case ElementKind::Transform: {
        const TransformBlock& block = el.as<TransformBlock>();
        push_list(block.body, b);
        for (const TransformParam& p : block.params) push(p.value.get(), b);
        push(block.transform.get(), b);
        break;
      }
      case ElementKind::Setting: {
        const Setting& s = el.as<Setting>();
        // Only a string-literal number_format is checked, and the finding takes the literal's
        // position. The value is still walked for any names it reads.
        if (s.name == "number_format" && s.value && s.value->kind == ExprKind::StringLiteral)
          digitless_format(*s.value, s.value->as<StringLiteralExpr>().text);
        push(s.value.get(), b);
        break;
      }
      case ElementKind::Visit: push_traversal(el.as<VisitNode>(), b); break;
      case ElementKind::Recurse: push_traversal(el.as<RecurseNode>(), b); break;
      case ElementKind::On: {
        const OnBlock& on = el.as<OnBlock>();
        push_list(on.code->body, b);
        push_exprs(on.values, b);
        break;
      }
      default: break;  // text, comments, markers and bare directives hold no names
    }
  }

  void visit(const Expr& e, int b) {
    switch (e.kind) {
      // A variable is the one expression kind that records a read.
      case ExprKind::Variable: reads(e.as<VariableExpr>().name, b); break;
      case ExprKind::InterpolatedString:
        for (const StrPart& part : e.as<InterpolatedStringExpr>().parts) push(part.expr.get(), b);
        break;
      case ExprKind::Dot: {
        const DotExpr& d = e.as<DotExpr>();
        // This matches `?string.currency`: a `string` built-in called without arguments whose
        // member name is checked. The finding is placed at the dot expression.
        if (d.target->kind == ExprKind::BuiltIn && d.target->as<BuiltInExpr>().name == "string" &&
            !d.target->as<BuiltInExpr>().args)
          named_number_format(e, d.name);
        push(d.target.get(), b);
        break;
      }
      case ExprKind::DynamicKeyName: {
        const DynamicKeyNameExpr& k = e.as<DynamicKeyNameExpr>();
        push(k.target.get(), b);
        push(k.key.get(), b);
        break;
      }
      case ExprKind::MethodCall: {
        const MethodCallExpr& call = e.as<MethodCallExpr>();
        // Both method calls and built-in calls with arguments are checked for comparison
        // arguments.
        comparison_arguments(call.args);
        push(call.target.get(), b);
        push_exprs(call.args, b);
        break;
      }
      case ExprKind::UnaryMinus:
      case ExprKind::Not: push(e.as<UnaryExpr>().operand.get(), b); break;
      case ExprKind::Range: {
        const RangeExpr& r = e.as<RangeExpr>();
        push(r.start.get(), b);
        push(r.end.get(), b);
        break;
      }
      case ExprKind::DefaultToExpression: {
        const DefaultToExpr& d = e.as<DefaultToExpr>();
        push(d.target.get(), b);
        push(d.default_value.get(), b);
        break;
      }
      case ExprKind::Exists: push(e.as<ExistsExpr>().target.get(), b); break;
      case ExprKind::BuiltIn: {
        const BuiltInExpr& bi = e.as<BuiltInExpr>();
        if (bi.args) {
          comparison_arguments(*bi.args);
          // This matches `?string("percent")` with exactly one string-literal argument, reported
          // at that literal.
          if (bi.name == "string" && bi.args->size() == 1 && bi.args->front()->kind == ExprKind::StringLiteral)
            named_number_format(*bi.args->front(), bi.args->front()->as<StringLiteralExpr>().text);
          push_exprs(*bi.args, b);
        }
        push(bi.target.get(), b);
        break;
      }
      case ExprKind::ListLiteral: push_exprs(e.as<ListLiteralExpr>().items, b); break;
      case ExprKind::HashLiteral:
        for (const HashEntry& entry : e.as<HashLiteralExpr>().entries) {
          push(entry.key.get(), b);
          push(entry.value.get(), b);
        }
        break;
      case ExprKind::LocalLambdaExpression: {
        const LambdaExpr& l = e.as<LambdaExpr>();
        // Lambda parameters bind only within the lambda's body.
        push(l.body.get(), bind(b, std::vector<std::string_view>(l.params.begin(), l.params.end())));
        break;
      }
      case ExprKind::Parenthetical: push(e.as<ParentheticalExpr>().inner.get(), b); break;
      default:
        // Any binary operator, comparisons included, walks both sides. Other leftover kinds such
        // as literals push nothing.
        if (is_binary_kind(e.kind)) {
          push(e.as<BinaryExpr>().left.get(), b);
          push(e.as<BinaryExpr>().right.get(), b);
        }
        break;  // literals and special variables read nothing
    }
  }

  // A finding is raised only when the left side of `=` is a bare variable. For example, f(x=1)
  // gives subject "x" at the comparison's position, while f(1=x) or f(a.b=1) give nothing.
  void comparison_arguments(const ExprList& args) {
    for (const ExprPtr& arg : args)
      if (arg->kind == ExprKind::Equals && arg->as<BinaryExpr>().left->kind == ExprKind::Variable)
        findings.push_back(LintFinding{LintFinding::Kind::ComparisonArgument, arg->line, arg->column,
                                       std::string(arg->as<BinaryExpr>().left->as<VariableExpr>().name)});
  }

  // `?string.name` and `?string("name")` also take date styles and patterns
  // (which need no digits), so only the names of number formats other
  // systems have are taken for a number format here.
  void named_number_format(const Expr& at, std::string_view name) {
    // For example, `?string.currency` passes "currency" on to digitless_format.
    if (name == "currency" || name == "percent") digitless_format(at, name);
  }
  void digitless_format(const Expr& at, std::string_view format) {
    if (number_format_is_prefix_only(format))
      findings.push_back(LintFinding{LintFinding::Kind::DigitlessNumberFormat, at.line, at.column, std::string(format)});
  }

  // The pending nodes, with the last pushed popped first.
  std::vector<Item> work_;
  // Grows by one entry for each bound part met during the walk.
  std::vector<Binder> binders_;
};

}  // namespace

// Names read outside their binders, minus every assigned name. For example, `<#assign
// y=1>${y}${z}` reads {y, z} and assigns {y}, so the result is {z}.
std::set<std::string> undeclared_variables(const Template& tpl) {
  Walk walk;
  walk.run(tpl.root);
  std::set<std::string> out;
  for (const std::string& name : walk.read)
    if (!walk.assigned.count(name)) out.insert(name);
  return out;
}

std::vector<LintFinding> lint(const Template& tpl) {
  Walk walk;
  walk.run(tpl.root);
  // Findings are sorted by line and then by column. std::sort is not stable, so two findings at
  // the same position may come out in either order.
  std::sort(walk.findings.begin(), walk.findings.end(), [](const LintFinding& a, const LintFinding& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  return std::move(walk.findings);
}

}  // namespace tovarn
