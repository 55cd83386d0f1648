/*
 * Builds a closure that keeps the last n samples in a ring buffer and returns their mean after
 * each new sample.
 */
#include "engine/core/Averager.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace korvanix {

std::function<double(double)> createAverager(std::size_t n) {
    struct Window {
        std::vector<double> values;  // ring buffer
        std::size_t next = 0;
        std::size_t capacity = 1;
    };
    // Held by shared_ptr because the lambda captures it by value, so every copy of the returned
    // function updates the same window.
    auto window = std::make_shared<Window>();
    window->capacity = std::max<std::size_t>(n, 1);
    window->values.reserve(window->capacity);
    return [window](double value) {
        Window& w = *window;
        if (w.values.size() < w.capacity) {
            w.values.push_back(value);
        } else {
            // Once the buffer is full, the oldest slot is overwritten: with n = 3, the fourth
            // value replaces index 0 and next moves to 1.
            w.values[w.next] = value;
            w.next = (w.next + 1) % w.capacity;
        }
        // Summed afresh each time: a running sum would drift over hours of frames.
        double sum = 0.0;
        for (double v : w.values) {
            sum += v;
        }
        return sum / static_cast<double>(w.values.size());
    };
}

} // namespace korvanix
