// Mixer cost: one second of 48 kHz stereo output with 64 sounds playing (half of them positional, looping, at
// differing rates). The CPU time per iteration divided by one second is the share of one core the mixer takes
// (CPU time, so that other load on a shared machine does not inflate it).
#include "engine/audio/Mixer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace korvanix;

namespace {

void BM_MixerSecondOf64Voices(benchmark::State& state) {
    const int voices = int(state.range(0));
    constexpr int kRate = 48000;
    Mixer mixer(kRate);
    auto mono = AudioBuffer::make(44100, 1, 44100);
    auto stereo = AudioBuffer::make(48000, 2, 48000);
    for (int i = 0; i < 44100; ++i) mono->channels[0][std::size_t(i)] = float(std::sin(i * 0.05));
    for (int i = 0; i < 48000; ++i) {
        stereo->channels[0][std::size_t(i)] = float(std::sin(i * 0.03));
        stereo->channels[1][std::size_t(i)] = float(std::cos(i * 0.03));
    }
    for (int v = 0; v < voices; ++v) {
        const SoundId id = SoundId(v + 1);
        SoundParams p;
        p.loop = true;
        p.playbackRate = 0.75 + 0.01 * v;
        p.pan = (v % 5) * 0.4 - 0.8;
        p.positional = v % 2 == 0;
        p.position = {float(v % 8) - 4.0f, 0.0f, -float(v % 3) - 1.0f};
        p.coneInnerAngle = 90.0;
        p.coneOuterAngle = 180.0;
        p.coneOuterGain = 0.2;
        mixer.post(mixer::AddVoice{std::make_unique<Voice>(id)});
        mixer.post(mixer::SetBuffer{id, v % 3 == 0 ? AudioBufferPtr(stereo) : AudioBufferPtr(mono)});
        mixer.post(mixer::SetParams{id, p});
        mixer.post(mixer::Start{id, 1});
    }
    constexpr int kCallback = 1024; // frames per device callback
    std::vector<float> out(std::size_t(kCallback) * 2);
    for (auto _ : state) {
        for (int done = 0; done < kRate; done += kCallback) {
            // A moving listener, as in a game, so every quantum recomputes the positional gains.
            ListenerPose pose;
            pose.position.x = float(done) / kRate;
            mixer.post(mixer::SetListener{pose});
            mixer.render(out.data(), kCallback);
        }
        benchmark::DoNotOptimize(out.data());
    }
    // 100 x seconds per iteration: the percentage of one core spent per second of audio.
    state.counters["core_percent"] = benchmark::Counter(double(state.iterations()) / 100.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MixerSecondOf64Voices)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
