#pragma once
// The audio scene objects. "Audio" plays an Audio item (or an entry of an Audio Collection) without position:
// buffer source, stereo panner ("Panning"), the sound's gain ("Volume"), into the listener's gain. "PositionalAudio"
// adds the 3D panner placed at the object (distance model, cone) between the stereo panner and the gain; its
// position and cone direction (the object's +Z) follow its world transform every frame.
//
// Playback: when play starts or the object's scene becomes active, an active object with "Autoplay" and a buffer
// starts (a buffer that arrives later does not autostart); stop and deactivation stop it; pause remembers what it
// paused and resume restarts only that. Field changes apply at once; the source fields (and, positional, "Direction")
// rebuild the object.
//
// Main thread only. The sound lives in the engine's AudioSystem, installed with installSoundObjects().

#include "engine/audio/AudioSystem.h"
#include "engine/scene/SgItem.h"

#include <memory>
#include <string>

namespace korvanix::sound {

class SgAudio : public scene::SgItem {
public:
    std::string getType() const override { return "Audio"; }
    Promise<void> create() override;
    void play() override;
    void stop() override;
    void pause() override;
    void resume() override;
    void onSceneActivated() override;
    void onSceneDeactivated() override;
    bool updateEvent(const std::string& field, const Value& value, const std::string& type,
                     const Value& oldValue) override;
    void destroy(bool withChildren, bool recreating) override;
    std::vector<ItemChild> enumerateItemChildren() const override;

    // --- what scripts call --------------------------------------------------------------------------------------
    // Starts the sound; with `force` a playing sound starts over. An "Audio" object that is not active ignores it.
    void play(bool force);
    void stopSound();
    bool isSoundPlaying() const;
    void setPlaybackRate(double rate);
    double getPlaybackRate() const;
    std::string getAudioCollectionEntry() const;
    void setAudioCollectionEntry(const std::string& name);

    // The sound (null before creation and after destruction).
    const std::shared_ptr<Sound>& sound() const { return mSound; }
    virtual bool positional() const { return false; }

    // The audio system the objects of this kind use; set by installSoundObjects().
    static void setAudioSystem(AudioSystem* system) { sAudio = system; }
    static AudioSystem* audioSystem() { return sAudio; }

protected:
    friend class scene::SgItem;
    using SgItem::SgItem;

    Promise<void> build();
    // The fields into the sound's settings (positional ones in SgPositionalAudio).
    virtual void fillParams(SoundParams& params) const;
    void applyParams();
    // The Autoplay rule of play start and scene activation.
    void autoStart();
    // The active check of script play.
    virtual bool playIgnoresActive() const { return false; }

    Promise<void> loadSingle();
    Promise<void> loadCollection();
    // Re-reads the collection's entries into the field's options and picks the entry named by the field.
    void refreshCollection(bool keepSelection);
    void attach(const std::shared_ptr<Item>& audio);
    void freeSource();

    std::shared_ptr<Sound> mSound;
    std::shared_ptr<Item> mSelected; // the Audio item whose sound is attached
    bool mPausedByPlayer = false;
    mutable bool mUnknownSourceLogged = false;
    static inline AudioSystem* sAudio = nullptr;
};

class SgPositionalAudio : public SgAudio {
public:
    std::string getType() const override { return "PositionalAudio"; }
    bool positional() const override { return true; }
    bool updateEvent(const std::string& field, const Value& value, const std::string& type,
                     const Value& oldValue) override;
    void setTransform(const Value& transform) override;
    void update(double deltaMs) override;

protected:
    friend class scene::SgItem;
    using SgAudio::SgAudio;
    void fillParams(SoundParams& params) const override;
    bool playIgnoresActive() const override { return true; }
    // Copies the container's world position and +Z into the sound when they moved.
    void followTransform();
};

// "AudioListener": takes the engine's single listener, sets the audio system's gain from "Gain" (also on change)
// and places the listener by its world transform every frame (forward -Z, up +Y).
class SgAudioListener : public scene::SgItem {
public:
    std::string getType() const override { return "AudioListener"; }
    Promise<void> create() override;
    bool updateEvent(const std::string& field, const Value& value, const std::string& type,
                     const Value& oldValue) override;
    void setTransform(const Value& transform) override;
    void update(double deltaMs) override;
    void destroy(bool withChildren, bool recreating) override;

protected:
    friend class scene::SgItem;
    using SgItem::SgItem;
    void placeListener();
};

// Installs the three audio object kinds in the scene's block table, playing through `audio`; uninstall with the
// same system (a later install of another system stays).
void installSoundObjects(AudioSystem& audio);
void uninstallSoundObjects(AudioSystem& audio);

} // namespace korvanix::sound
