#include "engine/facade/Engine.h"
#include "engine/assets/AssetItemKinds.h"
#include "engine/assets/ImageItem.h"
#include "engine/assets/MaterialItem.h"
#include "engine/models/ModelItemKinds.h"
#include "engine/render/BuiltinTextures.h"
#include "engine/render/controls/StandardView.h"
#include "engine/view/RenderView.h"
#include "engine/core/ErrorText.h"

#include <fmt/format.h>

#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"
#include "engine/core/PromiseCombinators.h"
#include "engine/core/Exceptions.h"
#include "engine/facade/InputAudioScripts.h"
#include "engine/facade/RtItem.h"
#include "engine/facade/RtRenderer.h"
#include "engine/facade/RtVariables.h"
#include "engine/facade/VersionInfo.h"
#include "engine/scene/ExtendedScene.h"
#include "engine/scene/PrefabItem.h"
#include "engine/scene/ProjectItem.h"
#include "engine/scene/SgCamera.h"
#include "engine/scene/SceneGraphCollection.h"
#include "engine/scene/SceneItemKinds.h"
#include "engine/sound/SgAudio.h"
#include "engine/sound/SoundItemKinds.h"
#include "engine/variables/VariableItemKinds.h"
#include "engine/platform/Window.h"
#include "engine/script/RtPhysics.h"
#include "engine/script/RtProject.h"
#include "engine/script/RtSgCamera.h"
#include "engine/script/RtSgMesh.h"
#include "engine/script/RtStorage.h"
#include "engine/script/RtSystem.h"
#include "engine/script/SceneObjectLibrary.h"
#include "engine/script/ScriptEngine.h"
#include "engine/script/ScriptItem.h"
#include "engine/script/ScriptPlayer.h"

#include <cmath>

namespace korvanix {

namespace {
Engine* gInstance = nullptr;

EventLoop& currentLoop() {
    EventLoop* loop = EventLoop::current();
    require<InvalidStateException>(loop != nullptr, "The engine needs an event loop on its thread");
    return *loop;
}

Promise<void> stopVariablesAfter(Promise<void> stopping, variables::Variables* variables) {
    std::exception_ptr failure;
    try {
        co_await stopping;
    } catch (...) {
        failure = std::current_exception();
    }
    variables->stop();
    if (failure) std::rethrow_exception(failure);
}

// The script state is fresh before anything of the game runs; then the items play.
Promise<void> resetScriptsThen(script::ScriptPlayer* scripts, std::function<Promise<void>()> next) {
    if (scripts) {
        auto resetting = scripts->reset();
        co_await resetting;
    }
    auto running = next();
    co_await running;
}

// The behaviours end (ondestroy, a fresh state) before the items stop.
Promise<void> stopScriptsThen(script::ScriptPlayer* scripts, std::function<Promise<void>()> next) {
    if (scripts) {
        try {
            auto stopping = scripts->stop();
            co_await stopping;
        } catch (...) {
            logError("Error while stopping scripts: {}", describeException(std::current_exception()));
        }
    }
    auto running = next();
    co_await running;
}

void requirePackageUrl(const std::string& url) {
    require(!url.empty(), "Please submit a valid package URL.");
}
} // namespace

Engine::Engine(EngineOptions options)
    : mOptions(std::move(options)), mBus(eventBus()), mProfiler(mClock, &mBus),
      mLoop(currentLoop()), mItemRepo(mPackageRegistry), mItemCache(mPackageRegistry) {
    if (gInstance) logWarn("There is already a global engine set, so we're apparently creating multiple engines!");
    gInstance = this;
    if (!parseLodMode(mOptions.defaultLodMode, mDefaultLodMode))
        logWarn("Unknown level-of-detail mode \"{}\"; using OnlyHighestLod", mOptions.defaultLodMode);

    // Each subsystem is wired in its own function, in this order: a later one may use the earlier ones.
    wireLoading();
    wireScenes();
    wireVariables();
    wireAssets();
    wirePlayer();
    if (mOptions.renderView) wireRenderer();
    wireScripts();
    wirePhysics();
    wireAudio();
    wireControllers();
    wireGui();
    wireCaches();
    followLoadingProgress();
}

void Engine::wireLoading() {
    mLoadingManager = std::make_unique<LoadingManager>(*this, mLoop, mOptions.debugMode, mOptions.gpuRamQuota);
    mLoadingManager->setItemLookup([this](const std::string& id) { return mItemRepo.getPreparedItem(id); });
}

void Engine::wireScenes() {
    // The project, scene and prefab kinds; their items reach the scene graphs through sceneServices().
    scene::registerSceneItemKinds();
    mScenes = std::make_unique<scene::SceneServices>(*this, mOptions.editorMode);
    mScenes->loadPreparedItem = [this](const std::string& id) -> Promise<PreparedItemPtr> {
        auto loading = mItemRepo.loadItem(id);
        co_await loading;
        co_return mItemRepo.getPreparedItem(id);
    };
    mScenes->followRepositoryChanges(mBus);
}

void Engine::wireVariables() {
    // Variable sets the project loads are registered under their entry names.
    variables::registerVariableItemKinds();
    mVariables = std::make_unique<variables::Variables>(mBus);
    mScenes->variables.registerSet = [this](const std::string& name, const std::shared_ptr<Item>& set) {
        mVariables->registerVariableSet(name, set);
    };
    mScenes->variables.unregisterSet = [this](const std::string& name) { mVariables->unregisterVariableSet(name); };
    mScenes->variables.renameSet = [this](const std::string& from, const std::string& to) {
        mVariables->renameVariableSet(from, to);
    };
}

void Engine::wireAssets() {
    // Images, HDR images and materials; their decoding runs on the decoders' pool.
    mDecoders = std::make_unique<WorkerPool>();
    assets::registerAssetItemKinds();
    // Mesh items: model files decoded on the same pool.
    models::registerModelItemKinds();
    mScenes->textureOf = [](const std::shared_ptr<Item>& item) { return assets::renderTextureOf(item); };
    mScenes->materialOf = [this](const std::shared_ptr<Item>& item) -> std::shared_ptr<render::Material> {
        auto* material = dynamic_cast<assets::MaterialItem*>(item.get());
        if (!material) return nullptr;
        if (mRenderer) {
            // The renderer feeds the shader materials' time and resolution and recompiles the registered materials
            // when the shadow type changes; the item registers each material it builds from now on.
            std::weak_ptr<int> alive = mLifetime;
            assets::MaterialHooks hooks;
            hooks.addMaterial = [this, alive](const std::shared_ptr<render::Material>& m) {
                if (!alive.expired() && mRenderer) mRenderer->addMaterial(m);
            };
            hooks.removeMaterial = [this, alive](const std::shared_ptr<render::Material>& m) {
                if (!alive.expired() && mRenderer) mRenderer->removeMaterial(m);
            };
            material->setHooks(std::move(hooks));
            mRenderer->addMaterial(material->material());
        }
        return material->material();
    };
    mScenes->renderer.defaultUvTestTexture = [this] {
        if (!mUvTestTexture) mUvTestTexture = render::makeUvTestTexture();
        return mUvTestTexture;
    };
}

void Engine::wirePlayer() {
    PlayerHooks hooks;
    hooks.emitExternal = [this](const std::string& name, const Value& data) { emitExternalEvent(name, data); };
    addScenePlayerHooks(hooks);
    if (mOptions.renderView) addRendererPlayerHooks(hooks);
    mPlayer = std::make_unique<Player>(mLoop.clock(), mBus, std::move(hooks));
}

void Engine::addScenePlayerHooks(PlayerHooks& hooks) {
    hooks.playItems = [this] {
        mScenes->setPlaying(true);
        // Every variable starts from its initial value before the items' scripts run.
        mVariables->play();
        return resetScriptsThen(mScriptPlayer.get(), [this] { return mLoadingManager->play(); });
    };
    hooks.stopItems = [this] {
        mScenes->setPlaying(false);
        // Values changed during play are discarded once the items have stopped.
        return stopScriptsThen(mScriptPlayer.get(),
                               [this] { return stopVariablesAfter(mLoadingManager->stop(), mVariables.get()); });
    };
    hooks.playScenes = [this] {
        // Every attachment gets its behaviour (not yet initialised) before the scene graphs start.
        if (mScriptPlayer) mScriptPlayer->buildScriptsMap();
        mScenes->mainCollection().play();
    };
    hooks.initScripts = [this] { return mScriptPlayer ? mScriptPlayer->initScripts() : Promise<void>::resolved(); };
    hooks.stopScenes = [this] { mScenes->mainCollection().stop(); };
    hooks.notifyScriptsPaused = [this](bool paused) {
        if (mScriptPlayer) mScriptPlayer->setPaused(paused);
    };
    hooks.pauseScenes = [this](bool paused) {
        if (paused) mScenes->mainCollection().pause();
        else mScenes->mainCollection().resume();
        pausePhysics(paused);
    };
    hooks.updateScenes = [this](double deltaMs) {
        applyPhysicsBeforeUpdate();
        // Gamepads are polled once per frame while playing and not paused, before the scripts look at them.
        if (mControllers) mControllers->update();
        // Settled script promises and interpolations, then the scene graphs, then the behaviours' update.
        if (mScriptPlayer) mScriptPlayer->tick(deltaMs);
        mScenes->mainCollection().update(deltaMs);
        if (mScriptPlayer) {
            const GameClock& clock = mPlayer->clock();
            script::ScriptRuntimeData timing{clock.time, clock.deltaTime, clock.gameTime, clock.deltaGameTime,
                                             mPlayer->deltaGameTimeSmooth()};
            mScriptPlayer->update(timing, mRenderer ? mRenderer->width() : 0, mRenderer ? mRenderer->height() : 0);
        }
        // Sounds that ended reach their objects, a lost device is noticed, a buffer output renders its share.
        if (mAudio) mAudio->update(deltaMs);
    };
}

// The renderer is made after the player; these run only once play starts, when it exists.
void Engine::addRendererPlayerHooks(PlayerHooks& hooks) {
    hooks.getRenderOptions = [this] { return mRenderer->renderOptions().toValue(); };
    hooks.setRenderOptions = [this](const Value& options) { mRenderer->setRenderOptions(options); };
    hooks.applyProjectAspectRatio = [this] {
        if (auto project = mScenes->project()) mRenderer->setTargetAspectRatio(project->getAspectRatio());
    };
    hooks.clearTargetAspectRatio = [this] { mRenderer->setTargetAspectRatio(std::nullopt); };
    hooks.resetView = [this] {
        mRenderer->mainRenderView().clearCameraModeOverride();
        mRenderer->setActiveCamera(nullptr);
        mRenderer->unlockPointer();
    };
    hooks.setCameraControlsEnabled = [this](bool enabled) { mRenderer->setCameraControlsEnabled(enabled); };
}

void Engine::wireRenderer() {
    mRenderer = std::make_unique<Renderer>(*mOptions.renderView, mBus, mLoop.clock(), &mProfiler);
    mScenes->renderer.setShadowType = [this](render::ShadowMapType type) {
        mRenderer->webGlRenderer().shadowMap.type = type;
        mRenderer->webGlRenderer().shadowMap.enabled = true;
        mRenderer->requestUpdate();
    };
    mScenes->renderer.setLayers = [this](const std::vector<std::string>& names) {
        Value list = Value::array();
        for (const auto& name : names) list.push(Value(name));
        mRenderer->setLayers(list);
    };
    mScenes->renderer.setAutomaticPointerLock = [this](bool on) { mRenderer->setAutomaticPointerLock(on); };
    FrameHooks frameHooks;
    frameHooks.beforeRenderItems = [this] { mLoadingManager->beforeRender(); };
    // The behaviours' render pass follows the drawn scene (not while paused).
    frameHooks.sceneDrawn = [this] {
        if (mScriptPlayer && !mPlayer->isPaused()) mScriptPlayer->render();
    };
    mRenderer->attach(mPlayer.get(), mScenes.get(), std::move(frameHooks));
    // The drawing context exists once the surface does; starting the renderer checks that it answers.
    addStartupService({"Renderer", [this] {
                           mOptions.renderView->makeCurrent();
                           if (mOptions.renderView->glInfo().version.empty())
                               throw std::runtime_error("the drawing surface has no GL context");
                           return Promise<void>::resolved();
                       }});
}

// The subsystems still to come are wired in these four, each with its start-up service ("ScriptEngine",
// "Physics", "GUI") and the scene hooks of SceneServices it serves. Until then the scene side runs without them.
void Engine::wireScripts() {
    // The Lua host; its start-up creates the sandboxed state and runs the hook program.
    mScripts = std::make_unique<script::ScriptEngine>();
    mScripts->setExternalEventSink([this](const std::string& name, const Value& data) { emitExternalEvent(name, data); });
    mScripts->setFailureSink([this](const Value& failure) { mBus.emitSync(events::ScriptFailed, EventArgs{std::any(failure)}); });
    mScripts->setImportResolver([this](const std::string& itemId, const std::string& path) {
        return resolveScriptImport(itemId, path);
    });
    script::registerScriptItemKind(*mScripts);
    script::addSceneObjectLibrary(mScripts->runtime(), *mScenes);
    // The behaviours of the main collection follow play, the frames, pause and the objects' activation.
    mScriptPlayer = std::make_unique<script::ScriptPlayer>(*mScripts, *mScenes, mBus);
    mScenes->scripts.setScriptsEnabled = [this](scene::SgItem& object, bool enabled) {
        mScriptPlayer->setScriptsEnabled(object, enabled);
    };
    mScenes->scripts.addScript = [this](const std::string& ownerId, const std::shared_ptr<Item>& script) {
        addScript(ownerId, script);
    };
    mScenes->scripts.removeScript = [this](const std::string& ownerId, const std::shared_ptr<Item>& script) {
        removeScript(ownerId, script);
    };
    mScenes->scripts.initializeDeferred = [this](std::vector<std::shared_ptr<Script>> copies) {
        return mScriptPlayer->initializeDeferred(std::move(copies));
    };
    // Input records of the window (and engine events pushed to the player) reach the scripts' listeners through the
    // hook program, which also keeps the pressed-key state of "engine/keys".
    mScriptInputReceiver = mPlayer->addEventReceiver([this](const Value& event) {
        if (mScripts && mScripts->luaState()) mScripts->pushEvent(event);
    });
    // Pointer lock, gamepads, the audio analysis and the audio objects' methods; the subsystems are made later.
    InputAudioScriptServices inputAudio;
    inputAudio.lockPointer = [this] { if (mRenderer) mRenderer->lockPointer(true); };
    inputAudio.unlockPointer = [this] { if (mRenderer) mRenderer->unlockPointer(); };
    inputAudio.isPointerLocked = [this] { return mRenderer && mRenderer->isPointerLocked(); };
    inputAudio.controllers = [this] { return mControllers.get(); };
    inputAudio.audio = [this] { return mAudio.get(); };
    addInputAudioScriptLibraries(mScripts->runtime(), std::move(inputAudio));
    // Times, sleeping and the device; the game's persistent storage (opened on first use, per game); the variables,
    // whose changes reach the scripts' "variableChanged" listeners through the player while playing.
    script::registerSystemLibrary(mScripts->runtime(), mScripts->runtimeData(),
                                  script::SystemInfo{{}, [] { return hasTouchDevice(); }});
    script::registerStorageLibrary(mScripts->runtime(), [this]() -> PersistentStore& { return storage(); });
    registerVariablesLibrary(mScripts->runtime(), *mVariables);
    // Cameras: a script's camera renders until play stops (the player's view reset clears the choice).
    script::CameraScriptServices cameras;
    cameras.activate = [this](std::shared_ptr<render::Camera> camera) {
        if (!mRenderer) return;
        mRenderer->setActiveCamera(std::move(camera));
        mRenderer->mainRenderView().setCameraModeOverride(int(CameraModeOverride::Manual));
    };
    cameras.viewSize = [this] {
        return mRenderer ? std::pair<int, int>(mRenderer->width(), mRenderer->height()) : std::pair<int, int>(0, 0);
    };
    script::registerCameraLibrary(mScripts->runtime(), std::move(cameras));
    // Mesh objects: their clips played, blended and stopped.
    script::registerMeshLibrary(mScripts->runtime());
    // Physics queries and the scripts' pause (the service is made in wirePhysics), the view's size and picking,
    // items, the loader, videos and material uniforms.
    script::registerPhysicsLibrary(mScripts->runtime(), [this] { return mPhysics.get(); }, *mScenes);
    registerRendererLibrary(mScripts->runtime(), [this] { return mRenderer.get(); }, *mScenes);
    registerItemLibraries(mScripts->runtime(), *mLoadingManager, mItemRepo);
    // The project's scene list and gravity: scripts load, show and hide scenes through the list's entries.
    script::registerProjectLibraries(mScripts->runtime(),
                                     [this] { return std::dynamic_pointer_cast<scene::ProjectItem>(mProject); });
    mVariables->setScriptEventSink([this](const Value& event) {
        if (mPlayer) mPlayer->pushEvent(event);
    });
    addStartupService({"ScriptEngine", [this] { return mScripts->init(); }});
}

Promise<std::optional<script::ScriptSource>> Engine::resolveScriptImport(std::string itemId, std::string path) {
    auto finding = mItemRepo.loadItemByRelativePath(itemId, path);
    RecordPtr record = co_await finding;
    if (!record) throw LoaderException(fmt::format("Did not find script '{}' relative to item {}", path, itemId));
    const std::string id = record->get("_id").stringOr("");
    PreparedItemPtr prepared = mItemRepo.getPreparedItem(id);
    if (!prepared || prepared->type != "Script")
        throw LoaderException(fmt::format("Did not find script '{}' relative to item {}", path, itemId));
    auto loading = mLoadingManager->loadAs(itemId, prepared, {"Script"}, Value::object({{"waitUntilFinished", true}}));
    std::shared_ptr<Item> item = co_await loading;
    auto script = std::dynamic_pointer_cast<script::ScriptItem>(item);
    if (!script) throw LoaderException(fmt::format("Did not find script '{}' relative to item {}", path, itemId));
    addScript(itemId, item);
    co_return script::ScriptSource{script->getId(), script->getName(), script->code(), Value::array()};
}

void Engine::addScript(const std::string& ownerId, const std::shared_ptr<Item>& script) {
    if (!script) return;
    for (const auto& [owner, item] : mScriptList)
        if (owner == ownerId && item == script) return;
    mScriptList.emplace_back(ownerId, script);
    mBus.emitSync(events::EngineScriptsChanged);
}

void Engine::removeScript(const std::string& ownerId, const std::shared_ptr<Item>& script) {
    const size_t removed = std::erase_if(mScriptList, [&](const auto& entry) {
        return entry.first == ownerId && entry.second == script;
    });
    if (removed) mBus.emitSync(events::EngineScriptsChanged);
}

std::vector<std::shared_ptr<Item>> Engine::getScripts() const {
    std::vector<std::shared_ptr<Item>> out;
    for (const auto& [owner, item] : mScriptList) {
        if (std::none_of(out.begin(), out.end(), [&](const auto& seen) { return seen->getId() == item->getId(); }))
            out.push_back(item);
    }
    return out;
}

std::shared_ptr<Item> Engine::getScript(const std::string& itemId) const {
    for (const auto& [owner, item] : mScriptList)
        if (item->getId() == itemId) return item;
    return nullptr;
}
void Engine::wirePhysics() {
    // On a virtual clock (tests, headless runs) the physics thread steps on the frames' game time instead of
    // its own 60 Hz timer, so a run of N frames simulates the same time however fast it is drawn.
    mManualPhysicsTicks = dynamic_cast<VirtualClock*>(&mLoop.clock()) != nullptr;
    mPhysics = std::make_unique<physics::Physics>(
        mLoop, mManualPhysicsTicks ? physics::PhysicsWorker::Ticking::Manual : physics::PhysicsWorker::Ticking::Timer);
    physics::PhysicsDebugMode debugMode = physics::PhysicsDebugMode::Off;
    if (!physics::parsePhysicsDebugMode(mOptions.physicsDebugMode, debugMode))
        logWarn("Unknown physics debug mode \"{}\"; using Off", mOptions.physicsDebugMode);
    mPhysics->setPhysicsDebugMode(debugMode);
    addStartupService({"Physics", [this] { return mPhysics->init(); }});

    mScenes->physics.service = mPhysics.get();
    // Objects that should have bodies get them once the physics thread is ready, and again after the collision
    // matrix changed (with the new bits).
    mPhysics->on("ready", [this] { mScenes->mainCollection().forEachItem([](scene::SgItem& o) { o.updatePhysics(); }); });
    mPhysics->on("collisionMatrixChanged", [this] {
        mScenes->mainCollection().forEachItem([](scene::SgItem& o) { o.readdToPhysics(); });
    });

    // The project and the scenes run physics through these; before the worker is ready they do nothing.
    mScenes->physics.setCollisionMatrix = [this](const Value& matrix) { mPhysics->setCollisionMatrix(matrix); };
    mScenes->physics.setGravity = [this](const render::Vec3& g) {
        if (mPhysics->ready()) mPhysics->setGravity({g.x, g.y, g.z});
    };
    mScenes->physics.start = [this] {
        if (mPhysics->ready()) mPhysics->start();
    };
    mScenes->physics.stop = [this] {
        if (mPhysics->ready() && mPhysics->running()) mPhysics->stop();
    };
    // The layer names the renderer holds are the ones collision queries filter by.
    mScenes->renderer.setLayers = [this, setLayers = std::move(mScenes->renderer.setLayers)](
                                      const std::vector<std::string>& names) {
        mPhysics->setLayerNames(names);
        if (setLayers) setLayers(names);
    };
    // Collisions reach the scripts through the player, which forwards events only while playing.
    mPhysics->on("physicsCollisions", [this](const Value& event) {
        if (mPlayer) mPlayer->pushEvent(event);
    });
}

void Engine::applyPhysicsBeforeUpdate() {
    if (!mPhysics) return;
    if (mManualPhysicsTicks && mPhysics->ready()) mPhysics->worker()->tick(mLoop.nowMs() / 1000.0);
    mPhysics->processPhysicsUpdate();
}

void Engine::pausePhysics(bool paused) {
    if (!mPhysics || !mPhysics->ready()) return;
    if (paused) mPhysics->pause();
    else mPhysics->resume();
}
void Engine::wireAudio() {
    // Silent until init() opens the configured output; sounds made before then play on it once it is open.
    mAudio = std::make_unique<AudioSystem>(mBus);
    // Audio and Audio Collection items (their files are decoded on the decoders' pool) and the audio objects.
    sound::registerSoundItemKinds();
    sound::installSoundObjects(*mAudio);
}
void Engine::wireGui() {}

void Engine::wireControllers() {
    if (!mOptions.gamepads) return;
    Controllers::Hooks hooks;
    hooks.pushEvent = [this](const Value& event) { return mPlayer->pushEvent(event); };
    hooks.now = [this] { return mLoop.clock().nowMs(); };
    mControllers = std::make_unique<Controllers>(std::move(hooks));
}

void Engine::wireCaches() {
    // The item cache lives in memory here: there is nothing to open, so its start-up only reports.
    addStartupService({"Caches", [] { return Promise<void>::resolved(); }});
}

void Engine::followLoadingProgress() {
    auto subscribe = [this](std::string_view name, ListenerHandle handle) {
        mBus.on(name, handle, this);
        mSubscriptions.emplace_back(std::string(name), handle);
    };
    subscribe(events::LoadingManagerReadyForUse, makeListener([this] {
                  mLoadingReady = true;
                  if (mOptions.playWhenReady && !mPlayedWhenReady) {
                      mPlayedWhenReady = true;
                      mPlayer->play();
                  }
              }));
    subscribe(events::LoadingManagerFinishedForUse, makeListener([this] {
                  mLoadingFinished = true;
                  if (mOptions.playWhenFinished && !mPlayedWhenFinished) {
                      mPlayedWhenFinished = true;
                      mPlayer->play();
                  }
              }));
    subscribe(events::RendererLoadingStart, makeListener([this] { mReady = false; }));
    subscribe(events::RendererLoadingDone, makeListener([this] {
                  mReady = true;
                  mBus.emitSync(events::EngineLoaderReady);
              }));
}

Engine::~Engine() {
    // Material items going from here on no longer reach the renderer (it holds its materials weakly).
    mLifetime.reset();
    shutdown();
    // Decodes still running are dropped with the pool (the items waiting for them are released without resuming).
    mDecoders.reset();
    // Runtime items and scene objects unregister their field listeners as they go, so they are released while
    // the listener registries and the scene services still exist: play first, then the items (the loading
    // manager owns them), then the scene services they used.
    mPlayer.reset();
    // The behaviours stop following the scene objects before those go.
    mScriptPlayer.reset();
    mProject.reset();
    // Queued storage writes finish before the engine goes.
    mStorage.reset();
    // The variables hold the set items: released before the loading manager that made them.
    mVariables.reset();
    mLoadingManager.reset();
    mScenes.reset();
    // Script items leave the host as the loading manager releases them: the host goes after them.
    mScriptList.clear();
    mScripts.reset();
    mRenderer.reset();
    sound::uninstallSoundObjects(*mAudio);
    mAudio.reset();
    mControllers.reset();
    // Last of the subsystems: scene objects remove their bodies from it as they go.
    mPhysics.reset();
    if (gInstance == this) gInstance = nullptr;
}

Engine* Engine::instance() { return gInstance; }

PersistentStore& Engine::storage() {
    std::string projectId = "none";
    std::string activeId = "none";
    if (auto active = mItemRepo.activeItem()) {
        activeId = active->record.get("_id").stringOr(activeId);
        if (active->packageContent) projectId = active->packageContent->get("_id").stringOr(projectId);
        // Repository ids carry the package key ("root/<id>"); the folder is named after the item's own id.
        if (auto slash = projectId.rfind('/'); slash != std::string::npos) projectId.erase(0, slash + 1);
    }
    const auto root = mOptions.storageRoot.empty() ? PersistentStore::defaultRoot() : mOptions.storageRoot;
    auto location = PersistentStore::gameLocation(root, projectId, activeId);
    if (!mStorage || mStorage->file() != location.directory / (location.database + ".sqlite3")) {
        mStorage.reset(); // finishes the previous game's queued writes first
        mStorage = std::make_unique<PersistentStore>(std::move(location));
    }
    return *mStorage;
}

void Engine::addStartupService(StartupService service) { mServices.push_back(std::move(service)); }

Promise<void> Engine::init() {
    if (mInitPromise) return *mInitPromise;
    mInitialized = true;
    // The audio output opens as the engine starts. It is no start-up service of its own: without a device the
    // system logs once and plays silently, so it never holds start-up up or fails it.
    if (mOptions.audioOutput == AudioOutputMode::Buffer && mOptions.audioCapture) {
        mAudio->start(std::make_unique<BufferAudioOutput>(mAudio->sampleRate(), mOptions.audioCapture));
    } else {
        mAudio->start(mOptions.audioOutput);
    }
    std::vector<Promise<void>> starts;
    for (const auto& service : mServices) {
        auto start = [](StartupService service) -> Promise<void> {
            try {
                auto starting = service.start();
                co_await starting;
                logInfo("Startup: {} ready", service.name);
            } catch (...) {
                logError("Startup: error initializing {}: {}", service.name, describeException(std::current_exception()));
            }
        };
        starts.push_back(start(service));
    }
    mInitPromise = whenAll(std::move(starts));
    return *mInitPromise;
}

Promise<void> Engine::runPackage(std::string url, LoadProgressCallback progress) {
    requirePackageUrl(url);
    auto initializing = init();
    co_await initializing;
    auto loading = loadPackage(url, progress);
    std::shared_ptr<const PackageItem> packageItem = co_await loading;
    LoadItemOptions itemOptions;
    itemOptions.waitMode = WaitMode::Finished;
    itemOptions.progressCallback = progress;
    auto importing = loadItem(packageItem->record.get("_id").stringOr(""), itemOptions);
    co_await importing;
    ensureLight();
    setupStandardView();
    auto playing = mPlayer->play();
    co_await playing;
    startRendering();
}

render::IdealCameraSettings Engine::getIdealCameraSettings(scene::SgItem* item, double distanceScale) {
    render::Box3 box = item ? item->getBoundingBox() : mScenes->activeCollection().getBoundingBox();
    double fov = 50;
    if (mRenderer) {
        if (auto* perspective = dynamic_cast<render::PerspectiveCamera*>(mRenderer->activeCamera().get()))
            fov = perspective->fov();
    }
    std::optional<render::Vec3> itemPosition;
    if (item) itemPosition = item->getWorldPosition();
    return render::idealCameraSettings(box, distanceScale, fov, itemPosition);
}

void Engine::setupStandardView() {
    if (!mRenderer) return;
    const render::IdealCameraSettings ideal = getIdealCameraSettings(nullptr, 0.5);
    auto camera = mRenderer->initEditorCamera(ideal.position);
    camera->setQuaternion(ideal.quaternion);
    // The orbit controls look at the content from where the camera stands.
    if (auto* controls = mRenderer->controls()) {
        controls->target = ideal.target;
        controls->update();
        controls->saveState();
    }
    mRenderer->setActiveCamera(camera);
}

void Engine::ensureLight() {
    if (!mRenderer) return;
    bool hasLight = false;
    mScenes->mainCollection().forEachItem([&](scene::SgItem& item) {
        if (item.getType() == "Lightsource") hasLight = true;
    });
    auto scene = mScenes->mainCollection().getPrimaryScene();
    if (hasLight || !scene || scene->environment) return;
    scene->environment = mRenderer->ensureDefaultEnvMap();
}

void Engine::centerStandardView() {
    if (!mRenderer || !mRenderer->editorCamera()) return;
    const render::IdealCameraSettings ideal = getIdealCameraSettings(nullptr, 1);
    auto camera = mRenderer->editorCamera();
    camera->setPosition(ideal.position);
    camera->setQuaternion(ideal.quaternion);
    if (auto* controls = mRenderer->controls()) {
        controls->target = ideal.target;
        controls->update();
    }
    mRenderer->requestUpdate();
}

void Engine::focusOnItem(scene::SgItem& item) {
    if (!mRenderer) return;
    const render::IdealCameraSettings ideal = getIdealCameraSettings(&item, 1);
    mRenderer->focusCamera({ideal.position, ideal.quaternion, ideal.target});
}

void Engine::startRendering(bool singleFrame) {
    if (!mRenderer) return;
    if (!mScenes->cameras().empty()) mRenderer->setActiveCamera(mScenes->cameras().front());
    mRenderer->startRendering(singleFrame);
}

void Engine::stopRendering() {
    if (mRenderer) mRenderer->stopRendering();
}

Promise<std::shared_ptr<const PackageItem>> Engine::loadPackage(std::string url, LoadProgressCallback progress) {
    requirePackageUrl(url);
    if (!mOptions.fetch) throw LoaderException("Cannot load package " + url + ": the host provides no fetch");
    auto onBytes = [progress](double loaded, double total) {
        if (!progress) return;
        double percent = total > 0 ? std::round(loaded / total * 100) : 0;
        progress({"Loading", percent, total, loaded});
    };
    auto fetching = mOptions.fetch(url, onBytes);
    std::vector<uint8_t> bytes = co_await fetching;
    auto unpacking = mItemRepo.loadPackage(Blob::fromBytes(std::move(bytes)));
    co_return co_await unpacking;
}

Promise<void> Engine::loadItem(std::string id, LoadItemOptions options) {
    std::shared_ptr<const PackageItem> active = mItemRepo.activeItem();
    require<InvalidStateException>(active != nullptr, "No active item to load: load a package first");

    // While importing, report the loading manager's progress every 50 ms as the second half of the bar.
    std::optional<EventLoop::TimerId> progressTimer;
    if (options.progressCallback) {
        progressTimer = mLoop.setInterval([this, report = options.progressCallback] {
            auto bytes = mLoadingManager->getProgressBytes();
            report({"Importing", 50 + std::round(mLoadingManager->getProgressPercent() / 2), bytes.total, bytes.loaded});
        }, 50);
    }
    struct StopProgress {
        EventLoop& loop;
        std::optional<EventLoop::TimerId> timer;
        ~StopProgress() {
            if (timer) loop.clearTimer(*timer);
        }
    } stopProgress{mLoop, progressTimer};

    PreparedItemPtr item = active->prepared;
    mLoadingManager->initFromItem(item);
    const Value& folderName = active->record.get("folder").get("name");
    std::string projectName = folderName.isString() ? folderName.asString() : active->record.get("name").stringOr("");
    mBus.emitSync(events::EngineProjectName, {Value(projectName)});

    const std::string type = !item->packageType.empty() ? item->packageType : item->type;
    if (type == "Project") {
        auto loading = mLoadingManager->loadProject("ROOT", item);
        mProject = co_await loading;
        if (mProject) {
            WaitMode mode = options.waitMode;
            if (mode == WaitMode::Custom) {
                const std::string start = mProject->getFieldValue("StartExecution").stringOr("");
                mode = start == "After loading minimum LOD"  ? WaitMode::Ready
                       : start == "After loading everything" ? WaitMode::Finished
                                                              : WaitMode::None;
            }
            auto waiting = wait(mode, options.timeout);
            co_await waiting;
        }
        centerStandardView();
    } else if (type == "Scene" || type == "Prefab") {
        // A package of one scene (or prefab) plays it as the primary scene of a project with default settings.
        const PreparedItemPtr content = item->packageContent ? item->packageContent : item;
        auto loading = mLoadingManager->loadSceneOrPrefab("ROOT", content);
        std::shared_ptr<Item> loaded = co_await loading;
        auto scene = std::dynamic_pointer_cast<scene::PrefabItem>(loaded);
        if (!scene || !scene->getSceneGraph())
            throw LoaderException("Cannot play the package's " + type + " \"" + content->name + "\": it did not load");
        scene::SceneGraphCollection& collection = mScenes->mainCollection();
        collection.add(scene->getSceneGraph(), loaded);
        collection.setPrimarySceneGraph(scene->getSceneGraph());
        auto waiting = wait(options.waitMode, options.timeout);
        co_await waiting;
        centerStandardView();
    } else {
        // The preview cases of single assets serve the editor, which this player does not carry.
        throw LoaderException("Cannot play an item of type \"" + type +
                              "\": a package must hold a project, a scene or a prefab");
    }
    // The timer's last report may predate the end of loading: the bar ends full once the item is loaded.
    if (options.progressCallback) {
        auto bytes = mLoadingManager->getProgressBytes();
        options.progressCallback({"Importing", 100, bytes.total, bytes.loaded});
    }
}

Promise<void> Engine::wait(WaitMode mode, std::optional<double> timeoutMs) {
    switch (mode) {
    case WaitMode::Ready: return readyForUse(timeoutMs);
    case WaitMode::Finished: return finishedForUse(timeoutMs);
    default: return Promise<void>::resolved();
    }
}

Promise<void> Engine::waitForLoadingEvent(std::string_view event, bool& reached, std::string_view message,
                                          std::string_view timeoutMessage, std::optional<double> timeoutMs) {
    if (reached) return Promise<void>::resolved();
    // The bus owns the listener and the loop owns the timer; both hold the wait, which holds neither strongly,
    // so whichever way the wait ends (or never ends) nothing keeps it alive in a cycle.
    struct Wait {
        Deferred<void> done;
        std::weak_ptr<ListenerFunction> listener;
        std::optional<EventLoop::TimerId> timer;
    };
    auto wait = std::make_shared<Wait>();
    EventLoop* loop = EventLoop::current();
    std::string eventName(event);
    std::string onEvent(message), onTimeout(timeoutMessage);
    ListenerHandle listener = mBus.once(eventName, makeListener([wait, loop, onEvent] {
        if (!wait->done.isPending()) return;
        logInfo("{}", onEvent);
        if (wait->timer && loop) loop->clearTimer(*wait->timer);
        wait->done.resolve();
    }), this);
    wait->listener = listener;
    if (timeoutMs && loop) {
        wait->timer = loop->setTimeout([this, wait, eventName, onTimeout] {
            if (!wait->done.isPending()) return;
            logInfo("{}", onTimeout);
            if (auto handle = wait->listener.lock()) mBus.off(eventName, handle, this);
            wait->done.resolve();
        }, *timeoutMs);
    }
    return wait->done.promise();
}

Promise<void> Engine::readyForUse(std::optional<double> timeoutMs) {
    return waitForLoadingEvent(events::LoadingManagerReadyForUse, mLoadingReady, "CONTENT IS READY FOR USE!",
                               "CONTENT IS DECLARED READY AFTER TIMEOUT!", timeoutMs);
}

Promise<void> Engine::finishedForUse(std::optional<double> timeoutMs) {
    return waitForLoadingEvent(events::LoadingManagerFinishedForUse, mLoadingFinished,
                               "CONTENT IS FINISHED FOR USE!", "CONTENT IS DECLARED FINISHED AFTER TIMEOUT!",
                               timeoutMs);
}

Value Engine::getPackageVersionInfo() const { return packageVersionInfo(); }

void Engine::emitExternalEvent(const std::string& name, const Value& data) {
    if (mOptions.onExternalEvent) mOptions.onExternalEvent(name, data);
}

std::string Engine::addUpdateListener(const std::string& itemId, FieldChangeListener fn) {
    return mUpdateListeners.add(itemId, std::move(fn));
}
bool Engine::removeUpdateListener(const std::string& key) { return mUpdateListeners.remove(key); }
std::string Engine::addCustomFieldListener(const std::string& itemId, CustomFieldListener fn) {
    return mCustomFieldListeners.add(itemId, std::move(fn));
}

std::optional<ItemEngine::CachedFile> Engine::addItemToCache(const std::string& id, std::optional<double> lodLevel,
                                                             const std::string& hash) {
    std::optional<ItemCacheEntry> entry = mItemCache.addItemToCache(id, lodLevel, hash);
    if (!entry) return std::nullopt;
    return CachedFile{entry->url, entry->objectUrl};
}
bool Engine::removeCustomFieldListener(const std::string& key) { return mCustomFieldListeners.remove(key); }

void Engine::shutdown() {
    // The engine is going away: nothing may still be waiting on it, so play ends without awaiting items.
    if (mPlayer) mPlayer->halt();
    if (mLoadingManager) mLoadingManager->dispose();
    for (const auto& [name, handle] : mSubscriptions) mBus.off(name, handle, this);
    mSubscriptions.clear();
    mBus.offAllByOwner(this);
    if (mRenderer) mRenderer->shutdown();
    if (mAudio) mAudio->shutdown();
    if (mControllers) mControllers->dispose();
    if (mScenes) mScenes->stopFollowingRepositoryChanges();
    mInitialized = false;
    mReady = false;
}

} // namespace korvanix
