// suggest.h — "did you mean" for a name that was not found: the closest of
// the names that were there, by edit distance. Used only once an error
// exists (the parser's unknown built-in, the run's missing variable, member
// or macro), so it may be slow-ish. Standard library only.
//
//   closest_name("usr", {"user", "items"})  == "user"
//   closest_name("zzz", {"user", "items"})  == nullopt
//   did_you_mean("user")                    == "Did you mean `user`?"
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovarn {

// The candidate nearest to `wanted` when it is near enough to be a slip:
// at most a third of the name's length in edits (at least one), where a
// swap of two neighbours and a change of letter case count one edit each.
// Of equally near ones the first given wins; `wanted` itself never counts.
std::optional<std::string> closest_name(std::string_view wanted, std::span<const std::string_view> candidates);

// The note that offers `name`.
std::string did_you_mean(std::string_view name);

}  // namespace tovarn
