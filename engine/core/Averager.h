#pragma once
// A running mean over the last n samples (the smoothed frame delta uses n = 20).

#include <cstddef>
#include <functional>

namespace korvanix {

// Returns a function that records each value it is given and returns the mean of the last n recorded values
// (of all of them while fewer than n were given). Copies of the function share one history. n = 0 acts as 1.
std::function<double(double)> createAverager(std::size_t n);

} // namespace korvanix
