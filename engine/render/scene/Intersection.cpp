/*
 * Turns ray hits into plain Values, one object per hit, with vectors as {x, y, z} objects.
 */
#include "engine/render/scene/Intersection.h"

#include "engine/render/scene/Node.h"

namespace korvanix::render {

namespace {

Value vec3Value(const Vec3& v) {
    return Value::object({{"x", v.x}, {"y", v.y}, {"z", v.z}});
}

} // namespace

Value intersectionsToValue(const std::vector<Intersection>& intersections) {
    Array out;
    out.reserve(intersections.size());
    for (const Intersection& hit : intersections) {
        Value entry = Value::object();
        entry["distance"] = hit.distance;
        entry["point"] = vec3Value(hit.point);
        entry["faceIndex"] = hit.faceIndex;
        entry["face"] = Value::object({{"a", hit.face.a},
                                       {"b", hit.face.b},
                                       {"c", hit.face.c},
                                       {"normal", vec3Value(hit.face.normal)},
                                       {"materialIndex", hit.face.materialIndex}});
        // uv1, the interpolated normal and barycoord are not written. uv appears only when the hit
        // has one.
        if (hit.uv) entry["uv"] = Value::object({{"x", hit.uv->x}, {"y", hit.uv->y}});
        if (hit.object) {
            // The node is reduced to its name and id. A hit with no owning pointer gives a null
            // object rather than a missing key.
            entry["object"] = Value::object({{"name", hit.object->name()}, {"id", hit.object->id()}});
        } else {
            entry["object"] = nullptr;
        }
        out.push_back(std::move(entry));
    }
    return Value(std::move(out));
}

} // namespace korvanix::render
