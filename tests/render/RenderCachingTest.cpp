// What the renderer keeps between draws and frames so that a frame costs little: uniform values a program already
// holds are not sent again, materials keep their uniform tables, geometries keep their vertex arrays and the
// binding is remembered. Every one of these must still let a change through: these tests change things between
// draws and frames and look at the pixels, or at GL's own uniform values and bindings.

#include "engine/platform/HeadlessSurface.h"
#include "engine/render/GlGeometry.h"
#include "engine/render/GlRenderer.h"
#include "engine/render/UniformTable.h"
#include "engine/render/scene/Lights.h"
#include "engine/render/scene/Materials.h"
#include "engine/render/scene/Mesh.h"
#include "engine/render/scene/OrthographicCamera.h"
#include "engine/render/scene/PlaneGeometry.h"
#include "engine/render/scene/Scene.h"
#include "tests/render/GlTestContext.h"
#include "tests/render/OffscreenRenderTest.h"

#include <gtest/gtest.h>

#include <array>

namespace korvanix::render {
namespace {

using testing::GlApi;
using testing::GlTestContext;

TEST(UniformTableTest, NamesAreInternedAndSlotsStayPutAsEntriesAreAdded) {
    const UniformName diffuse("diffuse");
    EXPECT_EQ(UniformName("diffuse").id(), diffuse.id());
    EXPECT_EQ(diffuse.text(), "diffuse");
    EXPECT_EQ(UniformName::find("noSuchUniformAnywhere"), -1);

    UniformTable table;
    EXPECT_EQ(table.slotOf(diffuse), -1);
    EXPECT_FALSE(table.contains(diffuse));
    table[diffuse] = Vec3(1, 0, 0);
    const int generation = table.generation();
    const int slot = table.slotOf("diffuse");
    ASSERT_GE(slot, 0);
    EXPECT_EQ(table.nameAt(slot), "diffuse");

    // Writing an existing entry adds nothing; a new name adds one and keeps the old slot's value.
    table[diffuse] = Vec3(0, 1, 0);
    EXPECT_EQ(table.generation(), generation);
    for (int i = 0; i < 40; ++i) table[UniformName("extra" + std::to_string(i))] = double(i);
    EXPECT_GT(table.generation(), generation);
    EXPECT_EQ(table.slotOf(diffuse), slot);
    EXPECT_EQ(std::get<Vec3>(table.value(slot)), Vec3(0, 1, 0));
    EXPECT_EQ(std::get<double>(table.value(table.slotOf("extra39"))), 39.0);

    // Values come back as they went in (as floats for vectors and matrices), whatever the slot held before.
    const UniformName any("anyKind");
    Mat3 rotation(1.0);
    rotation[1][0] = 0.5;
    auto texture = std::make_shared<Texture>();
    const UniformValue values[] = {UniformValue(2.5), UniformValue(true), UniformValue(glm::dvec2(1, 2)),
                                   UniformValue(Vec4(1, 2, 3, 4)), UniformValue(rotation), UniformValue(Mat4(2.0)),
                                   UniformValue(texture), UniformValue(std::vector<double>{1, 2, 3}),
                                   UniformValue(Vec3(0.25, 0.5, 1))};
    for (const UniformValue& v : values) {
        table[any] = v;
        const UniformValue back = table.value(table.slotOf(any));
        if (std::holds_alternative<bool>(v)) EXPECT_EQ(std::get<double>(back), 1.0);
        else EXPECT_EQ(back, v) << "alternative " << v.index();
    }
}

class GlCaches : public ::testing::TestWithParam<GlApi> {
protected:
    void SetUp() override {
        mContext = std::make_unique<GlTestContext>(GetParam());
        if (!mContext->ready()) GTEST_SKIP() << testing::glApiName(GetParam()) << ": " << mContext->error();
    }
    std::unique_ptr<GlTestContext> mContext;
};

TEST_P(GlCaches, EqualValuesAreNotSentAgainAndChangedOnesAre) {
    AssembledProgram source;
    const bool es = GetParam() == GlApi::Gles;
    const std::string version = es ? "#version 300 es\nprecision highp float;\n" : "#version 330 core\n";
    source.vertexShader = version + "uniform float scale;\nuniform vec3 offsets[3];\nuniform mat4 transform;\n"
                                    "void main() { gl_Position = transform * vec4(offsets[0] + offsets[2], scale); }\n";
    source.fragmentShader = version + "out vec4 colour;\nuniform int mode;\n"
                                      "void main() { colour = vec4(float(mode)); }\n";
    auto program = GlProgram::create(source, "", "cache", "ShaderMaterial");
    ASSERT_TRUE(program->runnable()) << program->vertexLog() << program->fragmentLog();
    program->use();
    const GLint scale = program->uniformLocation("scale");
    const GLint offsets = program->uniformLocation("offsets");
    const GLint transform = program->uniformLocation("transform");
    const GLint mode = program->uniformLocation("mode");
    ASSERT_GE(scale, 0);
    ASSERT_GE(offsets, 0);
    ASSERT_GE(transform, 0);
    ASSERT_GE(mode, 0);
    auto glFloat = [&](GLint location) {
        GLfloat v = 0;
        glGetUniformfv(program->handle(), location, &v);
        return v;
    };
    auto glInt = [&](GLint location) {
        GLint v = 0;
        glGetUniformiv(program->handle(), location, &v);
        return v;
    };

    program->upload1f(scale, 1.5f);
    program->upload1i(mode, 3);
    EXPECT_EQ(glFloat(scale), 1.5f);
    EXPECT_EQ(glInt(mode), 3);
    // Changed behind the cache's back: an upload of the value the cache remembers is skipped, so GL keeps its own.
    glUniform1f(scale, 7.0f);
    glUniform1i(mode, 9);
    program->upload1f(scale, 1.5f);
    program->upload1i(mode, 3);
    EXPECT_EQ(glFloat(scale), 7.0f);
    EXPECT_EQ(glInt(mode), 9);
    // Any other value goes through.
    program->upload1f(scale, 2.5f);
    program->upload1i(mode, 4);
    EXPECT_EQ(glFloat(scale), 2.5f);
    EXPECT_EQ(glInt(mode), 4);

    // Matrices: a change in one element is a change.
    Mat4 m(1.0);
    program->uploadMatrix4(transform, m);
    m[3][2] = 0.25;
    program->uploadMatrix4(transform, m);
    std::array<GLfloat, 16> read{};
    glGetUniformfv(program->handle(), transform, read.data());
    EXPECT_EQ(read[14], 0.25f);

    // Arrays: a longer upload after a shorter one with the same first element is sent.
    const std::array<float, 9> values = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    program->upload3fv(offsets, 1, values.data());
    program->upload3fv(offsets, 3, values.data());
    const GLint third = glGetUniformLocation(program->handle(), "offsets[2]");
    std::array<GLfloat, 3> element{};
    glGetUniformfv(program->handle(), third, element.data());
    EXPECT_EQ(element[0], 7.0f);

    // Inactive uniforms (-1) are ignored without a GL call that could fail.
    program->upload1f(-1, 1.0f);
    program->uploadMatrix4(-1, m);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(GlCaches, TheVertexArrayRecordFollowsGlThroughBindsAndDeletes) {
    AssembledProgram source;
    const bool es = GetParam() == GlApi::Gles;
    const std::string version = es ? "#version 300 es\nprecision highp float;\n" : "#version 330 core\n";
    source.vertexShader = version + "in vec3 position;\nvoid main() { gl_Position = vec4(position, 1.0); }\n";
    source.fragmentShader = version + "out vec4 colour;\nvoid main() { colour = vec4(1.0); }\n";
    auto first = GlProgram::create(source, "", "a", "ShaderMaterial");
    auto second = GlProgram::create(source, "", "b", "ShaderMaterial");
    ASSERT_TRUE(first->runnable() && second->runnable());
    auto glBinding = [] {
        GLint vao = -1;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
        return GLuint(vao);
    };
    BufferGeometry geometry;
    geometry.setAttribute("position", BufferAttribute{{0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, false});
    GLuint record = ~0u;
    {
        GlGeometry gl(&record);
        gl.update(geometry);
        gl.bind(*first);
        EXPECT_EQ(record, glBinding());
        const GLuint firstVao = record;
        gl.bind(*second); // a vertex array per program
        EXPECT_EQ(record, glBinding());
        EXPECT_NE(record, firstVao);
        gl.bind(*first);
        EXPECT_EQ(record, firstVao);
        EXPECT_EQ(glBinding(), firstVao);
    }
    // Deleting the bound vertex array unbinds it in GL (which may reuse its name for the next one): the record
    // must not claim it is still bound.
    EXPECT_EQ(record, glBinding());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Contexts, GlCaches, ::testing::Values(GlApi::Gles, GlApi::DesktopCore),
                         [](const ::testing::TestParamInfo<GlApi>& info) {
                             return info.param == GlApi::Gles ? std::string("Gles") : std::string("DesktopCore");
                         });

struct Rgb {
    int r, g, b;
};

class RenderCaching : public testing::OffscreenRenderTest {
protected:
    static Rgb at(const RgbaImage& image, int x, int y) {
        const size_t i = (size_t(y) * size_t(image.width) + size_t(x)) * 4;
        return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]};
    }

    // A square of half the view's width centred at x (view coordinates -1 .. 1).
    std::shared_ptr<Mesh> addSquare(const std::shared_ptr<Material>& material, double x,
                                    std::shared_ptr<BufferGeometry> geometry = nullptr) {
        if (!geometry) geometry = std::make_shared<BufferGeometry>(PlaneGeometry::create(0.9, 0.9));
        auto mesh = std::make_shared<Mesh>(geometry, material);
        mesh->setPosition(Vec3(x, 0, 0));
        mScene->add(mesh);
        return mesh;
    }
};

TEST_F(RenderCaching, MaterialsSharingAProgramEachDrawTheirOwnValuesFrameAfterFrame) {
    auto left = std::make_shared<MeshBasicMaterial>();
    left->color = Vec3(1, 0, 0);
    auto right = std::make_shared<MeshBasicMaterial>();
    right->color = Vec3(0, 0, 1);
    // One geometry for both: the draws share the vertex array as well as the program.
    auto geometry = std::make_shared<BufferGeometry>(PlaneGeometry::create(0.9, 0.9));
    addSquare(left, -0.5, geometry);
    addSquare(right, 0.5, geometry);

    struct Step {
        Vec3 left, right;
        double leftOpacity;
    };
    // Changed without needsUpdate(), as three allows for values; one frame changes nothing at all.
    const Step steps[] = {
        {{1, 0, 0}, {0, 0, 1}, 1}, {{0, 1, 0}, {0, 0, 1}, 1}, {{0, 1, 0}, {0, 0, 1}, 1},
        {{0, 0, 1}, {1, 0, 0}, 1}, {{1, 1, 1}, {1, 1, 1}, 1},
    };
    for (const Step& step : steps) {
        left->color = step.left;
        right->color = step.right;
        const RgbaImage image = draw();
        const Rgb l = at(image, 8, 16);
        const Rgb r = at(image, 24, 16);
        EXPECT_EQ(l.r, int(step.left.x * 255));
        EXPECT_EQ(l.g, int(step.left.y * 255));
        EXPECT_EQ(l.b, int(step.left.z * 255));
        EXPECT_EQ(r.r, int(step.right.x * 255));
        EXPECT_EQ(r.g, int(step.right.y * 255));
        EXPECT_EQ(r.b, int(step.right.z * 255));
    }
    EXPECT_EQ(mRenderer->programCache().size(), 1u);
}

TEST_F(RenderCaching, LitMaterialsFollowTheLightsAndTheirOwnValues) {
    auto material = std::make_shared<MeshStandardMaterial>();
    material->color = Vec3(1.0);
    material->roughness = 1;
    addSquare(material, -0.5);
    auto light = std::make_shared<AmbientLight>(Vec3(1.0), 1.0);
    mScene->add(light);
    const int lit = at(draw(), 8, 16).r;
    EXPECT_GT(lit, 0);
    // The same light darker: a light value, not a new program.
    light->setIntensity(0.25);
    const int dimmed = at(draw(), 8, 16).r;
    EXPECT_LT(dimmed, lit);
    EXPECT_GT(dimmed, 0);
    material->color = Vec3(0.0);
    EXPECT_EQ(at(draw(), 8, 16).r, 0);
    EXPECT_EQ(mRenderer->programCache().size(), 1u);
}

TEST_F(RenderCaching, TextureBindsFollowNewTexturesNewDataAndTexelsArrivingLater) {
    auto texel = [](uint8_t r, uint8_t g, uint8_t b) {
        return std::make_shared<DataTexture>(std::vector<uint8_t>{r, g, b, 255}, 1, 1);
    };
    auto material = std::make_shared<MeshBasicMaterial>();
    auto red = texel(255, 0, 0);
    material->map = red;
    addSquare(material, -0.5);
    EXPECT_EQ(at(draw(), 8, 16).r, 255);

    // The same texture with new texels (and its version bumped) on the same unit.
    red->data = {0, 255, 0, 255};
    red->needsUpdate();
    Rgb p = at(draw(), 8, 16);
    EXPECT_EQ(p.r, 0);
    EXPECT_EQ(p.g, 255);

    // Another texture on the same unit.
    material->map = texel(0, 0, 255);
    EXPECT_EQ(at(draw(), 8, 16).b, 255);

    // A texture without texels samples the stand-in (black) until it gets some, version or not.
    auto empty = std::make_shared<DataTexture>(std::vector<uint8_t>{}, 1, 1);
    material->map = empty;
    p = at(draw(), 8, 16);
    EXPECT_EQ(p.r + p.g + p.b, 0);
    empty->data = {255, 255, 255, 255};
    p = at(draw(), 8, 16);
    EXPECT_EQ(p.r + p.g + p.b, 3 * 255);
}

} // namespace
} // namespace korvanix::render
