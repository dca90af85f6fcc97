// suggest.cpp — edit distance and the "did you mean" note (see suggest.h).
#include "template/suggest.h"

#include <algorithm>
#include <vector>

#include "template/utility.h"

namespace tovarn {

namespace {

// Optimal string alignment distance over bytes, stopping early once every
// path is above `limit` (then returns limit + 1).
size_t distance(std::string_view a, std::string_view b, size_t limit) {
  const size_t n = a.size(), m = b.size();
  if ((n > m ? n - m : m - n) > limit) return limit + 1;
  std::vector<size_t> before(m + 1), prev(m + 1), cur(m + 1);
  for (size_t j = 0; j <= m; ++j) prev[j] = j;
  for (size_t i = 1; i <= n; ++i) {
    cur[0] = i;
    size_t row_min = cur[0];
    for (size_t j = 1; j <= m; ++j) {
      const size_t cost = ascii_lower(a[i - 1]) == ascii_lower(b[j - 1]) ? 0 : 1;
      size_t d = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d = std::min(d, before[j - 2] + 1);
      cur[j] = d;
      row_min = std::min(row_min, d);
    }
    if (row_min > limit) return limit + 1;
    before.swap(prev);
    prev.swap(cur);
  }
  return prev[m];
}

}  // namespace

std::optional<std::string> closest_name(std::string_view wanted, std::span<const std::string_view> candidates) {
  // Names that differ only in letter case are the likeliest slip of all.
  for (std::string_view c : candidates)
    if (c != wanted && iequals_ascii(c, wanted)) return std::string(c);
  const size_t limit = std::max<size_t>(1, wanted.size() / 3);
  std::optional<std::string> best;
  size_t best_distance = limit + 1;
  for (std::string_view c : candidates) {
    if (c == wanted) continue;
    const size_t d = distance(wanted, c, std::min(limit, best_distance - 1));
    if (d < best_distance) {
      best_distance = d;
      best = std::string(c);
    }
  }
  return best;
}

std::string did_you_mean(std::string_view name) { return "Did you mean `" + std::string(name) + "`?"; }

}  // namespace tovarn
