/*
 * Main-thread front end of the audio engine: it owns the Mixer and the current output, and hands
 * out Sound objects that talk to the mixer only by posting commands. Sounds keep a weak reference
 * to a shared block holding a back pointer and an id-to-sound map, so either side may be destroyed
 * first. update() swaps in a silent output when the device is lost, advances the output, then
 * routes the mixer's end-of-playback reports back to the matching sounds. Gain, volume and mute
 * changes are recomputed into one master gain and announced on the event bus.
 */
#include "engine/audio/AudioSystem.h"

#include "engine/core/EventEmitter.h"
#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"

#include <algorithm>
#include <cmath>

namespace korvanix {

namespace {
constexpr int kMixRate = 48000;
}

struct AudioSystem::Shared {
    AudioSystem* system = nullptr;
    // Non-owning; each Sound removes its own entry in its destructor.
    std::unordered_map<SoundId, Sound*> sounds;
    SoundId nextId = 1;
};

AudioSystem::AudioSystem(EventEmitter& bus)
    : mBus(bus), mShared(std::make_shared<Shared>()), mMixer(std::make_unique<Mixer>(kMixRate)) {
    mShared->system = this;
    // A silent output from the start lets update() and sounds work before start() is called.
    openOutput(std::make_unique<BufferAudioOutput>(kMixRate));
}

AudioSystem::~AudioSystem() {
    // Closed first, so no output is still pulling the mixer when it is destroyed.
    if (mOutput) mOutput->close();
    mOutput.reset();
    // Sounds that outlive the system find it gone.
    mShared->system = nullptr;
    // Surviving sounds report stopped, as no further end reports will reach them.
    for (auto& [id, sound] : mShared->sounds) sound->mPlaying = false;
}

void AudioSystem::openOutput(std::unique_ptr<AudioOutput> output) {
    // The old output stops pulling before the new one starts, so the mixer never runs on two
    // outputs at once.
    if (mOutput) mOutput->close();
    mOutput = std::move(output);
    mOutput->start(*mMixer);
    mLossLogged = false;
}

void AudioSystem::start(AudioOutputMode mode) {
    if (mode == AudioOutputMode::Device) {
        auto device = std::make_unique<SdlAudioDevice>();
        std::string error;
        if (device->open(error)) {
            openOutput(std::move(device));
            logInfo("Audio: {}", mOutput->describe());
            return;
        }
        logWarn("Audio: no audio device ({}); playing silently", error);
    } else {
        logInfo("Audio: rendered by game time without a device; nothing is audible");
    }
    openOutput(std::make_unique<BufferAudioOutput>(kMixRate));
}

void AudioSystem::start(std::unique_ptr<AudioOutput> output) {
    if (!output) return;
    // The mixer's rate is fixed at construction, so an output at another rate is refused and the
    // current one stays.
    if (output->sampleRate() != mMixer->sampleRate()) {
        logError("Audio: an output at {} Hz cannot play the mixer's {} Hz", output->sampleRate(), mMixer->sampleRate());
        return;
    }
    openOutput(std::move(output));
}

void AudioSystem::shutdown() { openOutput(std::make_unique<BufferAudioOutput>(kMixRate)); }

void AudioSystem::update(double deltaMs) {
    if (mOutput->lost() && !mLossLogged) {
        mLossLogged = true;
        logWarn("Audio: the audio device was lost ({}); playing silently", mOutput->describe());
        openOutput(std::make_unique<BufferAudioOutput>(kMixRate));
        // openOutput cleared the flag, so it is set again to keep the loss logged only once.
        mLossLogged = true;
    }
    mOutput->advance(deltaMs);
    // After advance, so voices that ended in audio rendered this frame are reported now.
    collectReports();
}

void AudioSystem::collectReports() {
    MixerReports reports = mMixer->takeReports();
    for (const auto& ended : reports.ended) {
        auto it = mShared->sounds.find(ended.id);
        if (it != mShared->sounds.end()) it->second->ended(ended.generation);
    }
    // Released voices and buffers are freed here, on the main thread, as `reports` goes.
}

std::shared_ptr<Sound> AudioSystem::createSound(bool positional) {
    const SoundId id = mShared->nextId++;
    // A plain new because Sound's constructor is private; AudioSystem is its friend.
    std::shared_ptr<Sound> sound(new Sound(mShared, id, positional));
    mShared->sounds[id] = sound.get();
    // Queued before SetParams, and the mixer applies commands in order, so the voice exists when
    // its params arrive.
    post(mixer::AddVoice{std::make_unique<Voice>(id)});
    post(mixer::SetParams{id, sound->mParams});
    return sound;
}

void AudioSystem::post(MixerCommand command) { mMixer->post(std::move(command)); }

void AudioSystem::setListenerPose(const ListenerPose& pose) {
    mListener = pose;
    post(mixer::SetListener{pose});
}

void AudioSystem::applyGain() {
    post(mixer::SetMasterGain{float(listenerGain())});
    // The event carries the master volume, also when only gain or mute changed.
    mBus.emitArgs(events::AudioVolumeChanged, Value(mMasterVolume));
}

void AudioSystem::setGain(double gain) {
    // Non-finite gains reset to 1; negative ones become 0.
    mGain = std::isfinite(gain) ? std::max(gain, 0.0) : 1.0;
    applyGain();
}

void AudioSystem::setMasterVolume(double volume) {
    mMasterVolume = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 1.0;
    applyGain();
}

void AudioSystem::setMuted(bool muted) {
    mMuted = muted;
    applyGain();
    mBus.emitArgs(events::AudioMutedChanged, Value(muted));
}

const std::array<std::uint8_t, Analyser::kBinCount>& AudioSystem::getAnalysis() {
    // The stamp is the mixer's rendered-frame count at its last hand-over of the tap.
    const std::uint64_t stamp = mMixer->copyAnalysisTap(mAnalysisInput.data(), Analyser::kFftSize);
    return mAnalyser.byteFrequencyData(mAnalysisInput.data(), stamp);
}

Sound::Sound(std::weak_ptr<AudioSystem::Shared> system, SoundId id, bool positional)
    : mSystem(std::move(system)), mId(id) {
    mParams.positional = positional;
}

Sound::~Sound() {
    if (auto shared = mSystem.lock()) {
        shared->sounds.erase(mId);
        // Releasing the voice through the mixer lets it be freed on the main thread through the
        // reports.
        if (shared->system) shared->system->post(mixer::RemoveVoice{mId});
    }
}

void Sound::post(MixerCommand command) {
    if (auto shared = mSystem.lock(); shared && shared->system) shared->system->post(std::move(command));
}

void Sound::setBuffer(AudioBufferPtr buffer) {
    // Re-setting the same buffer posts nothing.
    if (buffer == mBuffer) return;
    mBuffer = std::move(buffer);
    post(mixer::SetBuffer{mId, mBuffer});
    // A playing sound without a buffer is stopped, so the next play needs a buffer again.
    if (!mBuffer && mPlaying) stop();
}

void Sound::setParams(const SoundParams& params) {
    const bool positional = mParams.positional;
    mParams = params;
    // `positional` is kept from creation whatever the caller passes.
    mParams.positional = positional;
    post(mixer::SetParams{mId, mParams});
}

void Sound::play() {
    if (mPlaying || !mBuffer) return;
    if (mPaused) {
        post(mixer::Resume{mId});
    } else {
        // Each fresh start gets a new generation: play (1), stop, play (2), and a late end report
        // for 1 is ignored by ended().
        post(mixer::Start{mId, ++mGeneration});
    }
    mPlaying = true;
    mPaused = false;
}

void Sound::stop() {
    // Posted even when not playing, so a paused voice is reset too.
    post(mixer::Stop{mId});
    mPlaying = false;
    mPaused = false;
}

void Sound::pause() {
    if (!mPlaying) return;
    post(mixer::Pause{mId});
    mPlaying = false;
    mPaused = true;
}

void Sound::ended(std::uint32_t generation) {
    // A report about an earlier start (the sound was restarted since) changes nothing.
    if (generation != mGeneration) return;
    mPlaying = false;
    mPaused = false;
}

} // namespace korvanix
