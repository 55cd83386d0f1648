#pragma once
// The engine's audio: one listener, the master gain, the analyser, and the sounds the audio scene objects play,
// all mixed by one Mixer into one output. The listener's gain is muted ? 0 : masterVolume x gain.
//
// Main thread only. The mixer runs wherever the output pulls it (SDL's audio thread for the device); this object
// talks to it only through its command queue and collects its reports in update(). Without a usable device, or
// after the device disappears, the system logs once and carries on silently: sounds still play, end and report as
// they would, the analyser hears them, only nothing reaches a loudspeaker.

#include "engine/audio/Analyser.h"
#include "engine/audio/AudioBuffer.h"
#include "engine/audio/AudioOutput.h"
#include "engine/audio/Mixer.h"
#include "engine/audio/SoundParams.h"

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace korvanix {

class EventEmitter;
class Sound;

enum class AudioOutputMode {
    Device, // the system's audio device, silent when there is none
    Buffer, // render on the main thread by game time, nothing audible (tests, --headless)
};

class AudioSystem {
public:
    // `bus` receives "audio:volume:changed" and "audio:muted:changed"; it must outlive the system.
    explicit AudioSystem(EventEmitter& bus);
    ~AudioSystem();
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    // Opens the output. Device mode falls back to a silent buffer output (logged once) when no device opens.
    // Until this is called the system renders silently into a buffer at 48 kHz. Calling it again reopens.
    void start(AudioOutputMode mode);
    // Uses a given output (tests hand in a BufferAudioOutput with a sink).
    void start(std::unique_ptr<AudioOutput> output);
    // Closes the output; sounds stay and play on silently.
    void shutdown();

    // Once per frame with the game time that passed: collects ended sounds, notices a lost device, and lets a
    // buffer output render its share of audio.
    void update(double deltaMs);

    // A new sound, stopped, without buffer. Positional sounds go through the 3D panner.
    std::shared_ptr<Sound> createSound(bool positional);

    void setListenerPose(const ListenerPose& pose);
    const ListenerPose& listenerPose() const { return mListener; }

    void setGain(double gain);
    double getGain() const { return mGain; }
    void setMasterVolume(double volume);
    double getMasterVolume() const { return mMasterVolume; }
    void setMuted(bool muted);
    bool getMuted() const { return mMuted; }
    // What the listener's gain is set to.
    double listenerGain() const { return mMuted ? 0.0 : mMasterVolume * mGain; }

    // The 256 byte magnitudes of the current spectrum; the same array is refilled on every call.
    const std::array<std::uint8_t, Analyser::kBinCount>& getAnalysis();

    int sampleRate() const { return mMixer ? mMixer->sampleRate() : 0; }
    const AudioOutput* output() const { return mOutput.get(); }

private:
    friend class Sound;
    struct Shared; // what sounds keep a weak reference to

    void post(MixerCommand command);
    void applyGain();
    void openOutput(std::unique_ptr<AudioOutput> output);
    void collectReports();

    EventEmitter& mBus;
    std::shared_ptr<Shared> mShared;
    std::unique_ptr<Mixer> mMixer;
    std::unique_ptr<AudioOutput> mOutput;
    Analyser mAnalyser;
    std::array<float, Analyser::kFftSize> mAnalysisInput{};
    ListenerPose mListener;
    double mGain = 1.0;
    double mMasterVolume = 1.0;
    bool mMuted = false;
    bool mLossLogged = false;
};

// One sound of the audio system, as three.js's Audio offers it: a buffer, settings and play control. Main thread.
// Outlives its system harmlessly (it then does nothing).
class Sound {
public:
    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    SoundId id() const { return mId; }
    bool positional() const { return mParams.positional; }

    // A missing buffer detaches the sound's buffer; a playing sound then falls silent.
    void setBuffer(AudioBufferPtr buffer);
    const AudioBufferPtr& buffer() const { return mBuffer; }
    bool hasBuffer() const { return mBuffer != nullptr; }

    // Settings apply at once, also while playing. `positional` is fixed at creation.
    void setParams(const SoundParams& params);
    const SoundParams& params() const { return mParams; }

    // Starts at the offset, or where a pause left it. Does nothing while playing or without a buffer.
    void play();
    // Stops; the next play starts from the offset again.
    void stop();
    // Stops and remembers the position for the next play.
    void pause();

    bool isPlaying() const { return mPlaying; }
    bool isPaused() const { return mPaused; }
    bool autoplay = false;

private:
    friend class AudioSystem;
    Sound(std::weak_ptr<AudioSystem::Shared> system, SoundId id, bool positional);
    void post(MixerCommand command);
    void ended(std::uint32_t generation);

    std::weak_ptr<AudioSystem::Shared> mSystem;
    SoundId mId;
    AudioBufferPtr mBuffer;
    SoundParams mParams;
    bool mPlaying = false;
    bool mPaused = false;
    std::uint32_t mGeneration = 0;
};

} // namespace korvanix
