/*
 * Turns the bytes of a whole package, held in memory, into a ParsedPackage. An anonymous Reader
 * checks the 12-byte prefix, parses the header JSON and inflates the body. It then reads the
 * metadata and folders sections in place and slices each item and attachment file out of the data
 * region as a Blob that shares the inflated body. Each PackageError thrown inside carries a bare
 * reason, which readPackage rethrows with the package key in front; progress goes to the optional
 * callback in phases from 0 to 100 percent.
 */
#include "engine/content/PackageReader.h"

#include "engine/content/Attachments.h"
#include "engine/content/BodyInflater.h"
#include "engine/content/PackageError.h"
#include "engine/content/JsonSection.h"
#include "engine/core/Logger.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace korvanix {

namespace {

constexpr size_t kPrefixSize = 12; // magic (8) + header length (4)
// Exactly 2^64 as a double; 2^64 - 1 itself has no exact double, so comparing against this bound
// is what keeps every accepted value within uint64_t.
constexpr double kTwoTo64 = 18446744073709551616.0;

// Assembles the bytes lowest first whatever the host's byte order, then copies the bits into a
// signed int; for example, four 0xFF bytes give -1, which read() rejects as a negative header
// length.
int32_t loadInt32(const uint8_t* p) {
    uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    int32_t s;
    std::memcpy(&s, &u, sizeof s);
    return s;
}

// A size or offset: nothing when absent or null, else a whole number from 0 to 2^64 - 1.
std::optional<uint64_t> readUnsigned(const Value& value, std::string_view key, std::string_view owner) {
    // Absent and null both count as missing, so each caller decides between a default (value_or)
    // and an error.
    if (value.isNullish()) return std::nullopt;
    if (!value.isNumber())
        throw PackageError(fmt::format("{} has a {} that is not a number ({})", owner, key, value.toJson()));
    double d = value.asNumber();
    if (d < 0) throw PackageError(fmt::format("{} has a negative {} ({})", owner, key, numberToString(d)));
    // Fractions and values of 2^64 or more are refused before the cast, because converting such a
    // double to uint64_t is undefined behaviour.
    if (std::trunc(d) != d || d >= kTwoTo64)
        throw PackageError(fmt::format("{} has a {} that is not a usable byte count ({})", owner, key,
                                       numberToString(d)));
    return uint64_t(d);
}

// One read of one package: it keeps the key for qualifying ids and for warnings, and a reference
// to the caller's progress callback, so it must not outlive the readPackage call that creates it.
class Reader {
public:
    Reader(std::string_view key, const PackageProgressCallback& progress) : mKey(key), mProgress(progress) {}

    ParsedPackage read(std::span<const uint8_t> bytes, const PackageReadOptions& options) {
        ParsedPackage result;
        result.key = mKey;
        report("Unpacking", 0);

        // Magic plus length takes 12 bytes, so a 10-byte file fails here before anything else is
        // touched.
        if (bytes.size() < kPrefixSize)
            throw PackageError(fmt::format("the file is {} bytes long, too short for the 12-byte package prefix",
                                           bytes.size()));
        // The length sits right after the 8 magic bytes, which are never compared.
        int32_t headerLength = loadInt32(bytes.data() + 8);
        if (headerLength < 0) throw PackageError(fmt::format("the header length {} is negative", headerLength));
        // Compared in 64 bits against the bytes left after the prefix, a subtraction that cannot
        // underflow once the check above has passed; for example, a 100-byte file allows H up to
        // 88.
        if (uint64_t(headerLength) > bytes.size() - kPrefixSize)
            throw PackageError(fmt::format("the header length {} runs past the end of the file ({} bytes)",
                                           headerLength, bytes.size()));
        std::string_view headerText(reinterpret_cast<const char*>(bytes.data() + kPrefixSize), size_t(headerLength));
        // The header is followed by the body, or by nothing: read it from a padded copy when it is short of room.
        result.header = readJsonSection(headerText, bytes.size() - kPrefixSize - size_t(headerLength), "header");
        if (!result.header.isObject()) throw PackageError("the header is not a JSON object");
        const Value& root = result.header.get("root");
        if (!root.isString()) throw PackageError("the header names no root item");
        // The qualified root is written back into the header so that header and rootId agree; key
        // pk and root abc give pk/abc.
        result.rootId = qualifyItem(root.asString());
        result.header["root"] = result.rootId;
        auto metadataSize = readUnsigned(result.header.get("metadataSize"), "metadataSize", "the header");
        auto foldersSize = readUnsigned(result.header.get("foldersSize"), "foldersSize", "the header");
        if (!metadataSize) throw PackageError("the header has no metadataSize");
        if (!foldersSize) throw PackageError("the header has no foldersSize");
        // Capping each size at 2^63 keeps their sum below from wrapping past 2^64.
        if (*metadataSize > kTwoTo64 / 2 || *foldersSize > kTwoTo64 / 2)
            throw PackageError("the header's section sizes overflow");
        uint64_t dataStart = *metadataSize + *foldersSize;

        BodyInflater::Options inflate;
        // The metadata and folders must fit in the body, so their total is the inflater's minimum
        // size and the caller's limit is its maximum.
        inflate.minimumSize = dataStart;
        inflate.maximumSize = options.maximumBodySize;
        inflate.progress = [this](uint64_t consumed, uint64_t total) {
            // Decompression fills 0 to 80 percent of the overall progress; half the input consumed
            // reports 40.
            report("Unpacking", 80.0 * double(consumed) / double(total));
        };
        auto body = std::make_shared<PageBuffer>(
            BodyInflater::inflate(bytes.subspan(kPrefixSize + size_t(headerLength)), inflate));
        // The substr and subspan calls below rely on dataStart not exceeding the body size.
        if (dataStart > body->size())
            throw PackageError(fmt::format("the body holds {} bytes, fewer than the {} bytes of metadata and folders "
                                           "that the header announces",
                                           body->size(), dataStart));
        result.body = body;

        report("Reading metadata", 80);
        std::string_view bodyText(reinterpret_cast<const char*>(body->data()), body->size());
        // Sections are read in place: the body keeps PageBuffer::kPadding readable bytes past its end.
        auto readableAfter = [&](uint64_t end) { return body->size() - size_t(end) + PageBuffer::kPadding; };
        Value metadata = readJsonSection(bodyText.substr(0, size_t(*metadataSize)), readableAfter(*metadataSize), "metadata");
        if (!metadata.isObject()) throw PackageError("the metadata is not a JSON object");
        result.metadata = qualifyRecords(std::move(metadata.asObject()));
        result.folders = readJsonSection(bodyText.substr(size_t(*metadataSize), size_t(*foldersSize)),
                                         readableAfter(dataStart), "folders list");
        if (!result.folders.isArray()) throw PackageError("the folders list is not a JSON array");
        // Folder records are only checked here; PackageRegistry::addPackage qualifies their _id
        // and parent later.
        for (size_t i = 0; i < result.folders.size(); ++i) {
            const Value& folder = result.folders.at(i);
            if (!folder.get("_id").isString()) throw PackageError(fmt::format("folder record {} has no _id", i));
            const Value& parent = folder.get("parent");
            if (!parent.isNullish() && !parent.isString())
                throw PackageError(fmt::format("folder record {} has a parent that is not an id", i));
        }
        // Done after qualification, so rootId and the metadata keys are both in key/id form.
        if (!result.metadata.find(result.rootId))
            throw PackageError(fmt::format("its root item {} is not among its items", result.rootId));

        report("Reading files", 95);
        std::span<const uint8_t> data = body->span().subspan(size_t(dataStart));
        // Files are added in metadata order, so the files map follows package order.
        for (const auto& [id, record] : result.metadata) addFiles(result, id, record, body, data);
        report("Done", 100);
        return result;
    }

private:
    // Item ids take a slash (pk/abc), while folder ids are qualified with a colon instead.
    std::string qualifyItem(std::string_view id) const { return fmt::format("{}/{}", mKey, id); }

    void report(std::string_view phase, double percent) const {
        if (mProgress) mProgress(PackageProgress{phase, percent});
    }

    // Rewrites each record's _id, its folder._id (key:id) and every link's to (key/id), and throws
    // when a record lacks any of them; the keys of the returned map are the qualified ids. The
    // object is taken by value so that records can be moved into the result.
    Object qualifyRecords(Object records) const {
        Object qualified;
        for (auto& [id, record] : records) {
            std::string owner = fmt::format("item {}", id);
            if (!record.isObject()) throw PackageError(fmt::format("the record of {} is not an object", owner));
            std::string qualifiedId = qualifyItem(id);
            record["_id"] = qualifiedId;
            Value* folder = record.asObject().find("folder");
            if (!folder || !folder->isObject()) throw PackageError(fmt::format("{} has no folder record", owner));
            const Value& folderId = folder->get("_id");
            if (!folderId.isString()) throw PackageError(fmt::format("{} has a folder record without _id", owner));
            (*folder)["_id"] = fmt::format("{}:{}", mKey, folderId.asString());
            Value* links = record.asObject().find("links");
            if (!links || !links->isArray()) throw PackageError(fmt::format("{} has no links array", owner));
            size_t n = 0;
            for (Value& link : links->asArray()) {
                const Value& to = link.get("to");
                if (!link.isObject() || !to.isString())
                    throw PackageError(fmt::format("link {} of {} has no target id", n, owner));
                link["to"] = qualifyItem(to.asString());
                ++n;
            }
            qualified.set(qualifiedId, std::move(record));
        }
        return qualified;
    }

    // The bytes of a file record, clamped to the data region. `what` names the file in messages.
    std::span<const uint8_t> range(std::span<const uint8_t> data, uint64_t offset, uint64_t size,
                                   const std::string& what) const {
        uint64_t end = 0;
        // Catches offset + size wrapping past 2^64, which would otherwise slip through the bound
        // check below.
        if (__builtin_add_overflow(offset, size, &end))
            throw PackageError(fmt::format("the file range of {} overflows (offset {}, size {})", what, offset, size));
        if (end <= data.size()) return data.subspan(size_t(offset), size_t(size));
        // A range past the end is cut, not refused. With 100 data bytes, offset 90 and size 20
        // give a warning and the last 10 bytes; offset 150 gives an empty span.
        uint64_t start = std::min<uint64_t>(offset, data.size());
        logWarn("Package '{}': the file of {} ({} bytes at data offset {}) runs past the end of the data region "
                "({} bytes); it is cut to {} bytes",
                mKey, what, size, offset, data.size(), data.size() - start);
        return data.subspan(size_t(start));
    }

    // Registers the item's own file under its id and each attachment that has an offset under its
    // attachment id, all as Blobs over the shared body.
    void addFiles(ParsedPackage& result, const std::string& id, const Value& record,
                  const std::shared_ptr<PageBuffer>& body, std::span<const uint8_t> data) const {
        std::string owner = fmt::format("item {}", id);
        auto fileSize = readUnsigned(record.get("filesize"), "filesize", owner);
        // An absent or zero filesize means the item has no file; a missing offset counts as 0.
        if (fileSize && *fileSize != 0) {
            uint64_t offset = readUnsigned(record.get("packageFileOffset"), "packageFileOffset", owner).value_or(0);
            result.files.set(id, Blob(body, range(data, offset, *fileSize, owner), record.get("mimeType").stringOr("")));
        }
        const Value& attachments = record.get("attachments");
        if (attachments.isNullish()) return;
        if (!attachments.isArray()) throw PackageError(fmt::format("{} has attachments that are not an array", owner));
        size_t n = 0;
        std::string part;
        for (const Value& attachment : attachments.asArray()) {
            std::string what = fmt::format("attachment {} of {}", n++, owner);
            if (!attachment.isObject()) throw PackageError(fmt::format("{} is not an object", what));
            const Value& name = attachment.get("name");
            if (!name.isString()) throw PackageError(fmt::format("{} has no name", what));
            // queryParam and index must each be absent or accepted by attachmentIdPart, which uses
            // part only as scratch, before createAttachmentID builds the id.
            for (const char* key : {"queryParam", "index"}) {
                const Value& value = attachment.get(key);
                if (!value.isNullish() && !attachmentIdPart(value, part))
                    throw PackageError(fmt::format("{} has an unusable {} ({})", what, key, value.toJson()));
            }
            // A missing filesize means zero bytes, which range() turns into an empty span.
            uint64_t size = readUnsigned(attachment.get("filesize"), "filesize", what).value_or(0);
            auto offset = readUnsigned(attachment.get("packageFileOffset"), "packageFileOffset", what);
            // An attachment that the exporter left out carries no offset: it has no file.
            if (!offset) continue;
            std::string attachmentId =
                createAttachmentID(id, name.asString(), attachment.get("queryParam"), attachment.get("index"));
            result.files.set(attachmentId,
                             Blob(body, range(data, *offset, size, what), attachment.get("mimeType").stringOr("")));
        }
    }

    std::string mKey;
    // Held by reference, because the callback belongs to readPackage's caller.
    const PackageProgressCallback& mProgress;
};

} // namespace

// Falls back to undefinedValue() rather than null so that callers always get a reference.
const Value& ParsedPackage::rootItem() const {
    const Value* root = metadata.find(rootId);
    return root ? *root : undefinedValue();
}

ParsedPackage readPackage(std::span<const uint8_t> bytes, std::string_view key, const PackageProgressCallback& progress,
                          const PackageReadOptions& options) {
    try {
        // Reasons thrown inside the Reader lack the package name, so they are rethrown here with
        // the key prefixed; other exception types pass through unchanged.
        return Reader(key, progress).read(bytes, options);
    } catch (const PackageError& error) {
        throw PackageError(key, error.reason());
    }
}

} // namespace korvanix
