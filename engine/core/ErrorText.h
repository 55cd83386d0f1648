#pragma once
// The message of a caught or stored exception, for log lines: what() of a std::exception, else "unknown error".

#include <exception>
#include <string>

namespace korvanix {

std::string describeException(std::exception_ptr error);

} // namespace korvanix
