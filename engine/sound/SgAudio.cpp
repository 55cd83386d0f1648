/*
 * Scene objects that play sounds through one static AudioSystem: Audio, PositionalAudio and
 * AudioListener. PositionalAudio also places its sound at the object's world position and facing;
 * AudioListener moves the system's listener and sets its gain. An Audio builds its sound from its
 * fields, then loads one linked Audio item or an Audio Collection and attaches the chosen entry's
 * decoded buffer. Field changes re-apply params, reselect the entry or rebuild the object, and the
 * player's play, pause, resume and stop drive the sound. installSoundObjects sets the audio system
 * and registers the three block factories; uninstallSoundObjects undoes both.
 */
#include "engine/sound/SgAudio.h"

#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"
#include "engine/scene/BlockTypes.h"
#include "engine/scene/SceneServices.h"
#include "engine/sound/AudioCollectionItem.h"
#include "engine/sound/AudioItem.h"

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cctype>

namespace korvanix::sound {

using render::Mat4;
using render::Quat;
using render::Vec3;

namespace {

// Gives the fallback also when the field holds a non-number.
double number(const scene::SgItem& item, const std::string& name, double fallback) {
    return item.getFieldValue(name, Value(fallback)).numberOr(fallback);
}

bool flag(const scene::SgItem& item, const std::string& name, bool fallback = false) {
    return item.getFieldValue(name, Value(fallback)).truthy();
}

std::string lower(std::string text) {
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

glm::vec3 toFloat(const Vec3& v) { return glm::vec3(float(v.x), float(v.y), float(v.z)); }

// Fields that only change sound params; updateEvent re-applies them without rebuilding the object.
const char* const kCommonFields[] = {"Loop",   "LoopSection", "LoopStart",    "LoopEnd", "Duration", "Detune",
                                     "Volume", "Offset",      "PlaybackRate", "Panning"};

} // namespace

// --- creation ---------------------------------------------------------------------------------------------------------

Promise<void> SgAudio::create() {
    return recreateObject([this]() { return build(); });
}

Promise<void> SgAudio::build() {
    auto self = shared_from_this();
    // Without an audio system the object stays without a sound. This is logged once under a shared
    // key, not once per object.
    if (!sAudio) {
        mServices->logOnce("kind:AudioSystem", "Audio objects stay silent: there is no audio system");
        co_return;
    }
    mSound = sAudio->createSound(positional());
    mSound->autoplay = flag(*this, "Autoplay");
    if (positional()) applyTransformField();
    applyParams();
    // Any other source type loads nothing and is reported by enumerateItemChildren.
    const std::string source = getFieldValue("SourceType", Value("Single")).stringOr("Single");
    if (source == "Collection") {
        auto loading = loadCollection();
        co_await loading;
    } else if (source == "Single") {
        auto loading = loadSingle();
        co_await loading;
    }
}

void SgAudio::fillParams(SoundParams& p) const {
    p.loop = flag(*this, "Loop");
    // With LoopSection off both ends are 0; with it on, missing values give 0 to 1.
    if (flag(*this, "LoopSection")) {
        p.loopStart = std::max(0.0, number(*this, "LoopStart", 0));
        p.loopEnd = std::max(0.0, number(*this, "LoopEnd", 1));
    } else {
        p.loopStart = p.loopEnd = 0.0;
    }
    p.offset = std::max(0.0, number(*this, "Offset", 0));
    p.duration = std::max(0.0, number(*this, "Duration", 0));
    p.detune = number(*this, "Detune", 0);
    // Panning is clamped to -1..1, so 1.5 becomes 1. Volume, offset, duration and rate only lose
    // negatives (Volume -2 becomes 0), and Detune passes unchanged.
    p.pan = std::clamp(number(*this, "Panning", 0), -1.0, 1.0);
    p.volume = std::max(0.0, number(*this, "Volume", 1));
    p.playbackRate = std::max(0.0, number(*this, "PlaybackRate", 1));
}

void SgAudio::applyParams() {
    if (!mSound) return;
    // Starts from the sound's current params, so members that fillParams leaves alone are kept.
    SoundParams params = mSound->params();
    fillParams(params);
    mSound->setParams(params);
}

// --- sources ----------------------------------------------------------------------------------------------------------

Promise<void> SgAudio::loadSingle() {
    auto self = shared_from_this();
    std::weak_ptr<SgItem> weak = self;
    PreparedItemPtr linked = getLinkedItem("AudioItem");
    ItemLoadingService* loading = mServices->loading();
    if (!linked || !loading) co_return;
    std::shared_ptr<Item> item;
    try {
        // The object's reference id owns the load; the same id is used to release it.
        auto loadingItem = loading->loadAs(referenceId(), linked, {"Audio"}, Value::object());
        item = co_await loadingItem;
    } catch (const std::exception& e) {
        logError("Error loading the audio of {}: {}", getDisplayName(), e.what());
        co_return;
    }
    if (mDisposed || !item || !mSound) {
        // Disposed during the load: the loaded item is released again.
        if (item && mDisposed) loading->unload(referenceId(), item);
        co_return;
    }
    setItemResource("audioItem", item);
    // A sound decoded (again) later is attached when it arrives.
    item->on(
        events::ItemObjectUpdated,
        [weak, raw = item.get()] {
            // Compares the raw pointer, so a listener left on an item that has since been replaced
            // does nothing.
            auto alive = std::static_pointer_cast<SgAudio>(weak.lock());
            if (alive && alive->itemResource("audioItem").get() == raw) alive->attach(alive->itemResource("audioItem"));
        },
        this);
    attach(item);
}

Promise<void> SgAudio::loadCollection() {
    auto self = shared_from_this();
    std::weak_ptr<SgItem> weak = self;
    PreparedItemPtr linked = getLinkedItem("AudioCollectionItem");
    ItemLoadingService* loading = mServices->loading();
    if (!linked || !loading) co_return;
    std::shared_ptr<Item> item;
    try {
        auto loadingItem = loading->loadAs(referenceId(), linked, {"AudioCollection"},
                                           Value::object({{"waitUntilFinished", true}}));
        item = co_await loadingItem;
    } catch (const std::exception& e) {
        logError("Error loading the audio collection of {}: {}", getDisplayName(), e.what());
        co_return;
    }
    if (mDisposed || !item || !mSound) {
        if (item && mDisposed) loading->unload(referenceId(), item);
        co_return;
    }
    setItemResource("audioCollection", item);
    item->on(
        events::ItemAudioCollectionUpdated,
        [weak] {
            // Collection changes keep the current selection where they can instead of re-reading
            // the field.
            if (auto alive = std::static_pointer_cast<SgAudio>(weak.lock())) alive->refreshCollection(true);
        },
        this);
    refreshCollection(false);
}

void SgAudio::refreshCollection(bool keepSelection) {
    auto* collection = dynamic_cast<AudioCollectionItem*>(itemResource("audioCollection").get());
    if (!collection) return;
    const auto entries = collection->getDisplayEntries();
    Value options = Value::array();
    for (const auto& e : entries) options.push(Value::object({{"value", e.value}, {"label", e.label}}));
    // Publishes the collection's entries as the choices of the "AudioCollectionEntry" field.
    if (auto field = getField("AudioCollectionEntry")) field->setOptions(options);
    if (keepSelection && mSelected) {
        // The entry field follows the selected audio's current name, or is cleared when it left the collection.
        const auto name = collection->getDisplayNameFromAudio(mSelected);
        const std::string now = getFieldValue("AudioCollectionEntry", Value("")).stringOr("");
        // Example: if the selected audio's entry is renamed from "Rain" to "Storm", the field
        // becomes "Storm". If the audio left the collection, the buffer is detached and a
        // non-empty field is cleared.
        if (!name) {
            attach(nullptr);
            if (!now.empty()) setFieldValue("AudioCollectionEntry", Value(""));
        } else if (*name != now) {
            setFieldValue("AudioCollectionEntry", Value(*name));
        }
        return;
    }
    const std::string wanted = getFieldValue("AudioCollectionEntry", Value("")).stringOr("");
    std::shared_ptr<Item> chosen;
    // There is no break, so with duplicate names the last match wins. No match attaches null,
    // which silences the object.
    for (const auto& e : entries)
        if (e.value == wanted) chosen = e.item;
    attach(chosen);
}

void SgAudio::attach(const std::shared_ptr<Item>& audio) {
    // The selection is remembered even without a sound. An unchanged buffer returns early, so
    // playback is not interrupted; otherwise a playing sound is stopped before the swap.
    mSelected = audio;
    if (!mSound) return;
    AudioBufferPtr buffer = soundOf(audio);
    if (buffer == mSound->buffer()) return;
    const bool wasPlaying = mSound->isPlaying();
    if (wasPlaying) mSound->stop();
    mSound->setBuffer(buffer);
}

void SgAudio::freeSource() {
    for (const char* name : {"audioItem", "audioCollection"}) {
        // Listeners registered with this object as owner are removed before the resource is freed.
        if (auto item = itemResource(name)) item->offAllByOwner(this);
        freeResource(name);
    }
    mSelected.reset();
}

std::vector<ItemChild> SgAudio::enumerateItemChildren() const {
    std::vector<ItemChild> children;
    const std::string source = getFieldValue("SourceType", Value("Single")).stringOr("");
    // Only the two known source types contribute children. The unknown-type error is logged once
    // per object.
    if (source != "Single" && source != "Collection") {
        // Readiness checks of the whole scene run through here: the object is reported, not thrown out of them.
        if (!mUnknownSourceLogged) logError("Unknown source type {} ({})", source, getDisplayName());
        mUnknownSourceLogged = true;
        return children;
    }
    for (const char* name : {"audioItem", "audioCollection"})
        if (auto item = itemResource(name)) children.emplace_back(item);
    return children;
}

// --- playback ---------------------------------------------------------------------------------------------------------

void SgAudio::autoStart() {
    // Plays only with a buffer and autoplay set, while the object is active and the player is
    // playing.
    if (!mSound || mDisposed || !isActive() || !mServices->isPlaying()) return;
    if (mSound->autoplay && mSound->hasBuffer()) mSound->play();
}

void SgAudio::play() {
    SgItem::play();
    autoStart();
}

void SgAudio::stop() {
    SgItem::stop();
    // Cleared so a later resume does not restart the stopped sound.
    mPausedByPlayer = false;
    if (mSound) mSound->stop();
}

void SgAudio::pause() {
    SgItem::pause();
    if (mSound && mSound->isPlaying()) {
        mSound->pause();
        // Marked only when this pause stopped a playing sound, so resume restarts exactly those.
        mPausedByPlayer = true;
    }
}

void SgAudio::resume() {
    SgItem::resume();
    if (mSound && mPausedByPlayer) mSound->play();
    mPausedByPlayer = false;
}

void SgAudio::onSceneActivated() {
    SgItem::onSceneActivated();
    autoStart();
}

void SgAudio::onSceneDeactivated() {
    SgItem::onSceneDeactivated();
    mPausedByPlayer = false;
    if (mSound) mSound->stop();
}

void SgAudio::play(bool force) {
    if (!mSound || (!playIgnoresActive() && !isActive())) return;
    // With force, a playing sound is stopped first so play starts it anew.
    if (force && mSound->isPlaying()) mSound->stop();
    mSound->play();
}

void SgAudio::stopSound() {
    if (mSound) mSound->stop();
}

bool SgAudio::isSoundPlaying() const { return mSound && mSound->isPlaying(); }

void SgAudio::setPlaybackRate(double rate) {
    if (!mSound) return;
    SoundParams params = mSound->params();
    // A negative rate becomes 0; getPlaybackRate reports 1 while there is no sound.
    params.playbackRate = std::max(0.0, rate);
    mSound->setParams(params);
}

double SgAudio::getPlaybackRate() const { return mSound ? mSound->params().playbackRate : 1.0; }

std::string SgAudio::getAudioCollectionEntry() const {
    return getFieldValue("AudioCollectionEntry", Value("")).stringOr("");
}

void SgAudio::setAudioCollectionEntry(const std::string& name) { setFieldValue("AudioCollectionEntry", Value(name)); }

// --- changes ----------------------------------------------------------------------------------------------------------

bool SgAudio::updateEvent(const std::string& field, const Value& value, const std::string& type,
                          const Value& oldValue) {
    // A non-positional sound accepts Transform changes and ignores them.
    if (field == "Transform" && !positional()) return true; // no place in the world
    if (SgItem::updateEvent(field, value, type, oldValue)) return true;
    if (field == "SourceType" || field == "AudioItem" || field == "AudioCollectionItem") {
        // Source changes rebuild the object; the returned promise is not awaited.
        Promise<void> recreating = recreate();
        (void)recreating;
    } else if (field == "AudioCollectionEntry") {
        refreshCollection(false);
    } else if (field == "Autoplay") {
        if (mSound) mSound->autoplay = value.truthy();
    } else if (std::find(std::begin(kCommonFields), std::end(kCommonFields), field) != std::end(kCommonFields)) {
        applyParams();
    } else {
        // Unknown fields are reported back as unhandled.
        return false;
    }
    return true;
}

void SgAudio::destroy(bool withChildren, bool recreating) {
    if (mSound) mSound->stop();
    freeSource();
    mSound.reset();
    mPausedByPlayer = false;
    // Clears the entry choices so the field stops offering a released collection.
    if (auto field = getField("AudioCollectionEntry")) field->setOptions(Value::array());
    SgItem::destroy(withChildren, recreating);
}

// --- positional -------------------------------------------------------------------------------------------------------

void SgPositionalAudio::fillParams(SoundParams& p) const {
    SgAudio::fillParams(p);
    DistanceModel model = DistanceModel::Inverse;
    // The field is lowercased before parsing, and an unknown model falls back to Inverse.
    if (!parseDistanceModel(lower(getFieldValue("DistanceModel", Value("Inverse")).stringOr("Inverse")), model)) {
        model = DistanceModel::Inverse;
    }
    p.distanceModel = model;
    p.refDistance = number(*this, "RefDistance", 1);
    p.maxDistance = number(*this, "MaxDistance", 10000);
    p.rolloffFactor = number(*this, "RolloffFactor", 1);
    // Only "Directional" uses the cone fields, clamped to 0..360 degrees and 0..1 gain. Otherwise
    // a full 360-degree cone makes the sound equal in all directions.
    if (getFieldValue("Direction", Value("Omnidirectional")).stringOr("") == "Directional") {
        p.coneInnerAngle = std::clamp(number(*this, "ConeInnerAngle", 90), 0.0, 360.0);
        p.coneOuterAngle = std::clamp(number(*this, "ConeOuterAngle", 180), 0.0, 360.0);
        p.coneOuterGain = std::clamp(number(*this, "ConeOuterGain", 0.2), 0.0, 1.0);
    } else {
        p.coneInnerAngle = p.coneOuterAngle = 360.0;
        p.coneOuterGain = 0.0;
    }
    if (mContainer) {
        mContainer->updateWorldMatrix(true, false);
        const Mat4& world = mContainer->matrixWorld();
        // Position is the world matrix's translation column, and orientation is its z column
        // normalised: a scale of 2 gives (0,0,2), which becomes (0,0,1). A zero column falls back
        // to (0,0,1).
        p.position = toFloat(Vec3(world[3]));
        const Vec3 z = Vec3(world[2]);
        const double length = glm::length(z);
        p.orientation = length > 0 ? toFloat(z / length) : glm::vec3(0, 0, 1);
    }
}

void SgPositionalAudio::followTransform() {
    if (!mSound || !mContainer) return;
    SoundParams params = mSound->params();
    const glm::vec3 position = params.position, orientation = params.orientation;
    // The qualified call runs the positional fill. Params are sent only when position or
    // orientation changed, so an unmoved object sends nothing each frame.
    SgPositionalAudio::fillParams(params);
    if (params.position != position || params.orientation != orientation) mSound->setParams(params);
}

void SgPositionalAudio::setTransform(const Value& transform) {
    SgAudio::setTransform(transform);
    followTransform();
}

void SgPositionalAudio::update(double deltaMs) {
    SgAudio::update(deltaMs);
    followTransform();
}

bool SgPositionalAudio::updateEvent(const std::string& field, const Value& value, const std::string& type,
                                    const Value& oldValue) {
    if (field == "Direction") {
        // Direction rebuilds the object rather than re-applying params.
        Promise<void> recreating = recreate();
        (void)recreating;
        return true;
    }
    if (field == "RefDistance" || field == "MaxDistance" || field == "RolloffFactor" || field == "DistanceModel" ||
        field == "ConeInnerAngle" || field == "ConeOuterAngle" || field == "ConeOuterGain") {
        applyParams();
        return true;
    }
    return SgAudio::updateEvent(field, value, type, oldValue);
}

// --- listener ---------------------------------------------------------------------------------------------------------

Promise<void> SgAudioListener::create() {
    return recreateObject([this]() {
        applyTransformField();
        if (SgAudio::audioSystem()) SgAudio::audioSystem()->setGain(number(*this, "Gain", 1));
        placeListener();
        return Promise<void>::resolved();
    });
}

void SgAudioListener::placeListener() {
    AudioSystem* audio = SgAudio::audioSystem();
    if (!audio || !mContainer || mDisposed) return;
    mContainer->updateWorldMatrix(true, false);
    const Mat4& world = mContainer->matrixWorld();
    const Quat rotation = getWorldQuaternion();
    ListenerPose pose;
    pose.position = toFloat(Vec3(world[3]));
    // Forward is the world rotation applied to -Z and up is the rotation applied to +Y. The pose
    // is sent only when it differs from the system's current one.
    pose.forward = toFloat(rotation * Vec3(0, 0, -1));
    pose.up = toFloat(rotation * Vec3(0, 1, 0));
    const ListenerPose& now = audio->listenerPose();
    if (now.position != pose.position || now.forward != pose.forward || now.up != pose.up) audio->setListenerPose(pose);
}

void SgAudioListener::setTransform(const Value& transform) {
    SgItem::setTransform(transform);
    placeListener();
}

void SgAudioListener::update(double deltaMs) {
    SgItem::update(deltaMs);
    placeListener();
}

bool SgAudioListener::updateEvent(const std::string& field, const Value& value, const std::string& type,
                                  const Value& oldValue) {
    if (SgItem::updateEvent(field, value, type, oldValue)) return true;
    if (field == "Gain") {
        // A non-numeric Gain gives 1.
        if (SgAudio::audioSystem()) SgAudio::audioSystem()->setGain(value.numberOr(1));
        return true;
    }
    return field == "TimeDelta"; // kept, not applied
}

void SgAudioListener::destroy(bool withChildren, bool recreating) {
    // Without a listener object the listener goes back to the origin at full gain.
    if (!recreating && SgAudio::audioSystem()) {
        SgAudio::audioSystem()->setListenerPose(ListenerPose{});
        SgAudio::audioSystem()->setGain(1.0);
    }
    SgItem::destroy(withChildren, recreating);
}

// --- installation -----------------------------------------------------------------------------------------------------

void installSoundObjects(AudioSystem& audio) {
    // The audio system is static, so all sound objects share the one installed here.
    SgAudio::setAudioSystem(&audio);
    auto& types = scene::BlockTypes::instance();
    types.setFactory("Audio", [](const scene::SgItemInit& init) { return scene::SgItem::make<SgAudio>(init); });
    types.setFactory("PositionalAudio",
                     [](const scene::SgItemInit& init) { return scene::SgItem::make<SgPositionalAudio>(init); });
    types.setFactory("AudioListener",
                     [](const scene::SgItemInit& init) { return scene::SgItem::make<SgAudioListener>(init); });
}

void uninstallSoundObjects(AudioSystem& audio) {
    // Only the installed system is uninstalled; any other leaves everything as is. Factories are
    // cleared by setting them to null.
    if (SgAudio::audioSystem() != &audio) return;
    SgAudio::setAudioSystem(nullptr);
    auto& types = scene::BlockTypes::instance();
    for (const char* kind : {"Audio", "PositionalAudio", "AudioListener"}) types.setFactory(kind, nullptr);
}

} // namespace korvanix::sound
