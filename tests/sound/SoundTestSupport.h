/*
 * Wires one engine together for the sound tests and builds sound files in memory. Repository
 * field-change events reach the bus hook, which turns them into notify calls to the update
 * listeners registered for an id. Item files come from the files map as object URLs, which are
 * created on demand and revoked on teardown. Decodes run on a two-thread pool and come back as
 * posted work that settle drains. render advances the audio system and returns what its output
 * appended to captured.
 */
#pragma once
// A small engine for the sound tests: field-change listeners reached from the repository's change events the way
// the facade routes them, a loading manager on a virtual-clock loop with the scene and sound kinds registered,
// the scene services, files served from memory as in-memory URLs, the decoders' worker pool, and an audio system
// rendering into a captured buffer. Plus small sound files written here (WAV, Ogg Vorbis, MP3).

#include "engine/audio/AudioSystem.h"
#include "engine/content/ChangeEvents.h"
#include "engine/content/Field.h"
#include "engine/content/ItemServices.h"
#include "engine/core/EventLoop.h"
#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"
#include "engine/loading/LoadingManager.h"
#include "engine/platform/ObjectUrlRegistry.h"
#include "engine/platform/WorkerPool.h"
#include "engine/scene/SceneItemKinds.h"
#include "engine/scene/SceneServices.h"
#include "engine/sound/SoundItemKinds.h"
#include "tests/content/ItemModelFixtures.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace korvanix::sound::testing {

class SoundTestEngine : public ItemEngine, public scene::SceneHost {
public:
    // Item kinds are registered before any load can run. The field-change hook and the repository
    // follow are in place before the audio system starts.
    SoundTestEngine() : loop(clock), services(*this), loading(*this, loop), pool(std::make_unique<WorkerPool>(2)) {
        scene::registerSceneItemKinds();
        registerSoundItemKinds(loading.types());
        fieldChanged = eventBus().on(events::ItemRepoFieldChanged, makeListener([this](const EventArgs& args) {
            // Events whose first argument is not a ProxyEvent, or whose property is not value, are
            // ignored. The pointer form of any_cast gives null on a type mismatch instead of
            // throwing.
            const auto* e = args.empty() ? nullptr : std::any_cast<ProxyEvent>(&args[0]);
            if (!e || e->prop != "value") return;
            std::string datatype;
            // The datatype comes from the event's target only when the target holds a non-null
            // Field; otherwise it stays empty.
            if (const auto* field = std::any_cast<std::shared_ptr<Field>>(&e->target); field && *field) {
                datatype = (*field)->datatype();
            }
            // A change goes to the element id's listeners if any are registered for that id, and
            // otherwise to the item id's listeners.
            const std::string& id = countFor(e->elementId) ? e->elementId : e->itemId;
            notify(id, e->field, e->value, datatype, e->oldValue);
        }));
        services.followRepositoryChanges(eventBus());
        // The output runs at 48000 Hz and hands over n frames at a time. 2 × n floats are appended
        // because the samples are interleaved stereo.
        audio.start(std::make_unique<BufferAudioOutput>(48000, [this](const float* f, int n) {
            captured.insert(captured.end(), f, f + 2 * n);
        }));
    }
    // The bus hook is removed first, so no notify reaches a listener while the services and
    // loading manager are torn down. Every URL handed out is revoked last.
    ~SoundTestEngine() override {
        eventBus().off(events::ItemRepoFieldChanged, fieldChanged);
        services.stopFollowingRepositoryChanges();
        loading.dispose();
        for (const auto& url : mUrls) ObjectUrlRegistry::instance().revoke(url);
    }

    // Keys are u1, u2 and so on from a per-engine counter, so they never repeat within one engine.
    // Several listeners may share the same id.
    std::string addUpdateListener(const std::string& id, FieldChangeListener listener) override {
        std::string key = "u" + std::to_string(++mNext);
        mListeners[key] = {id, std::move(listener)};
        return key;
    }
    // Returns true only if the key was registered and has not been removed yet.
    bool removeUpdateListener(const std::string& key) override { return mListeners.erase(key) > 0; }
    // Custom field listeners are not kept: adding one returns an empty key, and removing one
    // always reports success.
    std::string addCustomFieldListener(const std::string&, CustomFieldListener) override { return {}; }
    bool removeCustomFieldListener(const std::string&) override { return true; }
    // Serves the bytes registered under id as a new object URL on each call, keeps the URL for
    // revocation, and returns it under the key item:<id>. An id with no bytes gets no cached file.
    std::optional<CachedFile> addItemToCache(const std::string& id, std::optional<double>, const std::string&) override {
        auto it = files.find(id);
        if (it == files.end()) return std::nullopt;
        const std::string url = ObjectUrlRegistry::instance().create(Blob::fromBytes(it->second));
        mUrls.push_back(url);
        return CachedFile{"item:" + id, url};
    }
    ItemLoadingService* loadingService() override { return &loading; }
    WorkerPool* workerPool() override { return pool.get(); }
    scene::SceneServices& sceneServices() override { return services; }

    // Counts the listeners registered for id; the event hook only asks whether the count is zero.
    size_t countFor(const std::string& id) const {
        size_t n = 0;
        for (const auto& [key, entry] : mListeners) n += entry.first == id ? 1 : 0;
        return n;
    }
    void notify(const std::string& id, const std::string& field, const Value& value, const std::string& datatype,
                const Value& oldValue) {
        // Listeners run from a copy, so they may add or remove listeners during the call. A
        // listener removed earlier in the same pass is skipped by the count check, and one added
        // during the pass waits for the next notify.
        auto copy = mListeners;
        for (auto& [key, entry] : copy) {
            if (entry.first == id && mListeners.count(key)) entry.second(field, value, datatype, oldValue);
        }
    }

    template <class T>
    T run(Promise<T> promise) {
        // Drives the loop until the promise settles, then returns its value.
        return runUntilSettled(loop, std::move(promise));
    }
    // Runs posted results (the worker pool's) until nothing is left for a while.
    void settle() {
        // Stops after 20 passes in a row with no work, sleeping 2 ms of real time after each idle
        // pass, so about 40 ms of quiet. Any pass that runs work resets the count, which gives the
        // pool's threads time to post their results.
        for (int idle = 0; idle < 20;) {
            if (loop.runOnce()) idle = 0;
            else ++idle, std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Renders `ms` of game time and returns only what it rendered (interleaved stereo).
    std::vector<float> render(double ms) {
        // Only the samples appended during this update are returned; captured keeps the whole
        // history.
        const size_t from = captured.size();
        audio.update(ms);
        return std::vector<float>(captured.begin() + std::ptrdiff_t(from), captured.end());
    }

private:
    int mNext = 0;
    // Maps each listener key to the id it watches and its listener.
    std::map<std::string, std::pair<std::string, FieldChangeListener>> mListeners;
    // Every object URL created, kept so the destructor can revoke it.
    std::vector<std::string> mUrls;

public:
    // Construction follows this declaration order: audioBus before audio, and clock before loop,
    // which in turn comes before the loading manager that uses it.
    std::vector<float> captured;
    EventEmitter audioBus;
    AudioSystem audio{audioBus};
    VirtualClock clock;
    EventLoop loop;
    scene::SceneServices services;
    LoadingManager loading;
    std::unique_ptr<WorkerPool> pool;
    ListenerHandle fieldChanged;
    std::map<std::string, std::vector<uint8_t>> files;
};

// Little-endian, as WAV requires: 0x1234 is written as 0x34 then 0x12.
inline void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
// Low 16 bits first, so 32-bit values are little-endian too.
inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, uint16_t(v));
    put16(out, uint16_t(v >> 16));
}

// A mono 16-bit PCM WAV file of `samples`, each -1..1.
inline std::vector<uint8_t> wavFile(const std::vector<float>& samples, int rate = 48000) {
    std::vector<uint8_t> out;
    const auto dataBytes = uint32_t(samples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after its own 8-byte header: WAVE (4), the fmt chunk header
    // (8) and body (16), and the data chunk header (8), which add up to 36, plus the sample bytes.
    put32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // The fmt body follows the WAV format: 16 bytes, PCM (1), one channel, the rate, a byte rate
    // of rate × 2 and a block of 2 bytes, since each frame is one 16-bit sample, then 16 bits per
    // sample.
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, uint32_t(rate));
    put32(out, uint32_t(rate * 2));
    put16(out, 2);
    put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, dataBytes);
    // Each sample is clamped, scaled by 32767 and rounded, so 0.5 gives 16384. A negative value
    // keeps its two's-complement bits through the cast from int16 to uint16.
    for (float s : samples) put16(out, uint16_t(int16_t(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f))));
    return out;
}

// `seconds` of a constant level (a DC "tone": every rendered sample shows the gain path exactly).
inline std::vector<uint8_t> constantWav(double seconds, float level = 0.5f, int rate = 48000) {
    // 0.25 s at 48000 Hz is 12000 samples, and any fractional sample count is truncated.
    return wavFile(std::vector<float>(size_t(seconds * rate), level), rate);
}

// A ramp 0, 1/n, 2/n, ... over `seconds`: a rendered sample tells where in the sound the playhead was.
inline std::vector<uint8_t> rampWav(double seconds, int rate = 48000) {
    const size_t n = size_t(seconds * rate);
    std::vector<float> samples(n);
    // Sample i is i / n, so with n = 48000 frame 24000 holds 0.5 and the last frame is just below
    // 1.
    for (size_t i = 0; i < n; ++i) samples[i] = float(i) / float(n);
    return wavFile(samples, rate);
}

// `count` silent MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz): 1152 frames of silence each.
inline std::vector<uint8_t> silentMp3(int count) {
    std::vector<uint8_t> out;
    for (int i = 0; i < count; ++i) {
        out.insert(out.end(), {0xFF, 0xFB, 0x90, 0x64});
        out.resize(out.size() + 413, 0);
    }
    return out;
}

// Half a second of a 440 Hz sine as mono Ogg Vorbis.
inline std::vector<uint8_t> oggSine(int rate = 22050) {
    std::vector<uint8_t> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    // Mono, variable bitrate at quality 0.4, at the given sample rate.
    vorbis_encode_init_vbr(&vi, 1, rate, 0.4f);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1);
    ogg_packet header, comments, codes;
    // The three Vorbis header packets go in first and are flushed onto their own pages before any
    // audio, as a Vorbis stream requires.
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codes);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codes);
    ogg_page page;
    auto emit = [&] {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    while (ogg_stream_flush(&os, &page)) emit();
    // Half a second: 22050 / 2 = 11025 frames, which is the count the format test expects back
    // after decoding.
    const int frames = rate / 2;
    float** buffer = vorbis_analysis_buffer(&vd, frames);
    // Only channel 0 is filled because the stream is mono; the sine's amplitude is 0.5.
    for (int i = 0; i < frames; ++i) buffer[0][i] = 0.5f * float(std::sin(2.0 * std::numbers::pi * 440.0 * i / rate));
    vorbis_analysis_wrote(&vd, frames);
    // Writing 0 frames marks the end of input, so the encoder releases its last blocks.
    vorbis_analysis_wrote(&vd, 0);
    // Each finished block is analysed and passed through the bitrate manager. The packets it
    // releases go into the stream, and each full page is appended as soon as it forms.
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
        vorbis_analysis(&vb, nullptr);
        vorbis_bitrate_addblock(&vb);
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&vd, &packet)) {
            ogg_stream_packetin(&os, &packet);
            while (ogg_stream_pageout(&os, &page)) emit();
        }
    }
    while (ogg_stream_flush(&os, &page)) emit();
    // Encoder state is released in the reverse order of its setup.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

inline Value audioRecord(const std::string& id, const std::string& name) {
    // An Audio record with no attributes, plus a filesize of 100 and a hash unique to each id.
    Value record = korvanix::testing::modelRecord(id, name, "Audio", {});
    record["filesize"] = 100;
    record["hash"] = "h" + id;
    return record;
}

} // namespace korvanix::sound::testing
