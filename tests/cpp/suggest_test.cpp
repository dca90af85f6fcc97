// suggest_test.cpp — the "did you mean" search: which slips it forgives, and
// that it offers nothing rather than a far-fetched name.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "template/suggest.h"

namespace tovarn {
namespace {

TEST(ClosestName, ForgivesSlipsAndOffersNothingFarFetched) {
  const std::vector<std::string_view> names = {"user", "users", "title", "items", "upper_case", "email"};
  struct Case {
    std::string_view wanted;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"usr", "user"},               // a letter left out
      {"User", "user"},              // letter case, before any nearer name
      {"USERS", "users"},
      {"titel", "title"},            // two neighbours swapped count one edit
      {"itmes", "items"},
      {"uper_case", "upper_case"},
      {"emial", "email"},
      {"user", "users"},             // the name itself never counts; the next nearest does
      {"xyz", std::nullopt},
      {"u", std::nullopt},           // one letter of "user" is too little to go on
      {"lowercase", std::nullopt},   // more edits than a third of the name
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.wanted));
    EXPECT_EQ(c.expected, closest_name(c.wanted, names));
  }
}

TEST(ClosestName, FirstOfEquallyNearWins) {
  const std::vector<std::string_view> names = {"cat", "car", "cap"};
  EXPECT_EQ(std::optional<std::string>("cat"), closest_name("cax", names));
  EXPECT_EQ(std::nullopt, closest_name("cax", std::vector<std::string_view>{}));
}

TEST(ClosestName, NoteText) { EXPECT_EQ("Did you mean `user`?", did_you_mean("user")); }

}  // namespace
}  // namespace tovarn
