// grammar.cpp — the Parser object: construction, token access with its
// lookahead queue, the top-level parse (header, body, clean-up, Template),
// and the top-level clean-up.
#include "parser/grammar.h"
#include "parser/grammar_element_helpers.h"

#include <algorithm>
#include <type_traits>

#include "core/tree/assignment.h"
#include "core/tree/dollar_variable.h"
#include "core/tree/if_block.h"
#include "core/tree/iterator_block.h"
#include "core/tree/switch_block.h"
#include "core/tree/template.h"

namespace tovarn {


Result<Rc<Template>> parse(const Settings& settings, std::string_view name, std::string_view source) {
  Parser parser(settings, name, source);
  return parser.parse_template();
}

Parser::Parser(const Settings& settings, std::string_view name, std::string_view source, Rc<NodeStore> store)
    : store_(store ? std::move(store) : make_rc<NodeStore>()), store_scope_(store_.get(), &scratch_), settings_(&settings), name_(name), lexer_(std::string(name), source, settings.strict_syntax) {
  whitespace_stripping = settings.whitespace_stripping;
}

Error Parser::error_at(Pos p, std::string message) const {
  return Error::parse(name_, std::move(message), p.line, p.column);
}

// ---------------------------------------------------------------------------
// Token access

Status Parser::fill_lookahead(size_t n) {
  while (queue_.size() < n) {
    LexState before = lexer_.state();
    ASSIGN_OR_RETURN(Token t, lexer_.next_expr_token(mode_));
    queue_.push_back(QueuedToken{std::move(t), before});
  }
  return ok();
}

Result<Token> Parser::next_tok() {
  TRY(fill_lookahead(1));
  Token t = std::move(queue_.front().token);
  queue_.pop_front();
  last_end = t.end;
  return t;
}

Result<const Token*> Parser::peek_tok() {
  TRY(fill_lookahead(1));
  return &queue_.front().token;
}

Result<const Token*> Parser::peek_tok2() {
  TRY(fill_lookahead(2));
  return &queue_[1].token;
}

void Parser::discard_lookahead() {
  if (queue_.empty()) return;
  lexer_.restore(queue_.front().before);
  queue_.clear();
}

Result<Token> Parser::expect_tok(Tok kind, std::string_view what, std::optional<std::string_view> text) {
  ASSIGN_OR_RETURN(Token t, next_tok());
  if (t.kind != kind || (text && t.text != *text))
    return error_at(t, "Expected " + std::string(what) + ", but found " + tok_desc(t) + ".");
  return t;
}

Status Parser::expect_tag_end() {
  ASSIGN_OR_RETURN(Token t, next_tok());
  if (t.kind == Tok::TagEnd) return ok();
  if (t.kind == Tok::EmptyTagEnd)
    return error_at(t, "The tag can't be self-closing (\" />\"): this directive needs a body.");
  return error_at(t, "Expected \">\" to close the tag, but found " + tok_desc(t) + ".");
}

Result<Token> Parser::loose_end() {
  ASSIGN_OR_RETURN(Token t, next_tok());
  if (t.kind == Tok::TagEnd || t.kind == Tok::EmptyTagEnd) return t;
  return error_at(t, "Expected \">\" or \"/>\" to close the tag, but found " + tok_desc(t) + ".");
}

Status Parser::expect_tag_end_raw() {
  discard_lookahead();
  if (!lexer_.try_raw_tag_close()) return error_at(lexer_.pos(), "Expected \">\" or \"/>\" to close the tag.");
  last_end = lexer_.pos();
  return ok();
}

// ---------------------------------------------------------------------------
// Top level

// A "<#tvl" (or "[#tvl") preceded by nothing but white space is the header;
// otherwise the lexer goes back to the start and nothing is consumed.
Status Parser::parse_header_if_present() {
  TextChunk first = lexer_.next_text_chunk();
  if (first.end == ChunkEnd::TagStart && is_whitespace_text(first.text)) {
    TagOpen open = lexer_.read_tag_open();
    if (open.kind == TagKind::Directive && ascii_lower(lexer_.read_name()) == "tvl") {
      lexer_.decide_tag_syntax(open.square);
      mode_ = tag_mode();
      tag_start = open.start;
      return parse_tvl_header();
    }
  }
  lexer_.rewind();
  return ok();
}

Result<Rc<Template>> Parser::parse_template() {
  TRY(parse_header_if_present());
  ASSIGN_OR_RETURN(Block body, parse_block_impl({}, {}, false));
  // A stray </@...> at the top level would otherwise end the template silently
  // and drop the rest of the source.
  if (body.stop.kind == BlockStopKind::CallEnd)
    return error_at(body.stop.tag_start, "Unexpected </@...> outside of any user directive call body.");
  ElementList root = std::move(body.elements);
  if (whitespace_stripping) strip_whitespace(root);
  clean_up_top_level(root);
  fuse_leading_text(root);
  settle_lists(root, *store_);

  Rc<Template> tpl = make_rc<Template>();
  tpl->store = store_;
  tpl->name = name_;
  sync_macro_defs(root, *tpl);
  tpl->root = std::move(root);
  tpl->declared_encoding = template_encoding;
  if (header_output_format || header_auto_escaping) {
    tpl->own_settings.emplace();
    tpl->own_settings->output_format = header_output_format;
    tpl->own_settings->auto_escaping = header_auto_escaping;
  }
  tpl->custom_attributes = std::move(custom_attributes);
  tpl->ns_prefixes = std::move(ns_prefixes);
  return tpl;
}

void clean_up_top_level(ElementList& elements) {
  elements.erase(std::remove_if(elements.begin(), elements.end(), [](const Element& e) { return is_ws_marker(e.kind); }),
                 elements.end());
  std::vector<bool> drop(elements.size(), false);
  for (size_t i = 0; i < elements.size(); ++i) {
    const Element& e = elements[i];
    if ((e.kind != ElementKind::Text && e.kind != ElementKind::TextChunk) || !is_whitespace_text(e.text)) continue;
    bool prev_ok = i == 0 || is_declaration_kind(elements[i - 1].kind);
    bool next_ok = i + 1 == elements.size() || is_declaration_kind(elements[i + 1].kind);
    drop[i] = prev_ok && next_ok;
  }
  size_t k = 0;
  for (size_t i = 0; i < elements.size(); ++i) {
    if (drop[i]) continue;
    if (k != i) elements[k] = std::move(elements[i]);
    ++k;
  }
  elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(k), elements.end());
}

namespace {

// Whether `b`'s body is a row of members of its single loop variable (see
// IteratorBlock::member_row).
bool is_member_row(const IteratorBlock& b) {
  if (!b.has_loop_var() || b.loop_var2 || b.body.empty()) return false;
  bool any = false;
  for (const Element& e : b.body) {
    if (e.kind == ElementKind::Text || e.kind == ElementKind::TextChunk || e.kind == ElementKind::RawText) continue;
    if (e.kind != ElementKind::DollarVariable) return false;
    const DollarVariable& dv = e.as<DollarVariable>();
    const DotExpr* dot = dv.numerical ? nullptr : as_variable_member(*dv.expr);
    if (!dot || dot->target->as<VariableExpr>().name != b.loop_var) return false;
    any = true;
  }
  return any;
}

}  // namespace

void fuse_leading_text(ElementList& root) {
  // Every list of the tree, with an explicit stack: nesting follows the input.
  std::vector<ElementList*> lists{&root};
  std::vector<ElementList*> bodies;
  while (!lists.empty()) {
    ElementList& list = *lists.back();
    lists.pop_back();
    size_t k = 0;
    for (size_t i = 0; i < list.size(); ++i) {
      Element& e = list[i];
      const bool text = e.kind == ElementKind::Text || e.kind == ElementKind::TextChunk || e.kind == ElementKind::RawText;
      if (text && i + 1 < list.size() && list[i + 1].kind == ElementKind::DollarVariable && list[i + 1].text.empty()) {
        Element& dv = list[i + 1];
        dv.text = std::exchange(e.text, {});
        dv.as<DollarVariable>().text_line = e.line;
        dv.as<DollarVariable>().text_column = e.column;
        continue;  // the interpolation is moved down on the next turn
      }
      bodies.clear();
      element_bodies(e, bodies);
      lists.insert(lists.end(), bodies.begin(), bodies.end());
      if (k != i) list[k] = std::move(e);
      ++k;
    }
    // The places of the fused texts go when the list settles (settle_lists).
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(k), list.end());
  }
  // Once every list is fused, the listings whose bodies print rows of members.
  lists.assign(1, &root);
  while (!lists.empty()) {
    ElementList& list = *lists.back();
    lists.pop_back();
    for (Element& e : list) {
      if (e.kind == ElementKind::List) e.as<IteratorBlock>().member_row = is_member_row(e.as<IteratorBlock>());
      bodies.clear();
      element_bodies(e, bodies);
      lists.insert(lists.end(), bodies.begin(), bodies.end());
    }
  }
}

namespace {

// Calls `each` on every list of the tree: element lists (each before the
// lists inside its elements), #if branches, #switch cases and assignment
// groups (each before the bodies they hold are looked up, so that `each`
// may move them).
template <class F>
void for_each_list(ElementList& root, F&& each) {
  std::vector<ElementList*> lists{&root};
  std::vector<ElementList*> bodies;
  while (!lists.empty()) {
    ElementList& list = *lists.back();
    lists.pop_back();
    each(list);
    for (Element& e : list) {
      if (e.data && e.kind == ElementKind::If) each(e.as<IfBlock>().branches);
      if (e.data && e.kind == ElementKind::Switch) each(e.as<SwitchBlock>().cases);
      // Not a body (element_bodies leaves it out): its elements hold none.
      if (e.data && e.kind == ElementKind::AssignmentGroup) each(e.as<AssignmentGroup>().assignments);
      bodies.clear();
      element_bodies(e, bodies);
      lists.insert(lists.end(), bodies.begin(), bodies.end());
    }
  }
}

}  // namespace

void settle_lists(ElementList& root, NodeStore& store) {
  // Every list's size is known: they settle side by side in one block.
  size_t bytes = 0;
  for_each_list(root, [&](auto& list) { bytes += list.size() * sizeof(typename std::decay_t<decltype(list)>::value_type); });
  store.reserve(bytes);
  for_each_list(root, [&](auto& list) { list.settle(store); });
}

}  // namespace tovarn
