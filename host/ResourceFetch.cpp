#include "host/ResourceFetch.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace korvanix {

std::vector<uint8_t> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("Cannot open " + path + ": " + std::strerror(errno));
    std::streamoff size = in.tellg();
    if (size < 0) throw std::runtime_error("Cannot read " + path + ": not a regular file");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size))
        throw std::runtime_error("Cannot read " + path + ": " + std::strerror(errno));
    return bytes;
}

std::string ResourceFetch::assetPath(const std::string& url) {
    std::string path = url;
    if (path.rfind("./", 0) == 0) path.erase(0, 1);
    if (path.empty() || path[0] != '/') path.insert(0, "/");
    return path;
}

Promise<std::vector<uint8_t>> ResourceFetch::fetch(const std::string& url,
                                                   const std::function<void(double, double)>& progress) const {
    try {
        std::vector<uint8_t> bytes;
        if (mPackageFile && url == *mPackageFile) {
            bytes = readWholeFile(url);
        } else {
            AssetResponse response = mServer.request(assetPath(url));
            if (response.status != 200)
                throw std::runtime_error("Fetching " + url + " failed with status " + std::to_string(response.status));
            bytes = std::move(response.bytes);
        }
        if (progress) progress(double(bytes.size()), double(bytes.size()));
        return Promise<std::vector<uint8_t>>::resolved(std::move(bytes));
    } catch (...) {
        return Promise<std::vector<uint8_t>>::rejected(std::current_exception());
    }
}

} // namespace korvanix
