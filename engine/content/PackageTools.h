#pragma once
// Reading packages off the main thread. The registry of read packages belongs to whoever reads them (the engine
// owns one and hands it to its item repository and item cache). Everything but parsePackage()'s worker runs
// on the main thread.

#include "engine/content/Attachments.h"
#include "engine/content/PackageReader.h"
#include "engine/content/PackageRegistry.h"
#include "engine/core/Promise.h"
#include "engine/platform/Blob.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvanix::PackageTools {

// Reads the package on a worker thread and settles on the calling thread's event loop: fulfilled with the
// parse result, or rejected with the PackageError. Progress is reported on the calling thread too. The
// event loop must outlive the read (as for every thread that posts to it); waitForReads() blocks until
// no read is running. Throws std::logic_error when the calling thread has no event loop.
Promise<ParsedPackage> parsePackage(Blob bytes, std::string key, PackageProgressCallback progress = {});
// Blocks until every worker started by parsePackage() has finished (its promise settles on the loop).
void waitForReads();

} // namespace korvanix::PackageTools
