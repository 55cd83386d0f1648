// Reading a player-sized package (about 25 MB decompressed, 0.5 MB of metadata JSON) beside the floor it
// cannot beat: libdeflate inflating the same body into the same kind of fresh buffer. Fresh memory is part
// of both, because for a body this size the first touch of its pages costs more than the decoding; the
// 4 KiB-page variant shows what transparent huge pages save. The JSON benchmarks put the metadata parse in
// proportion, and ReadPackagePeakMemory reports the peak resident memory of one read.

#include "engine/content/JsonSection.h"
#include "engine/content/PackageReader.h"
#include "engine/content/PackageRegistry.h"
#include "engine/content/PackageWriter.h"
#include "engine/core/Logger.h"
#include "engine/platform/PageBuffer.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <libdeflate.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <cstdlib>
#include <malloc.h>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/mman.h>

using namespace korvanix;

namespace {

// package is the full file. bodyStart is where its compressed body begins, and bodySize is the
// body's size once inflated. metadataJson is the leading metadata part of that body.
struct Fixture {
    std::vector<uint8_t> package;
    std::string header;
    size_t bodyStart = 0;
    size_t bodySize = 0;
    std::string metadataJson;
};

// Xorshift step with shifts 13, 7 and 17. A zero state would stay zero, so the seed must be
// nonzero. A fixed seed makes the package the same on every run.
uint64_t nextRandom(uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// Each draw shifted right by 16 leaves 48 bits, or 12 hex digits, so an id has 24 hex characters.
std::string hex24(uint64_t& state) { return fmt::format("{:012x}{:012x}", nextRandom(state) >> 16, nextRandom(state) >> 16); }

// About 600 items like a real project's: mostly already-compressed files (images, sounds, models) with a
// little text, a few scenes with large flattened attribute maps.
const Fixture& fixture() {
    // Built once, on the first fixture() call. Every benchmark makes that call before its timed
    // loop.
    static const Fixture built = [] {
        uint64_t seed = 0x9e3779b97f4a7c15ull;
        PackageWriter writer;
        std::string folder = hex24(seed);
        std::string rootId = hex24(seed);
        writer.setRoot(rootId, "Project", folder);
        // Builds the fields every record shares. Callers then add attributes, file details or
        // scene data on top.
        auto record = [&](const std::string& id, const std::string& name, const char* type) {
            return Value::object({{"_id", id},
                                  {"name", name},
                                  {"type", type},
                                  {"folder", Value::object({{"_id", folder}, {"name", "Quorrin"}})},
                                  {"links", Value::array()},
                                  {"createdAt", "2025-01-01T00:00:00.000Z"},
                                  {"version", Value::object({{"major", 1}, {"minor", 0}, {"revision", 3}})},
                                  {"tags", Value::array({"game", "asset"})}});
        };
        Value project = record(rootId, "Quorrin", "Project");
        writer.addItem(project);
        const char* types[] = {"Image", "Audio", "Mesh", "Script", "Material"};
        const char* mimes[] = {"image/png", "audio/mpeg", "model/gltf-binary", "text/x-lua", ""};
        // i % 5 picks the type, giving 120 items of each. Kind 4, Material, gets no file.
        for (int i = 0; i < 600; ++i) {
            int kind = i % 5;
            Value item = record(hex24(seed), fmt::format("Asset {}", i), types[kind]);
            Object attributes;
            for (int a = 0; a < 12; ++a) attributes.set(fmt::format("Setting{}", a), double(a) * 0.25);
            attributes.set("Color", Value::object({{"r", 255}, {"g", 128}, {"b", 0}, {"a", 255}}));
            item["attributes"] = Value(std::move(attributes));
            std::vector<uint8_t> file;
            if (kind != 4) {
                item["mimeType"] = mimes[kind];
                item["filename"] = fmt::format("asset{}.bin", i);
                // Scripts are 2,000–7,999 bytes and the other files 30,000–103,999 bytes. About
                // 360 large files averaging 67 KB make up most of the 25 MB body.
                size_t size = kind == 3 ? 2000 + nextRandom(seed) % 6000 : 30000 + nextRandom(seed) % 74000;
                file.resize(size);
                if (kind == 3) {
                    // Scripts repeat one 30-byte line and compress well. The other files are
                    // filled with random words, so deflate cannot shrink them, as with
                    // already-compressed media.
                    for (size_t b = 0; b < size; ++b) file[b] = uint8_t("local x = math.sin(t) * speed\n"[b % 30]);
                } else {
                    // Whole 8-byte words only. Up to 7 trailing bytes keep the zeros from resize.
                    for (size_t b = 0; b + 8 <= size; b += 8) {
                        uint64_t r = nextRandom(seed);
                        std::memcpy(&file[b], &r, 8);
                    }
                }
            }
            writer.addItem(std::move(item), std::move(file));
        }
        // Two scenes of 220 blocks each, with flattened attribute maps that supply much of the
        // metadata JSON.
        for (int s = 0; s < 2; ++s) {
            Value scene = record(hex24(seed), fmt::format("Scene {}", s), "Scene");
            Object attributes;
            for (int b = 0; b < 220; ++b) {
                std::string n = fmt::format("Scenegraph[{}]", b);
                attributes.set(n + "#usage", "Block");
                attributes.set(n + "#type", "Mesh");
                attributes.set(n + "#id", fmt::format("{:012x}", nextRandom(seed) >> 16));
                attributes.set(n + "#posx", 0);
                attributes.set(n + "#posy", 0);
                attributes.set(n + "->Name", fmt::format("Object {}", b));
                attributes.set(n + "->Transform",
                               Value::object({{"position", Value::object({{"x", 1.5}, {"y", 0}, {"z", -3.25}})},
                                              {"rotation", Value::object({{"x", 0}, {"y", 0}, {"z", 0}, {"w", 1}})},
                                              {"scale", Value::object({{"x", 1}, {"y", 1}, {"z", 1}})}}));
                attributes.set(n + "->Layers", Value::array({0}));
                attributes.set(n + "->CastShadow", true);
            }
            scene["attributes"] = Value(std::move(attributes));
            writer.addItem(std::move(scene));
        }
        writer.addFolder(Value::object({{"_id", folder}, {"name", "Quorrin"}, {"parent", hex24(seed)}}));

        Fixture f;
        PackageWriter::Layout layout = writer.layout();
        f.header = layout.header;
        Value header = Value::parseJson(layout.header);
        // The uncompressed body starts with the metadata JSON, whose length is the header's
        // metadataSize. It is copied out for the JSON benchmarks.
        f.metadataJson.assign(reinterpret_cast<const char*>(layout.body.data()), size_t(header.get("metadataSize").asNumber()));
        // The body is compressed with default options and placed after the header. bodyStart skips
        // a 12-byte prefix and the header text to reach the compressed body.
        f.package = PackageWriter::assemble(layout.header, PackageWriter::compress(layout.body, {}));
        f.bodyStart = 12 + layout.header.size();
        f.bodySize = layout.body.size();
        return f;
    }();
    return built;
}

void sizeCounters(benchmark::State& state) {
    const Fixture& f = fixture();
    state.counters["package_MB"] = double(f.package.size()) / 1e6;
    state.counters["body_MB"] = double(f.bodySize) / 1e6;
    // Bytes processed are the inflated body size, so the reader and the libdeflate benchmarks
    // report comparable rates.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bodySize));
}

// Owns one libdeflate decompressor and frees it on destruction.
struct Decompressor {
    Decompressor() : d(libdeflate_alloc_decompressor()) {}
    ~Decompressor() { libdeflate_free_decompressor(d); }
    libdeflate_decompressor* d;
};

void inflateInto(uint8_t* out, size_t capacity) {
    // Static, so the decompressor is allocated once and its setup stays out of every timing.
    static Decompressor decompressor;
    const Fixture& f = fixture();
    size_t produced = 0;
    // Inflates the gzip stream that runs from bodyStart to the end of the package. Anything other
    // than success at exactly bodySize ends the process, so a broken fixture cannot produce a
    // timing.
    auto result = libdeflate_gzip_decompress(decompressor.d, f.package.data() + f.bodyStart,
                                             f.package.size() - f.bodyStart, out, capacity, &produced);
    if (result != LIBDEFLATE_SUCCESS || produced != f.bodySize) std::abort();
}

// Returns the number after key on the first line that starts with key (rfind at position 0 is a
// prefix test). The value is in kB as the file reports it, or 0 if the key is absent.
size_t readStatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return size_t(std::strtoull(line.c_str() + std::strlen(key), nullptr, 10));
    return 0;
}

// Peak resident memory of one read and registration, counting the package bytes the caller holds.
void ReadPackagePeakMemory(benchmark::State& state) {
    const Fixture& f = fixture();
    Logger::instance().setLevel(LogLevel::Error);
    for (auto _ : state) {
        malloc_trim(0); // memory freed earlier must not hide what this read allocates
        size_t before = readStatusKb("VmRSS:");
        std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak (VmHWM) to the current size
        {
            PackageRegistry registry;
            registry.addPackage("root", readPackage(f.package, "root"));
            benchmark::DoNotOptimize(registry.getItems().size());
            size_t peak = readStatusKb("VmHWM:");
            // The package bytes are counted because the caller holds them, although they were
            // allocated before the baseline. Growth of the peak is converted from kB to bytes. A
            // result equal to package plus body size gives a peak_ratio of 1.0.
            double used = double(f.package.size()) + double(peak - before) * 1024.0;
            state.counters["peak_MB"] = used / 1e6;
            state.counters["peak_ratio"] = used / double(f.package.size() + f.bodySize);
        }
    }
    sizeCounters(state);
}
// One iteration is enough, because the counters describe a single read and are overwritten on
// every iteration anyway.
BENCHMARK(ReadPackagePeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void ReadPackage(benchmark::State& state) {
    const Fixture& f = fixture();
    Logger::instance().setLevel(LogLevel::Error);
    for (auto _ : state) {
        PackageRegistry registry;
        registry.addPackage("root", readPackage(f.package, "root"));
        benchmark::DoNotOptimize(registry.getItems().size());
    }
    // Reports whether the reader's buffers came from mapped memory, which tells how the timing
    // should be read.
    state.counters["huge_pages"] = PageBuffer::usesMappedMemory() ? 1 : 0;
    sizeCounters(state);
}
BENCHMARK(ReadPackage)->Unit(benchmark::kMillisecond)->UseRealTime();

// libdeflate alone, into a fresh huge-page buffer like the reader's.
void LibdeflateInflateHugePages(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        // A new buffer each iteration, so its pages are first touched during inflation, as in a
        // real read.
        PageBuffer buffer(f.bodySize);
        inflateInto(buffer.data(), buffer.capacity());
        benchmark::DoNotOptimize(buffer.data());
    }
    sizeCounters(state);
}
BENCHMARK(LibdeflateInflateHugePages)->Unit(benchmark::kMillisecond)->UseRealTime();

// libdeflate alone, into fresh 4 KiB pages. (A heap allocation could reuse pages freed by the previous
// iteration, so the mapping is made and advised directly.)
void LibdeflateInflate4KPages(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        // A new anonymous mapping each iteration. MADV_NOHUGEPAGE keeps it on 4 KiB pages, and
        // munmap releases it so the next iteration faults in fresh pages again.
        void* buffer = mmap(nullptr, f.bodySize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (buffer == MAP_FAILED) std::abort();
        madvise(buffer, f.bodySize, MADV_NOHUGEPAGE);
        inflateInto(static_cast<uint8_t*>(buffer), f.bodySize);
        benchmark::DoNotOptimize(buffer);
        munmap(buffer, f.bodySize);
    }
    sizeCounters(state);
}
BENCHMARK(LibdeflateInflate4KPages)->Unit(benchmark::kMillisecond)->UseRealTime();

// libdeflate into memory that is already resident: the decoding alone.
void LibdeflateInflateWarm(benchmark::State& state) {
    const Fixture& f = fixture();
    // Allocated and zeroed before the loop, so its pages are already resident and only decoding is
    // timed.
    std::vector<uint8_t> buffer(f.bodySize);
    for (auto _ : state) {
        inflateInto(buffer.data(), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
    }
    sizeCounters(state);
}
BENCHMARK(LibdeflateInflateWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

void MetadataJsonSimdjson(benchmark::State& state) {
    const Fixture& f = fixture();
    simdjson::dom::parser parser;
    // padded_string copies the text and adds the trailing padding simdjson requires.
    simdjson::padded_string padded(f.metadataJson);
    for (auto _ : state) {
        simdjson::dom::element root;
        // get returns an error code. A nonzero code means the parse failed, and the process ends.
        if (parser.parse(padded).get(root)) std::abort();
        benchmark::DoNotOptimize(root);
    }
    state.counters["json_MB"] = double(f.metadataJson.size()) / 1e6;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.metadataJson.size()));
}
BENCHMARK(MetadataJsonSimdjson)->Unit(benchmark::kMicrosecond);

// The parse the reader does: simdjson on demand, in place, building the Value tree.
void MetadataJsonToValue(benchmark::State& state) {
    const Fixture& f = fixture();
    // The view excludes the 64 appended spaces, which still lie readable in memory past its end.
    // readJsonSection is called with 64 alongside the view.
    std::string padded = f.metadataJson + std::string(64, ' ');
    std::string_view text(padded.data(), f.metadataJson.size());
    for (auto _ : state) benchmark::DoNotOptimize(readJsonSection(text, 64, "metadata"));
    state.counters["json_MB"] = double(f.metadataJson.size()) / 1e6;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.metadataJson.size()));
}
BENCHMARK(MetadataJsonToValue)->Unit(benchmark::kMicrosecond);

void MetadataJsonNlohmann(benchmark::State& state) {
    const Fixture& f = fixture();
    // nlohmann parses the same text into its own tree, as a reference point for the two
    // simdjson-based parses.
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(f.metadataJson));
    state.counters["json_MB"] = double(f.metadataJson.size()) / 1e6;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.metadataJson.size()));
}
BENCHMARK(MetadataJsonNlohmann)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
