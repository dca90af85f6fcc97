// node_store_test.cpp — the memory parsed trees live in: chunked
// allocation, kept texts, which nodes go to a store, the lists settled in a
// store, and trees that outlive their parser or their template.
#include "core/tree/node_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cache/configuration.h"
#include "cache/string_template_loader.h"
#include "core/directives/macro_def.h"
#include "core/environment.h"
#include "core/tree/assignment.h"
#include "core/tree/expr.h"
#include "core/tree/if_block.h"
#include "core/tree/switch_block.h"
#include "core/tree/template.h"
#include "parser/grammar_element_helpers.h"
#include "template/simple_hash.h"

namespace tovarn {
namespace {

TEST(NodeStore, AllocationsAreAlignedDisjointAndLast) {
  struct Piece {
    unsigned char* p;
    size_t size;
    unsigned char fill;
  };
  // Small and large requests of every alignment mixed at random, in many
  // young stores: their chunks are small and end at any address, large
  // requests get chunks of their own while the current chunk keeps its
  // room, and aligning a request may step past a chunk's end (the
  // sanitizers see a write there; the fill check sees an overlap).
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    auto store = make_rc<NodeStore>();
    std::vector<Piece> pieces;
    for (size_t i = 0; i < 200; ++i) {
      size_t size = rng() % 8 == 0 ? 60 + rng() % 1500 : 1 + rng() % 24;
      size_t align = size_t{1} << (rng() % 5);
      auto* p = static_cast<unsigned char*>(store->allocate(size, align));
      ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u) << i;
      std::memset(p, static_cast<int>(i & 0xFF), size);
      pieces.push_back({p, size, static_cast<unsigned char>(i & 0xFF)});
    }
    for (const Piece& piece : pieces)
      for (size_t k = 0; k < piece.size; ++k) ASSERT_EQ(piece.p[k], piece.fill);
  }
  auto store = make_rc<NodeStore>();
  std::string long_text(20000, 'x');
  long_text[19999] = 'y';
  EXPECT_EQ(store->keep(long_text), long_text);
  EXPECT_EQ(store->keep("name"), "name");
  EXPECT_TRUE(store->keep("").empty());
  EXPECT_GT(store->reserved(), 20000u);
}

TEST(NodeStore, NodesGoWhereTheScopeSays) {
  auto store = make_rc<NodeStore>();
  ExprPtr pooled;
  {
    NodeStoreScope scope(store.get());
    EXPECT_EQ(current_node_store(), store.get());
    auto lit = make_expr<StringLiteralExpr>(ExprKind::StringLiteral, 1, 1);
    // A text of its own on the heap: its destructor must still run, or
    // the leak checker reports it.
    lit->text = std::string(100, 'z');
    pooled.reset(lit.release());
    {
      auto inner = make_rc<NodeStore>();
      NodeStoreScope nested(inner.get());
      EXPECT_EQ(current_node_store(), inner.get());
    }
    EXPECT_EQ(current_node_store(), store.get());
  }
  EXPECT_EQ(current_node_store(), nullptr);
  EXPECT_TRUE(pooled->pooled);
  auto heap = make_expr<VariableExpr>(ExprKind::Variable, 1, 1);
  EXPECT_FALSE(heap->pooled);
  pooled.reset();
}

// Payloads follow the same rule through their own operator new; deleting
// one runs the whole payload's destructor wherever it lives (freeing a
// pooled one, or leaking a heap one, is what the sanitizers would report).
struct Probe : ElementData {
  explicit Probe(int& alive) : alive(alive), text(100, 'p') { ++alive; }
  Probe(const Probe& o) : ElementData(o), alive(o.alive), text(o.text) { ++alive; }
  ~Probe() override { --alive; }
  int& alive;
  std::string text;
};

TEST(NodeStore, PayloadsGoWhereTheScopeSays) {
  int alive = 0;
  auto store = make_rc<NodeStore>();
  std::vector<std::unique_ptr<ElementData>> made;
  made.push_back(std::make_unique<Probe>(alive));
  {
    NodeStoreScope scope(store.get());
    size_t before = store->reserved();
    for (int i = 0; i < 100; ++i) made.push_back(std::make_unique<Probe>(alive));
    EXPECT_GT(store->reserved(), before);
    Probe copy(*static_cast<Probe*>(made.back().get()));  // on the stack: not the store's
    EXPECT_EQ(alive, 102);
  }
  made.push_back(std::make_unique<Probe>(alive));
  EXPECT_EQ(alive, 102);
  made.clear();
  EXPECT_EQ(alive, 0);
}

// A payload with a list of its own, so that lists nest as element bodies do.
struct Node : ElementData {
  Node(int& alive, int id) : alive(alive), id(id) { ++alive; }
  ~Node() override { --alive; }
  int& alive;
  int id;
  ElementList body;
};

Element node(int& alive, int id) {
  Element e(ElementKind::Inert, 1, 1);
  e.data = std::make_unique<Node>(alive, id);
  return e;
}

// A random tree of texts and nodes, up to five lists deep.
void grow(ElementList& list, std::mt19937& rng, int& alive, int& next_id, int depth) {
  const size_t n = rng() % (depth == 0 ? 60 : 9);
  for (size_t i = 0; i < n; ++i) {
    if (rng() % 3 == 0) {
      list.push_back(Element::make_text("t" + std::to_string(next_id++), 1, 1));
      continue;
    }
    Element e = node(alive, next_id++);
    if (depth < 4) grow(e.as<Node>().body, rng, alive, next_id, depth + 1);
    list.push_back(std::move(e));
  }
}

std::string shape(const ElementList& list) {
  std::string s = "[";
  for (const Element& e : list)
    s += e.data ? std::to_string(e.as<Node>().id) + shape(e.as<Node>().body) + " " : std::string(e.text) + " ";
  return s + "]";
}

void settle_all(ElementList& list, NodeStore& store) {
  list.settle(store);
  for (Element& e : list)
    if (e.data) settle_all(e.as<Node>().body, store);
}

// Whether every non-empty list of the tree has its elements in `store`
// (in == true) or none has (in == false).
bool all_in(const ElementList& list, const NodeStore& store, bool in) {
  if (!list.empty() && store.holds(list.data()) != in) return false;
  for (const Element& e : list)
    if (e.data && !all_in(e.as<Node>().body, store, in)) return false;
  return true;
}

// Settling moves every list of a tree into the store once: the elements,
// their order and their payloads stay, no destructor runs on the way, and
// destroying the tree runs each one once, settled or not (a double run or a
// leak also shows under the sanitizers). Lists grow in a scratch store, as
// while parsing, or with none in the store kept for the process.
TEST(NodeVector, SettledTreesKeepTheirElementsAndDestroyEachOnce) {
  std::mt19937 rng(11);
  for (int round = 0; round < 90; ++round) {
    int alive = 0, next_id = 0;
    auto store = make_rc<NodeStore>();
    NodeStore scratch;
    {
      // Payloads and texts in the store, as a parse makes them, or on the
      // heap; lists growing in the scratch, or in the process's store.
      NodeStoreScope scope(round % 2 ? store.get() : nullptr, round % 4 < 2 ? &scratch : nullptr);
      ElementList root;
      grow(root, rng, alive, next_id, 0);
      const int made = alive;
      const std::string before = shape(root);
      EXPECT_TRUE(all_in(root, scratch, round % 4 < 2)) << round;
      const bool settle = round % 3 != 2;  // a tree built by hand is never settled
      if (settle) settle_all(root, *store);
      EXPECT_TRUE(all_in(root, *store, settle)) << round;
      EXPECT_TRUE(all_in(root, scratch, !settle && round % 4 < 2)) << round;
      EXPECT_EQ(alive, made);
      EXPECT_EQ(shape(root), before);
      ElementList moved = std::move(root);
      EXPECT_TRUE(root.empty());
      EXPECT_EQ(shape(moved), before);
    }
    EXPECT_EQ(alive, 0) << round;
  }
}

std::string ids(const ElementList& list) {
  std::string s;
  for (const Element& e : list) s += (e.data ? std::to_string(e.as<Node>().id) : "-") + " ";
  return s;
}

// The edits the parser makes before settling: an element appended from the
// list's own room is read before the list moves out of it, and erasing
// moves the rest down and lets a shortened list grow again.
TEST(NodeVector, EditsBeforeSettling) {
  int alive = 0;
  auto store = make_rc<NodeStore>();
  NodeStore scratch;
  NodeStoreScope growing(nullptr, &scratch);
  {
    ElementList list;
    for (int i = 0; i < 4; ++i) list.push_back(node(alive, i));
    list.push_back(std::move(list[1]));  // the room is full: the list moves while reading [1]
    EXPECT_EQ(ids(list), "0 - 2 3 1 ");
    for (int i = 5; i < 10; ++i) list.emplace_back(node(alive, i));
    list.erase(list.begin() + 1, list.begin() + 3);
    EXPECT_EQ(ids(list), "0 3 1 5 6 7 8 9 ");
    EXPECT_EQ(alive, 8);  // #2 went with the erased ones
    for (int i = 10; i < 20; ++i) list.emplace_back(node(alive, i));
    list.erase(list.begin(), list.begin() + 14);
    EXPECT_EQ(ids(list), "16 17 18 19 ");
    list.push_back(node(alive, 20));
    EXPECT_EQ(alive, 5);
    EXPECT_TRUE(scratch.holds(list.data()));
    list.settle(*store);
    EXPECT_TRUE(store->holds(list.data()));
    EXPECT_EQ(ids(list), "16 17 18 19 20 ");
    EXPECT_EQ(list.front().as<Node>().id, 16);
    EXPECT_EQ(list.back().as<Node>().id, 20);
    EXPECT_EQ(alive, 5);
    ElementList none;
    none.push_back(node(alive, 21));
    none.clear();
    none.settle(*store);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.data(), nullptr);  // nothing kept for an empty list
  }
  EXPECT_EQ(alive, 0);
}

Rc<Template> parse(Rc<Configuration>& cfg, std::string_view source) {
  static_cast<StringLoader&>(*cfg->loader).put("t.tvl", source);
  Result<Rc<Template>> t = cfg->get_template("t.tvl");
  EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error().to_user_message());
  return std::move(t).value();
}

// The output of `caller`, a template that calls `m`: `def` registered in a
// namespace of the run, as an imported macro is.
std::string call_kept(const Rc<MacroDef>& def, std::string_view caller) {
  Rc<Configuration> cfg = Configuration::create();
  Environment env(parse(cfg, caller), TModel::from_hash(OrderedHash()));
  auto ns = make_rc<Namespace>("lib.tvl");
  register_macro(*ns, def);
  env.set_global_variable("m", macro_value(ns->get_macro("m")));
  std::string out;
  Status st = env.process(out);
  EXPECT_TRUE(st.ok()) << st.error().to_user_message();
  return out;
}

// A macro value may outlive the template that defined it: its code keeps
// the names, texts and nodes of its body.
TEST(NodeStore, MacroOutlivesItsTemplate) {
  Rc<MacroDef> def;
  {
    Rc<Configuration> cfg = Configuration::create();
    Rc<Template> t = parse(cfg, "<#macro m x>[${x.name?upper_case}-${\"a${x.id}b\"}]</#macro>");
    def = t->macros.at("m");
  }  // the template and its cache are gone
  EXPECT_EQ(call_kept(def, "<@m {'name': 'ada', 'id': 7}/>"), "[ADA-a7b]");
}

// The lists settle side by side as a parse ends, in the room the store has
// or in a block of their own size: static text costs its text and one
// element, not a fresh chunk for the element.
TEST(NodeStore, SettledListsTakeTheirSizeOnly) {
  Rc<Configuration> cfg = Configuration::create();
  const std::string text(10000, 'x');
  Rc<Template> t = parse(cfg, text);
  ASSERT_EQ(t->root.size(), 1u);
  EXPECT_LE(t->store->reserved(), text.size() + sizeof(Element) + 64);
}

// Counts the non-empty lists of a parsed tree, each of which must be settled
// in the template's store with the #if branches, #switch cases and
// assignment groups beside them (a list left in the parser's scratch would
// be read after the scratch is gone).
int count_settled(const ElementList& list, const NodeStore& store) {
  int lists = 0;
  if (!list.empty()) {
    EXPECT_TRUE(store.holds(list.data()));
    ++lists;
  }
  std::vector<const ElementList*> bodies;
  for (const Element& e : list) {
    const void* records = nullptr;
    if (e.kind == ElementKind::If) records = e.as<IfBlock>().branches.data();
    if (e.kind == ElementKind::Switch) records = e.as<SwitchBlock>().cases.data();
    if (e.kind == ElementKind::AssignmentGroup) records = e.as<AssignmentGroup>().assignments.data();
    if (records) {
      EXPECT_TRUE(store.holds(records)) << element_kind_name(e.kind);
    }
    bodies.clear();
    element_bodies(e, bodies);
    for (const ElementList* body : bodies) lists += count_settled(*body, store);
  }
  return lists;
}

// The lists of a parse live in its store, so a macro that outlives its
// template runs bodies, branches and cases kept only by its code.
TEST(NodeStore, ParsedListsAreSettledAndOutliveTheirTemplate) {
  Rc<MacroDef> def;
  {
    Rc<Configuration> cfg = Configuration::create();
    Rc<Template> t = parse(cfg,
                           "<#macro m x><#if x.items??><#list x.items as i>${i}<#sep>,</#list>"
                           "<#elseif x.k??><#switch x.k><#case 1>one<#break><#default>other</#switch>"
                           "<#else><#assign a = 'no' b = 'ne'>${a}${b}</#if>;</#macro>");
    def = t->macros.at("m");
    EXPECT_EQ(count_settled(t->root, *t->store), 9);
  }
  EXPECT_EQ(call_kept(def, "<@m {'items': [1, 2]}/><@m {'k': 1}/><@m {'k': 2}/><@m {}/>"), "1,2;one;other;none;");
}

}  // namespace
}  // namespace tovarn
