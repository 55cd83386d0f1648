/*
 * Shared base for objects whose mesh is generated from their own fields. create runs build, which
 * loads the linked material (or a default one), builds the geometry from the subclass's
 * buildGeometry and applies Transform and Layers; the physics bodies are then brought in step.
 * Later field changes rebuild the geometry when mAutoRecreate is set, a Material change reloads
 * the material, and physics fields, scene activation, moves and play/stop are passed to an
 * SgPhysicsBodies built on first use with this object's geometry as its collider source.
 */
#include "engine/scene/SgProceduralGeometryItem.h"

#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"
#include "engine/loading/ItemTypeRegistry.h"
#include "engine/scene/SceneServices.h"

namespace korvanix::scene {

double SgProceduralGeometryItem::number(const std::string& name, double fallback) const {
    // A field the block lacks reads as the fallback.
    return getFieldValue(name, Value(fallback)).numberOr(fallback);
}

double SgProceduralGeometryItem::angle(const std::string& name, double fallbackDegrees) const {
    // The field holds degrees: 90 reads as about 1.5708 radians.
    return degToRad(number(name, fallbackDegrees));
}

Promise<void> SgProceduralGeometryItem::create() {
    auto self = shared_from_this();
    auto creating = recreateObject([this]() { return build(); });
    co_await creating;
    // After every (re)creation the bodies follow the new geometry, fields and place in the graph.
    if (!mDisposed) physicsBodies().update();
}

SgPhysicsBodies& SgProceduralGeometryItem::physicsBodies() {
    // Built on first use; its lambdas capture this, which holds since the object owns
    // mPhysicsBodies.
    if (!mPhysicsBodies) {
        SgPhysicsBodies::ColliderSources sources;
        sources.self = [this](const Vec3& scale) { return selfCollider(scale); };
        sources.triangles = [this](const Vec3& scale) { return triangleCollider(scale); };
        sources.localVertices = [this] {
            std::vector<Vec3> points;
            auto m = mesh();
            const render::BufferAttribute* position = m && m->geometry() ? m->geometry()->attribute("position") : nullptr;
            // Only 3-component positions are read, and a trailing partial vertex is dropped: 10
            // floats give 3 vertices.
            if (!position || position->itemSize != 3) return points;
            for (size_t i = 0; i + 2 < position->array.size(); i += 3)
                points.emplace_back(position->array[i], position->array[i + 1], position->array[i + 2]);
            return points;
        };
        mPhysicsBodies = std::make_unique<SgPhysicsBodies>(*this, std::move(sources));
    }
    return *mPhysicsBodies;
}

std::optional<physics::ColliderRecord> SgProceduralGeometryItem::selfCollider(const Vec3& scale) const {
    // The kind's own collider is, by default, the triangle mesh.
    return triangleCollider(scale);
}

std::optional<physics::ColliderRecord> SgProceduralGeometryItem::triangleCollider(const Vec3& scale) const {
    auto m = mesh();
    if (!m || !m->geometry()) return std::nullopt;
    const render::BufferAttribute* position = m->geometry()->attribute("position");
    if (!position || position->itemSize != 3) return std::nullopt;
    // Triangles are flattened to x,y,z floats with the Transform scale baked in: position (1,2,3)
    // at scale (2,1,1) becomes 2,2,3.
    auto triangles = std::make_shared<std::vector<float>>();
    const size_t vertices = position->array.size() / 3;
    auto push = [&](size_t vertex) {
        triangles->push_back(float(position->array[3 * vertex] * scale.x));
        triangles->push_back(float(position->array[3 * vertex + 1] * scale.y));
        triangles->push_back(float(position->array[3 * vertex + 2] * scale.z));
    };
    if (const auto& index = m->geometry()->index()) {
        // Each run of three indices is one triangle; one or two trailing indices are ignored.
        for (size_t i = 0; i + 2 < index->size(); i += 3) {
            const size_t a = (*index)[i], b = (*index)[i + 1], c = (*index)[i + 2];
            if (a >= vertices || b >= vertices || c >= vertices) continue; // an index past the positions
            push(a), push(b), push(c);
        }
    } else {
        // Without an index, every three consecutive vertices form a triangle, and leftover
        // vertices are ignored.
        for (size_t v = 0; v + 2 < vertices; v += 3) push(v), push(v + 1), push(v + 2);
    }
    // No usable triangle gives no collider rather than an empty mesh.
    if (triangles->empty()) return std::nullopt;
    physics::ColliderRecord c;
    c.type = "mesh";
    c.vertices = std::move(triangles);
    return c;
}

void SgProceduralGeometryItem::play() {
    SgItem::play();
    physicsBodies().play();
}

void SgProceduralGeometryItem::stop() {
    SgItem::stop();
    physicsBodies().stop();
}

void SgProceduralGeometryItem::destroy(bool withChildren, bool recreating) {
    // Bodies leave the physics service before the base tears the object down.
    if (mPhysicsBodies) mPhysicsBodies->remove();
    SgItem::destroy(withChildren, recreating);
}

void SgProceduralGeometryItem::onSceneActivated() {
    SgItem::onSceneActivated();
    physicsBodies().update();
}

void SgProceduralGeometryItem::onSceneDeactivated() {
    SgItem::onSceneDeactivated();
    // Deactivation removes the bodies outright; only activation adds them again, through update.
    if (mPhysicsBodies) mPhysicsBodies->remove();
}

void SgProceduralGeometryItem::updateTransformChangesOnDescendants() {
    SgItem::updateTransformChangesOnDescendants();
    // Each move of this object or an ancestor sends the new world pose to the bodies.
    if (mPhysicsBodies) mPhysicsBodies->moved();
}

Promise<void> SgProceduralGeometryItem::build() {
    auto self = shared_from_this();
    auto loading = loadMaterial();
    co_await loading;
    // Disposed while the material loaded: no geometry is built.
    if (mDisposed) co_return;
    updateGeometry();
    applyTransformField();
    setLayers(getFieldValue("Layers", Value(Array{Value(0)})));
}

void SgProceduralGeometryItem::updateMaterial() {
    auto material = std::make_shared<render::MeshPhysicalMaterial>();
    material->side = render::Side::Double;
    material->shadowSide = render::Side::Back;
    // The default texture is set only when the renderer offers one.
    if (mServices->renderer.defaultUvTestTexture) material->map = mServices->renderer.defaultUvTestTexture();
    mMaterial = std::move(material);
}

Promise<void> SgProceduralGeometryItem::loadMaterial() {
    auto self = shared_from_this();
    // The old material item's listener goes before its resource is freed, so an old item cannot
    // later overwrite the current material.
    if (auto previous = itemResource("itemMaterial")) previous->offAllByOwner(this);
    freeResource("itemMaterial");
    // The default material is set first, so the mesh has a surface even when no link loads.
    updateMaterial();
    PreparedItemPtr linked = getLinkedItem("Material");
    ItemLoadingService* loading = mServices->loading();
    if (!linked || !loading) co_return;
    if (!ItemTypeRegistry::instance().find("Material") || !mServices->materialOf) {
        mServices->logOnce("kind:Material",
                           "Material links of scene objects are not applied: this build has no Material items; "
                           "objects draw with the default surface");
        co_return;
    }
    std::weak_ptr<SgItem> weak = self;
    std::shared_ptr<Item> item;
    try {
        auto loadingItem = loading->loadAs(referenceId(), linked, {"Material"}, Value::object());
        item = co_await loadingItem;
    } catch (const std::exception& e) {
        logError("Error loading the material of {}: {}", getName(), e.what());
        co_return;
    }
    // Loaded after disposal, or nothing loaded: any item is returned unused.
    if (mDisposed || !item) {
        if (item) loading->unload(referenceId(), item);
        co_return;
    }
    setItemResource("itemMaterial", item);
    // A rebuilt material (another workflow) replaces the one the mesh draws with.
    item->on(
        events::ItemObjectUpdated,
        [weak] {
            if (auto alive = std::static_pointer_cast<SgProceduralGeometryItem>(weak.lock())) alive->applyLinkedMaterial();
        },
        this);
    applyLinkedMaterial();
}

void SgProceduralGeometryItem::applyLinkedMaterial() {
    auto item = itemResource("itemMaterial");
    auto material = item && mServices->materialOf ? mServices->materialOf(item) : nullptr;
    // Nothing changes when the item yields no material or the one already in use.
    if (!material || material == mMaterial) return;
    mMaterial = material;
    if (auto m = mesh()) m->setMaterial(mMaterial);
}

void SgProceduralGeometryItem::updateGeometry() {
    if (mDisposed || !mContainer) {
        logWarn("Trying to update geometry on a destroyed object!");
        return;
    }
    // The old mesh leaves the container before the new one is built.
    if (mObject) mContainer->remove(mObject.get());
    auto geometry = std::make_shared<render::BufferGeometry>(buildGeometry());
    // Texture repeat by UVScale; the second uv set (light and ambient-occlusion maps) gets the same coordinates.
    if (const render::BufferAttribute* uv = geometry->attribute("uv")) {
        // UVScale 2,3 maps uv (0.5,0.5) to (1,1.5); a missing field gives 1,1 and leaves the
        // coordinates as they are.
        const Vec3 scale = readVector2(getFieldValue("UVScale"), 1, 1);
        render::BufferAttribute scaled = *uv;
        for (size_t i = 0; i + 1 < scaled.array.size(); i += 2) {
            scaled.array[i] = float(scaled.array[i] * scale.x);
            scaled.array[i + 1] = float(scaled.array[i + 1] * scale.y);
        }
        geometry->setAttribute("uv", scaled);
        geometry->setAttribute("uv1", std::move(scaled));
    }
    // The geometry can be built before a material exists; it then gets the default one.
    if (!mMaterial) updateMaterial();
    auto mesh = std::make_shared<render::Mesh>(std::move(geometry), mMaterial);
    mesh->setName(getType());
    mObject = mesh;
    // Only a created object is shown; during creation the mesh waits in mObject.
    if (mState == SgItemState::Created) {
        mContainer->add(mObject);
        setLayers(getFieldValue("Layers", Value(Array{Value(0)})));
    }
    applyShadowFlags();
}

bool SgProceduralGeometryItem::updateEvent(const std::string& field, const Value& value, const std::string& type,
                                           const Value& oldValue) {
    if (field == "Transform") {
        // Moving the container moves the bodies (updateTransformChangesOnDescendants); a new scale rebuilds them.
        SgItem::updateEvent(field, value, type, oldValue);
        if (mPhysicsBodies) mPhysicsBodies->transformChanged(readTransform(oldValue), readTransform(value));
        return true;
    }
    const bool handled = SgItem::updateEvent(field, value, type, oldValue);
    // fieldChanged runs first, so the bodies see every non-Transform field even when the base
    // handled it; this call also builds the bodies if they do not exist yet.
    if (physicsBodies().fieldChanged(field) || handled) return true;
    if (field == "Material") {
        auto loading = loadMaterial();
        // Once loading settles the mesh gets whichever material is current; a rejected load only
        // logs.
        loading.then([weak = weak_from_this()](const Settled<void>& result) {
            auto self = std::static_pointer_cast<SgProceduralGeometryItem>(weak.lock());
            if (!self) return;
            if (result.isRejected()) {
                logError("Error during set material on geometry");
                return;
            }
            if (auto m = self->mesh()) m->setMaterial(self->mMaterial);
        });
        return true;
    }
    // Unknown fields are not handled; any other known field rebuilds the whole geometry when
    // mAutoRecreate is set, and a failure there is logged, not passed on.
    if (!getField(field)) return false;
    if (mAutoRecreate) {
        try {
            updateGeometry();
        } catch (const std::exception& e) {
            logError("Error during recreation of geometry: {}", e.what());
        }
    }
    return true;
}

render::Box3 SgProceduralGeometryItem::ownBoundingBox() const {
    auto m = mesh();
    if (!m) return {};
    // Parents are refreshed but not children; the geometry's box is then moved into world space.
    m->updateWorldMatrix(true, false);
    render::Box3 box = m->geometry() ? m->geometry()->boundingBox() : render::Box3();
    box.applyMatrix4(m->matrixWorld());
    return box;
}

std::vector<ItemChild> SgProceduralGeometryItem::enumerateItemChildren() const {
    // Only the loaded material item is listed, once it exists.
    if (auto material = itemResource("itemMaterial")) return {ItemChild(material)};
    return {};
}

} // namespace korvanix::scene
