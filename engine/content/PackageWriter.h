#pragma once
// Writes "TOLVPACK" packages (the layout is described in PackageReader.h). The player itself only reads
// packages; the writer serves the authoring tool (tolvpack), tests and benchmarks.
//
// Items are written in the order added, except that the root item always comes first. The writer lays
// the data region out in one run (each file directly behind the previous one, an item's main file before
// its attachments) and fills in filesize, packageFileOffset and, unless told otherwise, the SHA-256 hash.

#include "engine/core/Value.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvanix {

class PackageWriter {
public:
    enum class Compression { Gzip, Zlib };

    struct Options {
        Compression compression = Compression::Gzip;
        int level = 6;         // 1 (fast) to 12 (small)
        int gzipMembers = 1;   // the body split into this many concatenated gzip members
        bool computeHashes = true;
    };

    // The header's "root", "type" and "rootFolder" (unqualified ids).
    void setRoot(std::string rootId, std::string rootType, std::string rootFolderId);
    // An item record keyed by its unqualified `_id`, with its main file (none when `file` is empty and
    // the record has no filesize of its own).
    void addItem(Value record, std::vector<uint8_t> file = {});
    // An attachment of an already added item. An attachment without bytes gets no packageFileOffset
    // (it is "not included" in the package).
    void addAttachment(std::string_view itemId, Value attachment, std::vector<uint8_t> bytes,
                       bool included = true);
    void addFolder(Value folder);

    size_t itemCount() const { return mItems.size(); }

    // The uncompressed body and the header that describes it.
    struct Layout {
        std::string header;
        std::vector<uint8_t> body;
    };
    Layout layout(bool computeHashes = true) const;
    std::vector<uint8_t> write(const Options& options) const;
    std::vector<uint8_t> write() const { return write(Options{}); }

    // Building blocks for tests and tools that need unusual packages.
    static std::vector<uint8_t> compress(std::span<const uint8_t> body, const Options& options);
    static std::vector<uint8_t> assemble(std::string_view header, std::span<const uint8_t> compressedBody,
                                         std::string_view magic = "TOLVPACK");

    // What was added, as added (records without the offsets and hashes the layout fills in): for tools that
    // compare two builds of a project.
    struct Attachment {
        Value record;
        std::vector<uint8_t> bytes;
        bool included;
    };
    struct Item {
        Value record;
        std::vector<uint8_t> file;
        std::vector<Attachment> attachments;
    };
    const std::vector<Item>& items() const { return mItems; }
    const Array& folders() const { return mFolders; }
    const std::string& rootId() const { return mRootId; }

private:
    Item* findItem(std::string_view id);

    std::string mRootId, mRootType, mRootFolderId;
    std::vector<Item> mItems;
    Array mFolders;
};

} // namespace korvanix
