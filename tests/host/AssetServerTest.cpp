/*
 * Tests the server that answers paths from a compressed asset table. AssetTableBuilder builds one
 * table per suite, AssetTable views it, and AssetServer looks a path up, decompresses the block
 * into a new buffer and picks a MIME type from the extension. A miss falls back to /index.html
 * with a log line, or answers 404 when the table has no start page. A block that fails to
 * decompress answers 500 and logs an error. The last test checks the table compiled into the
 * player, including the CSP digest of its start page's inline script.
 */
#include "host/AssetServer.h"
#include "tools/embed_assets/AssetTableBuilder.h"
#include "tools/embed_assets/CspDigest.h"

#include "engine/core/Logger.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace korvanix {
namespace {

std::vector<uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }
std::string textOf(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

const std::string kStartPage = "<!DOCTYPE html><html><body><div id=\"renderview\"></div></body></html>";

// A package-like blob: a header, a gzip-like incompressible body and a repetitive tail, 3 MB in all,
// so that it takes the large-block compression settings.
std::vector<uint8_t> makePackage() {
    std::vector<uint8_t> bytes = bytesOf("TOLVPACK");
    std::mt19937 random(1234);
    // A fixed seed gives the same 2 MiB of noise on every run, so sizes and compression results
    // repeat.
    for (int i = 0; i < 2 * 1024 * 1024; ++i) bytes.push_back(static_cast<uint8_t>(random()));
    // Cycles through the six characters of "items:" until the total reaches 3 MiB: 3145728 minus
    // the 8-byte header and 2097152 noise bytes leaves 1048568 bytes of tail.
    for (int i = 0; bytes.size() < 3 * 1024 * 1024; ++i) bytes.push_back(static_cast<uint8_t>("items:"[i % 6]));
    return bytes;
}

class AssetServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        AssetCompression compression;
        // At 1 MiB the threshold is below the 3 MiB package and far above the start page and
        // stylesheet.
        compression.largeThreshold = 1024 * 1024;
        AssetTableBuilder builder(compression);
        builder.add("/index.html", bytesOf(kStartPage));
        sPackage = new std::vector<uint8_t>(makePackage());
        builder.add("/data.pkg", *sPackage);
        builder.add("/styles/main.css", bytesOf("body { margin: 0 }"));
        // release hands the built table to the raw static pointer that TearDownTestSuite deletes;
        // every test views the same data through its own AssetTable.
        sBuilt = builder.build().release();
    }
    static void TearDownTestSuite() {
        delete sBuilt;
        delete sPackage;
    }

    static inline BuiltAssetTable* sBuilt = nullptr;
    static inline std::vector<uint8_t>* sPackage = nullptr;
};

TEST_F(AssetServerTest, RootAndEmptyPathServeTheStartPage) {
    AssetTable table(sBuilt->data());
    AssetServer server(table);
    // The root and the empty path both resolve to the start page without counting as a miss, so no
    // "not found" line is logged.
    for (std::string_view path : {"/", "", "/index.html"}) {
        LogCapture log;
        auto response = server.request(path);
        EXPECT_EQ(response.status, 200) << path;
        EXPECT_EQ(response.mimeType, "text/html") << path;
        EXPECT_EQ(textOf(response.bytes), kStartPage) << path;
        EXPECT_FALSE(log.contains("not found")) << path;
    }
}

TEST_F(AssetServerTest, MissFallsBackToStartPageAndLogsThePath) {
    AssetTable table(sBuilt->data());
    AssetServer server(table);
    // Each path misses differently: an absent file, a near-miss extension, no leading slash and a
    // trailing slash on an existing path. Lookup is exact, so all four fall back.
    for (std::string_view path : {"/favicon.ico", "/index.htm", "index.html", "/data.pkg/"}) {
        LogCapture log;
        auto response = server.request(path);
        EXPECT_EQ(response.status, 200) << path;
        EXPECT_EQ(textOf(response.bytes), kStartPage) << path;
        // The body is the start page, so it goes out as HTML whatever was asked for.
        EXPECT_EQ(response.mimeType, "text/html") << path;
        auto entries = log.entries();
        // Exactly one entry, at the ordinary Log level rather than warning or error, quoting the
        // requested path verbatim.
        ASSERT_EQ(entries.size(), 1u) << path;
        EXPECT_EQ(entries[0].level, LogLevel::Log);
        EXPECT_EQ(entries[0].message, "Asset `" + std::string(path) + "` not found; fallback to index.html");
    }
}

TEST_F(AssetServerTest, PackageIsByteExactAsOctetStream) {
    AssetTable table(sBuilt->data());
    const AssetEntry* entry = table.find("/data.pkg");
    ASSERT_NE(entry, nullptr);
    // rawSize holds the uncompressed length and size the stored compressed length.
    EXPECT_EQ(entry->rawSize, sPackage->size());
    // The random part cannot shrink, the repetitive part must.
    EXPECT_LT(entry->size, sPackage->size());

    AssetServer server(table);
    auto response = server.request("/data.pkg");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.mimeType, "application/octet-stream");
    ASSERT_EQ(response.bytes.size(), sPackage->size());
    EXPECT_TRUE(response.bytes == *sPackage);

    // Every request decompresses into its own fresh buffer.
    auto again = server.request("/data.pkg");
    // Different data pointers show the second response did not reuse the first one's buffer.
    EXPECT_NE(again.bytes.data(), response.bytes.data());
    EXPECT_TRUE(again.bytes == *sPackage);
}

TEST_F(AssetServerTest, TruncatedOrOversizedBlockIsAnError) {
    const AssetEntry* css = AssetTable(sBuilt->data()).find("/styles/main.css");
    ASSERT_NE(css, nullptr);
    // Brotli streams carry no checksum, so a cut-off stream is the damage that is always detected.
    std::vector<uint8_t> damaged(css->data, css->data + css->size - 1);
    std::vector<uint8_t> intact(css->data, css->data + css->size);

    // Hand-made entries list path, path length (11, 10, 11), data, compressed size and expected
    // raw size; /index.html points at the intact stream so the fallback target is valid.
    AssetEntry entries[] = {
        {"/broken.css", 11, damaged.data(), damaged.size(), css->rawSize},
        // An intact stream that is longer than the size recorded for it.
        {"/short.css", 10, intact.data(), intact.size(), css->rawSize - 1},
        {"/index.html", 11, intact.data(), intact.size(), css->rawSize},
    };
    std::vector<std::string_view> keys = {"/broken.css", "/short.css", "/index.html"};
    // A perfect hash over the same three keys, in the same order as the entries, supplies the
    // lookup layout for this hand-made table.
    auto hash = buildPerfectHash(keys);
    AssetTableData data{entries, 3, hash.layout(), nullptr, 0};
    AssetTable table(data);
    AssetServer server(table);

    // Both damaged entries answer 500 with an empty body and one error log instead of falling back
    // to the start page.
    for (std::string_view path : {"/broken.css", "/short.css"}) {
        LogCapture log;
        auto response = server.request(path);
        EXPECT_EQ(response.status, 500) << path;
        EXPECT_TRUE(response.bytes.empty()) << path;
        EXPECT_EQ(log.countAt(LogLevel::Error), 1u) << path;
    }
    // The intact entry in the same table still serves, so one bad block does not spoil its
    // neighbours.
    EXPECT_EQ(server.request("/index.html").status, 200);
}

TEST(AssetServerStandaloneTest, TableWithoutStartPageAnswersNotFound) {
    AssetTableBuilder builder;
    builder.add("/only.json", bytesOf("{}"));
    auto built = builder.build();
    AssetTable table(built->data());
    AssetServer server(table);
    LogCapture log;
    EXPECT_EQ(server.request("/only.json").status, 200);
    EXPECT_EQ(server.request("/only.json").mimeType, "application/json");
    // Without /index.html there is nothing to fall back to, so a miss answers 404.
    EXPECT_EQ(server.request("/missing").status, 404);
    EXPECT_EQ(server.request("/").status, 404);
    // The root path is rewritten to /index.html before lookup, so its miss is logged under that
    // name, not as "/".
    EXPECT_TRUE(log.contains("Asset `/index.html` not found; fallback to index.html"));
}

TEST(AssetServerStandaloneTest, BuilderRejectsBadPaths) {
    AssetTableBuilder builder;
    // Paths without a leading slash, empty paths and duplicates throw invalid_argument; the
    // builder stays usable, as /a is still added and built.
    EXPECT_THROW(builder.add("index.html", {}), std::invalid_argument);
    EXPECT_THROW(builder.add("", {}), std::invalid_argument);
    builder.add("/a", {});
    EXPECT_THROW(builder.add("/a", {1}), std::invalid_argument);
    // An empty file is still a complete stream.
    auto built = builder.build();
    AssetTable table(built->data());
    // decompress is static and returns an optional; an empty file still yields a value, holding
    // zero bytes.
    auto bytes = AssetTable::decompress(*table.find("/a"));
    ASSERT_TRUE(bytes.has_value());
    EXPECT_TRUE(bytes->empty());
}

TEST(AssetServerStandaloneTest, MimeTypesByExtension) {
    struct Case {
        std::string_view path;
        std::string_view type;
    };
    // Only the text after the last dot of the final segment counts, compared case-insensitively:
    // /dir.js/file has no extension, /trailing. has an empty one, /archive.tar.json takes json,
    // and unknown or missing extensions give application/octet-stream.
    const Case cases[] = {
        {"/index.html", "text/html"},
        {"/INDEX.HTML", "text/html"},
        {"/old.htm", "text/html"},
        {"/styles/main.css", "text/css"},
        {"/table.csv", "text/csv"},
        {"/favicon.ico", "image/vnd.microsoft.icon"},
        {"/engine.js", "text/javascript"},
        {"/module.mjs", "text/javascript"},
        {"/data.json", "application/json"},
        {"/meta.jsonld", "application/ld+json"},
        {"/intro.mp4", "video/mp4"},
        {"/notes.rtf", "application/rtf"},
        {"/logo.svg", "image/svg+xml"},
        {"/data.pkg", "application/octet-stream"},
        {"/photo.png", "application/octet-stream"},
        {"/README", "application/octet-stream"},
        {"/dir.js/file", "application/octet-stream"},
        {"/trailing.", "application/octet-stream"},
        {"/archive.tar.json", "application/json"},
        {"", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(AssetServer::mimeTypeForPath(c.path), c.type) << c.path;
}

// The table compiled into the player: the start page is there, is HTML with the "renderview" element,
// and the digest recorded for it is the digest of its inline script as served.
TEST(BuiltInAssetTableTest, ServesTheStartPageWithItsScriptDigest) {
    // The compiled-in table holds /index.html but no "/" entry, so mapping the root to the start
    // page is the server's job.
    const AssetTable& table = AssetTable::builtIn();
    ASSERT_NE(table.find("/index.html"), nullptr);
    EXPECT_EQ(table.find("/"), nullptr);

    LogCapture log;
    AssetServer server;
    auto response = server.request("/");
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.mimeType, "text/html");
    std::string page = textOf(response.bytes);
    EXPECT_NE(page.find("id=\"renderview\""), std::string::npos);
    EXPECT_NE(page.find("runPackage(\"./data.pkg\")"), std::string::npos);
    EXPECT_FALSE(log.contains("not found"));

    // One digest is recorded per inline script; recomputing it from the served page ties the
    // stored value to the decompressed bytes.
    auto digests = table.cspDigests("/index.html");
    ASSERT_EQ(digests.size(), 1u);
    auto scripts = inlineScripts(page);
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(std::string(digests[0]), cspSourceDigest(scripts[0]));
    EXPECT_TRUE(table.cspDigests("/data.pkg").empty());

    // Every embedded block decompresses to its recorded size.
    for (const auto& entry : table.entries()) {
        auto bytes = AssetTable::decompress(entry);
        ASSERT_TRUE(bytes.has_value()) << entry.pathView();
        EXPECT_EQ(bytes->size(), entry.rawSize);
        EXPECT_EQ(table.find(entry.pathView()), &entry);
    }
}

} // namespace
} // namespace korvanix
