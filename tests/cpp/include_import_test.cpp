// Auto-imports and auto-includes that come from a template's own settings
// (given by a configuration factory), next to the configuration's own lists:
// the template's entry wins for the same namespace or template name.
#include <gtest/gtest.h>

#include "cache/configuration.h"
#include "cache/string_template_loader.h"
#include "core/environment.h"
#include "template/simple_hash.h"

namespace tovarn {
namespace {

// Gives the template named `main` the auto-import and auto-include lists.
class ListsFactory final : public TemplateConfigurationFactory {
 public:
  std::string main;
  TemplateConfiguration lists;
  Result<std::optional<TemplateConfiguration>> get(std::string_view name, const Template&) override {
    if (name != main) return std::optional<TemplateConfiguration>();
    return std::optional<TemplateConfiguration>(lists);
  }
};

struct Fixture {
  Rc<Configuration> cfg = Configuration::create();
  Rc<ListsFactory> factory = make_rc<ListsFactory>();

  Fixture() {
    factory->main = "t.tvl";
    cfg->factory = factory;
  }
  void put(std::string_view name, std::string_view text) { static_cast<StringLoader&>(*cfg->loader).put(name, text); }
  Result<std::string> render() {
    ASSIGN_OR_RETURN(Rc<Template> t, cfg->get_template("t.tvl"));
    std::string out;
    TRY(process_template(t, TModel::from_hash(OrderedHash()), out));
    return out;
  }
};

TEST(AutoImportsAndIncludes, TemplateListsComeAfterTheConfigurationsAndWinOnTheSameName) {
  Fixture f;
  f.put("t.tvl", "|${a.n} ${b.n} ${c.n} ${order}");
  for (std::string lib : {"a1", "a2", "b", "c"})
    f.put(lib + ".tvl", "<#global order = (order!'') + '" + lib + ";'><#assign n = '" + lib + "'>");
  f.put("h1.tvl", "h1 ");
  f.put("h2.tvl", "h2 ");
  f.cfg->add_auto_import("a", "a1.tvl");
  f.cfg->add_auto_import("b", "b.tvl");
  f.cfg->add_auto_include("h1.tvl");
  f.cfg->add_auto_include("h2.tvl");
  f.factory->lists.auto_imports = {{"c", "c.tvl"}, {"a", "a2.tvl"}};
  f.factory->lists.auto_includes = {"h1.tvl"};
  // Configuration pairs first (without "a", which the template overrides),
  // then the template's; includes the same way, "h1" once, from the template.
  Result<std::string> out = f.render();
  ASSERT_TRUE(out.ok()) << out.error().to_user_message();
  EXPECT_EQ("h2 h1 |a2 b c b;c;a2;", out.value());
}

TEST(AutoImportsAndIncludes, TemplateLazyAutoImportsSettingApplies) {
  Fixture f;
  f.put("t.tvl", "ok");
  f.put("bad.tvl", "${nope}");
  f.factory->lists.auto_imports = {{"l", "bad.tvl"}};
  EXPECT_FALSE(f.render().ok());
  f.factory->lists.lazy_auto_imports = std::optional<bool>(true);
  Fixture g;
  g.put("t.tvl", "ok");
  g.put("bad.tvl", "${nope}");
  g.factory->lists = f.factory->lists;
  Result<std::string> out = g.render();
  ASSERT_TRUE(out.ok()) << out.error().to_user_message();
  EXPECT_EQ("ok", out.value());
}

TEST(AutoImportsAndIncludes, TemplatesWithoutListsRunNone) {
  Fixture f;
  f.factory->main = "other.tvl";
  f.factory->lists.auto_includes = {"h.tvl"};
  f.put("t.tvl", "main");
  f.put("h.tvl", "head ");
  Result<std::string> out = f.render();
  ASSERT_TRUE(out.ok());
  EXPECT_EQ("main", out.value());
}

}  // namespace
}  // namespace tovarn
