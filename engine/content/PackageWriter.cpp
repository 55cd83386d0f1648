/*
 * Builds a package in the layout that readPackage expects. Items, attachments and folders are
 * collected in memory, and layout() serializes the metadata (root item first), the folders list
 * and a data region into an uncompressed body, with a header recording the two section sizes.
 * compress() deflates that body with libdeflate as one zlib stream or several gzip members, and
 * assemble() puts the magic, the little-endian header length and the header in front. File offsets
 * are relative to the data region and follow the order in which items and their attachments are
 * laid out.
 */
#include "engine/content/PackageWriter.h"

#include "engine/core/Exceptions.h"
#include "engine/core/Sha256.h"

#include <fmt/format.h>
#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace korvanix {

void PackageWriter::setRoot(std::string rootId, std::string rootType, std::string rootFolderId) {
    mRootId = std::move(rootId);
    mRootType = std::move(rootType);
    mRootFolderId = std::move(rootFolderId);
}

void PackageWriter::addItem(Value record, std::vector<uint8_t> file) {
    mItems.push_back(Item{std::move(record), std::move(file), {}});
}

// A linear search that returns the first item with that _id.
PackageWriter::Item* PackageWriter::findItem(std::string_view id) {
    for (Item& item : mItems)
        if (item.record.get("_id").isString() && item.record.get("_id").asString() == id) return &item;
    return nullptr;
}

void PackageWriter::addAttachment(std::string_view itemId, Value attachment, std::vector<uint8_t> bytes,
                                  bool included) {
    Item* item = findItem(itemId);
    // An attachment can only be added once its item is present.
    require(item != nullptr, fmt::format("no item {} to attach a file to", itemId));
    item->attachments.push_back(Attachment{std::move(attachment), std::move(bytes), included});
}

void PackageWriter::addFolder(Value folder) { mFolders.push_back(std::move(folder)); }

PackageWriter::Layout PackageWriter::layout(bool computeHashes) const {
    // Items with the root id come first, then the rest in insertion order, so the root leads the
    // metadata.
    std::vector<const Item*> order;
    for (const Item& item : mItems)
        if (item.record.get("_id").stringOr("") == mRootId) order.push_back(&item);
    for (const Item& item : mItems)
        if (item.record.get("_id").stringOr("") != mRootId) order.push_back(&item);

    Object metadata;
    std::vector<uint8_t> data;
    for (const Item* item : order) {
        Value record = item->record;
        // An empty file gets no filesize or offset, which the reader treats as having no file.
        if (!item->file.empty()) {
            record["filesize"] = item->file.size();
            record["packageFileOffset"] = data.size();
            if (computeHashes) record["hash"] = Sha256::hex(item->file);
            data.insert(data.end(), item->file.begin(), item->file.end());
        }
        if (!item->attachments.empty()) {
            Array attachments;
            for (const Attachment& attachment : item->attachments) {
                Value entry = attachment.record;
                entry["filesize"] = attachment.bytes.size();
                if (computeHashes) entry["hash"] = Sha256::hex(attachment.bytes);
                // An attachment left out keeps its filesize and hash but gets no offset, so
                // readers register no file for it.
                if (attachment.included) {
                    entry["packageFileOffset"] = data.size();
                    data.insert(data.end(), attachment.bytes.begin(), attachment.bytes.end());
                }
                attachments.push_back(std::move(entry));
            }
            record["attachments"] = Value(std::move(attachments));
        }
        std::string id = record.get("_id").stringOr("");
        // Records sharing an _id keep the first one's position and the last one's content.
        metadata.set(id, std::move(record));
    }
    std::string metadataJson = Value(std::move(metadata)).toJson();
    std::string foldersJson = Value(mFolders).toJson();

    Layout layout;
    // The sizes are the byte lengths of exactly the JSON strings placed next in the body, which is
    // how the reader splits it.
    Value header = Value::object({{"root", mRootId},
                                  {"type", mRootType},
                                  {"rootFolder", mRootFolderId},
                                  {"metadataSize", metadataJson.size()},
                                  {"foldersSize", foldersJson.size()}});
    layout.header = header.toJson();
    layout.body.reserve(metadataJson.size() + foldersJson.size() + data.size());
    layout.body.insert(layout.body.end(), metadataJson.begin(), metadataJson.end());
    layout.body.insert(layout.body.end(), foldersJson.begin(), foldersJson.end());
    layout.body.insert(layout.body.end(), data.begin(), data.end());
    return layout;
}

std::vector<uint8_t> PackageWriter::write(const Options& options) const {
    Layout parts = layout(options.computeHashes);
    return assemble(parts.header, compress(parts.body, options));
}

std::vector<uint8_t> PackageWriter::compress(std::span<const uint8_t> body, const Options& options) {
    struct Deleter {
        void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
    };
    std::unique_ptr<libdeflate_compressor, Deleter> compressor(
        libdeflate_alloc_compressor(std::clamp(options.level, 0, 12)));
    if (!compressor) throw std::bad_alloc();

    std::vector<uint8_t> out;
    auto append = [&](std::span<const uint8_t> chunk, bool gzip) {
        // Room is grown to the library's bound for each chunk, then trimmed to what was written; a
        // result of zero throws.
        size_t bound = gzip ? libdeflate_gzip_compress_bound(compressor.get(), chunk.size())
                            : libdeflate_zlib_compress_bound(compressor.get(), chunk.size());
        size_t start = out.size();
        out.resize(start + bound);
        size_t written = gzip ? libdeflate_gzip_compress(compressor.get(), chunk.data(), chunk.size(),
                                                         out.data() + start, bound)
                              : libdeflate_zlib_compress(compressor.get(), chunk.data(), chunk.size(),
                                                         out.data() + start, bound);
        if (written == 0) throw std::runtime_error("compression failed");
        out.resize(start + written);
    };
    if (options.compression == Compression::Zlib) {
        append(body, false);
        return out;
    }
    size_t members = size_t(std::max(1, options.gzipMembers));
    // Rounds up, so 10 bytes in 3 members give chunks 0-4, 4-8 and 8-10. With more members than
    // bytes, the trailing members are empty but still written.
    size_t chunk = (body.size() + members - 1) / members;
    for (size_t i = 0; i < members; ++i) {
        size_t begin = std::min(body.size(), i * chunk);
        size_t end = std::min(body.size(), begin + chunk);
        append(body.subspan(begin, end - begin), true);
    }
    return out;
}

std::vector<uint8_t> PackageWriter::assemble(std::string_view header, std::span<const uint8_t> compressedBody,
                                             std::string_view magic) {
    std::vector<uint8_t> out(magic.begin(), magic.end());
    auto length = uint32_t(header.size());
    // The length goes out lowest byte first, the order loadInt32 in the reader expects.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(length >> (8 * i)));
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), compressedBody.begin(), compressedBody.end());
    return out;
}

} // namespace korvanix
