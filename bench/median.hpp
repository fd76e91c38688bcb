#pragma once
// The median of a benchmark's samples (the mean of the two middle ones for an even count); 0 for none.

#include <algorithm>
#include <vector>

namespace qel::bench {

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace qel::bench
