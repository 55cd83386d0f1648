/*
 * Implements the list, extract and verify commands for a package file. Each command loads the
 * whole file through loadPackage into a PackageRegistry under the key "root" and keeps only
 * records whose "_id" equals their registry key. listPackage prints either one JSON line per item
 * or an aligned table. extractPackage writes each item's file and its registered attachments below
 * a target folder through SafeTree, naming them from folder records and safeFileName.
 * verifyPackage recomputes the SHA-256 of every registered file and compares it with the stored
 * hash. Problems throw, and verify reports mismatches through its return value.
 */
#include "tools/tolvpack/PackageCommands.h"

#include "engine/content/Attachments.h"
#include "engine/content/PackageError.h"
#include "engine/content/PackageRegistry.h"
#include "engine/core/Sha256.h"
#include "tools/tolvpack/MimeTypes.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace korvanix::tolvpack {

namespace fs = std::filesystem;

namespace {

struct LoadedPackage {
    PackageRegistry registry;
    std::vector<RecordPtr> items; // package order, without the alias under the package key
};

// The whole file is read into memory. A PackageError raised while reading is rethrown with the
// file's path in place of the "root" key.
LoadedPackage loadPackage(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw PackageError(path.string(), fmt::format("cannot be opened ({})", std::strerror(errno)));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    LoadedPackage loaded;
    try {
        loaded.registry.addPackage("root", readPackage(bytes, "root"));
    } catch (const PackageError& error) {
        throw PackageError(path.string(), error.reason());
    }
    for (const auto& [id, record] : loaded.registry.getItems())
        if (record->get("_id").stringOr("") == id) loaded.items.push_back(record);
    return loaded;
}

// A non-string becomes JSON null, so every output line keeps the same set of keys.
Value stringOrNull(const Value& value) { return value.isString() ? value : Value(nullptr); }

// The folder names from the top folder down to `folderId`; cycles in bad packages end the walk.
std::vector<std::string> folderPath(const PackageRegistry& registry, std::string folderId) {
    // Names are prepended while walking up through "parent", so a folder A holding B gives ["A",
    // "B"]. The walk ends when getFolder finds nothing, e.g. for an empty id.
    std::vector<std::string> names;
    std::set<std::string> seen;
    while (RecordPtr folder = registry.getFolder(folderId)) {
        if (!seen.insert(folderId).second) break;
        names.insert(names.begin(), folder->get("name").stringOr(""));
        folderId = folder->get("parent").stringOr("");
    }
    return names;
}

// Produces hex in the same form as the stored hash that verifyPackage compares it with.
std::string hexOf(const Blob& blob) { return Sha256::hex(blob.bytes()); }

// The attachments of a record that have a registered file, in record order, with their ids.
std::vector<std::pair<std::string, PackageFile>> registeredAttachments(const PackageRegistry& registry,
                                                                       const Value& record) {
    // Attachments whose packageFileOffset is null or absent are skipped. Ids come from
    // createAttachmentID, and only ids that have a file in the registry are kept.
    std::vector<std::pair<std::string, PackageFile>> result;
    const Value& attachments = record.get("attachments");
    if (!attachments.isArray()) return result;
    for (const Value& attachment : attachments.asArray()) {
        if (attachment.get("packageFileOffset").isNullish()) continue;
        std::string id = createAttachmentID(record.get("_id").asString(), attachment.get("name").stringOr(""),
                                            attachment.get("queryParam"), attachment.get("index"));
        if (auto file = registry.getFile(id)) result.emplace_back(id, *file);
    }
    return result;
}

// 1023 gives "1023 B", 1536 gives "1.5 KiB", and 3145728 gives "3.0 MiB".
std::string humanSize(uint64_t bytes) {
    if (bytes < 1024) return fmt::format("{} B", bytes);
    if (bytes < 1024 * 1024) return fmt::format("{:.1f} KiB", double(bytes) / 1024);
    return fmt::format("{:.1f} MiB", double(bytes) / (1024 * 1024));
}

// Creates files below one folder only: every step is opened relative to its parent without following
// symbolic links, so neither package names nor links already in the folder can lead outside it.
class SafeTree {
public:
    // The root is opened once, and every write walks down from this descriptor rather than from
    // the path.
    explicit SafeTree(const fs::path& dir) : mDir(dir) {
        fs::create_directories(dir);
        mRoot = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (mRoot < 0) throw std::runtime_error(fmt::format("cannot open {} ({})", dir.string(), std::strerror(errno)));
    }
    ~SafeTree() { close(mRoot); }
    SafeTree(const SafeTree&) = delete;
    SafeTree& operator=(const SafeTree&) = delete;

    // `parts` are safe names: folders, then the file.
    void write(const std::vector<std::string>& parts, std::span<const uint8_t> bytes) {
        // Each write starts from its own duplicate of the root, so closing step descriptors never
        // closes mRoot. An existing folder (EEXIST) is reused, but a folder that is a symbolic
        // link fails to open because of O_NOFOLLOW.
        int fd = dup(mRoot);
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            if (mkdirat(fd, parts[i].c_str(), 0755) != 0 && errno != EEXIST) fail(fd, parts, "create folder");
            int next = openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0) fail(fd, parts, "open folder");
            close(fd);
            fd = next;
        }
        // An existing regular file of the same name is truncated and overwritten; a symbolic link
        // there fails.
        int file = openat(fd, parts.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (file < 0) fail(fd, parts, "create file");
        close(fd);
        size_t done = 0;
        // Partial writes continue from `done`, and EINTR retries. A return of 0 is treated as
        // failure so the loop cannot spin.
        while (done < bytes.size()) {
            ssize_t n = ::write(file, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) fail(file, parts, "write");
            done += size_t(n);
        }
        close(file);
    }

private:
    // errno is saved first, because close may change it before the message is built.
    [[noreturn]] void fail(int fd, const std::vector<std::string>& parts, const char* what) {
        int error = errno;
        close(fd);
        std::string path = mDir.string();
        for (const std::string& part : parts) path += "/" + part;
        throw std::runtime_error(fmt::format("cannot {} for {} ({})", what, path, std::strerror(error)));
    }

    fs::path mDir;
    int mRoot = -1;
};

} // namespace

// Control bytes, DEL and path or reserved characters become '_'. Trailing dots and spaces and
// leading spaces are then trimmed, so " report.txt. " becomes "report.txt", and ".." trims to
// nothing and becomes "_".
std::string safeFileName(std::string_view name) {
    std::string out;
    for (unsigned char c : name) {
        bool unsafe = c < 0x20 || c == 0x7f || std::strchr("/\\:*?\"<>|", c) != nullptr;
        out.push_back(unsafe ? '_' : char(c));
    }
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    while (!out.empty() && out.front() == ' ') out.erase(out.begin());
    if (out.size() > 120) {
        size_t cut = 120;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut; // keep UTF-8 whole
        out.resize(cut);
    }
    if (out.empty()) out = "_";
    return out;
}

int listPackage(const fs::path& path, bool json, std::ostream& out) {
    LoadedPackage package = loadPackage(path);
    const PackageRegistry& registry = package.registry;
    if (json) {
        // One JSON object per line and per item, with "file" null when the item has no registered
        // file.
        for (const RecordPtr& record : package.items) {
            const std::string& id = record->get("_id").asString();
            Array links;
            for (const Value& link : record->get("links").asArray())
                links.push_back(Value::object({{"to", stringOrNull(link.get("to"))}, {"usage", stringOrNull(link.get("usage"))}}));
            Value file(nullptr);
            if (auto registered = registry.getFile(id))
                file = Value::object({{"size", registered->blob.size()},
                                      {"mimeType", registered->mimeType},
                                      {"sha256", hexOf(registered->blob)}});
            Array attachments;
            for (const auto& [attachmentId, attachment] : registeredAttachments(registry, *record))
                attachments.push_back(Value::object(
                    {{"id", attachmentId}, {"size", attachment.blob.size()}, {"sha256", hexOf(attachment.blob)}}));
            Value line = Value::object({{"id", id},
                                        {"type", stringOrNull(record->get("type"))},
                                        {"name", stringOrNull(record->get("name"))},
                                        {"folder", stringOrNull(record->get("folder").get("_id"))},
                                        {"links", Value(std::move(links))},
                                        {"file", std::move(file)},
                                        {"attachments", Value(std::move(attachments))}});
            out << line.toJson() << '\n';
        }
        return 0;
    }
    // The header row takes part in the width calculation below, so each column is as wide as its
    // longest cell, header included.
    std::vector<std::array<std::string, 6>> rows{{"ID", "TYPE", "NAME", "FILE", "ATTACHMENTS", "FOLDER"}};
    for (const RecordPtr& record : package.items) {
        const std::string& id = record->get("_id").asString();
        auto file = registry.getFile(id);
        std::string folder;
        for (const std::string& name : folderPath(registry, record->get("folder").get("_id").stringOr("")))
            folder += (folder.empty() ? "" : "/") + name;
        // "?" marks a missing type or name, "-" an item without a file; the folder is empty for
        // unfiled items.
        rows.push_back({id, record->get("type").stringOr("?"), record->get("name").stringOr("?"),
                        file ? humanSize(file->blob.size()) : "-",
                        std::to_string(registeredAttachments(registry, *record).size()), folder});
    }
    std::array<size_t, 6> widths{};
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? fmt::format("{:<{}}  ", row[c], widths[c]) : row[c];
        out << line << '\n';
    }
    out << fmt::format("{} items\n", package.items.size());
    return 0;
}

int extractPackage(const fs::path& path, const fs::path& dir, std::ostream& out) {
    LoadedPackage package = loadPackage(path);
    const PackageRegistry& registry = package.registry;
    SafeTree tree(dir);
    std::set<std::string> used;
    size_t written = 0;
    // Makes the relative path unique within this run: a second "Box.png" in the same folder
    // becomes "Box-2.png", a third "Box-3.png". Files already on disk from earlier runs are not in
    // `used` and are overwritten.
    auto place = [&](std::vector<std::string> parts, std::string_view stem, std::string_view extension) {
        std::string base = safeFileName(stem);
        std::string ext = extension.empty() ? std::string() : safeFileName(extension);
        std::string folder;
        for (const std::string& part : parts) folder += part + "/";
        std::string leaf = base + ext;
        for (int n = 2; !used.insert(folder + leaf).second; ++n) leaf = fmt::format("{}-{}{}", base, n, ext);
        parts.push_back(leaf);
        return parts;
    };
    // Writes the bytes, then prints "id -> relative/path" and counts the file.
    auto write = [&](const std::string& id, const std::vector<std::string>& parts, const Blob& blob) {
        tree.write(parts, blob.bytes());
        std::string shown;
        for (const std::string& part : parts) shown += (shown.empty() ? "" : "/") + part;
        out << fmt::format("{} -> {}\n", id, shown);
        ++written;
    };
    for (const RecordPtr& record : package.items) {
        const std::string& id = record->get("_id").asString();
        std::vector<std::string> folders;
        for (const std::string& name : folderPath(registry, record->get("folder").get("_id").stringOr("")))
            folders.push_back(safeFileName(name));
        // Items with no folder chain go to "_unfiled".
        if (folders.empty()) folders.push_back("_unfiled");
        // The item's file name, or its name with the extension of its MIME type.
        std::string fileName = record->get("filename").stringOr("");
        std::string stem = fileName, extension;
        // dot > 0 keeps ".hidden" whole as the stem with no extension; "model.glb" splits into
        // "model" and ".glb".
        if (size_t dot = fileName.rfind('.'); dot != std::string::npos && dot > 0) {
            stem = fileName.substr(0, dot);
            extension = fileName.substr(dot);
        }
        // Falls back to the name, then to the id's last '/' segment. With no '/', rfind gives npos
        // and npos + 1 is 0, so the whole id is used.
        if (stem.empty()) stem = record->get("name").stringOr(id.substr(id.rfind('/') + 1));
        // The extension may still be empty when the MIME type is unknown.
        if (extension.empty()) extension = extensionForMimeType(record->get("mimeType").stringOr(""));
        if (auto file = registry.getFile(id)) write(id, place(folders, stem, extension), file->blob);
        for (const auto& [attachmentId, attachment] : registeredAttachments(registry, *record)) {
            // Takes the attachment id past the record id and one separator character. It is placed
            // as "stem.suffix" with the attachment's own MIME extension, or the item's extension
            // when that is empty.
            std::string suffix = attachmentId.substr(id.size() + 1);
            std::string_view attachmentExtension = extensionForMimeType(attachment.mimeType);
            write(attachmentId,
                  place(folders, stem + "." + suffix, attachmentExtension.empty() ? std::string_view(extension) : attachmentExtension),
                  attachment.blob);
        }
    }
    out << fmt::format("extracted {} files to {}\n", written, dir.string());
    return 0;
}

// Checks every registered file in the registry, attachments included, not only item files. Files
// without a stored hash are counted but not checked, and any mismatch makes the return value 1.
int verifyPackage(const fs::path& path, std::ostream& out) {
    LoadedPackage package = loadPackage(path);
    size_t checked = 0, mismatches = 0, unhashed = 0;
    for (const auto& [id, file] : package.registry.getFiles()) {
        if (file.hash.empty()) {
            ++unhashed;
            continue;
        }
        ++checked;
        std::string actual = hexOf(file.blob);
        if (actual != file.hash) {
            ++mismatches;
            out << fmt::format("mismatch: {} ({}): stored {}, bytes {} ({} bytes)\n", id, file.itemName, file.hash,
                               actual, file.blob.size());
        }
    }
    out << fmt::format("{}: {} files checked, {} mismatches, {} without a stored hash\n", path.string(), checked,
                       mismatches, unhashed);
    return mismatches ? 1 : 0;
}

} // namespace korvanix::tolvpack
