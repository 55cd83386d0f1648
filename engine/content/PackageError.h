#pragma once
// The failure of reading a package: what is wrong, in words a user can act on. The reader throws it
// before anything is registered, so a failed read leaves the package registry unchanged.

#include <stdexcept>
#include <string>
#include <string_view>

namespace korvanix {

class PackageError : public std::runtime_error {
public:
    // A reason without the package named yet (thrown inside the reader).
    explicit PackageError(const std::string& reason) : std::runtime_error(reason), mReason(reason) {}
    // "Failed to read package '<package>': <reason>".
    PackageError(std::string_view package, const std::string& reason)
        : std::runtime_error("Failed to read package '" + std::string(package) + "': " + reason), mReason(reason) {}

    // What is wrong, without the package's name.
    const std::string& reason() const { return mReason; }

private:
    std::string mReason;
};

} // namespace korvanix
