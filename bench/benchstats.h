#pragma once
// What the benchmarks report of their samples.
#include <algorithm>
#include <vector>

namespace jx::bench {

// The middle sample, or the mean of the two middle ones; 0 for none.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace jx::bench
