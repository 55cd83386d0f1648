/*
 * Uploads uniforms to a GL program by name, one setUniform call per value. It covers a library
 * program's defaults, the camera's matrices, an object's model, model-view and normal matrices,
 * and the frame's light arrays. Members of struct arrays are addressed as array[index].field, so
 * each light list and each shadow list is written on its own, for as many entries as its vector
 * holds.
 */
#include "engine/render/UniformUpload.h"

#include <fmt/format.h>

namespace korvanix::render {

namespace {

std::string member(const char* array, size_t index, const char* field) {
    // member("spotLights", 2, "decay") gives "spotLights[2].decay".
    return fmt::format("{}[{}].{}", array, index, field);
}

void setShadow(const GlProgram& program, const char* array, size_t i, const LightShadowUniforms& s, bool point) {
    program.setUniform(member(array, i, "shadowIntensity"), s.shadowIntensity);
    program.setUniform(member(array, i, "shadowBias"), s.shadowBias);
    program.setUniform(member(array, i, "shadowNormalBias"), s.shadowNormalBias);
    program.setUniform(member(array, i, "shadowRadius"), s.shadowRadius);
    program.setUniform(member(array, i, "shadowMapSize"), s.shadowMapSize);
    // Only point shadows carry the shadow camera's near and far planes; the caller asks for them
    // with point set.
    if (point) {
        program.setUniform(member(array, i, "shadowCameraNear"), s.shadowCameraNear);
        program.setUniform(member(array, i, "shadowCameraFar"), s.shadowCameraFar);
    }
}

} // namespace

void setShaderLibDefaults(const GlProgram& program, const ShaderLibProgram& library) {
    // Each default is a flat list of doubles, of which as many are read as the kind needs.
    for (const ShaderLibUniform& u : library.uniforms) {
        const auto& v = u.value;
        switch (u.kind) {
        case UniformKind::Float: program.setUniform(u.name, v[0]); break;
        // Any non-zero value is true.
        case UniformKind::Bool: program.setUniform(u.name, v[0] != 0); break;
        case UniformKind::Color:
        // Colors are sent as plain three-vectors.
        case UniformKind::Vec3: program.setUniform(u.name, Vec3(v[0], v[1], v[2])); break;
        case UniformKind::Vec2: program.setUniform(u.name, glm::dvec2(v[0], v[1])); break;
        case UniformKind::Vec4: program.setUniform(u.name, Vec4(v[0], v[1], v[2], v[3])); break;
        case UniformKind::Mat3: {
            Mat3 m(1.0);
            // glm indexes column first, so v is read column by column: v[4] lands in column 1, row
            // 1, and v[5] in column 1, row 2.
            for (int i = 0; i < 9; ++i) m[i / 3][i % 3] = v[size_t(i)];
            program.setUniform(u.name, m);
            break;
        }
        case UniformKind::Mat4: {
            Mat4 m(1.0);
            for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = v[size_t(i)];
            program.setUniform(u.name, m);
            break;
        }
        case UniformKind::Texture:
        // Textures and arrays get no default here.
        case UniformKind::Array: break;
        }
    }
}

void setCameraUniforms(const GlProgram& program, const Camera& camera) {
    program.setUniform("projectionMatrix", camera.projectionMatrix());
    // The view matrix is the camera's inverse world matrix, so that matrix must be current before
    // this call.
    program.setUniform("viewMatrix", camera.matrixWorldInverse());
    // The camera position is the translation of its world matrix.
    program.setUniform("cameraPosition", matrixPosition(camera.matrixWorld()));
    program.setUniform("isOrthographic", camera.isOrthographic());
}

void setObjectUniforms(const GlProgram& program, Node& object, const Camera& camera) {
    // Computes view times world and caches it on the object, overwriting whatever an earlier
    // camera left there.
    object.setModelViewMatrix(multiplyMatrices(camera.matrixWorldInverse(), object.matrixWorld()));
    // The normal matrix is derived from the model-view just stored, so these two steps must stay
    // in this order.
    object.setNormalMatrix(normalMatrix(object.modelViewMatrix()));
    program.setUniform("modelMatrix", object.matrixWorld());
    program.setUniform("modelViewMatrix", object.modelViewMatrix());
    program.setUniform("normalMatrix", object.normalMatrix());
}

void setLightUniforms(const GlProgram& program, const LightsState& lights) {
    program.setUniform("ambientLightColor", lights.ambient);
    for (size_t i = 0; i < lights.probe.size(); ++i) program.setUniform(fmt::format("lightProbe[{}]", i), lights.probe[i]);

    for (size_t i = 0; i < lights.directional.size(); ++i) {
        program.setUniform(member("directionalLights", i, "direction"), lights.directional[i].direction);
        program.setUniform(member("directionalLights", i, "color"), lights.directional[i].color);
    }
    // Shadow structs have their own indices: directionalLightShadows[i] is written for each entry
    // of the shadow list, apart from the light list above.
    for (size_t i = 0; i < lights.directionalShadow.size(); ++i)
        setShadow(program, "directionalLightShadows", i, lights.directionalShadow[i], false);
    // Shadow matrices form a plain array of matrices rather than struct members, so each takes the
    // bare indexed name.
    for (size_t i = 0; i < lights.directionalShadowMatrix.size(); ++i)
        program.setUniform(fmt::format("directionalShadowMatrix[{}]", i), lights.directionalShadowMatrix[i]);

    for (size_t i = 0; i < lights.spot.size(); ++i) {
        const SpotLightUniforms& s = lights.spot[i];
        program.setUniform(member("spotLights", i, "position"), s.position);
        program.setUniform(member("spotLights", i, "direction"), s.direction);
        program.setUniform(member("spotLights", i, "color"), s.color);
        program.setUniform(member("spotLights", i, "distance"), s.distance);
        program.setUniform(member("spotLights", i, "coneCos"), s.coneCos);
        program.setUniform(member("spotLights", i, "penumbraCos"), s.penumbraCos);
        program.setUniform(member("spotLights", i, "decay"), s.decay);
    }
    for (size_t i = 0; i < lights.spotShadow.size(); ++i)
        setShadow(program, "spotLightShadows", i, lights.spotShadow[i], false);
    for (size_t i = 0; i < lights.spotLightMatrix.size(); ++i)
        program.setUniform(fmt::format("spotLightMatrix[{}]", i), lights.spotLightMatrix[i]);

    for (size_t i = 0; i < lights.point.size(); ++i) {
        const PointLightUniforms& p = lights.point[i];
        program.setUniform(member("pointLights", i, "position"), p.position);
        program.setUniform(member("pointLights", i, "color"), p.color);
        program.setUniform(member("pointLights", i, "distance"), p.distance);
        program.setUniform(member("pointLights", i, "decay"), p.decay);
    }
    for (size_t i = 0; i < lights.pointShadow.size(); ++i)
        setShadow(program, "pointLightShadows", i, lights.pointShadow[i], true);
    for (size_t i = 0; i < lights.pointShadowMatrix.size(); ++i)
        program.setUniform(fmt::format("pointShadowMatrix[{}]", i), lights.pointShadowMatrix[i]);

    for (size_t i = 0; i < lights.hemi.size(); ++i) {
        program.setUniform(member("hemisphereLights", i, "direction"), lights.hemi[i].direction);
        program.setUniform(member("hemisphereLights", i, "skyColor"), lights.hemi[i].skyColor);
        program.setUniform(member("hemisphereLights", i, "groundColor"), lights.hemi[i].groundColor);
    }
    // Rectangle lights are given their half sizes, along with color and position.
    for (size_t i = 0; i < lights.rectArea.size(); ++i) {
        const RectAreaLightUniforms& r = lights.rectArea[i];
        program.setUniform(member("rectAreaLights", i, "color"), r.color);
        program.setUniform(member("rectAreaLights", i, "position"), r.position);
        program.setUniform(member("rectAreaLights", i, "halfWidth"), r.halfWidth);
        program.setUniform(member("rectAreaLights", i, "halfHeight"), r.halfHeight);
    }
}

} // namespace korvanix::render
