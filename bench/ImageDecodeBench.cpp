// Image decoding throughput in MB/s of file bytes: the decoder library alone on the calling thread, beside the
// same files decoded on the decoders' worker pool with results posted back to an event loop (what ImageItem
// does), for a batch of images as a game's start-up loads them. The images: the built-in game's textures
// (samples/quorrin/textures/*.png, made by its generator script), the UV test texture, and 1024 x 1024 PNG, JPEG
// and WebP files of a procedural pattern.
//
//   build/bin/ImageDecodeBench --benchmark_counters_tabular=true

#include "engine/assets/ImageDecoder.h"
#include "engine/core/EventLoop.h"
#include "engine/core/PromiseCombinators.h"
#include "engine/platform/WorkerPool.h"
#include "engine/render/BuiltinTextures.h"

#include <benchmark/benchmark.h>
#include <stb/stb_image_write.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using namespace korvanix;
using namespace korvanix::assets;

std::vector<uint8_t> pattern(int size) {
    std::vector<uint8_t> rgba(size_t(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            uint8_t* p = &rgba[(size_t(y) * size + x) * 4];
            p[0] = uint8_t(128 + 127 * std::sin(x * 0.05));
            p[1] = uint8_t(128 + 127 * std::sin(y * 0.031 + x * 0.007));
            p[2] = uint8_t((x ^ y) & 0xff);
            p[3] = 255;
        }
    }
    return rgba;
}

void append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

const std::vector<std::vector<uint8_t>>& files() {
    static const std::vector<std::vector<uint8_t>> list = [] {
        std::vector<std::vector<uint8_t>> out;
        const int size = 1024;
        const auto rgba = pattern(size);
        std::vector<uint8_t> png, jpg;
        stbi_write_png_to_func(append, &png, size, size, 4, rgba.data(), size * 4);
        stbi_write_jpg_to_func(append, &jpg, size, size, 4, rgba.data(), 90);
        uint8_t* webp = nullptr;
        const size_t webpSize = WebPEncodeRGBA(rgba.data(), size, size, size * 4, 90, &webp);
        const std::filesystem::path game = std::filesystem::path(KORVANIX_SOURCE_DIR) / "samples/quorrin/textures";
        std::vector<std::filesystem::path> pngs;
        for (const auto& entry : std::filesystem::directory_iterator(game))
            if (entry.path().extension() == ".png") pngs.push_back(entry.path());
        std::sort(pngs.begin(), pngs.end());
        for (const auto& path : pngs) {
            std::ifstream in(path, std::ios::binary);
            out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        auto uv = render::uvTestPng();
        out.emplace_back(uv.begin(), uv.end());
        out.push_back(png);
        out.push_back(jpg);
        out.emplace_back(webp, webp + webpSize);
        WebPFree(webp);
        return out;
    }();
    return list;
}

int64_t totalBytes() {
    int64_t n = 0;
    for (const auto& f : files()) n += int64_t(f.size());
    return n;
}

void BM_DecodeAlone(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& f : files()) benchmark::DoNotOptimize(decodeImage(f));
    }
    state.SetBytesProcessed(state.iterations() * totalBytes());
}
BENCHMARK(BM_DecodeAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeOnPool(benchmark::State& state) {
    EventLoop loop;
    WorkerPool pool(unsigned(state.range(0)));
    for (auto _ : state) {
        std::vector<Promise<DecodedImage>> results;
        for (const auto& f : files()) {
            results.push_back(pool.run<DecodedImage>([&f] { return decodeImage(f); }));
        }
        auto all = whenAll(std::move(results));
        benchmark::DoNotOptimize(runUntilSettled(loop, all));
    }
    state.SetBytesProcessed(state.iterations() * totalBytes());
    state.counters["threads"] = double(pool.threadCount());
}
BENCHMARK(BM_DecodeOnPool)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
