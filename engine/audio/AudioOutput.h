#pragma once
// Where the mixer's frames go. Two kinds: the SDL audio device, whose callback renders the mixer on SDL's audio
// thread, and rendering on the main thread by game time (tests, --headless, and the silent stand-in when no device
// can be opened or the device disappears). Main thread, except the device's callback.

#include "engine/audio/Mixer.h"

#include <SDL_audio.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvanix {

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // The rate the mixer must run at for this output.
    virtual int sampleRate() const = 0;
    // Starts pulling frames from `mixer`, which must outlive this output or its close().
    virtual void start(Mixer& mixer) = 0;
    // Called once per engine frame with the game time that passed (ms). Outputs that render on the main thread
    // render that much audio here.
    virtual void advance(double deltaMs) { (void)deltaMs; }
    // True once a device has gone away; the audio system then carries on with a silent output.
    virtual bool lost() const { return false; }
    // Stops pulling frames; after it returns the mixer is no longer touched.
    virtual void close() = 0;
    virtual std::string describe() const = 0;
};

// Renders the mixer on the calling (main) thread as game time advances: frames = elapsed time x rate, the
// fraction carried over. Each rendered block goes to the sink when one is set (tests capture it there),
// otherwise it is dropped.
class BufferAudioOutput final : public AudioOutput {
public:
    using Sink = std::function<void(const float* interleavedStereo, int frames)>;

    explicit BufferAudioOutput(int sampleRate = 48000, Sink sink = {});
    ~BufferAudioOutput() override;

    int sampleRate() const override { return mRate; }
    void start(Mixer& mixer) override { mMixer = &mixer; }
    void advance(double deltaMs) override;
    void close() override { mMixer = nullptr; }
    std::string describe() const override;

    // Renders exactly `frames` frames now.
    void renderFrames(int frames);

private:
    int mRate;
    Sink mSink;
    Mixer* mMixer = nullptr;
    double mCarry = 0.0;
    std::vector<float> mScratch;
};

// The system's default audio device through SDL2: the mixer renders float32 stereo at 48 kHz in SDL's callback and
// SDL converts to whatever the device takes. open() initialises SDL's audio subsystem on first use.
class SdlAudioDevice final : public AudioOutput {
public:
    SdlAudioDevice() = default;
    ~SdlAudioDevice() override;

    // Opens the default output device, paused. False (with the reason in `error`) when there is none.
    bool open(std::string& error);

    int sampleRate() const override { return mRate; }
    void start(Mixer& mixer) override;
    bool lost() const override;
    void close() override;
    std::string describe() const override;

private:
    static void callback(void* self, Uint8* stream, int bytes);

    SDL_AudioDeviceID mDevice = 0;
    bool mSubsystem = false;
    int mRate = 48000;
    int mBufferFrames = 0;
    std::string mName;
    std::atomic<Mixer*> mMixer{nullptr};
};

} // namespace korvanix
