/*
 * Two destinations for mixed frames. The buffer output renders on the caller's thread in
 * proportion to elapsed game time, in blocks of 1024 frames passed to an optional sink. The SDL
 * device asks for float stereo at 48 kHz and lets SDL's callback thread pull the mixer. The mixer
 * pointer is atomic, so start() and close() on the main thread can switch it while the callback
 * reads it. open() must come before start(); close() also runs from the destructor.
 */
#include "engine/audio/AudioOutput.h"

#include <SDL.h>
#include <fmt/format.h>

#include <cmath>
#include <cstring>

namespace korvanix {

BufferAudioOutput::BufferAudioOutput(int sampleRate, Sink sink)
    : mRate(sampleRate > 0 ? sampleRate : 48000), mSink(std::move(sink)) {}

BufferAudioOutput::~BufferAudioOutput() = default;

void BufferAudioOutput::advance(double deltaMs) {
    if (!mMixer || !(deltaMs > 0.0) || !std::isfinite(deltaMs)) return;
    // Fractional frames carry over: 16.67 ms at 48000 Hz gives 800.16, so 800 frames now and 0.16
    // added next call.
    const double exact = deltaMs * mRate / 1000.0 + mCarry;
    // A long stall (a breakpoint, a suspended machine) is not caught up beyond one second.
    const double frames = std::min(std::floor(exact), double(mRate));
    mCarry = std::min(exact - std::floor(exact), 1.0);
    if (frames >= 1.0) renderFrames(int(frames));
}

void BufferAudioOutput::renderFrames(int frames) {
    if (!mMixer || frames <= 0) return;
    constexpr int kBlock = 1024;
    // Interleaved stereo: two floats per frame, sized once for the largest block.
    mScratch.resize(std::size_t(kBlock) * 2);
    for (int done = 0; done < frames;) {
        const int n = std::min(kBlock, frames - done);
        mMixer->render(mScratch.data(), n);
        // Without a sink the block is rendered only for its side effects (reports, analysis tap)
        // and dropped.
        if (mSink) mSink(mScratch.data(), n);
        done += n;
    }
}

std::string BufferAudioOutput::describe() const { return fmt::format("rendering to a buffer at {} Hz", mRate); }

SdlAudioDevice::~SdlAudioDevice() { close(); }

bool SdlAudioDevice::open(std::string& error) {
    // The subsystem is initialised only once per object; close() releases it, so a reopen
    // initialises again.
    if (!mSubsystem) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error = SDL_GetError();
            return false;
        }
        mSubsystem = true;
    }
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &SdlAudioDevice::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // Only the buffer size may differ from the request; SDL converts format, rate and channels,
    // which keeps the device at the mixer's rate.
    mDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                  SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (mDevice == 0) {
        error = SDL_GetError();
        return false;
    }
    mRate = have.freq;
    mBufferFrames = have.samples;
    const char* driver = SDL_GetCurrentAudioDriver();
    mName = driver ? driver : "unknown";
    return true;
}

void SdlAudioDevice::start(Mixer& mixer) {
    // Release ordering pairs with the callback's acquire, so the callback sees a fully set up
    // mixer.
    mMixer.store(&mixer, std::memory_order_release);
    if (mDevice) SDL_PauseAudioDevice(mDevice, 0);
}

bool SdlAudioDevice::lost() const {
    // SDL reports a stopped device once it has been disconnected; an unopened device never counts
    // as lost.
    return mDevice != 0 && SDL_GetAudioDeviceStatus(mDevice) == SDL_AUDIO_STOPPED;
}

void SdlAudioDevice::close() {
    if (mDevice) {
        // Returns after the callback has finished: the mixer is not touched afterwards.
        SDL_CloseAudioDevice(mDevice);
        mDevice = 0;
    }
    mMixer.store(nullptr, std::memory_order_release);
    if (mSubsystem) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        mSubsystem = false;
    }
}

std::string SdlAudioDevice::describe() const {
    return fmt::format("audio device ({}) at {} Hz, {} frames per buffer", mName, mRate, mBufferFrames);
}

void SdlAudioDevice::callback(void* self, Uint8* stream, int bytes) {
    auto* device = static_cast<SdlAudioDevice*>(self);
    float* out = reinterpret_cast<float*>(stream);
    // Two float channels per frame: 4096 bytes are 512 frames.
    const int frames = bytes / int(2 * sizeof(float));
    Mixer* mixer = device->mMixer.load(std::memory_order_acquire);
    if (!mixer) {
        // Before start() or after close() the device plays silence.
        std::memset(stream, 0, std::size_t(bytes));
        return;
    }
    mixer->render(out, frames); // never throws
}

} // namespace korvanix
