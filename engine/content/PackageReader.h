#pragma once
// Reads a "TOLVPACK" package. Layout (integers little-endian):
//
//   offset 0       8 bytes  magic "TOLVPACK" (not compared: another magic with a valid layout reads fine)
//   offset 8       4 bytes  header length H, signed 32-bit
//   offset 12      H bytes  header: UTF-8 JSON object {"root", "type", "rootFolder", "metadataSize", "foldersSize"}
//   offset 12 + H  to end   body: gzip (one or more members) or zlib stream
//
// Decompressed body: metadataSize bytes of metadata JSON (object: item id -> item record, root first),
// foldersSize bytes of folders JSON (array of folder records), then the data region D: every item file and
// attachment file at D + its packageFileOffset, filesize bytes long.
//
// readPackage() does all the work synchronously and may run on any thread: it touches no shared state.
// Item ids are qualified with the package key: item key + "/" + id, folder key + ":" + id.

#include "engine/content/OrderedMap.h"
#include "engine/core/Value.h"
#include "engine/platform/Blob.h"
#include "engine/platform/PageBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace korvanix {

struct PackageProgress {
    std::string_view phase; // "Unpacking", "Reading metadata", "Reading files", "Done"
    double percent = 0;     // 0 to 100
};
using PackageProgressCallback = std::function<void(const PackageProgress&)>;

// Move-only: the metadata of a player package is large, and copies of it are never wanted.
struct ParsedPackage {
    ParsedPackage() = default;
    ParsedPackage(ParsedPackage&&) = default;
    ParsedPackage& operator=(ParsedPackage&&) = default;
    ParsedPackage(const ParsedPackage&) = delete;
    ParsedPackage& operator=(const ParsedPackage&) = delete;

    std::string key;
    // The header object; its "root" qualified with the key.
    Value header;
    // Qualified id of the root item.
    std::string rootId;
    // Qualified item id -> item record, in package order. Records have `_id`, `folder._id` and every link's
    // `to` qualified.
    Object metadata;
    // The folder records as read (ids not qualified).
    Value folders;
    // Qualified item id or attachment id -> the file's bytes, sharing `body` (no copies). Item files carry
    // the record's mimeType, attachments theirs.
    OrderedMap<Blob> files;
    // The decompressed body that every file views.
    std::shared_ptr<const PageBuffer> body;

    const Value& rootItem() const;
};

struct PackageReadOptions {
    // Bodies that decompress to more than this are refused instead of exhausting memory.
    uint64_t maximumBodySize = uint64_t(16) << 30;
};

// Reads a whole package held in memory under the key `key`. Throws PackageError naming the package key and
// what is wrong. File ranges that run past the end of the data region are cut short with a warning.
ParsedPackage readPackage(std::span<const uint8_t> bytes, std::string_view key,
                          const PackageProgressCallback& progress = {}, const PackageReadOptions& options = {});

} // namespace korvanix
