/*
 * Turns a Scene item's fields and links into state on its scene graph's scene and on the renderer
 * and physics hooks. create reads the plain fields onto a new scene graph. load starts the four
 * link loads and the script refresh together, waits until all settle, applies environment,
 * composition and background, then builds the graph. updateEvent reapplies one changed field at a
 * time. Linked items sit in four slots that release unloads. mGeneration, bumped only by destroy,
 * makes a link load that finishes after destroy unload its result instead of storing it.
 */
#include "engine/scene/SceneItem.h"

#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"
#include "engine/core/PromiseCombinators.h"
#include "engine/loading/ItemTypeRegistry.h"
#include "engine/scene/SceneServices.h"
#include "engine/scene/SceneValues.h"

namespace korvanix::scene {

// Matching is exact and case-sensitive, so an unset field (read as "") or any other text falls
// through to PCF.
render::ShadowMapType shadowMapTypeFor(const std::string& shadowType) {
    if (shadowType == "Basic Shadow Map") return render::ShadowMapType::Basic;
    if (shadowType == "VSM Shadow Map") return render::ShadowMapType::VSM;
    return render::ShadowMapType::PCF;
}

SceneItem::SceneItem(PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode)
    : PrefabItem(std::move(item), engine, lodMode) {}

CameraMode SceneItem::getCameraMode() const {
    const std::string mode = getFieldValue("CameraMode").stringOr("");
    if (mode == "Automatic user controllable camera") return CameraMode::AutomaticUserControllable;
    if (mode == "Composer") return CameraMode::Composer;
    return CameraMode::MainCamera;
}

Promise<void> SceneItem::create(const Value&) {
    // Releases the current scene graph before createSceneGraph makes a new one under the item's
    // name.
    releaseSceneGraph();
    setState(ItemState::Created);
    // The mode must be set before updateBackgroundColor below, which calls updateBackground and
    // reads it.
    mBackgroundMode = getFieldValue("BackgroundMode").stringOr("None");
    createSceneGraph(getName());
    // mScene is used here unchecked, so these lines rely on createSceneGraph having set it.
    // Missing fields give intensity 1, blurriness 0 and background intensity 1.
    mScene->environmentIntensity = getFieldValue("EnvironmentIntensity").numberOr(1);
    mScene->backgroundBlurriness = getFieldValue("BackgroundBlurriness").numberOr(0);
    mScene->backgroundIntensity = getFieldValue("BackgroundIntensity").numberOr(1);
    // No link is loaded yet at create time, so the "Image" and "Environment map" modes show no
    // background until load calls updateBackground again.
    updateClearColor();
    updateShadowType();
    updateBackgroundColor();
    return Promise<void>::resolved();
}

void SceneItem::updateClearColor() {
    if (!mScene) return;
    const Value colour = getFieldValue("ClearColor");
    CustomRenderSettings settings;
    // A non-object value keeps default settings. Components stay on the 0–255 scale, and a missing
    // one gives 0 for r, g and b but 255 for a, so {"r":255} yields opaque red.
    if (colour.isObject()) {
        settings.r = colour.get("r").numberOr(0);
        settings.g = colour.get("g").numberOr(0);
        settings.b = colour.get("b").numberOr(0);
        settings.a = colour.get("a").numberOr(255);
    }
    mScene->setCustomRenderSettings(settings);
}

void SceneItem::updateShadowType() {
    // Without the renderer hook the field has no effect.
    if (mServices->renderer.setShadowType) {
        mServices->renderer.setShadowType(shadowMapTypeFor(getFieldValue("ShadowType").stringOr("")));
    }
}

void SceneItem::updateBackgroundColor() {
    // Components / 255 as linear values, like "ClearColor": the colour the author picked is the colour shown.
    const Value colour = getFieldValue("BackgroundColor");
    // Example: {"r":255,"g":128,"b":0} becomes (1.0, 0.502, 0.0); a non-object value becomes
    // black.
    mBackgroundColor = colour.isObject() ? Vec3(colour.get("r").numberOr(0) / 255.0, colour.get("g").numberOr(0) / 255.0,
                                                colour.get("b").numberOr(0) / 255.0)
                                         : Vec3(0.0);
    updateBackground();
}

void SceneItem::setEnvironmentIntensity(double intensity) {
    if (mScene) mScene->environmentIntensity = intensity;
}

void SceneItem::updateEnvironment() {
    if (!mScene) return;
    // The environment is cleared when no map is loaded or no textureOf hook is set, so releasing
    // the slot and calling this removes it.
    mScene->environment = mEnvironmentTexture && mServices->textureOf ? mServices->textureOf(mEnvironmentTexture) : nullptr;
}

void SceneItem::updateBackground() {
    if (!mScene) return;
    using Background = render::Scene::Background;
    // Yields no background when the item is not loaded, the hook is unset or the hook returns a
    // null texture.
    auto texture = [this](const std::shared_ptr<Item>& item) -> Background {
        if (!item || !mServices->textureOf) return std::monostate{};
        auto t = mServices->textureOf(item);
        return t ? Background(t) : Background(std::monostate{});
    };
    if (mBackgroundMode == "Color") {
        mScene->background = mBackgroundColor;
    } else if (mBackgroundMode == "Image") {
        mScene->background = texture(mBackgroundTexture);
    } else if (mBackgroundMode == "Environment map") {
        mScene->background = texture(mEnvironmentTexture);
    } else {
        // "None", and "Shader": a background shader is drawn by the renderer instead of a background.
        mScene->background = std::monostate{};
    }
    // The shader is cleared in every other mode, so leaving "Shader" stops the renderer drawing
    // it.
    mScene->setBackgroundShader(mBackgroundMode == "Shader" ? mBackgroundShader : nullptr);
}

void SceneItem::release(std::shared_ptr<Item>& slot) {
    if (!slot) return;
    // Passes this item's id, the same id loadAs receives below. The slot is emptied even without a
    // loading manager.
    if (ItemLoadingService* loading = mServices->loading()) loading->unload(getId(), slot);
    slot.reset();
}

Promise<void> SceneItem::loadLinked(std::string usage, std::vector<std::string> kinds, std::shared_ptr<Item>* slot) {
    // The environment map is pre-filtered for lighting, whether it is an HDR image or a plain one.
    Value options = Value::object();
    if (usage == "Environment") options["isEnvironmentMap"] = true;
    // Holding self keeps the item alive across the co_await suspensions. The generation is
    // captured before the first one.
    auto self = shared_from_this();
    const uint64_t generation = mGeneration;
    // The old item is released before fetching, so a link that is cleared, unknown or failing
    // leaves the slot empty.
    release(*slot);
    auto field = getField(usage);
    // An already resolved link is used as is. Only a field holding just a link id is fetched
    // through loadPreparedItem.
    PreparedItemPtr target = field ? field->linkItem() : nullptr;
    if (!target && field && field->hasLinkValue() && mServices->loadPreparedItem) {
        auto fetching = mServices->loadPreparedItem(field->valueOrLinkId().stringOr(""));
        target = co_await fetching;
    }
    ItemLoadingService* loading = mServices->loading();
    if (!target || !loading) co_return;
    const std::string kind = ItemTypeRegistry::loadingName(target->type);
    bool known = false;
    // The target is accepted when one of the listed kinds shares its loading name and is
    // registered in this build.
    for (const auto& k : kinds) known = known || (ItemTypeRegistry::loadingName(k) == kind && ItemTypeRegistry::instance().find(k));
    if (!known) {
        // Keyed by kind, so each missing kind warns once per SceneServices instance.
        mServices->logOnce("kind:" + kind, "Scene " + usage + " links are not shown: this build has no " +
                                               target->type + " items");
        co_return;
    }
    try {
        auto loadingItem = loading->loadAs(getId(), target, kinds, options);
        std::shared_ptr<Item> loaded = co_await loadingItem;
        // The item was destroyed while this load ran, so the result is unloaded rather than kept.
        if (generation != mGeneration) {
            if (loaded) loading->unload(getId(), loaded);
            co_return;
        }
        *slot = loaded;
    } catch (const std::exception& e) {
        // A failed load is only logged; the slot stays empty and the promise still resolves.
        logError("Error loading {} of scene {}: {}", usage, getId(), e.what());
    }
}

Promise<void> SceneItem::load(const Value& options) {
    auto self = shared_from_this();
    loadingManagerProgress(LoadingState::IMPORTING);
    std::vector<Promise<void>> links;
    links.push_back(loadLinked("Background", {"Image", "HDRImage"}, &mBackgroundTexture));
    links.push_back(loadLinked("BackgroundShader", {"BackgroundShader"}, &mBackgroundShader));
    links.push_back(loadLinked("Environment", {"HDRImage", "Image"}, &mEnvironmentTexture));
    links.push_back(loadLinked("Composition", {"Composition"}, &mComposition));
    links.push_back(refreshScripts());
    // Because this waits for all results to settle, one failing link does not hold back the others
    // or the graph build.
    auto all = whenAllSettled(std::move(links));
    co_await all;
    updateEnvironment();
    // Only a loaded composition is pushed; none leaves the renderer's current one in place.
    if (mComposition && mServices->renderer.setComposition) mServices->renderer.setComposition(mComposition);
    updateBackground();
    auto building = buildSceneGraph(options);
    co_await building;
    loadingManagerProgress(LoadingState::DONE);
    setState(ItemState::Finished);
}

Promise<void> SceneItem::play() {
    // A scene started on its own (not under a project) runs physics itself.
    if (mServices->activeItemType() == "Scene") {
        // Standard gravity along negative y.
        if (mServices->physics.setGravity) mServices->physics.setGravity(Vec3(0, -9.81, 0));
        if (mServices->physics.start) mServices->physics.start();
    }
    return Promise<void>::resolved();
}

Promise<void> SceneItem::stop() {
    if (mServices->activeItemType() == "Scene" && mServices->physics.stop) mServices->physics.stop();
    return Promise<void>::resolved();
}

void SceneItem::updateEvent(const std::string& field, const Value& value, const std::string&, const Value&) {
    // After the load settles, successfully or not, environment and background are reapplied and
    // ItemContentUpdated is emitted. The weak pointer lets a destroyed item skip all of it.
    auto reload = [this](std::string usage, std::vector<std::string> kinds, std::shared_ptr<Item>* slot) {
        auto loading = loadLinked(std::move(usage), std::move(kinds), slot);
        loading.then([weak = weak_from_this()](const Settled<void>&) {
            auto self = std::static_pointer_cast<SceneItem>(weak.lock());
            if (!self) return;
            self->updateEnvironment();
            self->updateBackground();
            eventBus().emitSync(events::ItemContentUpdated, EventArgs{std::any(std::static_pointer_cast<Item>(self))});
        });
    };
    if (field == "Background") {
        reload("Background", {"Image", "HDRImage"}, &mBackgroundTexture);
    } else if (field == "BackgroundShader") {
        reload("BackgroundShader", {"BackgroundShader"}, &mBackgroundShader);
    } else if (field == "Environment") {
        reload("Environment", {"HDRImage", "Image"}, &mEnvironmentTexture);
    } else if (field == "Composition") {
        // A cleared link clears the renderer's composition at once, since the reload leaves the
        // slot empty and pushes nothing.
        if (!value.truthy() && mServices->renderer.setComposition) mServices->renderer.setComposition(nullptr);
        reload("Composition", {"Composition"}, &mComposition);
    } else if (field == "BackgroundColor") {
        updateBackgroundColor();
    } else if (field == "BackgroundBlurriness") {
        if (mScene) mScene->backgroundBlurriness = value.numberOr(0);
    } else if (field == "BackgroundIntensity") {
        if (mScene) mScene->backgroundIntensity = value.numberOr(1);
    } else if (field == "EnvironmentIntensity") {
        setEnvironmentIntensity(value.numberOr(1));
    } else if (field == "BackgroundMode") {
        // The new mode reuses already loaded textures; nothing is reloaded.
        mBackgroundMode = value.stringOr("None");
        updateBackground();
    } else if (field == "ClearColor") {
        updateClearColor();
    } else if (field == "ShadowType") {
        updateShadowType();
    }
}

void SceneItem::destroy() {
    // Bumped first so link loads still in flight discard their results.
    ++mGeneration;
    release(mBackgroundTexture);
    release(mBackgroundShader);
    release(mEnvironmentTexture);
    // The renderer drops the composition before its item is unloaded.
    if (mComposition && mServices->renderer.setComposition) mServices->renderer.setComposition(nullptr);
    release(mComposition);
    PrefabItem::destroy();
}

std::vector<ItemChild> SceneItem::enumerateChildren() const {
    std::vector<ItemChild> out = PrefabItem::enumerateChildren();
    // Only loaded links are reported, after the prefab's own children.
    for (const auto* slot : {&mBackgroundTexture, &mBackgroundShader, &mEnvironmentTexture, &mComposition}) {
        if (*slot) out.emplace_back(*slot);
    }
    return out;
}

} // namespace korvanix::scene
