#pragma once

// Where the tests find the source tree, the shared fixtures and the built programs.
//
// The folders are compiled into one small library (TestPaths.cpp) instead of into every test file, so that
// the test files compile to the same objects in every checkout and the compiler cache shares them between
// clones. Every test file sees this header (the test folders force-include it), so the names below read like
// the string constants they replace: `std::filesystem::path(KORVANIX_SOURCE_DIR) / "samples"`.

namespace korvanix::testpaths {
const char* sourceDir();
const char* fixturesDir();
const char* binDir();
}  // namespace korvanix::testpaths

#define KORVANIX_SOURCE_DIR (::korvanix::testpaths::sourceDir())
#define KORVANIX_FIXTURES_DIR (::korvanix::testpaths::fixturesDir())
#define KORVANIX_BIN_DIR (::korvanix::testpaths::binDir())
