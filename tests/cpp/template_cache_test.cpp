// The template cache: re-checks after the update delay, reloads on a changed
// stamp, negative entries, clearing, that a loader can re-enter the cache,
// and the lookups of runs: through a snapshot's cache, which follows
// put_template and clear_template_cache, and remembered searches.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>

#include "cache/configuration.h"
#include "cache/string_template_loader.h"
#include "cache/template_cache.h"

namespace tovarn {
namespace {

// An in-memory loader whose stamps the test sets, counting the calls it gets.
class StampedLoader final : public TemplateLoader {
 public:
  struct Entry {
    std::string text;
    uint64_t stamp;
  };
  std::map<std::string, Entry, std::less<>> entries;
  int finds = 0, reads = 0;
  // Called from inside find: what a Python loader may do (ask the cache again).
  std::function<void()> during_find;

  Result<std::unique_ptr<TemplateSource>> find(std::string_view name) override {
    ++finds;
    if (during_find) std::exchange(during_find, nullptr)();
    if (!entries.count(std::string(name))) return std::unique_ptr<TemplateSource>();
    return std::unique_ptr<TemplateSource>(std::make_unique<StringSource>(std::string(name)));
  }
  Result<std::string> read_encoded(const TemplateSource& s, std::string_view) override {
    ++reads;
    return entries.find(s.name())->second.text;
  }
  Result<uint64_t> last_modified(const TemplateSource& s) override { return entries.find(s.name())->second.stamp; }
};

struct Fixture : ::testing::Test {
  Rc<Configuration> cfg = Configuration::create();
  Rc<StampedLoader> loader = make_rc<StampedLoader>();
  void SetUp() override { cfg->loader = loader; }
  Rc<Template> get(std::string_view name) {
    Result<Rc<Template>> t = cfg->get_template(name);
    return t.ok() ? std::move(t).value() : Rc<Template>();
  }
};

TEST_F(Fixture, DelayDecidesWhenTheLoaderIsAskedAgain) {
  loader->entries["a"] = {"one", 1};
  cfg->settings.update_delay = 3600;
  Rc<Template> first = get("a");
  ASSERT_TRUE(first);
  EXPECT_EQ(get("a").get(), first.get());
  EXPECT_EQ(1, loader->finds);

  cfg->settings.update_delay = 0;
  EXPECT_EQ(get("a").get(), first.get());  // asked again, same stamp: same template
  EXPECT_EQ(2, loader->finds);
  EXPECT_EQ(1, loader->reads);

  loader->entries["a"] = {"two", 2};
  Rc<Template> second = get("a");
  ASSERT_TRUE(second);
  EXPECT_NE(second.get(), first.get());
  EXPECT_EQ(2, loader->reads);

  loader->entries.erase("a");
  EXPECT_FALSE(get("a"));
  EXPECT_FALSE(cfg->get_template("a").ok());
}

TEST_F(Fixture, ClearForgetsEveryEntry) {
  loader->entries["a"] = {"one", 0};
  Rc<Template> first = get("a");
  ASSERT_TRUE(first);
  cfg->clear_template_cache();
  Rc<Template> again = get("a");
  ASSERT_TRUE(again);
  EXPECT_NE(again.get(), first.get());
  EXPECT_EQ(2, loader->reads);
}

TEST_F(Fixture, LoaderMayAskTheSameCacheWhileFinding) {
  loader->entries["a"] = {"one", 0};
  loader->entries["b"] = {"two", 0};
  bool inner_ok = false;
  loader->during_find = [&] { inner_ok = cfg->get_template("b").ok(); };
  EXPECT_TRUE(get("a"));
  EXPECT_TRUE(inner_ok);
}

// What a run's include of `name` finds in `snapshot` at `now` (null: nothing).
Rc<Template> include(const Configuration& snapshot, std::string_view name, std::string_view locale,
                     CacheClock::time_point now) {
  Result<LookupOutcome> r = snapshot.lookup_include(name, locale, true, std::nullopt, now);
  EXPECT_TRUE(r.ok());
  return r.ok() && r->found() ? r->result.parsed : Rc<Template>();
}

TEST_F(Fixture, RunLookupsFollowPutAndClearOfTheirConfiguration) {
  loader->entries["a"] = {"one", 0};
  cfg->settings.update_delay = 3600;
  Rc<Template> from_get = get("a");
  Rc<Configuration> snapshot = cfg->clone();
  Rc<Configuration> nested = snapshot->clone();  // a template loaded by a run has one too
  const CacheClock::time_point now = CacheClock::now();
  Rc<Template> first = include(*nested, "a", "", now);
  ASSERT_TRUE(first);
  EXPECT_EQ(include(*nested, "a", "", now).get(), first.get());
  const int reads = loader->reads;

  loader->entries["a"] = {"two", 0};  // the same stamp: only the drop tells
  cfg->forget_source("b");
  EXPECT_EQ(include(*nested, "a", "", now).get(), first.get());
  cfg->forget_source("a");
  Rc<Template> second = include(*nested, "a", "", now);
  ASSERT_TRUE(second);
  EXPECT_NE(second.get(), first.get());
  EXPECT_EQ(reads + 1, loader->reads);
  EXPECT_EQ(get("a").get(), from_get.get());  // get_template keeps its first source

  cfg->clear_template_cache();
  Rc<Template> third = include(*nested, "a", "", now);
  EXPECT_NE(third.get(), second.get());
  EXPECT_NE(get("a").get(), from_get.get());
  EXPECT_EQ(reads + 3, loader->reads);
}

TEST_F(Fixture, RememberedSearchLastsAsLongAsTheOldestEntryItConsulted) {
  loader->entries["h.tvl"] = {"plain", 1};
  cfg->settings.update_delay = 10;
  Rc<Configuration> snapshot = cfg->clone();
  const CacheClock::time_point t0 = CacheClock::now();
  using std::chrono::seconds;
  ASSERT_TRUE(include(*snapshot, "h.tvl", "", t0));  // "h.tvl" checked at t0 on its own
  EXPECT_EQ(1, loader->finds);
  ASSERT_TRUE(include(*snapshot, "h.tvl", "de", t0 + seconds(6)));  // h_de.tvl asked, h.tvl still fresh
  EXPECT_EQ(2, loader->finds);
  ASSERT_TRUE(include(*snapshot, "h.tvl", "de", t0 + seconds(9)));
  EXPECT_EQ(2, loader->finds);
  // Past h.tvl's delay, though the search itself is younger: h.tvl is asked again.
  loader->entries["h_de.tvl"] = {"de", 1};
  Rc<Template> at11 = include(*snapshot, "h.tvl", "de", t0 + seconds(11));
  EXPECT_EQ(3, loader->finds);
  ASSERT_TRUE(at11);
  EXPECT_EQ("h.tvl", at11->name);  // the miss of h_de.tvl stands until t0 + 16
  Rc<Template> at17 = include(*snapshot, "h.tvl", "de", t0 + seconds(17));
  ASSERT_TRUE(at17);
  EXPECT_EQ("h_de.tvl", at17->name);
}

TEST_F(Fixture, RememberedMissNamesWhatTheSearchNamed) {
  Rc<Configuration> snapshot = cfg->clone();
  const CacheClock::time_point now = CacheClock::now();
  // An include that parses names the last candidate; one that does not, the name it was given.
  for (bool parse : {true, false}) {
    const int finds = loader->finds;
    for (int i = 0; i < 2; ++i) {
      Result<LookupOutcome> r = snapshot->lookup_include("sub/*/gone.tvl", "en", parse, std::nullopt, now);
      ASSERT_TRUE(r.ok());
      ASSERT_FALSE(r->found());
      EXPECT_EQ(parse ? "Template not found for name \"gone.tvl\"." : "Template not found for name \"sub/*/gone.tvl\".",
                r->missing->to_user_message())
          << parse << i;
    }
    EXPECT_EQ(finds + 4, loader->finds);  // sub/gone_en.tvl, gone_en.tvl, sub/gone.tvl, gone.tvl; once
  }
}

TEST(UpdateDelay, LargeValuesAreCapped) {
  EXPECT_EQ(std::chrono::seconds(5), update_delay_of(5));
  EXPECT_EQ(std::chrono::seconds(int64_t{1} << 32), update_delay_of(UINT64_MAX));
  // The comparison the cache makes must not overflow in the clock's unit.
  const auto huge = update_delay_of(UINT64_MAX);
  EXPECT_LT(std::chrono::steady_clock::duration(std::chrono::seconds(1)), huge);
  EXPECT_GT(std::chrono::duration_cast<std::chrono::steady_clock::duration>(huge).count(), 0);
}

}  // namespace
}  // namespace tovarn
