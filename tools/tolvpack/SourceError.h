#pragma once
// A mistake in a tolvpack source folder: names the file (relative to the source folder), the place in it
// and what is wrong, so the author can fix it by hand.

#include <stdexcept>
#include <string>

namespace korvanix::tolvpack {

class SourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace korvanix::tolvpack
