#pragma once
// The failure of reading a package: what is wrong, in words a user can act on. The reader throws it
// before anything is registered, so a failed read leaves the package registry unchanged.

#include <stdexcept>
#include <string>

namespace korvanix {

class PackageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace korvanix
