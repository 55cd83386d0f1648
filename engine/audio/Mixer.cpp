/*
 * Mixes every voice into interleaved stereo on whatever thread the output calls render() from. The
 * main thread posts commands and takes reports; render() picks commands up with a try-lock, mixes
 * in quanta, applies a ramped master gain, fills a mono analysis ring and hands reports and a copy
 * of the ring back with try-locks. The audio thread therefore never waits on the main thread: work
 * it cannot hand over now stays pending for the next render. Removed voices and replaced buffers
 * move into the reports so they are freed on the main thread.
 */
#include "engine/audio/Mixer.h"

#include <algorithm>
#include <cstring>

namespace korvanix {

namespace {
// Visitor helper that merges the lambdas into one overloaded callable for std::visit.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;
} // namespace

Mixer::Mixer(int sampleRate) : mSampleRate(sampleRate > 0 ? sampleRate : 48000) {
    // Reserved up front so the audio thread seldom allocates while these stay below their reserved
    // sizes.
    mCommands.reserve(256);
    mTaken.reserve(256);
    mVoices.reserve(256);
    mPendingReports.ended.reserve(64);
    mPendingReports.releasedVoices.reserve(64);
    mPendingReports.releasedBuffers.reserve(64);
}

Mixer::~Mixer() = default;

void Mixer::post(MixerCommand command) {
    std::lock_guard lock(mCommandMutex);
    mCommands.push_back(std::move(command));
}

MixerReports Mixer::takeReports() {
    std::lock_guard lock(mReportMutex);
    // Moves everything out and leaves empty reports; freeing them is the caller's job on the main
    // thread.
    MixerReports out = std::move(mReports);
    mReports = MixerReports{};
    return out;
}

std::uint64_t Mixer::copyAnalysisTap(float* out, int count) const {
    count = std::clamp(count, 0, kTapSize);
    std::lock_guard lock(mTapMutex);
    // Reads the last `count` samples up to the write index, wrapping backwards: write index 2 and
    // count 4 read kTapSize-2, kTapSize-1, 0, 1.
    for (int i = 0; i < count; ++i) out[i] = mTapShared[(mTapSharedWrite - count + i + kTapSize) % kTapSize];
    return mTapSharedFrames;
}

Voice* Mixer::find(SoundId id) {
    for (auto& voice : mVoices)
        if (voice->id() == id) return voice.get();
    return nullptr;
}

void Mixer::applyCommands() {
    {
        // Never blocks the audio thread; when the main thread holds the lock, the commands wait
        // for the next render.
        std::unique_lock lock(mCommandMutex, std::try_to_lock);
        if (!lock.owns_lock() || mCommands.empty()) return;
        // Swapping takes the whole batch in one step and lets both vectors keep their capacity.
        mTaken.swap(mCommands);
    }
    for (auto& command : mTaken) apply(command);
    mTaken.clear();
}

void Mixer::apply(MixerCommand& command) {
    std::visit(Overloaded{
                   [&](mixer::AddVoice& c) {
                       if (c.voice) mVoices.push_back(std::move(c.voice));
                   },
                   [&](mixer::RemoveVoice& c) {
                       auto it = std::find_if(mVoices.begin(), mVoices.end(),
                                              [&](const auto& v) { return v->id() == c.id; });
                       if (it == mVoices.end()) return;
                       // The voice is moved into the reports so its destruction happens on the
                       // main thread.
                       mPendingReports.releasedVoices.push_back(std::move(*it));
                       mVoices.erase(it);
                   },
                   [&](mixer::SetBuffer& c) {
                       if (Voice* v = find(c.id)) {
                           // The replaced buffer also leaves through the reports rather than being
                           // freed here.
                           if (AudioBufferPtr old = v->takeBuffer()) mPendingReports.releasedBuffers.push_back(std::move(old));
                           v->setBuffer(std::move(c.buffer));
                       }
                       // A buffer for a voice already gone still leaves on the main thread.
                       if (c.buffer) mPendingReports.releasedBuffers.push_back(std::move(c.buffer));
                   },
                   [&](mixer::SetParams& c) {
                       if (Voice* v = find(c.id)) v->setParams(c.params);
                   },
                   [&](mixer::Start& c) {
                       if (Voice* v = find(c.id)) v->start(c.generation);
                   },
                   [&](mixer::Stop& c) {
                       if (Voice* v = find(c.id)) v->stop();
                   },
                   [&](mixer::Pause& c) {
                       if (Voice* v = find(c.id)) v->pause();
                   },
                   [&](mixer::Resume& c) {
                       if (Voice* v = find(c.id)) v->resume();
                   },
                   [&](mixer::SetListener& c) { mListener = c.pose; },
                   [&](mixer::SetMasterGain& c) { mMasterGain = std::max(c.gain, 0.0f); },
               },
               command);
}

void Mixer::handOver() {
    if (!mPendingReports.empty()) {
        // If the main thread is taking reports right now, they stay pending and go next render.
        std::unique_lock lock(mReportMutex, std::try_to_lock);
        if (lock.owns_lock()) {
            auto moveAll = [](auto& from, auto& to) {
                for (auto& x : from) to.push_back(std::move(x));
                from.clear();
            };
            moveAll(mPendingReports.ended, mReports.ended);
            moveAll(mPendingReports.releasedVoices, mReports.releasedVoices);
            moveAll(mPendingReports.releasedBuffers, mReports.releasedBuffers);
        }
    }
    std::unique_lock lock(mTapMutex, std::try_to_lock);
    if (lock.owns_lock()) {
        // The whole ring is copied so readers never see a half-written ring.
        mTapShared = mTapRing;
        mTapSharedWrite = mTapWrite;
        mTapSharedFrames = mFramesRendered;
    }
}

void Mixer::render(float* out, int frames) noexcept {
    if (frames <= 0) return;
    // The block starts silent, so with no playing voices the output is zeros.
    std::memset(out, 0, sizeof(float) * 2 * std::size_t(frames));
    try {
        applyCommands();
        for (int done = 0; done < frames;) {
            const int n = std::min(kQuantum, frames - done);
            float* block = out + 2 * done;
            for (auto& voice : mVoices) {
                if (!voice->playing()) continue;
                // A true return means the voice ended in this quantum; its generation lets the
                // Sound ignore ends of older starts.
                if (voice->mix(block, n, mSampleRate, mListener))
                    mPendingReports.ended.push_back({voice->id(), voice->generation()});
            }
            // The listener's gain, ramped over the quantum when it changes.
            const float from = mMasterGainApplied;
            const float to = mMasterGain;
            for (int i = 0; i < n; ++i) {
                // Over n = 4 frames a change from 1 to 0 gives 0.75, 0.5, 0.25, 0, so the last
                // frame reaches the new gain.
                const float g = from + (to - from) * float(i + 1) / float(n);
                block[2 * i] *= g;
                block[2 * i + 1] *= g;
                // The analyser hears the mono down-mix of the listener's output.
                mTapRing[mTapWrite] = 0.5f * (block[2 * i] + block[2 * i + 1]);
                mTapWrite = (mTapWrite + 1) % kTapSize;
            }
            mMasterGainApplied = to;
            mFramesRendered += std::uint64_t(n);
            done += n;
        }
        handOver();
    } catch (...) {
        // Nothing may leave the audio thread: a failure (allocation) renders silence for this callback.
        std::memset(out, 0, sizeof(float) * 2 * std::size_t(frames));
    }
}

} // namespace korvanix
