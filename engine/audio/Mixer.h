#pragma once
// The mixer: every playing sound summed through its panners and gain into the listener's gain (master), which
// feeds the output and the analyser tap. Interleaved stereo float frames at a fixed output rate, in render quanta
// of 128 frames.
//
// Threads: the main thread calls post(), takeReports() and copyAnalysisTap(); the rendering thread (the SDL audio
// callback, or the caller when rendering to a buffer) calls render(). They meet only in three small mutex-guarded
// hand-overs; the rendering side only ever try-locks them, so it never waits for the main thread: commands it cannot
// take yet are taken at the next callback, reports and the tap are handed over at the next one.
// render() never throws.

#include "engine/audio/AudioBuffer.h"
#include "engine/audio/SoundParams.h"
#include "engine/audio/Voice.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

namespace korvanix {

namespace mixer {
struct AddVoice { std::unique_ptr<Voice> voice; };
struct RemoveVoice { SoundId id; };
struct SetBuffer { SoundId id; AudioBufferPtr buffer; };
struct SetParams { SoundId id; SoundParams params; };
struct Start { SoundId id; std::uint32_t generation; };
struct Stop { SoundId id; };
struct Pause { SoundId id; };
struct Resume { SoundId id; };
struct SetListener { ListenerPose pose; };
struct SetMasterGain { float gain; };
} // namespace mixer

using MixerCommand = std::variant<mixer::AddVoice, mixer::RemoveVoice, mixer::SetBuffer, mixer::SetParams,
                                  mixer::Start, mixer::Stop, mixer::Pause, mixer::Resume, mixer::SetListener,
                                  mixer::SetMasterGain>;

// What the rendering side hands back: sounds that ended by themselves (with the start they belong to), and the
// voices and buffers it let go of, so that they are freed on the main thread and never in the audio callback.
struct MixerReports {
    struct Ended {
        SoundId id;
        std::uint32_t generation;
    };
    std::vector<Ended> ended;
    std::vector<std::unique_ptr<Voice>> releasedVoices;
    std::vector<AudioBufferPtr> releasedBuffers;

    bool empty() const { return ended.empty() && releasedVoices.empty() && releasedBuffers.empty(); }
};

class Mixer {
public:
    static constexpr int kQuantum = 128;
    static constexpr int kTapSize = 2048; // mono samples kept for the analyser

    explicit Mixer(int sampleRate);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    int sampleRate() const { return mSampleRate; }

    // Main thread.
    void post(MixerCommand command);
    MixerReports takeReports();
    // The newest `count` (at most kTapSize) mono samples of the master output, oldest first, and the number of
    // frames rendered so far.
    std::uint64_t copyAnalysisTap(float* out, int count) const;

    // Rendering thread: overwrites `frames` interleaved stereo frames.
    void render(float* out, int frames) noexcept;

private:
    void applyCommands();
    void apply(MixerCommand& command);
    Voice* find(SoundId id);
    void handOver();

    const int mSampleRate;

    // Main thread -> rendering thread.
    std::mutex mCommandMutex;
    std::vector<MixerCommand> mCommands;
    // Rendering thread only.
    std::vector<MixerCommand> mTaken;
    std::vector<std::unique_ptr<Voice>> mVoices;
    ListenerPose mListener;
    float mMasterGain = 1.0f;
    float mMasterGainApplied = 1.0f;
    MixerReports mPendingReports;
    std::array<float, kTapSize> mTapRing{};
    int mTapWrite = 0;
    std::uint64_t mFramesRendered = 0;

    // Rendering thread -> main thread.
    mutable std::mutex mReportMutex;
    MixerReports mReports;
    mutable std::mutex mTapMutex;
    std::array<float, kTapSize> mTapShared{};
    int mTapSharedWrite = 0;
    std::uint64_t mTapSharedFrames = 0;
};

} // namespace korvanix
