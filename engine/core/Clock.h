#pragma once
// Monotonic time sources for the event loop. Times are milliseconds as doubles, the unit every timer on the
// main thread uses. A loop reads its clock from the main thread only; VirtualClock is moved by tests (or by the
// loop itself when it would otherwise sleep until its next timer), never by other threads.

namespace korvanix {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary origin; never decreases.
    virtual double nowMs() const = 0;
};

// std::chrono::steady_clock, with its origin at construction.
class RealClock final : public Clock {
public:
    RealClock();
    double nowMs() const override;

private:
    double mOriginMs;
};

// A clock that only moves when told to. Starts at 0.
class VirtualClock final : public Clock {
public:
    double nowMs() const override { return mNowMs; }
    // Moves the clock forward by `ms` (>= 0); a negative or NaN step throws std::invalid_argument.
    void advance(double ms);
    // Moves the clock to `ms`; going backwards throws std::invalid_argument, since timers rely on monotonic time.
    void set(double ms);

private:
    double mNowMs = 0.0;
};

} // namespace korvanix
