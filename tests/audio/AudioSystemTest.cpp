/*
 * Runs AudioSystem against captured, fake and SDL outputs to check playback state driven by
 * game-time updates, restarts, master volume and mute with their events, spectrum analysis, a lost
 * device, and mixing on SDL's own audio thread. Captured collects the interleaved stereo floats
 * that a 48 kHz BufferAudioOutput renders during update, so an update of N ms adds 48·N frames. A
 * sound is made with createSound, given a buffer and params, and played. The tests check its
 * playing state after each update.
 */
#include "engine/audio/AudioSystem.h"

#include "engine/core/EventEmitter.h"
#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

using namespace korvanix;

namespace {

// Builds a 48 kHz mono buffer that holds one value throughout; for example 0.1 s is 4800 frames.
AudioBufferPtr tone(double seconds, float value = 0.5f) {
    auto b = AudioBuffer::make(48000, 1, std::size_t(seconds * 48000));
    std::fill(b->channels[0].begin(), b->channels[0].end(), value);
    return b;
}

struct Captured {
    std::vector<float> frames;
    std::unique_ptr<BufferAudioOutput> output() {
        // The output calls back with n frames as 2n interleaved floats, left then right, and they
        // are appended in order.
        return std::make_unique<BufferAudioOutput>(48000, [this](const float* f, int n) {
            frames.insert(frames.end(), f, f + 2 * n);
        });
    }
    // The second-to-last float is the left sample of the last frame; −1 stands for "nothing
    // captured", a value no test expects.
    float lastLeft() const { return frames.empty() ? -1.0f : frames[frames.size() - 2]; }
};

TEST(AudioSystem, SoundsPlayEndAndRenderByGameTime) {
    EventEmitter bus;
    AudioSystem audio(bus);
    Captured captured;
    audio.start(captured.output());

    auto sound = audio.createSound(false);
    sound->play();
    // play without a buffer leaves the sound stopped.
    EXPECT_FALSE(sound->isPlaying()) << "nothing to play without a buffer";
    sound->setBuffer(tone(0.1));
    sound->play();
    EXPECT_TRUE(sound->isPlaying());

    // 50 ms at 48 kHz is 2400 frames, each two floats; the left sample is 0.5 × sqrt(0.5), the
    // tone through the centred mono pan.
    audio.update(50.0);
    EXPECT_EQ(captured.frames.size(), 2u * 2400);
    EXPECT_NEAR(captured.lastLeft(), 0.5f * std::sqrt(0.5f), 1e-5);
    EXPECT_TRUE(sound->isPlaying());
    // 110 ms in total runs past the 100 ms tone, so the sound has ended and the last captured
    // frame is silence.
    audio.update(60.0);
    EXPECT_FALSE(sound->isPlaying()) << "the end of the buffer reaches the main thread";
    EXPECT_EQ(captured.lastLeft(), 0.0f);

    // Pause keeps the place, stop forgets it.
    sound->play();
    // Plays 20 ms and pauses; the 500 ms paused must not advance it. After resuming, 70 ms more
    // gives 90 ms and it still plays, and another 20 ms takes it past 100 ms.
    audio.update(20.0);
    sound->pause();
    EXPECT_TRUE(sound->isPaused());
    audio.update(500.0);
    sound->play();
    audio.update(70.0);
    EXPECT_TRUE(sound->isPlaying()) << "20 + 70 ms of a 100 ms sound";
    audio.update(20.0);
    EXPECT_FALSE(sound->isPlaying());
}

TEST(AudioSystem, RestartIsNotEndedByTheEarlierStart) {
    EventEmitter bus;
    AudioSystem audio(bus);
    Captured captured;
    audio.start(captured.output());
    auto sound = audio.createSound(false);
    sound->setBuffer(tone(0.01));
    sound->play();
    // The 10 ms tone ends inside this 20 ms update. The stop and play below start afresh before
    // the next update, so the end reported for the earlier start must not stop the new one.
    audio.update(20.0); // the mixer reports the end...
    sound->stop();
    sound->play();      // ...but a new start is already under way when the report is collected
    EXPECT_TRUE(sound->isPlaying());
}

TEST(AudioSystem, VolumeMuteAndTheirEvents) {
    EventEmitter bus;
    std::vector<std::string> seen;
    bus.on(events::AudioVolumeChanged, [&](const Value& v) { seen.push_back(fmt::format("volume {}", v.asNumber())); });
    bus.on(events::AudioMutedChanged, [&](const Value& v) { seen.push_back(fmt::format("muted {}", v.asBool())); });
    AudioSystem audio(bus);
    Captured captured;
    audio.start(captured.output());
    auto sound = audio.createSound(false);
    SoundParams params;
    params.loop = true;
    sound->setParams(params);
    sound->setBuffer(tone(1.0, 1.0f));
    sound->play();

    // 1.5 is clamped to 1. In the expected event list, every volume or gain call emits a volume
    // event, and setMuted emits a volume event followed by its muted event.
    audio.setMasterVolume(1.5);
    EXPECT_EQ(audio.getMasterVolume(), 1.0);
    audio.setMasterVolume(0.5);
    // With master volume 0.5 and gain 0.5, the unmuted output of the 1.0 tone is 0.25 × sqrt(0.5),
    // checked below.
    audio.setGain(0.5);
    audio.setMuted(true);
    audio.update(10.0);
    EXPECT_EQ(captured.lastLeft(), 0.0f);
    // While muted, the listener gain reads 0 but the master volume keeps its value.
    EXPECT_EQ(audio.listenerGain(), 0.0);
    EXPECT_EQ(audio.getMasterVolume(), 0.5) << "muting keeps the master volume";
    audio.setMuted(false);
    audio.update(10.0);
    EXPECT_NEAR(captured.lastLeft(), 0.25f * std::sqrt(0.5f), 1e-5);
    EXPECT_EQ(seen, (std::vector<std::string>{"volume 1", "volume 0.5", "volume 0.5", "volume 0.5", "muted true",
                                              "volume 0.5", "muted false"}));
}

TEST(AudioSystem, AnalysisFollowsTheOutput) {
    EventEmitter bus;
    AudioSystem audio(bus);
    audio.start(AudioOutputMode::Buffer);
    auto sound = audio.createSound(false);
    auto buffer = AudioBuffer::make(48000, 1, 48000);
    // A 3000 Hz sine at 48 kHz; after half a second of updates the largest bin is expected at
    // index 32.
    for (int i = 0; i < 48000; ++i) buffer->channels[0][std::size_t(i)] = float(std::sin(2 * M_PI * 3000.0 * i / 48000));
    SoundParams params;
    params.loop = true;
    sound->setParams(params);
    sound->setBuffer(buffer);
    sound->play();
    for (int i = 0; i < 30; ++i) audio.update(1000.0 / 60.0);
    const auto& bins = audio.getAnalysis();
    EXPECT_EQ(std::max_element(bins.begin(), bins.end()) - bins.begin(), 32);
    audio.setMuted(true);
    // After muting, each update is followed by an analysis read so the smoothing decays; after one
    // second the bins must be below 40.
    for (int i = 0; i < 60; ++i) {
        audio.update(1000.0 / 60.0);
        audio.getAnalysis(); // smoothing decays once per analysis, as when a script reads it every frame
    }
    const auto& quiet = audio.getAnalysis();
    EXPECT_LT(*std::max_element(quiet.begin(), quiet.end()), 40) << "the analyser hears the listener's gain";
}

// An output that goes away like an unplugged device.
class VanishingOutput final : public AudioOutput {
public:
    // Keeps a reference to the test's flag, so setting gone to true makes lost() report the device
    // as gone.
    explicit VanishingOutput(bool& gone) : mGone(gone) {}
    int sampleRate() const override { return 48000; }
    // Ignores the mixer, so this output renders nothing itself.
    void start(Mixer&) override {}
    bool lost() const override { return mGone; }
    void close() override {}
    std::string describe() const override { return "vanishing output"; }

private:
    bool& mGone;
};

TEST(AudioSystem, ALostDeviceIsLoggedOnceAndPlayGoesOnSilently) {
    std::vector<std::string> warnings;
    // Collects only Warn lines that contain "Audio:"; the sink is removed after the scope closes
    // so it does not outlive the vector.
    const int sink = Logger::instance().addSink([&](LogLevel level, std::string_view line) {
        if (level == LogLevel::Warn && line.find("Audio:") != std::string_view::npos) warnings.emplace_back(line);
    });
    {
        EventEmitter bus;
        AudioSystem audio(bus);
        bool gone = false;
        audio.start(std::make_unique<VanishingOutput>(gone));
        auto sound = audio.createSound(false);
        sound->setBuffer(tone(0.05));
        sound->play();
        audio.update(16.0);
        EXPECT_TRUE(sound->isPlaying());
        gone = true;
        // 160 ms of further updates run well past the 50 ms tone, and the ten updates still give
        // only one warning.
        for (int i = 0; i < 10; ++i) audio.update(16.0);
        EXPECT_FALSE(sound->isPlaying()) << "the sound went on and ended on the silent output";
    }
    Logger::instance().removeSink(sink);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("lost"), std::string::npos);
}

TEST(AudioSystem, SdlDeviceMixesOnItsOwnThread) {
    // SDL's dummy driver runs a real audio thread that pulls the callback, without any sound hardware.
    SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
    EventEmitter bus;
    AudioSystem audio(bus);
    audio.start(AudioOutputMode::Device);
    ASSERT_NE(audio.output(), nullptr);
    auto sound = audio.createSound(true);
    sound->setBuffer(tone(0.05));
    // The main thread keeps changing what the audio thread mixes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    int plays = 0;
    // For 400 ms the main thread keeps moving the source between x = −3 and 3 and restarts the
    // sound whenever it has ended.
    while (std::chrono::steady_clock::now() < until) {
        SoundParams params = sound->params();
        params.position.x = float(plays % 7) - 3.0f;
        sound->setParams(params);
        if (!sound->isPlaying()) {
            sound->play();
            ++plays;
        }
        audio.setListenerPose(ListenerPose{});
        audio.update(5.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Shutdown stops the SDL thread before the hint is cleared; output() is still read afterwards
    // for the failure message.
    audio.shutdown();
    SDL_SetHint(SDL_HINT_AUDIODRIVER, "");
    // More than one play means at least one end made by the audio thread was reported back through
    // update.
    EXPECT_GT(plays, 1) << "sounds ended on the audio thread and were reported back: " << audio.output()->describe();
}

} // namespace
