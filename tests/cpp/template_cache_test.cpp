// The template cache: re-checks after the update delay, reloads on a changed
// stamp, negative entries, clearing, and that a loader can re-enter the cache.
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
