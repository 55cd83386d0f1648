#pragma once
// The package operations as one module: reading packages off the main thread, the process-wide package
// registry and its lookups, and the attachment helpers. Everything but parsePackage()'s worker runs on the
// main thread.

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

// The registry shared by the whole process.
PackageRegistry& registry();
void addPackageToCache(std::string_view key, ParsedPackage package);
RecordPtr getItemFromCache(std::string_view id);
const OrderedMap<RecordPtr>& getItems();
std::optional<PackageFile> getFileFromCache(std::string_view id);
std::optional<PackageFile> getAttachmentFromPackageCache(std::string_view itemId, std::string_view name,
                                                         const Value& queryParam = {}, const Value& index = {});
RecordPtr getFolder(std::string_view id);
const OrderedMap<RecordPtr>& getFolders();
RecordPtr findFolder(std::string_view name, std::string_view parentId);
RecordPtr findItem(std::string_view name, std::string_view folderId);

} // namespace korvanix::PackageTools
