#pragma once
// The inspecting commands of tolvpack. Each reads the package the way the player does (under the key
// "root") and writes to `out`; failures to read throw PackageError naming the package file.

#include <filesystem>
#include <ostream>

namespace korvanix::tolvpack {

// A table of the items, or with `json` one JSON object per line per item, in package order. Returns 0.
int listPackage(const std::filesystem::path& package, bool json, std::ostream& out);
// Writes every item file and attachment file under `dir` (and nowhere else). Returns 0.
int extractPackage(const std::filesystem::path& package, const std::filesystem::path& dir, std::ostream& out);
// Compares every stored SHA-256 with the bytes; returns 1 and lists the mismatches when there are any.
int verifyPackage(const std::filesystem::path& package, std::ostream& out);

// A file or folder name made safe to create inside a folder: no separators, no control characters,
// never "." or "..", never empty, at most 120 bytes.
std::string safeFileName(std::string_view name);

} // namespace korvanix::tolvpack
