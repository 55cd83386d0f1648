#pragma once
// The named exceptions through which a caller's mistake (a contract violation) is reported, and require(), the
// one check that throws them. Faults of content - bad package data, a failing asset or script - are not thrown
// at callers: they are logged with the item's name and the engine goes on (docs/ARCHITECTURE.md, "Errors").
// The types derive from the standard ones, so `catch (const std::invalid_argument&)` still sees them.

#include <stdexcept>
#include <string>
#include <string_view>

namespace korvanix {

// An argument the callee cannot work with (null, empty, out of range).
class InvalidArgumentException : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};
// A call the object's present state does not allow (not set up yet, already shut down).
class InvalidStateException : public std::logic_error {
public:
    using std::logic_error::logic_error;
};
// A load the caller asked for cannot be done at all (no fetch, no playable item in the package).
class LoaderException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Checks a caller's contract at a public entry point: throws `Exception` (InvalidArgumentException unless
// named) with `message` when `condition` is false.
template <class Exception = InvalidArgumentException>
void require(bool condition, std::string_view message) {
    if (!condition) throw Exception(std::string(message));
}

} // namespace korvanix
