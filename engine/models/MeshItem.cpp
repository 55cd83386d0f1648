/*
 * A scene item that decodes a model file off the calling thread, keeps the decoded tree and shows
 * it inside its own group node, optionally under a material override. load takes a generation
 * number and, after each await, drops its result if destroy or a newer load has bumped mGeneration
 * or the item is gone. The loaded tree is shown directly only when there is no override; otherwise
 * a clone is shown. applyMaterial records each mesh's original material so that restoreMaterials
 * can put it back before nodes are cleared. The override comes from a linked Material item,
 * followed through its update events, or is a fallback standard or points material.
 */
#include "engine/models/MeshItem.h"

#include "engine/assets/MaterialItem.h"
#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"
#include "engine/models/ModelBounds.h"
#include "engine/platform/ObjectUrlRegistry.h"
#include "engine/platform/WorkerPool.h"
#include "engine/render/scene/Materials.h"
#include "engine/render/scene/Mesh.h"
#include "engine/render/scene/NodeClone.h"
#include "engine/scene/SceneServices.h"

#include <fmt/format.h>

#include <set>
#include <sstream>

namespace korvanix::models {

namespace {

using render::Node;

// The maps of a material by property name (three's names).
std::vector<std::pair<const char*, std::shared_ptr<render::Texture>>> texturesOf(const render::Material& m) {
    // Map slots are gathered per material family, each adding its own property names, and empty
    // slots are removed at the end; a basic material with only a colour map yields a single "map"
    // entry.
    std::vector<std::pair<const char*, std::shared_ptr<render::Texture>>> out;
    if (const auto* mesh = render::asMeshMaterial(m)) {
        out.insert(out.end(), {{"map", mesh->map}, {"lightMap", mesh->lightMap}, {"aoMap", mesh->aoMap},
                               {"alphaMap", mesh->alphaMap}, {"envMap", mesh->envMap}});
    }
    if (const auto* lit = render::asLitMaterial(m)) {
        out.insert(out.end(), {{"emissiveMap", lit->emissiveMap}, {"bumpMap", lit->bumpMap},
                               {"normalMap", lit->normalMap}, {"displacementMap", lit->displacementMap}});
    }
    if (m.kind() == render::MaterialKind::Standard || m.kind() == render::MaterialKind::Physical) {
        // The static_cast is guarded by the kind check above, since both standard and physical
        // materials carry roughness and metalness maps.
        const auto& s = static_cast<const render::MeshStandardMaterial&>(m);
        out.insert(out.end(), {{"roughnessMap", s.roughnessMap}, {"metalnessMap", s.metalnessMap}});
    }
    if (const auto* p = render::asPhysicalMaterial(m)) {
        out.insert(out.end(),
                   {{"anisotropyMap", p->anisotropyMap}, {"clearcoatMap", p->clearcoatMap},
                    {"clearcoatRoughnessMap", p->clearcoatRoughnessMap}, {"clearcoatNormalMap", p->clearcoatNormalMap},
                    {"iridescenceMap", p->iridescenceMap}, {"iridescenceThicknessMap", p->iridescenceThicknessMap},
                    {"sheenColorMap", p->sheenColorMap}, {"sheenRoughnessMap", p->sheenRoughnessMap},
                    {"transmissionMap", p->transmissionMap}, {"thicknessMap", p->thicknessMap},
                    {"specularIntensityMap", p->specularIntensityMap}, {"specularColorMap", p->specularColorMap}});
    }
    std::erase_if(out, [](const auto& entry) { return entry.second == nullptr; });
    return out;
}

std::vector<std::shared_ptr<render::Material>> materialsOf(const render::Mesh& mesh) {
    // A multi-material mesh gives its whole list, otherwise its single material. A mesh with none
    // gives an empty list, which load uses to detect meshes that need a fallback.
    if (mesh.isMultiMaterial()) return mesh.materials();
    if (mesh.material()) return {mesh.material()};
    return {};
}

// For example uuidOf("texture", 7) gives "texture-7".
std::string uuidOf(const char* kind, int id) { return fmt::format("{}-{}", kind, id); }

} // namespace

MeshItem::MeshItem(PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode)
    : Item(std::move(item), engine, lodMode) {}

MeshItem::MeshItem(AsPoints, PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode)
    : Item(std::move(item), engine, lodMode), mAsPoints(true) {}

MeshItem::~MeshItem() = default;

Promise<void> MeshItem::create(const Value&) {
    // mOriginalMaterials is keyed by raw node pointers, so it is restored and emptied before the
    // shown nodes are dropped from the group.
    restoreMaterials();
    if (mMesh) mMesh->clear();
    mShown.reset();
    mLoadedMesh.reset();
    mLoadedContainer.reset();
    // A fresh group each time, so create can run again on an item that has already loaded a model.
    mMesh = std::make_shared<render::Group>();
    mMesh->setName(getName());
    setState(ItemState::Created);
    co_return;
}

Promise<void> MeshItem::load(const Value&) {
    auto self = std::static_pointer_cast<MeshItem>(shared_from_this());
    std::weak_ptr<MeshItem> weak = self;
    // A load overtaken by a later load or by destroy, both of which bump mGeneration, sees the
    // mismatch after its await and discards its result.
    const uint64_t generation = ++mGeneration;
    // Models have no reduced levels: the last level is the whole file.
    if (!lodLevels().empty()) setActiveLodLevel(lodLevels().size() - 1);
    // Without a file the loading manager is told the item is ready and nothing is decoded; the
    // item's state is left as it was.
    if (!item()->hasFile()) {
        loadingManagerReady();
        co_return;
    }
    // The linked material is loaded first, so mMaterial is known before showModel chooses between
    // the loaded tree and a clone.
    if (getLinkItem("Material")) {
        auto linking = loadLinkedMaterial();
        co_await linking;
        if (weak.expired() || generation != mGeneration) co_return;
    }
    loadingManagerProgress(LoadingState::LOADING);
    PreloadOptions preload;
    preload.returnObjectUrlAlso = true;
    auto file = preloadAndReturnUrl({}, preload);
    std::optional<Blob> blob = file ? ObjectUrlRegistry::instance().resolve(file->objectUrl) : std::nullopt;
    if (!blob) {
        fail("the file's bytes are not available");
        co_return;
    }
    loadingManagerImport(file->objectUrl);
    // Files the model names resolve only to in-memory URLs of this process, never to paths or addresses.
    gltf::UriResolver resolver = [](std::string_view uri) -> std::optional<Blob> {
        if (!ObjectUrlRegistry::isObjectUrl(uri)) return std::nullopt;
        return ObjectUrlRegistry::instance().resolve(uri);
    };
    // The closure holds its own Blob, mime type, name and resolver and no pointer to the item, so
    // it can run on a worker thread while the item changes or goes away.
    std::function<LoadedModel()> decode = [bytes = *blob, mime = item()->mimeType, name = getName(), resolver] {
        return loadModelFile(bytes, mime, name, resolver);
    };
    LoadedModel loaded;
    try {
        WorkerPool* pool = engine() ? engine()->workerPool() : nullptr;
        auto running = runOnPoolOrHere<LoadedModel>(pool, std::move(decode));
        loaded = co_await running;
    } catch (const std::exception& e) {
        auto alive = weak.lock();
        // Failure is reported only when this load is still current and the item is alive and not
        // destroyed; a stale load ends silently.
        if (alive && generation == mGeneration && state() != ItemState::Destroyed) fail(e.what());
        co_return;
    }
    if (weak.expired() || generation != mGeneration || state() == ItemState::Destroyed) co_return;
    if (!loaded.errors.empty()) {
        std::string joined;
        // Errors are joined with "; ", so {"a", "b"} is logged as "a; b"; warnings are logged one
        // per line.
        for (const std::string& e : loaded.errors) joined += (joined.empty() ? "" : "; ") + e;
        logError("Mesh '{}' ({}): {}", getName(), getId(), joined);
    }
    for (const std::string& w : loaded.warnings) logWarn("Mesh '{}' ({}): {}", getName(), getId(), w);
    loadingManagerProgress(LoadingState::DONE);
    mLoadedMesh = loaded.object;
    mLoadedContainer = loaded.container;
    mMeshInfo = summarize(*mLoadedMesh, loaded.type);
    const render::Box3 box = worldBoxOf(*mLoadedMesh);
    // Stores the offset that would move the model's centre to the origin: a world box centred at
    // (1, 2, 3) gives (-1, -2, -3), and an empty box gives zero.
    mCenterPivot = box.isEmpty() ? render::Vec3(0.0) : -box.getCenter();

    // A fallback is made only when no Material item is linked, the item is not shown as points,
    // and some mesh has no material of its own. The fallback flag then keeps meshes that already
    // have a material untouched.
    if (!mMaterialItem && !mAsPoints) {
        bool lacking = false;
        mLoadedMesh->traverse([&](Node& node) {
            if (node.isMesh() && materialsOf(static_cast<render::Mesh&>(node)).empty()) lacking = true;
        });
        if (lacking) {
            mMaterial = std::make_shared<render::MeshStandardMaterial>();
            mMaterialIsFallback = true;
        }
    }
    showModel();
    loadingManagerUpdateInfo();
    setState(ItemState::Finished);
    emitSync(events::ItemObjectUpdated, EventArgs{std::any(std::static_pointer_cast<Item>(self))});
    eventBus().emitSync(events::ItemContentUpdated, EventArgs{std::any(std::static_pointer_cast<Item>(self))});
}

void MeshItem::fail(const std::string& reason) {
    logError("Failed to load mesh '{}' ({}): {}", getName(), getId(), reason);
    loadingManagerProgress(LoadingState::DONE);
    setState(ItemState::Error);
}

Promise<void> MeshItem::loadLinkedMaterial() {
    auto self = shared_from_this();
    std::weak_ptr<Item> weak = self;
    PreparedItemPtr linked = getLinkItem("Material");
    ItemLoadingService* loading = engine() ? engine()->loadingService() : nullptr;
    if (!linked || !loading) co_return;
    std::shared_ptr<Item> item;
    try {
        auto loadingItem = loading->loadAs(instanceId(), linked, {"Material"}, Value::object());
        item = co_await loadingItem;
    } catch (const std::exception& e) {
        logError("Error loading the material of mesh '{}': {}", getName(), e.what());
        co_return;
    }
    // A result arriving after the item died or was destroyed is given back; when the item itself
    // is gone instanceId cannot be called, so nothing is unloaded.
    if (weak.expired() || state() == ItemState::Destroyed) {
        if (item && !weak.expired()) loading->unload(instanceId(), item);
        co_return;
    }
    if (item) followMaterialItem(item);
}

void MeshItem::followMaterialItem(const std::shared_ptr<Item>& item) {
    // The reference that loadAs took for this item is held until releaseMaterial unloads it.
    mMaterialItem = item;
    mMaterial = materialOfItem(item);
    mMaterialIsFallback = false;
    std::weak_ptr<Item> weak = shared_from_this();
    // A rebuilt material (another workflow) is re-applied to every node.
    item->on(
        events::ItemObjectUpdated,
        [weak] {
            // It passes the item already followed, so reloadMaterial takes its branch that only
            // reads the material again.
            if (auto alive = std::static_pointer_cast<MeshItem>(weak.lock())) alive->reloadMaterial(alive->mMaterialItem);
        },
        this);
}

std::shared_ptr<render::Material> MeshItem::materialOfItem(const std::shared_ptr<Item>& item) const {
    try {
        // When scene services decide an item's material they are used; a std::logic_error from
        // sceneServicesOf falls through to the direct read below.
        scene::SceneServices& services = scene::sceneServicesOf(engine());
        if (services.materialOf) return services.materialOf(item);
    } catch (const std::logic_error&) {
        // An engine without scene services (tests of the item alone): the item's material as it is.
    }
    // Without scene services only a MaterialItem gives a material; any other item type yields
    // null.
    if (auto* material = dynamic_cast<assets::MaterialItem*>(item.get())) return material->material();
    return nullptr;
}

void MeshItem::releaseMaterial() {
    if (mMaterialItem) {
        // Unsubscribes before unloading, so the item's update handler cannot fire into a link that
        // is being torn down.
        mMaterialItem->offAllByOwner(this);
        if (ItemLoadingService* loading = engine() ? engine()->loadingService() : nullptr) {
            loading->unload(instanceId(), mMaterialItem);
        }
        mMaterialItem.reset();
    }
    mMaterial.reset();
    mMaterialIsFallback = false;
}

void MeshItem::showModel() {
    // The record is dropped without restoring, so a caller that needs the originals back calls
    // restoreMaterials first, as create does.
    mOriginalMaterials.clear();
    if (!mMesh) mMesh = std::make_shared<render::Group>();
    mMesh->clear();
    mShown.reset();
    if (!mLoadedMesh) return;
    // Points always show a clone, and a mesh with an override also gets a clone so the loaded tree
    // keeps its own materials; without an override the loaded tree itself is shown.
    if (mAsPoints) mShown = render::cloneAsPoints(*mLoadedMesh);
    else mShown = mMaterial ? render::cloneNode(*mLoadedMesh) : mLoadedMesh;
    mMesh->add(mShown);
    applyMaterial();
}

void MeshItem::applyMaterial() {
    if (!mMesh || !mMaterial) return;
    mMesh->traverse([&](Node& node) {
        if (!node.isMesh()) return;
        auto& mesh = static_cast<render::Mesh&>(node);
        const auto own = materialsOf(mesh);
        // Only the first visit records, and only the first material of a multi-material list, so
        // repeated calls keep the true original; a mesh with no material records null.
        if (!mOriginalMaterials.count(&node)) mOriginalMaterials[&node] = own.empty() ? nullptr : own.front();
        // A fallback only fills meshes that have no material of their own.
        if (mMaterialIsFallback && !own.empty()) return;
        mesh.setMaterial(mMaterial);
        // Light and ambient-occlusion maps of the override find a second uv set.
        if (auto geometry = mesh.geometry()) {
            // The copy is made only when "uv" exists and "uv2" does not, so an existing second set
            // is kept.
            if (const render::BufferAttribute* uv = geometry->attribute("uv"); uv && !geometry->attribute("uv2")) {
                geometry->setAttribute("uv2", *uv);
            }
        }
    });
}

void MeshItem::restoreMaterials() {
    for (auto& [node, material] : mOriginalMaterials) {
        if (node->isMesh()) static_cast<render::Mesh*>(node)->setMaterial(material);
    }
    mOriginalMaterials.clear();
}

void MeshItem::reloadMaterial(const std::shared_ptr<Item>& materialItem) {
    restoreMaterials();
    // The same item as already followed only has its material read again after a rebuild; the link
    // and its subscription stay.
    if (materialItem && materialItem == mMaterialItem) {
        mMaterial = materialOfItem(materialItem);
    } else {
        releaseMaterial();
        if (materialItem) {
            followMaterialItem(materialItem);
        } else if (mAsPoints) {
            // With no linked item, points get a vertex-coloured material of size 0.01 whose size
            // shrinks with distance, and meshes get a standard fallback that only fills meshes
            // without their own material.
            auto points = std::make_shared<render::PointsMaterial>();
            points->vertexColors = true;
            points->sizeAttenuation = true;
            points->size = 0.01;
            mMaterial = points;
        } else {
            mMaterial = std::make_shared<render::MeshStandardMaterial>();
            mMaterialIsFallback = true;
        }
    }
    // The loaded tree itself is never changed: an override goes on a clone.
    if (mLoadedMesh && mShown == mLoadedMesh) {
        // If the loaded tree is on show directly, it is swapped for a clone before the override is
        // applied.
        mMesh->remove(mShown.get());
        mShown = render::cloneNode(*mLoadedMesh);
        mMesh->add(mShown);
    }
    applyMaterial();
    emitSync(events::ItemObjectUpdated, EventArgs{std::any(shared_from_this())});
}

void MeshItem::updateEvent(const std::string& field, const Value&, const std::string&, const Value&) {
    // A change of the default transform only refreshes references; any field other than Material
    // is ignored.
    if (field == "DefaultTransform") {
        updateReferences();
        return;
    }
    if (field != "Material") return;
    auto self = std::static_pointer_cast<MeshItem>(shared_from_this());
    std::weak_ptr<MeshItem> weak = self;
    PreparedItemPtr linked = getLinkItem("Material");
    ItemLoadingService* loading = engine() ? engine()->loadingService() : nullptr;
    if (!linked || !loading) {
        // An unlinked material, or an engine without a loading service, falls back to the default
        // material.
        reloadMaterial(nullptr);
        return;
    }
    // The coroutine gets its state as parameters, which are copied into its frame, so it can
    // outlive this call while holding only a weak pointer; it is started and never awaited.
    [](std::weak_ptr<MeshItem> weak, PreparedItemPtr linked, ItemLoadingService* loading) -> Promise<void> {
        std::shared_ptr<Item> item;
        // Read before the first suspension, while self in updateEvent still keeps the item alive.
        const std::string refId = weak.lock()->instanceId();
        try {
            auto loadingItem = loading->loadAs(refId, linked, {"Material"}, Value::object());
            item = co_await loadingItem;
        } catch (const std::exception& e) {
            logError("Error loading the material of a mesh: {}", e.what());
            co_return;
        }
        auto alive = weak.lock();
        // As in loadLinkedMaterial, a result arriving after the item is gone or destroyed is
        // released, not applied.
        if (!alive || alive->state() == ItemState::Destroyed) {
            if (item && alive) loading->unload(refId, item);
            co_return;
        }
        // The followed item keeps the reference taken above (released with it); a re-link to the item already
        // followed drops the second one.
        if (item && item == alive->mMaterialItem) loading->unload(refId, item);
        alive->reloadMaterial(item);
    }(weak, linked, loading);
}

void MeshItem::offsetPivotPosition(const render::Vec3& offset) {
    emitSync(events::ItemOffsetPivot, EventArgs{std::any(offset)});
}

std::optional<render::Box3> MeshItem::getBoundingBox() {
    // Once a model is on show, the box comes from its world bounds; before that the "boundingBox"
    // property is used.
    if (mMesh && !mMesh->children().empty()) return worldBoxOf(*mMesh);
    const Value property = getPropValue("boundingBox");
    if (!property.isString()) return std::nullopt;
    std::vector<double> parts;
    std::stringstream in(property.asString());
    std::string part;
    // The property holds six numbers split by ";", min x, y, z then max x, y, z, as in
    // "0;0;0;1;2;3". A part that does not parse becomes NaN instead of being skipped, so the count
    // check below still counts it.
    while (std::getline(in, part, ';')) {
        try {
            parts.push_back(std::stod(part));
        } catch (const std::exception&) {
            parts.push_back(std::nan(""));
        }
    }
    if (parts.size() != 6) {
        logWarn("Bounding box info broken: {}", property.asString());
        return std::nullopt;
    }
    render::Box3 box;
    box.min = render::Vec3(parts[0], parts[1], parts[2]);
    box.max = render::Vec3(parts[3], parts[4], parts[5]);
    // The stored values are moved into world space with the group's freshly updated world matrix.
    if (mMesh) {
        mMesh->updateWorldMatrix(true, false);
        box.applyMatrix4(mMesh->matrixWorld());
    }
    return box;
}

double MeshItem::getGpuMemUsage(std::optional<size_t>) const {
    if (!mMesh) return 0;
    std::set<const render::BufferGeometry*> seen;
    double bytes = 0;
    // Each geometry is counted once even when several meshes share it. Only five attributes are
    // summed, at 4 bytes per float, and the index is not counted: 100 vertices with position and
    // normal give 600 floats, or 2400 bytes.
    mMesh->traverse([&](Node& node) {
        if (!node.isMesh()) return;
        const auto& geometry = static_cast<render::Mesh&>(node).geometry();
        if (!geometry || !seen.insert(geometry.get()).second) return;
        for (const char* name : {"position", "normal", "color", "uv", "uv2"}) {
            if (const render::BufferAttribute* a = geometry->attribute(name)) bytes += 4.0 * double(a->array.size());
        }
    });
    return bytes;
}

std::vector<ItemChild> MeshItem::enumerateChildren() const {
    // The linked Material item is the only child reported.
    if (mMaterialItem) return {mMaterialItem};
    return {};
}

void MeshItem::destroy() {
    // Bumping the generation makes any load still awaiting drop its result.
    ++mGeneration;
    restoreMaterials();
    if (mMesh) mMesh->clear();
    mMesh.reset();
    mShown.reset();
    mLoadedMesh.reset();
    mLoadedContainer.reset();
    mMeshInfo = Value();
    mCenterPivot.reset();
    releaseMaterial();
    loadingManagerUpdateInfo();
    setState(ItemState::Destroyed);
}

// Builds a plain-value summary of the meshes, materials and textures reachable from root, each
// listed once by id even when shared. Materials list their maps by property name, and meshes list
// their material uuids.
Value MeshItem::summarize(render::Node& root, const std::string& mimeType) {
    Array meshes, materials, textures;
    std::set<int> seenMeshes, seenMaterials, seenTextures;
    auto addTexture = [&](const render::Texture& t) {
        if (!seenTextures.insert(t.id()).second) return;
        textures.push_back(Value::object({{"uuid", uuidOf("texture", t.id())}, {"name", t.name}, {"type", "Texture"},
                                          {"width", t.width}, {"height", t.height}}));
    };
    auto addMaterial = [&](const render::Material& m) {
        if (!seenMaterials.insert(m.id()).second) return;
        Value maps = Value::object();
        for (const auto& [property, texture] : texturesOf(m)) {
            maps[property] = uuidOf("texture", texture->id());
            addTexture(*texture);
        }
        materials.push_back(Value::object({{"uuid", uuidOf("material", m.id())}, {"name", m.name},
                                           {"type", std::string(m.type())}, {"side", int(m.side)},
                                           {"transparent", m.transparent}, {"opacity", m.opacity},
                                           {"vertexColors", m.vertexColors}, {"textures", maps}}));
    };
    root.traverse([&](Node& node) {
        if (!node.isMesh() || !seenMeshes.insert(node.id()).second) return;
        const auto& mesh = static_cast<render::Mesh&>(node);
        Array materialIds;
        for (const auto& m : materialsOf(mesh)) {
            // Null entries of a multi-material list are skipped.
            if (!m) continue;
            materialIds.push_back(uuidOf("material", m->id()));
            addMaterial(*m);
        }
        // The vertex count comes from the position attribute and is 0 for a mesh without geometry
        // or positions.
        const render::BufferAttribute* position = mesh.geometry() ? mesh.geometry()->attribute("position") : nullptr;
        meshes.push_back(Value::object({{"uuid", uuidOf("mesh", node.id())},
                                        {"name", node.name().empty() ? std::string("unnamed") : node.name()},
                                        {"type", "Mesh"},
                                        {"vertexCount", position ? double(position->count()) : 0.0},
                                        {"materials", Value(std::move(materialIds))}}));
    });
    return Value::object({{"type", "mesh"}, {"mimetype", mimeType}, {"meshes", Value(std::move(meshes))},
                          {"materials", Value(std::move(materials))}, {"textures", Value(std::move(textures))}});
}

} // namespace korvanix::models
