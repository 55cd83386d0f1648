// Embedded asset decoding: Brotli throughput (bytes/s of decompressed output) of a large block served
// through AssetServer/AssetTable, and the cost of a table lookup.

#include "host/AssetServer.h"
#include "tools/embed_assets/AssetTableBuilder.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <memory>
#include <random>
#include <string>

namespace {

using namespace korvanix;

// 20 MB shaped like a package: half gzip-like incompressible bytes, half repetitive record text.
std::unique_ptr<BuiltAssetTable> makePackageTable(bool compressible) {
    // Builds the same 20 MiB payload on every run, since the generator's seed is fixed.
    std::vector<uint8_t> bytes;
    bytes.reserve(20 << 20);
    std::mt19937 random(7);
    // Incompressible case: the whole 20 MiB is pseudo-random bytes.
    if (!compressible) {
        while (bytes.size() < (20u << 20)) bytes.push_back(static_cast<uint8_t>(random()));
    } else {
        while (bytes.size() < (10u << 20)) bytes.push_back(static_cast<uint8_t>(random()));
        // Fills the second half with JSON-like records; the last record may carry the total
        // slightly past 20 MiB. Each id is i * 7919 printed as 24 hex digits, e.g. i = 2 gives
        // 15838 as "3dde" padded with zeros.
        for (int i = 0; bytes.size() < (20u << 20); ++i) {
            std::string record = fmt::format("{{\"id\":\"{:024x}\",\"type\":\"Mesh\",\"Layers\":[0]}}", i * 7919u);
            bytes.insert(bytes.end(), record.begin(), record.end());
        }
    }
    AssetTableBuilder builder;
    builder.add("/index.html", {'<', 'p', '>'});
    // The package is the large entry that decodePackage requests; "/index.html" is only a tiny
    // second entry.
    builder.add("/data.pkg", std::move(bytes));
    return builder.build();
}

void decodePackage(benchmark::State& state, const AssetTable& table) {
    AssetServer server(table);
    const AssetEntry* entry = table.find("/data.pkg");
    for (auto _ : state) {
        auto response = server.request("/data.pkg");
        benchmark::DoNotOptimize(response.bytes.data());
    }
    // Throughput counts raw bytes per request, so MB/s is measured on decoded output, not on
    // stored bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * entry->rawSize));
    // Stored size over raw size, so a value below 1 shows how far the entry shrank when built.
    state.counters["ratio"] = static_cast<double>(entry->size) / static_cast<double>(entry->rawSize);
}

void BM_DecodeIncompressiblePackage(benchmark::State& state) {
    // Static, so the 20 MiB table is built once and outlives every AssetTable made over its data.
    static auto built = makePackageTable(false);
    decodePackage(state, AssetTable(built->data()));
}
BENCHMARK(BM_DecodeIncompressiblePackage)->Unit(benchmark::kMillisecond);

void BM_DecodeMixedPackage(benchmark::State& state) {
    static auto built = makePackageTable(true);
    decodePackage(state, AssetTable(built->data()));
}
BENCHMARK(BM_DecodeMixedPackage)->Unit(benchmark::kMillisecond);

// The package compiled into the player, once it is there; otherwise its largest block.
void BM_DecodeBuiltInLargest(benchmark::State& state) {
    const AssetTable& table = AssetTable::builtIn();
    const AssetEntry* largest = nullptr;
    for (const auto& entry : table.entries())
        if (!largest || entry.rawSize > largest->rawSize) largest = &entry;
    if (!largest) {
        state.SkipWithError("the built-in table is empty");
        return;
    }
    state.SetLabel(std::string(largest->pathView()));
    for (auto _ : state) {
        auto bytes = AssetTable::decompress(*largest);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * largest->rawSize));
}
BENCHMARK(BM_DecodeBuiltInLargest);

void BM_Lookup(benchmark::State& state) {
    const AssetTable& table = AssetTable::builtIn();
    const std::string_view paths[] = {"/index.html", "/data.pkg", "/favicon.ico", "/engine.js"};
    size_t i = 0;
    // Masking with 3 cycles through the four paths in turn, even after the counter wraps.
    for (auto _ : state) benchmark::DoNotOptimize(table.find(paths[i++ & 3]));
}
BENCHMARK(BM_Lookup);

} // namespace

BENCHMARK_MAIN();
