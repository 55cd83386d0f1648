// PMREM generation of a 1024 x 512 HDR environment (half-float, a sky gradient with a bright sun) on the headless
// GL surface: the equirectangular texture projected onto the cube and filtered into its rougher levels, as a scene
// environment is prepared once per texture version. glFinish() is included so the GPU (llvmpipe) work counts.
//
//   build/bin/PmremBench

#include "engine/assets/ImageDecoder.h"
#include "engine/platform/HeadlessSurface.h"
#include "engine/render/GlRenderer.h"
#include "engine/render/PmremGenerator.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cmath>

namespace {

using namespace korvanix;

std::shared_ptr<render::Texture> skyHdr() {
    constexpr int w = 1024, h = 512;
    auto texture = std::make_shared<render::Texture>();
    texture->width = w;
    texture->height = h;
    texture->type = render::TextureDataType::HalfFloat;
    texture->colorSpace = std::string(render::kLinearSrgbColorSpace);
    texture->mapping = render::TextureMapping::EquirectangularReflection;
    texture->minFilter = render::TextureFilter::Linear;
    texture->generateMipmaps = false;
    texture->data.resize(size_t(w) * h * 8);
    auto* halves = reinterpret_cast<uint16_t*>(texture->data.data());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double up = 1.0 - double(y) / h;
            const double sun = std::exp(-(std::pow(x - 700.0, 2) + std::pow(y - 120.0, 2)) / 200.0) * 50;
            const float rgb[3] = {float(0.3 * up + sun), float(0.5 * up + sun), float(0.9 * up + sun)};
            uint16_t* p = halves + (size_t(y) * w + x) * 4;
            for (int c = 0; c < 3; ++c) p[c] = assets::floatToHalf(rgb[c]);
            p[3] = assets::floatToHalf(1.0f);
        }
    }
    texture->needsUpdate();
    return texture;
}

void BM_PmremFromEquirectangular1024x512(benchmark::State& state) {
    std::unique_ptr<HeadlessSurface> surface;
    try {
        surface = std::make_unique<HeadlessSurface>(HeadlessSurfaceOptions{64, 64, false});
    } catch (const HeadlessSurfaceError& e) {
        state.SkipWithError(e.what());
        return;
    }
    render::GlRenderer renderer(*surface);
    render::PmremGenerator pmrem(renderer);
    auto hdr = skyHdr();
    // The first run compiles the programs and uploads the texture; time the steady state.
    benchmark::DoNotOptimize(pmrem.fromEquirectangular(hdr));
    glFinish();
    for (auto _ : state) {
        auto target = pmrem.fromEquirectangular(hdr);
        glFinish();
        benchmark::DoNotOptimize(target);
    }
}
BENCHMARK(BM_PmremFromEquirectangular1024x512)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
