// node_store_test.cpp — the memory parsed trees live in: chunked
// allocation, kept texts, which nodes go to a store, and trees that outlive
// their parser or their template.
#include "core/tree/node_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cache/configuration.h"
#include "cache/string_template_loader.h"
#include "core/directives/macro_def.h"
#include "core/environment.h"
#include "core/tree/expr.h"
#include "core/tree/template.h"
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

Rc<Template> parse(Rc<Configuration>& cfg, std::string_view source) {
  static_cast<StringLoader&>(*cfg->loader).put("t.tvl", source);
  Result<Rc<Template>> t = cfg->get_template("t.tvl");
  EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error().to_user_message());
  return std::move(t).value();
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
  Rc<Configuration> cfg = Configuration::create();
  Rc<Template> caller = parse(cfg, "<@m {'name': 'ada', 'id': 7}/>");
  Environment env(caller, TModel::from_hash(OrderedHash()));
  auto ns = make_rc<Namespace>("lib.tvl");
  register_macro(*ns, def);
  env.set_global_variable("m", macro_value(ns->get_macro("m")));
  std::string out;
  Status st = env.process(out);
  ASSERT_TRUE(st.ok()) << st.error().to_user_message();
  EXPECT_EQ(out, "[ADA-a7b]");
}

}  // namespace
}  // namespace tovarn
