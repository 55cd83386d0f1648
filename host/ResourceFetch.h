#pragma once
// How the engine's fetches reach the host: "./data.pkg" and every other page-relative or absolute path are
// answered from the embedded asset table (as the original's asset origin answered them); a package named on
// the command line is read from the file system instead. Main thread; the returned promises are settled.

#include "engine/core/Promise.h"
#include "host/AssetServer.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvanix {

class ResourceFetch {
public:
    // `packageFile`: when set, the URL equal to it is read from disk instead of the asset table.
    explicit ResourceFetch(const AssetServer& server, std::optional<std::string> packageFile = {})
        : mServer(server), mPackageFile(std::move(packageFile)) {}

    Promise<std::vector<uint8_t>> fetch(const std::string& url, const std::function<void(double, double)>& progress) const;

    // "./data.pkg" -> "/data.pkg"; "data.pkg" -> "/data.pkg"; "/x" stays.
    static std::string assetPath(const std::string& url);

private:
    const AssetServer& mServer;
    std::optional<std::string> mPackageFile;
};

// Why a file cannot be read whole, in words for a user ("it is a directory", "Permission denied", "No such
// file or directory", "it is not a regular file"), or nothing when it can be opened for reading.
std::optional<std::string> unreadableFileReason(const std::string& path);

// Reads a whole regular file; throws std::runtime_error "Cannot open <path>: <reason>" (or "Cannot read ...").
std::vector<uint8_t> readWholeFile(const std::string& path);

} // namespace korvanix
