#pragma once
// The named exceptions through which misuse is reported to callers and scripts.

#include <stdexcept>

namespace korvanix {

class InvalidArgumentException : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};
class InvalidStateException : public std::logic_error {
public:
    using std::logic_error::logic_error;
};
class LoaderException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class AccessDeniedException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class QuotaExceededException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace korvanix
