#pragma once
// The engine facade: the one object through which the host drives the engine. It creates and owns every
// engine service, wires them to the process-wide event bus, starts them, loads a package and starts play.
// Main thread only; every asynchronous operation runs on the thread's EventLoop.

#include "engine/audio/AudioSystem.h"
#include "engine/content/ItemCache.h"
#include "engine/input/Controllers.h"
#include "engine/content/ItemRepo.h"
#include "engine/content/ItemServices.h"
#include "engine/loading/LoadingManager.h"
#include "engine/player/Player.h"
#include "engine/scene/SceneServices.h"
#include "engine/script/ScriptEngine.h"
#include "engine/script/ScriptPlayer.h"
#include "engine/variables/Variables.h"
#include "engine/platform/DrawingSurface.h"
#include "engine/platform/PersistentStore.h"
#include "engine/platform/WorkerPool.h"
#include "engine/view/Renderer.h"
#include "engine/render/scene/PerspectiveCamera.h"
#include "engine/content/PackageRegistry.h"
#include "engine/core/EventEmitter.h"
#include "engine/core/EventLoop.h"
#include "engine/core/Profiler.h"
#include "engine/core/Promise.h"
#include "engine/core/Value.h"
#include "engine/render/controls/StandardView.h"
#include "engine/facade/FieldChangeRouting.h"
#include "engine/facade/UpdateListeners.h"
#include "engine/physics/Physics.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvanix {

enum class WaitMode { None = 0, Ready = 1, Finished = 2, Custom = 3 };

// Progress of loading: {phase "Loading" or "Importing", percent, bytesTotal, bytesLoaded}.
struct LoadProgress {
    std::string phase;
    double percent = 0;
    double bytesTotal = 0;
    double bytesLoaded = 0;
};
using LoadProgressCallback = std::function<void(const LoadProgress&)>;

// How the engine fetches resources from its host (the web view's fetch): resolves with the bytes of `url`,
// calling `progress(loaded, total)` while they arrive, or rejects with a reason.
using ResourceFetcher =
    std::function<Promise<std::vector<uint8_t>>(const std::string& url, std::function<void(double, double)> progress)>;

struct EngineOptions {
    // Where the renderer draws (the window or the off-screen surface); none: no renderer.
    // Antialiasing is the surface's own setting (its options), chosen when the host opens it.
    DrawingSurface* renderView = nullptr;
    bool debugMode = false;
    double gpuRamQuota = 512; // MiB
    bool editorMode = false;
    std::string defaultLodMode = "OnlyHighestLod";
    bool playWhenReady = false;
    bool playWhenFinished = false;
    // The physics subsystem's debug drawing ("Off" or its modes); read when physics is wired.
    std::string physicsDebugMode = "Off";
    // Where sound goes once the engine starts: the system's audio device (silent when there is none), or
    // rendered and dropped by game time (tests, off-screen runs).
    AudioOutputMode audioOutput = AudioOutputMode::Buffer;
    // With the Buffer output: receives every block of interleaved stereo frames rendered (at the mixer's rate).
    BufferAudioOutput::Sink audioCapture;
    // Whether gamepads are opened (through SDL's game controllers): the player's window does; off-screen runs and
    // tests, which have nobody holding a gamepad, do not.
    bool gamepads = false;
    std::function<void(const std::string& name, const Value& data)> onExternalEvent;
    ResourceFetcher fetch;
    // Where the scripts' persistent storage lives; empty: PersistentStore::defaultRoot().
    std::filesystem::path storageRoot;
};

// A service started by init(): its name as logged ("Renderer", "Caches", "Recast", "Physics", "ScriptEngine",
// "GUI") and its start-up.
struct StartupService {
    std::string name;
    std::function<Promise<void>()> start;
};

struct LoadItemOptions {
    WaitMode waitMode = WaitMode::None;
    std::optional<double> timeout;
    LoadProgressCallback progressCallback;
};

class Engine final : public ItemEngine, public scene::SceneHost {
public:
    // Runs on the calling thread's EventLoop, which must exist and outlive the engine.
    explicit Engine(EngineOptions options = {});
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The most recently constructed engine that is still alive.
    static Engine* instance();

    // Starts the services concurrently and waits for all; each logs "Startup: <name> ready" or
    // "Startup: error initializing <name>:". Never fails. Does nothing the second time.
    Promise<void> init();
    // init, loadPackage, loadItem(package, Finished), standard view, play, rendering; each step awaited.
    Promise<void> runPackage(std::string url, LoadProgressCallback progress = {});
    // Fetches a package and unpacks it off the main thread under the key "root"; resolves with the package
    // item, which becomes the item repository's active item.
    Promise<std::shared_ptr<const PackageItem>> loadPackage(std::string url, LoadProgressCallback progress = {});
    Promise<void> loadItem(std::string id, LoadItemOptions options = {});

    Promise<void> wait(WaitMode mode, std::optional<double> timeoutMs = {});
    Promise<void> readyForUse(std::optional<double> timeoutMs = {});
    Promise<void> finishedForUse(std::optional<double> timeoutMs = {});

    Value getPackageVersionInfo() const;
    void emitExternalEvent(const std::string& name, const Value& data);

    // ItemEngine: field-change listeners (see UpdateListeners), the item file cache, the loading manager.
    std::string addUpdateListener(const std::string& itemId, FieldChangeListener fn) override;
    bool removeUpdateListener(const std::string& key) override;
    std::string addCustomFieldListener(const std::string& itemId, CustomFieldListener fn) override;
    bool removeCustomFieldListener(const std::string& key) override;
    std::optional<CachedFile> addItemToCache(const std::string& id, std::optional<double> lodLevel,
                                             const std::string& hash) override;
    ItemLoadingService* loadingService() override { return mLoadingManager.get(); }
    WorkerPool* workerPool() override { return mDecoders.get(); }
    LodMode defaultLodMode() const override { return mDefaultLodMode; }

    // Stops play, drops every subscription the constructor made and shuts the services down.
    void shutdown();

    // Services are added to start-up by the subsystems that exist in this build.
    void addStartupService(StartupService service);

    bool initialized() const { return mInitialized; }
    bool ready() const { return mReady; }
    const EngineOptions& options() const { return mOptions; }
    EventEmitter& bus() { return mBus; }
    Profiler& profiler() { return mProfiler; }
    ItemRepo& itemRepo() { return mItemRepo; }
    LoadingManager& loadingManager() { return *mLoadingManager; }
    Player& player() { return *mPlayer; }
    // The player's input sink. While play runs (paused or not), every input record of the window ("keydown",
    // "pointerdown", "pick", "wheel", "touchstart", ...) and every engine event pushed to the player is handed
    // to the receivers added here, synchronously, in the order they were added; nothing is queued and nothing
    // arrives while stopped. The script engine subscribes here to deliver the records to the scripts' event
    // listeners. The key removes the receiver again; remove it before the receiver's owner goes away.
    size_t addInputReceiver(Player::EventReceiver receiver) { return mPlayer->addEventReceiver(std::move(receiver)); }
    bool removeInputReceiver(size_t key) { return mPlayer->removeEventReceiver(key); }
    // SceneHost: the scene graphs, cameras and the hooks scene objects reach other subsystems through.
    scene::SceneServices& sceneServices() override { return *mScenes; }
    // Creates the free camera where it frames the main collection (distance scale 0.5), with orbit controls
    // looking at the content, and makes it the active camera: the view used when a scene has no main camera.
    void setupStandardView();
    // Moves the free camera to the ideal place (scale 1) and retargets its controls.
    void centerStandardView();
    // A project with no light object in the main collection and no environment on its primary scene would be
    // black: the primary scene gets the renderer's default environment map. Nothing without a renderer.
    void ensureLight();
    // Where a camera shows an object (or, without one, the active collection) whole.
    render::IdealCameraSettings getIdealCameraSettings(scene::SgItem* item = nullptr, double distanceScale = 1);
    // Moves the free camera to the object's ideal place over 400 ms ("easeInOutQuad").
    void focusOnItem(scene::SgItem& item);
    // The active camera becomes the first scene camera, then the render loop starts; or stops.
    void startRendering(bool singleFrame = false);
    void stopRendering();
    // The listener, master volume, analyser and the sounds of the audio objects.
    AudioSystem& audio() { return *mAudio; }
    // The connected gamepads; null unless the options ask for them. The host hands it SDL's device events.
    Controllers* controllers() { return mControllers.get(); }
    // The render service and its frame loop; null without a drawing surface.
    Renderer* renderer() { return mRenderer.get(); }
    // The physics service (its thread starts with init()).
    physics::Physics& physics() { return *mPhysics; }
    // The scripts' persistent storage of the loaded game: opened on first use (and again when the active item or
    // the project changed since), in the folder of the package's root project id (see
    // PersistentStore::gameLocation). Without a package the ids are "none".
    PersistentStore& storage();
    // The project's variable sets and their variables.
    variables::Variables& variables() { return *mVariables; }
    // The project item after a project was loaded, else null.
    std::shared_ptr<Item> project() const { return mProject; }
    // The Lua host and the behaviours of the running game.
    script::ScriptEngine& scripts() { return *mScripts; }
    script::ScriptPlayer& scriptPlayer() { return *mScriptPlayer; }
    // The Script items the loaded scene and prefab items use, each kept under the items that registered it; every
    // change emits "engine:scriptsChanged".
    void addScript(const std::string& ownerId, const std::shared_ptr<Item>& script);
    void removeScript(const std::string& ownerId, const std::shared_ptr<Item>& script);
    // The registered Script items, each once, in registration order; one by item id (null when not registered).
    std::vector<std::shared_ptr<Item>> getScripts() const;
    std::shared_ptr<Item> getScript(const std::string& itemId) const;

private:
    // The constructor's wiring, one function per subsystem (see Engine.cpp for the order).
    void wireLoading();
    void wireScenes();
    void wireVariables();
    void wireAssets();
    void wirePlayer();
    void addScenePlayerHooks(PlayerHooks& hooks);
    void addRendererPlayerHooks(PlayerHooks& hooks);
    void wireRenderer();
    void wireScripts();
    // Finds the Script item `path` names relative to the importing item, loads it and registers it.
    Promise<std::optional<script::ScriptSource>> resolveScriptImport(std::string itemId, std::string path);
    void wirePhysics();
    // Once per frame before the update: a manual tick on a virtual clock, then the newest result applied.
    void applyPhysicsBeforeUpdate();
    void pausePhysics(bool paused);
    void wireAudio();
    void wireControllers();
    void wireGui();
    void wireCaches();
    // Ready and finished for use: the waits, play when ready or finished, the loader's ready event.
    void followLoadingProgress();

    Promise<void> waitForLoadingEvent(std::string_view event, bool& reached, std::string_view message,
                                      std::string_view timeoutMessage, std::optional<double> timeoutMs);

    EngineOptions mOptions;
    EventEmitter& mBus;
    RealClock mClock;
    Profiler mProfiler;
    EventLoop& mLoop;
    // The packages this engine has read; the repository and the cache look their records and files up here.
    PackageRegistry mPackageRegistry;
    ItemRepo mItemRepo;
    ItemCache mItemCache;
    LodMode mDefaultLodMode = LodMode::OnlyHighestLod;
    std::unique_ptr<LoadingManager> mLoadingManager;
    // The decoders' worker pool; goes first on destruction so that no decoded result arrives for a dying engine.
    std::unique_ptr<WorkerPool> mDecoders;
    std::shared_ptr<render::Texture> mUvTestTexture;
    // Expires with the engine: material items registered with the renderer outlive neither, but their hooks
    // check it before they reach the renderer.
    std::shared_ptr<int> mLifetime = std::make_shared<int>(0);
    std::shared_ptr<Item> mProject;
    // Declared before the scene services so that it outlives every scene object holding bodies.
    std::unique_ptr<physics::Physics> mPhysics;
    bool mManualPhysicsTicks = false;
    std::unique_ptr<scene::SceneServices> mScenes;
    std::unique_ptr<variables::Variables> mVariables;
    std::unique_ptr<PersistentStore> mStorage;
    std::unique_ptr<Player> mPlayer;
    std::unique_ptr<Renderer> mRenderer;
    std::unique_ptr<AudioSystem> mAudio;
    std::unique_ptr<Controllers> mControllers;
    std::unique_ptr<script::ScriptEngine> mScripts;
    std::unique_ptr<script::ScriptPlayer> mScriptPlayer;
    std::vector<std::pair<std::string, std::shared_ptr<Item>>> mScriptList; // (owner id, Script item)
    size_t mScriptInputReceiver = 0;
    UpdateListeners mUpdateListeners{"Update listener"};
    CustomFieldListeners mCustomFieldListeners{"Custom field listener"};
    // Repository change events reach the listeners above through it for as long as the engine lives.
    FieldChangeRouting mFieldChangeRouting{mBus, mUpdateListeners, mCustomFieldListeners};
    std::vector<StartupService> mServices;
    std::vector<std::pair<std::string, ListenerHandle>> mSubscriptions;

    bool mInitialized = false;
    bool mReady = true;
    bool mLoadingReady = false;
    bool mLoadingFinished = false;
    bool mPlayedWhenReady = false;
    bool mPlayedWhenFinished = false;
    std::optional<Promise<void>> mInitPromise;
};

} // namespace korvanix
