/*
 * Implements the two clocks. RealClock measures steady_clock milliseconds from its own
 * construction. VirtualClock only moves through advance and set, which reject backward or NaN
 * steps.
 */
#include "engine/core/Clock.h"

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>

namespace korvanix {
namespace {

double steadyMs() {
    using Ms = std::chrono::duration<double, std::milli>;
    return std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

RealClock::RealClock() : mOriginMs(steadyMs()) {}

double RealClock::nowMs() const { return steadyMs() - mOriginMs; }

void VirtualClock::advance(double ms) {
    // Written negated so that NaN, for which every comparison is false, also throws.
    if (!(ms >= 0.0)) {
        throw std::invalid_argument("VirtualClock::advance: step must be >= 0, got " + std::to_string(ms));
    }
    mNowMs += ms;
}

void VirtualClock::set(double ms) {
    // Setting the clock to its current time is allowed.
    if (!(ms >= mNowMs)) {
        throw std::invalid_argument("VirtualClock::set: cannot move from " + std::to_string(mNowMs) + " back to " +
                                    std::to_string(ms));
    }
    mNowMs = ms;
}

} // namespace korvanix
