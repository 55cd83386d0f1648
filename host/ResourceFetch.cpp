/*
 * Turns engine fetches into already settled promises: the command-line package is read whole from
 * disk, and anything else is asked of the asset server by a rooted path.
 */
#include "host/ResourceFetch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace korvanix {

std::optional<std::string> unreadableFileReason(const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // A missing path, or one that cannot be queried, ends here with the system's message.
    if (error) return error.message();
    // A directory opens for reading on Linux; its "size" then asks for an absurd allocation.
    if (std::filesystem::is_directory(status)) return std::string("it is a directory");
    if (!std::filesystem::is_regular_file(status)) return std::string("it is not a regular file");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // The file is opened only to test that it can be read, and is closed at once.
    if (!file) return std::string(std::strerror(errno));
    std::fclose(file);
    return std::nullopt;
}

std::vector<uint8_t> readWholeFile(const std::string& path) {
    if (auto reason = unreadableFileReason(path)) throw std::runtime_error("Cannot open " + path + ": " + *reason);
    // Opening at the end makes tellg give the size in bytes; seekg(0) rewinds before the single
    // read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("Cannot open " + path + ": " + std::strerror(errno));
    std::streamoff size = in.tellg();
    if (size < 0) throw std::runtime_error("Cannot read " + path + ": it is not a regular file");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size))
        throw std::runtime_error("Cannot read " + path + ": " + std::strerror(errno));
    return bytes;
}

std::string ResourceFetch::assetPath(const std::string& url) {
    std::string path = url;
    // An empty URL becomes "/", and "../x" gets a slash in front, giving "/../x".
    if (path.rfind("./", 0) == 0) path.erase(0, 1);
    if (path.empty() || path[0] != '/') path.insert(0, "/");
    return path;
}

Promise<std::vector<uint8_t>> ResourceFetch::fetch(const std::string& url,
                                                   const std::function<void(double, double)>& progress) const {
    try {
        std::vector<uint8_t> bytes;
        // The match is exact string equality, so the same file named by another path goes to the
        // asset server.
        if (mPackageFile && url == *mPackageFile) {
            bytes = readWholeFile(url);
        } else {
            AssetResponse response = mServer.request(assetPath(url));
            if (response.status != 200)
                throw std::runtime_error("Fetching " + url + " failed with status " + std::to_string(response.status));
            bytes = std::move(response.bytes);
        }
        // Progress is reported once, as complete: loaded and total are both the full size, and an
        // empty file reports 0 of 0.
        if (progress) progress(double(bytes.size()), double(bytes.size()));
        return Promise<std::vector<uint8_t>>::resolved(std::move(bytes));
    } catch (...) {
        return Promise<std::vector<uint8_t>>::rejected(std::current_exception());
    }
}

} // namespace korvanix
