/*
 * Tests readPackage on bytes built by PackageWriter or assembled by hand. rawPackage writes a
 * header whose metadataSize and foldersSize split the decompressed body into metadata JSON,
 * folders JSON and a trailing data region. packageWithFileFields puts one item over the ten-byte
 * data region "0123456789", so file offsets and sizes can be checked against known bytes. Every
 * failure is expected as a single PackageError whose message starts with the package key. The
 * cases cover id qualification, each body compression form, files as views into the body, range
 * checks, malformed input, text repair and progress reporting.
 */
#include "engine/content/PackageReader.h"

#include "engine/content/PackageError.h"
#include "engine/core/Logger.h"
#include "tests/content/PackageFixtures.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace korvanix {
namespace {

using testing::bytes;

// Reads a blob's bytes back as a string for comparison.
std::string text(const Blob& blob) { return std::string(blob.text()); }

std::vector<uint8_t> rawPackage(std::string_view metadata, std::string_view folders, std::string_view data,
                                std::string_view root = "p",
                                PackageWriter::Options options = PackageWriter::Options{}) {
    // Sizes are taken from the given text, so the reader finds the folders at offset
    // metadata.size() and the data region right after them.
    std::string header = fmt::format(R"({{"root":"{}","type":"Project","rootFolder":"f","metadataSize":{},)"
                                      R"("foldersSize":{}}})",
                                      root, metadata.size(), folders.size());
    std::string body = std::string(metadata) + std::string(folders) + std::string(data);
    // The data region has no size of its own; it is whatever follows the folders in the body.
    return PackageWriter::assemble(header, PackageWriter::compress(bytes(body), options));
}

// One item "p" whose record gets `extra` (JSON members) and a data region "0123456789".
std::vector<uint8_t> packageWithFileFields(std::string_view extra) {
    // Inserts a comma before extra only when there is something to add, keeping the object valid
    // JSON.
    std::string metadata = fmt::format(R"({{"p":{{"name":"P","type":"Image","folder":{{"_id":"f"}},"links":[]{}{}}}}})",
                                       extra.empty() ? "" : ",", extra);
    return rawPackage(metadata, "[]", "0123456789");
}

TEST(PackageReader, ReadsWhatTheWriterWroteWithQualifiedIds) {
    std::vector<uint8_t> package = testing::sampleWriter().write();
    // The key "root" qualifies ids, so item "p" becomes "root/p".
    ParsedPackage parsed = readPackage(package, "root");

    EXPECT_EQ(parsed.rootId, "root/p");
    EXPECT_EQ(parsed.header.get("root").asString(), "root/p");
    EXPECT_EQ(parsed.rootItem().get("name").asString(), "Game");
    std::vector<std::string> ids;
    for (const auto& [id, record] : parsed.metadata) ids.push_back(id);
    // Items come back in the order the writer added them.
    EXPECT_EQ(ids, (std::vector<std::string>{"root/p", "root/s", "root/img", "root/scr"}));

    const Value& scene = *parsed.metadata.find("root/s");
    EXPECT_EQ(scene.get("_id").asString(), "root/s");
    // Folder ids inside item records are qualified with a colon, as "root:f0", unlike item ids,
    // which take a slash.
    EXPECT_EQ(scene.get("folder").get("_id").asString(), "root:f0");
    EXPECT_EQ(scene.get("links").at(0).get("to").asString(), "root/img");
    // Link targets are qualified even when the target is missing.
    EXPECT_EQ(parsed.rootItem().get("links").at(1).get("to").asString(), "root/missing");
    // Folder records are left as read; registration qualifies them.
    EXPECT_EQ(parsed.folders.at(1).get("_id").asString(), "f1");
    EXPECT_EQ(parsed.folders.at(1).get("parent").asString(), "f0");

    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& [id, blob] : parsed.files) files.emplace_back(id, text(blob));
    // Each lod attachment's file id is the item id, "_lod_", its queryParam and its index. The
    // preview attachment, left out by the writer, has no file.
    EXPECT_EQ(files, (std::vector<std::pair<std::string, std::string>>{{"root/img", "PNG-BYTES"},
                                                                       {"root/img_lod_0_0", "LOD0"},
                                                                       {"root/img_lod_1_0", "LOD1-BYTES"},
                                                                       {"root/scr", "return {}"}}));
    // The blob type comes from the mimeType of the record or attachment.
    EXPECT_EQ(parsed.files.find("root/img")->type(), "image/png");
    EXPECT_EQ(parsed.files.find("root/img_lod_1_0")->type(), "image/avif");
    // Files are views into the one decompressed body, not copies.
    const uint8_t* bodyStart = parsed.body->data();
    for (const auto& [id, blob] : parsed.files) {
        // Both ends of every file must lie inside the decompressed body buffer.
        EXPECT_GE(blob.data(), bodyStart) << id;
        EXPECT_LE(blob.data() + blob.size(), bodyStart + parsed.body->size()) << id;
    }
}

TEST(PackageReader, AcceptsEveryBodyForm) {
    struct Case {
        const char* name;
        PackageWriter::Options options;
    };
    // Each option set gives the compression kind, level, member count and a flag; the body must
    // read back the same under each.
    const Case cases[] = {
        {"one gzip member", {PackageWriter::Compression::Gzip, 6, 1, true}},
        {"three concatenated gzip members", {PackageWriter::Compression::Gzip, 6, 3, true}},
        {"stored (level 0) gzip members", {PackageWriter::Compression::Gzip, 0, 2, true}},
        {"zlib wrapper", {PackageWriter::Compression::Zlib, 6, 1, true}},
    };
    for (const Case& c : cases) {
        ParsedPackage parsed = readPackage(testing::sampleWriter().write(c.options), "root");
        EXPECT_EQ(parsed.metadata.size(), 4u) << c.name;
        ASSERT_TRUE(parsed.files.find("root/scr")) << c.name;
        EXPECT_EQ(text(*parsed.files.find("root/scr")), "return {}") << c.name;
        EXPECT_EQ(text(*parsed.files.find("root/img_lod_1_0")), "LOD1-BYTES") << c.name;
    }
}

TEST(PackageReader, ConcatenatedMembersAreOneStreamEvenAcrossRecordBoundaries) {
    // Split the body inside the metadata JSON and inside a file: the reader must join members byte-exactly.
    PackageWriter::Layout layout = testing::sampleWriter().layout();
    std::vector<uint8_t> compressed;
    // Four members: bytes 0 to 7, then the single byte 7, then up to three bytes before the end,
    // then the last three bytes.
    for (auto [begin, end] : {std::pair<size_t, size_t>{0, 7}, {7, 8}, {8, layout.body.size() - 3},
                              {layout.body.size() - 3, layout.body.size()}}) {
        auto member = PackageWriter::compress(std::span(layout.body).subspan(begin, end - begin), {});
        compressed.insert(compressed.end(), member.begin(), member.end());
    }
    // Reassembled with the original header, so its sizes must match the joined body exactly.
    ParsedPackage parsed = readPackage(PackageWriter::assemble(layout.header, compressed), "root");
    EXPECT_EQ(parsed.body->size(), layout.body.size());
    EXPECT_EQ(text(*parsed.files.find("root/scr")), "return {}");
}

TEST(PackageReader, FileEntries) {
    struct Case {
        const char* fields;
        const char* id;       // file id expected, or nullptr for none
        const char* contents; // expected bytes
        bool warns;
    };
    // Against "0123456789": size 4 at offset 2 gives "2345", and without an offset the range
    // starts at 0. A size of 0, or no usable size, gives no file. Ranges past byte 10 are cut, so
    // 4 at 8 gives "89" and 3 at 20 gives "", each with one warning.
    const Case cases[] = {
        {R"("filesize":4,"packageFileOffset":2)", "root/p", "2345", false},
        {R"("filesize":4)", "root/p", "0123", false},
        {R"("filesize":0,"packageFileOffset":0)", nullptr, nullptr, false},
        {R"("packageFileOffset":3)", nullptr, nullptr, false},
        {R"("filesize":null,"packageFileOffset":3)", nullptr, nullptr, false},
        {R"("filesize":4,"packageFileOffset":8)", "root/p", "89", true},
        {R"("filesize":3,"packageFileOffset":20)", "root/p", "", true},
        // 64-bit offsets and sizes are read, then cut to the data region.
        {R"("filesize":1152921504606846976,"packageFileOffset":4)", "root/p", "456789", true},
        {R"("filesize":2,"packageFileOffset":4294967296)", "root/p", "", true},
        {R"("attachments":[{"name":"lod","queryParam":0,"index":0,"filesize":2,"packageFileOffset":7}])",
         "root/p_lod_0_0", "78", false},
        // An attachment left out of the package has no offset and so no file.
        {R"("attachments":[{"name":"preview","queryParam":360,"index":0,"filesize":2}])", nullptr, nullptr, false},
        {R"("attachments":[{"name":"lod","packageFileOffset":1}])", "root/p_lod", "", false},
        {R"("attachments":[{"name":"thumb","queryParam":0.5,"packageFileOffset":1,"filesize":1}])",
         "root/p_thumb_0.5", "1", false},
    };
    // Attachment ids: lod with query 0 and index 0 becomes root/p_lod_0_0. With neither queryParam
    // nor index the id is just root/p_lod, and without a filesize its contents are empty.
    // queryParam 0.5 keeps its fraction, giving root/p_thumb_0.5.
    for (const Case& c : cases) {
        LogCapture log;
        ParsedPackage parsed = readPackage(packageWithFileFields(c.fields), "root");
        if (!c.id) {
            EXPECT_EQ(parsed.files.size(), 0u) << c.fields;
        } else {
            ASSERT_EQ(parsed.files.size(), 1u) << c.fields;
            ASSERT_TRUE(parsed.files.find(c.id)) << c.fields;
            EXPECT_EQ(text(*parsed.files.find(c.id)), c.contents) << c.fields;
        }
        // Exactly one warning for a clipped range, and none otherwise.
        EXPECT_EQ(log.countAt(LogLevel::Warn), c.warns ? 1u : 0u) << c.fields;
        if (c.warns) EXPECT_TRUE(log.contains("runs past the end of the data region")) << c.fields;
    }
}

TEST(PackageReader, RejectsUnusableRanges) {
    struct Case {
        const char* fields;
        const char* message;
    };
    // 1.8446744073709552e19 is 2^64, beyond a 64-bit byte count; two values of 2^63 each fit, but
    // their sum overflows.
    const Case cases[] = {
        {R"("filesize":4,"packageFileOffset":-1)", "item root/p has a negative packageFileOffset (-1)"},
        {R"("filesize":-4)", "item root/p has a negative filesize (-4)"},
        {R"("filesize":1.5)", "item root/p has a filesize that is not a usable byte count (1.5)"},
        {R"("filesize":"12")", "item root/p has a filesize that is not a number (\"12\")"},
        {R"("filesize":1.8446744073709552e19)", "not a usable byte count"},
        {R"("filesize":9223372036854775808,"packageFileOffset":9223372036854775808)", "overflows"},
        {R"("attachments":[{"name":"lod","filesize":1,"packageFileOffset":-8}])",
         "attachment 0 of item root/p has a negative packageFileOffset"},
        {R"("attachments":[{"queryParam":1,"packageFileOffset":1}])", "attachment 0 of item root/p has no name"},
        {R"("attachments":[{"name":"lod","index":{},"packageFileOffset":1}])", "has an unusable index"},
        {R"("attachments":{"name":"lod"})", "item root/p has attachments that are not an array"},
    };
    for (const Case& c : cases) {
        try {
            readPackage(packageWithFileFields(c.fields), "root");
            ADD_FAILURE() << "accepted " << c.fields;
        } catch (const PackageError& error) {
            // Each message is matched as a substring, and the common prefix is checked separately.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("Failed to read package 'root': "), std::string::npos);
        }
    }
}

TEST(PackageReader, BadInputFailsWithOneClearError) {
    std::vector<uint8_t> good = testing::sampleWriter().write();
    auto withHeaderLength = [&](int32_t length) {
        std::vector<uint8_t> p = good;
        // Overwrites bytes 8 to 11, the header length in the 12-byte prefix, least significant
        // byte first: -5 becomes FB FF FF FF.
        for (int i = 0; i < 4; ++i) p[size_t(8 + i)] = uint8_t(uint32_t(length) >> (8 * i));
        return p;
    };
    // Joins any header text to any body bytes, valid or not.
    auto withBody = [](std::string_view header, std::vector<uint8_t> body) {
        return PackageWriter::assemble(header, body);
    };
    std::string goodHeader = testing::sampleWriter().layout().header;
    std::vector<uint8_t> gzipBody = PackageWriter::compress(testing::sampleWriter().layout().body, {});
    std::vector<uint8_t> corrupt = good;
    // Flips bits 40 bytes before the end, inside the compressed body.
    corrupt[corrupt.size() - 40] ^= 0x55;
    std::vector<uint8_t> trailing = gzipBody;
    // Appends 4 bytes after a complete gzip member; the reader reports them by count.
    trailing.insert(trailing.end(), {'j', 'u', 'n', 'k'});

    struct Case {
        const char* name;
        std::vector<uint8_t> package;
        const char* message;
    };
    // Two cases need a reading. "header not JSON" passes the root p" whose quote ends the string
    // early. "body shorter than announced" claims 100000 plus 2 bytes, the 100002 in the message,
    // which the sample body does not reach.
    const std::vector<Case> cases = {
        {"empty file", {}, "the file is 0 bytes long, too short"},
        {"truncated prefix", std::vector<uint8_t>(good.begin(), good.begin() + 10), "too short"},
        {"negative header length", withHeaderLength(-5), "the header length -5 is negative"},
        {"header length past the end", withHeaderLength(1 << 30), "runs past the end of the file"},
        {"header not JSON", rawPackage("{}", "[]", "", "p\""), "the header is not valid JSON"},
        {"header not an object", withBody("[1]", gzipBody), "the header is not a JSON object"},
        {"header without root", withBody(R"({"metadataSize":2,"foldersSize":2})", gzipBody), "names no root"},
        {"header without sizes", withBody(R"({"root":"p"})", gzipBody), "the header has no metadataSize"},
        {"no body", withBody(goodHeader, {}), "the package has no body"},
        {"truncated body", std::vector<uint8_t>(good.begin(), good.end() - 30), "corrupt or truncated"},
        {"corrupt body", corrupt, "gzip member 1 of the body is corrupt or truncated"},
        {"body not compressed", withBody(goodHeader, bytes("{\"p\":{}}[]")), "neither a gzip nor a zlib"},
        {"junk after the body", withBody(goodHeader, trailing), "4 unexpected bytes follow gzip member 1"},
        {"body shorter than announced",
         withBody(R"({"root":"p","metadataSize":100000,"foldersSize":2})", gzipBody), "fewer than the 100002"},
        {"metadata not JSON", rawPackage("{\"p\":", "[]", ""), "the metadata is not valid JSON"},
        {"metadata not an object", rawPackage("[]", "[]", ""), "the metadata is not a JSON object"},
        {"metadata with trailing content", rawPackage(R"({"p":{"folder":{"_id":"f"},"links":[]}} 7)", "[]", ""),
         "the metadata is not valid JSON"},
        {"header with trailing content", withBody(goodHeader + "]", gzipBody), "the header is not valid JSON"},
        {"folders not JSON", rawPackage(R"({"p":{"folder":{"_id":"f"},"links":[]}})", "[", ""),
         "the folders list is not valid JSON"},
        {"folders not an array", rawPackage(R"({"p":{"folder":{"_id":"f"},"links":[]}})", "{}", ""),
         "the folders list is not a JSON array"},
        {"folder without id", rawPackage(R"({"p":{"folder":{"_id":"f"},"links":[]}})", "[{\"name\":1}]", ""),
         "folder record 0 has no _id"},
        {"missing root", rawPackage(R"({"p":{"folder":{"_id":"f"},"links":[]}})", "[]", "", "q"),
         "its root item root/q is not among its items"},
        {"record without folder", rawPackage(R"({"p":{"links":[]}})", "[]", ""), "item p has no folder record"},
        {"record without links", rawPackage(R"({"p":{"folder":{"_id":"f"}}})", "[]", ""),
         "item p has no links array"},
        {"link without target", rawPackage(R"({"p":{"folder":{"_id":"f"},"links":[{"usage":"X"}]}})", "[]", ""),
         "link 0 of item p has no target id"},
        {"record not an object", rawPackage(R"({"p":3})", "[]", ""), "the record of item p is not an object"},
    };
    for (const Case& c : cases) {
        try {
            // Every case must throw; a normal return is recorded as a test failure.
            readPackage(c.package, "root");
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const PackageError& error) {
            std::string message = error.what();
            EXPECT_TRUE(message.starts_with("Failed to read package 'root': ")) << c.name << ": " << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
        }
    }
}

TEST(PackageReader, TakesAnyMagicAndOpaqueIds) {
    // An opaque id containing a slash, which must be kept whole.
    const char* nested = "694941606a391d53702d0f0a/660175200f8f73cad94c690a";
    std::string metadata = fmt::format(R"({{"{0}":{{"name":"N","folder":{{"_id":"694941606a391d53702d0f0a:ab"}},)"
                                       R"("links":[{{"to":"{0}","usage":"Self"}}]}}}})",
                                       nested);
    std::string body = metadata + "[]";
    std::string header = fmt::format(R"({{"root":"{}","metadataSize":{},"foldersSize":2}})", nested,
                                     metadata.size());
    // The prefix magic here is "NOTAPACK", and the reader still accepts it.
    auto package = PackageWriter::assemble(header, PackageWriter::compress(bytes(body), {}), "NOTAPACK");
    ParsedPackage parsed = readPackage(package, "k");
    std::string qualified = std::string("k/") + nested;
    EXPECT_EQ(parsed.rootId, qualified);
    EXPECT_EQ(parsed.rootItem().get("_id").asString(), qualified);
    EXPECT_EQ(parsed.rootItem().get("links").at(0).get("to").asString(), qualified);
    // The folder id keeps its own colon and gains "k:" in front.
    EXPECT_EQ(parsed.rootItem().get("folder").get("_id").asString(), "k:694941606a391d53702d0f0a:ab");
}

TEST(PackageReader, RepairsIllFormedTextInsteadOfFailing) {
    // A lone byte E9 is not well-formed UTF-8.
    auto package = rawPackage("{\"p\":{\"name\":\"Caf\xE9\",\"folder\":{\"_id\":\"f\"},\"links\":[]}}", "[]", "");
    ParsedPackage parsed = readPackage(package, "root");
    // It becomes U+FFFD, encoded as EF BF BD, and the rest of the record still parses.
    EXPECT_EQ(parsed.rootItem().get("name").asString(), "Caf\xEF\xBF\xBD");
}

TEST(PackageReader, ReportsProgressInOrder) {
    std::vector<std::pair<std::string, double>> reports;
    // A body of two gzip members written at level 6.
    readPackage(testing::sampleWriter().write({PackageWriter::Compression::Gzip, 6, 2, true}), "root",
                [&](const PackageProgress& p) { reports.emplace_back(std::string(p.phase), p.percent); });
    ASSERT_GE(reports.size(), 4u);
    EXPECT_EQ(reports.front(), (std::pair<std::string, double>{"Unpacking", 0}));
    EXPECT_EQ(reports.back(), (std::pair<std::string, double>{"Done", 100}));
    // The percent never goes down between reports.
    for (size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i].second, reports[i - 1].second);
    // Three Unpacking reports for this two-member body, the first at 0 percent.
    EXPECT_EQ(std::count_if(reports.begin(), reports.end(), [](auto& r) { return r.first == "Unpacking"; }), 3);
}

} // namespace
} // namespace korvanix
