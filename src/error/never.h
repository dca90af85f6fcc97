// never.h — checking the branches that cannot be taken.
//
//   if (NEVER(!target)) return UNREACHABLE("search() checks the target first");
//   switch (kind) { ...every case returns... }
//   return UNREACHABLE("every sort key kind is listed above");
//   NOT_REACHED("every unit is listed above");  return 0;
//
// NEVER(cond) wraps a condition that cannot hold; UNREACHABLE(why) stands
// where no path leads. A checked build (Debug, the sanitizer and fuzzer
// builds) stops at once when either is reached, naming the place and why it
// was thought impossible, so a test or a fuzzer finds the mistake where it
// happens. A release build goes on: NEVER gives the condition's value and
// UNREACHABLE an internal error, which the caller returns like any other,
// so the template still ends with a clean error instead of a crash or a
// wrong output. NOT_REACHED(why) is the statement form for a function that
// has no error to return: a release build goes on to the harmless value
// written after it.
#pragma once

#include "error/template_error.h"

namespace tovarn {

#if !defined(NDEBUG) || defined(TOVARN_CHECKED)
inline constexpr bool kCheckedBuild = true;
#else
inline constexpr bool kCheckedBuild = false;
#endif

// Stops the process with the place and `why` (checked builds only).
[[noreturn]] void never_failed(const char* why, const char* file, int line) noexcept;

// "Internal error: {why}"; in a checked build it stops instead.
Error unreachable_at(const char* why, const char* file, int line);

#define NEVER(cond) \
  ((cond) ? (::tovarn::kCheckedBuild ? ::tovarn::never_failed(#cond, __FILE__, __LINE__) : (void)0, true) : false)
#define UNREACHABLE(why) ::tovarn::unreachable_at((why), __FILE__, __LINE__)
#define NOT_REACHED(why) \
  do {                   \
    if (::tovarn::kCheckedBuild) ::tovarn::never_failed((why), __FILE__, __LINE__); \
  } while (0)

}  // namespace tovarn
