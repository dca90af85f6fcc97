// built_ins_for_dates_test.cpp — the date family is plugged in: every name
// of the family has its implementation (their behaviour is checked through
// the module, in tests/cases/dates.json and tests/python/test_dates.py).
#include <gtest/gtest.h>

#include "builtins/built_in.h"

namespace tovarn {
namespace {

TEST(DateBuiltins, EveryNameOfTheFamilyIsImplemented) {
  size_t count = 0;
  for (const BuiltinImpl& b : all_builtins()) {
    if (b.family != BuiltinFamily::Dates) continue;
    ++count;
    EXPECT_TRUE(b.implemented) << b.name;
  }
  // date, time, datetime, their *_if_unknown forms, three number_to_* and 26 iso names.
  EXPECT_EQ(35u, count);
}

}  // namespace
}  // namespace tovarn
