/*
 * Returns the source, fixture and binary folders baked in as the KORVANIX_TEST_* macros.
 */
#include "tests/support/TestPaths.h"

namespace korvanix::testpaths {
const char* sourceDir() { return KORVANIX_TEST_SOURCE_DIR; }
const char* fixturesDir() { return KORVANIX_TEST_FIXTURES_DIR; }
const char* binDir() { return KORVANIX_TEST_BIN_DIR; }
}  // namespace korvanix::testpaths
