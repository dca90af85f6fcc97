// expr.cpp — expression-tree plumbing: kind names, non-recursive deletion,
// the special-variable name table, and the canonical description texts.
#include "core/tree/expr.h"

#include <array>
#include <utility>

namespace tovarn {

namespace {

// Indexed by the numeric value of ExprKind. It is built from the same TOVARN_EXPR_KINDS list as
// the enum, so position N always holds the name of the kind whose value is N, and expr_kind_name
// can index it without a search.
constexpr std::string_view kKindNames[] = {
#define TOVARN_NAME_ITEM(name) #name,
    TOVARN_EXPR_KINDS(TOVARN_NAME_ITEM)
#undef TOVARN_NAME_ITEM
};

// The accepted names in their fixed order, with the variable each one reads.
struct SpecialName {
  std::string_view name;
  SpecialVariable which;
};
// 26 entries for 25 SpecialVariable values, because "node" and "current_node" both map to
// CurrentNode. The array size must equal the number of rows. The row order is the order that
// special_variable_names_text prints.
constexpr std::array<SpecialName, 26> kSpecialNames = {{
    {"namespace", SpecialVariable::Namespace},
    {"main", SpecialVariable::Main},
    {"globals", SpecialVariable::Globals},
    {"locals", SpecialVariable::Locals},
    {"data_model", SpecialVariable::DataModel},
    {"vars", SpecialVariable::Vars},
    {"lang", SpecialVariable::Lang},
    {"locale", SpecialVariable::Locale},
    {"locale_object", SpecialVariable::LocaleObject},
    {"time_zone", SpecialVariable::TimeZone},
    {"template_name", SpecialVariable::TemplateName},
    {"main_template_name", SpecialVariable::MainTemplateName},
    {"current_template_name", SpecialVariable::CurrentTemplateName},
    {"caller_template_name", SpecialVariable::CallerTemplateName},
    {"node", SpecialVariable::CurrentNode},
    {"current_node", SpecialVariable::CurrentNode},
    {"error", SpecialVariable::Error},
    {"output_encoding", SpecialVariable::OutputEncoding},
    {"output_format", SpecialVariable::OutputFormat},
    {"auto_esc", SpecialVariable::AutoEsc},
    {"url_escaping_charset", SpecialVariable::UrlEscapingCharset},
    {"version", SpecialVariable::Version},
    {"incompatible_improvements", SpecialVariable::IncompatibleImprovements},
    {"args", SpecialVariable::Args},
    {"now", SpecialVariable::Now},
    {"get_optional_template", SpecialVariable::GetOptionalTemplate},
}};

// A separator is added only before each name after the first, so the text starts "namespace, main,
// globals" and has no trailing comma.
std::string join_special_names() {
  std::string out;
  for (const SpecialName& s : kSpecialNames) {
    if (!out.empty()) out += ", ";
    out += s.name;
  }
  return out;
}

// Calls `take` with every child slot of `e` (possibly null), in source order.
template <class Take>
void each_child(Expr* e, Take&& take) {
  // Passes every slot, null ones included; each caller decides what to do with a null.
  auto take_all = [&take](ExprList& list) {
    for (ExprPtr& p : list) take(p);
  };
  // The leaf kinds return without calling `take`. Any kind not named here falls to the default and
  // is cast to BinaryExpr, so a new kind with children needs its own case here and in delete_node.
  switch (e->kind) {
    case ExprKind::StringLiteral:
    case ExprKind::NumberLiteral:
    case ExprKind::BooleanLiteral:
    case ExprKind::Variable:
    case ExprKind::BuiltinVariable:
      return;
    case ExprKind::InterpolatedString:
      // Literal text pieces have a null `expr`, so `take` sees one null slot for each text piece.
      for (StrPart& part : e->as<InterpolatedStringExpr>().parts) take(part.expr);
      return;
    case ExprKind::Dot: take(e->as<DotExpr>().target); return;
    case ExprKind::DynamicKeyName: {
      auto& n = e->as<DynamicKeyNameExpr>();
      take(n.target);
      take(n.key);
      return;
    }
    case ExprKind::MethodCall: {
      auto& n = e->as<MethodCallExpr>();
      take(n.target);
      take_all(n.args);
      return;
    }
    case ExprKind::UnaryMinus:
    case ExprKind::Not: take(e->as<UnaryExpr>().operand); return;
    case ExprKind::Range: {
      auto& n = e->as<RangeExpr>();
      take(n.start);
      take(n.end);
      return;
    }
    case ExprKind::DefaultToExpression: {
      auto& n = e->as<DefaultToExpr>();
      take(n.target);
      take(n.default_value);
      return;
    }
    case ExprKind::Exists: take(e->as<ExistsExpr>().target); return;
    case ExprKind::BuiltIn: {
      auto& n = e->as<BuiltInExpr>();
      take(n.target);
      // A missing argument list (no parentheses) and an empty one both yield no argument slots;
      // only the target is visited.
      if (n.args) take_all(*n.args);
      return;
    }
    case ExprKind::ListLiteral: take_all(e->as<ListLiteralExpr>().items); return;
    case ExprKind::HashLiteral:
      for (HashEntry& h : e->as<HashLiteralExpr>().entries) {
        take(h.key);
        take(h.value);
      }
      return;
    case ExprKind::LocalLambdaExpression: take(e->as<LambdaExpr>().body); return;
    case ExprKind::Parenthetical: take(e->as<ParentheticalExpr>().inner); return;
    default: {  // the binary kinds
      auto& n = e->as<BinaryExpr>();
      take(n.left);
      take(n.right);
      return;
    }
  }
}

// Moves the children of `e` out as raw pointers, so that deleting `e` no
// longer reaches them.
void detach_children(Expr* e, std::vector<Expr*>& out) {
  // release() gives up ownership, so the parent's ExprPtr members are null by the time the parent
  // is destroyed, and their deleter does nothing. Null slots are skipped.
  each_child(e, [&out](ExprPtr& p) {
    if (p) out.push_back(p.release());
  });
}

// Deletes one node through its concrete type (its children already detached).
// Runs the node's destructor, and frees it unless a NodeStore holds its memory.
template <class T>
void drop(Expr* e) {
  // A pooled node only has its destructor run, because its memory belongs to the NodeStore.
  // Calling delete on it would free memory the store still manages.
  T* n = &e->as<T>();
  if (n->pooled)
    n->~T();
  else
    delete n;
}

// Maps each kind to the struct make_expr built for it, so the right destructor runs without a
// virtual one. UnaryMinus and Not share UnaryExpr, and the default case covers the binary kinds.
void delete_node(Expr* e) {
  switch (e->kind) {
    case ExprKind::StringLiteral: drop<StringLiteralExpr>(e); return;
    case ExprKind::InterpolatedString: drop<InterpolatedStringExpr>(e); return;
    case ExprKind::NumberLiteral: drop<NumberLiteralExpr>(e); return;
    case ExprKind::BooleanLiteral: drop<BooleanLiteralExpr>(e); return;
    case ExprKind::Variable: drop<VariableExpr>(e); return;
    case ExprKind::Dot: drop<DotExpr>(e); return;
    case ExprKind::DynamicKeyName: drop<DynamicKeyNameExpr>(e); return;
    case ExprKind::MethodCall: drop<MethodCallExpr>(e); return;
    case ExprKind::UnaryMinus:
    case ExprKind::Not: drop<UnaryExpr>(e); return;
    case ExprKind::Range: drop<RangeExpr>(e); return;
    case ExprKind::DefaultToExpression: drop<DefaultToExpr>(e); return;
    case ExprKind::Exists: drop<ExistsExpr>(e); return;
    case ExprKind::BuiltIn: drop<BuiltInExpr>(e); return;
    case ExprKind::ListLiteral: drop<ListLiteralExpr>(e); return;
    case ExprKind::HashLiteral: drop<HashLiteralExpr>(e); return;
    case ExprKind::LocalLambdaExpression: drop<LambdaExpr>(e); return;
    case ExprKind::Parenthetical: drop<ParentheticalExpr>(e); return;
    case ExprKind::BuiltinVariable: drop<BuiltinVariableExpr>(e); return;
    default: drop<BinaryExpr>(e); return;
  }
}

// Must name the same leaf kinds as each_child. ExprDeleter uses it to delete a leaf without
// allocating the pending vector.
bool has_children(ExprKind k) {
  switch (k) {
    case ExprKind::StringLiteral:
    case ExprKind::NumberLiteral:
    case ExprKind::BooleanLiteral:
    case ExprKind::Variable:
    case ExprKind::BuiltinVariable:
      return false;
    default:
      return true;
  }
}

// The operator is spelled with spaces around it, and word forms are normalised: `x gt 1` has kind
// GreaterThan and is shown as "x > 1". Non-binary kinds get an empty text.
std::string_view binary_op_text(ExprKind k) {
  switch (k) {
    case ExprKind::AddConcat: return " + ";
    case ExprKind::Subtract: return " - ";
    case ExprKind::Multiply: return " * ";
    case ExprKind::Divide: return " / ";
    case ExprKind::Modulus: return " % ";
    case ExprKind::Equals: return " == ";
    case ExprKind::NotEquals: return " != ";
    case ExprKind::GreaterThan: return " > ";
    case ExprKind::GreaterThanEquals: return " >= ";
    case ExprKind::LessThan: return " < ";
    case ExprKind::LessThanEquals: return " <= ";
    case ExprKind::AndExpression: return " && ";
    case ExprKind::OrExpression: return " || ";
    default: return "";
  }
}

// Builds the description with an explicit work stack, so that the long
// left-leaning trees of operator and postfix chains cannot exhaust the
// native stack. A work item is either a node to describe or a text to emit.
class Describer {
 public:
  // `canonical` decides whether interpolated strings and hash literals are written out in full
  // (literal_canonical) or shown as "..." (expr_desc).
  explicit Describer(bool canonical) : canonical_(canonical) {}

  // Each popped item is either expanded (a node) or appended (a text). Because out_ is moved out
  // on return, each caller constructs a fresh Describer for every run.
  std::string run(const Expr& root) {
    work_.push_back({&root, {}});
    while (!work_.empty()) {
      Item it = work_.back();
      work_.pop_back();
      if (it.node) expand(*it.node);
      else out_ += it.text;
    }
    return std::move(out_);
  }

 private:
  // A non-null `node` means the node still has to be described; otherwise `text` is appended. The
  // texts are literals or views into node-owned strings, so they live as long as the tree.
  struct Item {
    const Expr* node;
    std::string_view text;
  };

  // Items are queued in reading order, then moved to the stack reversed.
  void emit(std::string_view s) { seq_.push_back({nullptr, s}); }
  void emit(const Expr& e) { seq_.push_back({&e, {}}); }
  // Items are separated by ", ": `[a, b]` queues a, ", ", b.
  void emit_list(const ExprList& list) {
    for (size_t i = 0; i < list.size(); ++i) {
      if (i) emit(", ");
      emit(*list[i]);
    }
  }
  // The queued sequence is pushed in reverse, so its first item ends up on top of the stack and is
  // taken first. For `a.b`, seq_ holds a, ".", "b"; the stack receives "b", ".", a, and a is
  // described first. seq_ is cleared before any child is expanded, so the sequences of different
  // nodes never mix.
  void flush() {
    for (auto it = seq_.rbegin(); it != seq_.rend(); ++it) work_.push_back(*it);
    seq_.clear();
  }

  // Leaf kinds, and the "..." cases, write straight to out_ and return before flush; composite
  // kinds queue their pieces and fall through to the flush at the end.
  void expand(const Expr& e) {
    switch (e.kind) {
      case ExprKind::StringLiteral:
        out_ += '"';
        out_ += e.as<StringLiteralExpr>().text;
        out_ += '"';
        return;
      case ExprKind::NumberLiteral: out_ += e.as<NumberLiteralExpr>().number.to_plain_string(); return;
      case ExprKind::BooleanLiteral: out_ += e.as<BooleanLiteralExpr>().flag ? "true" : "false"; return;
      case ExprKind::Variable: out_ += e.as<VariableExpr>().name; return;
      case ExprKind::Dot: {
        const auto& n = e.as<DotExpr>();
        emit(*n.target);
        emit(".");
        emit(n.name);
        break;
      }
      case ExprKind::DynamicKeyName: {
        const auto& n = e.as<DynamicKeyNameExpr>();
        emit(*n.target);
        emit("[");
        emit(*n.key);
        emit("]");
        break;
      }
      case ExprKind::MethodCall: {
        const auto& n = e.as<MethodCallExpr>();
        emit(*n.target);
        emit("(");
        emit_list(n.args);
        emit(")");
        break;
      }
      case ExprKind::UnaryMinus:
      case ExprKind::Not:
        emit(e.kind == ExprKind::UnaryMinus ? "-" : "!");
        emit(*e.as<UnaryExpr>().operand);
        break;
      // Only the target and "!" are queued, so `a!b` is described as "a!", with the default
      // operand not shown.
      case ExprKind::DefaultToExpression:
        emit(*e.as<DefaultToExpr>().target);
        emit("!");
        break;
      case ExprKind::Exists:
        emit(*e.as<ExistsExpr>().target);
        emit("??");
        break;
      case ExprKind::BuiltIn: {
        const auto& n = e.as<BuiltInExpr>();
        emit(*n.target);
        emit("?");
        emit(n.name);
        if (n.args) {
          emit("(");
          emit_list(*n.args);
          emit(")");
        }
        break;
      }
      case ExprKind::ListLiteral:
        emit("[");
        emit_list(e.as<ListLiteralExpr>().items);
        emit("]");
        break;
      // The parentheses are kept, so "(a + b) * 2" keeps its grouping in the description.
      case ExprKind::Parenthetical:
        emit("(");
        emit(*e.as<ParentheticalExpr>().inner);
        emit(")");
        break;
      case ExprKind::InterpolatedString:
        if (!canonical_) {
          out_ += "...";
          return;
        }
        emit("\"");
        for (const StrPart& part : e.as<InterpolatedStringExpr>().parts) {
          if (part.expr) {
            emit("${");
            emit(*part.expr);
            emit("}");
          } else {
            // Text pieces are emitted as stored, without adding quotes or escapes.
            emit(part.text);
          }
        }
        emit("\"");
        break;
      case ExprKind::HashLiteral: {
        if (!canonical_) {
          out_ += "...";
          return;
        }
        const auto& entries = e.as<HashLiteralExpr>().entries;
        emit("{");
        for (size_t i = 0; i < entries.size(); ++i) {
          if (i) emit(", ");
          emit(*entries[i].key);
          emit(": ");
          emit(*entries[i].value);
        }
        emit("}");
        break;
      }
      // These kinds are shown as "..." in both modes; for example, `1..3` is described as "...".
      case ExprKind::Range:
      case ExprKind::LocalLambdaExpression:
      case ExprKind::BuiltinVariable:
        out_ += "...";
        return;
      default: {  // the binary kinds
        const auto& n = e.as<BinaryExpr>();
        emit(*n.left);
        emit(binary_op_text(e.kind));
        emit(*n.right);
        break;
      }
    }
    // Reached only by the cases that `break`. It moves this node's queued pieces onto the work
    // stack.
    flush();
  }

  bool canonical_;
  std::string out_;
  std::vector<Item> work_;
  std::vector<Item> seq_;
};

}  // namespace

std::string_view expr_kind_name(ExprKind kind) { return kKindNames[static_cast<size_t>(kind)]; }

// A null pointer is ignored, and a leaf is deleted at once. For other nodes, each node popped from
// `pending` first has its children moved onto `pending` and is then deleted. Native stack depth
// therefore stays constant however deep the tree is, and only `pending` grows.
void ExprDeleter::operator()(Expr* e) const noexcept {
  if (!e) return;
  if (!has_children(e->kind)) {
    delete_node(e);
    return;
  }
  std::vector<Expr*> pending{e};
  while (!pending.empty()) {
    Expr* n = pending.back();
    pending.pop_back();
    detach_children(n, pending);
    delete_node(n);
  }
}

// A linear scan over the 26 rows. Both "node" and "current_node" return CurrentNode, and an
// unknown name returns nullopt.
std::optional<SpecialVariable> special_variable_by_name(std::string_view snake_name) {
  for (const SpecialName& s : kSpecialNames)
    if (s.name == snake_name) return s.which;
  return std::nullopt;
}

// The text is built once, on the first call, and kept in a function-local static. The returned
// view therefore stays valid for the rest of the program.
std::string_view special_variable_names_text() {
  static const std::string text = join_special_names();
  return text;
}

// Uses get() rather than release(), so the parent keeps ownership of its children; null slots are
// left out of `out`.
void expr_children(Expr& e, std::vector<Expr*>& out) {
  each_child(&e, [&out](ExprPtr& p) {
    if (p) out.push_back(p.get());
  });
}

// Non-canonical mode: interpolated strings and hash literals are shown as "...".
std::string expr_desc(const Expr& e) { return Describer(false).run(e); }

std::string literal_canonical(const Expr& e) { return Describer(true).run(e); }

}  // namespace tovarn
