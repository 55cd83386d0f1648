/*
 * Compiles and links a vertex and a fragment shader into one program, then indexes what GL reports
 * about it. create() builds the program and logs any failure with the source lines around the
 * error. On success it records each active uniform, with an alias for arrays, gives every sampler
 * fixed texture units, looks up the renderer's built-in uniforms and lists the attributes. Uniform
 * setters find a location by name and call per-type upload functions, which remember the last
 * bytes sent to each location and skip repeats. These uploads act on the current program, so use()
 * must come first.
 */
#include "engine/render/GlProgram.h"

#include "engine/core/Logger.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace korvanix::render {

namespace {

std::string trim(std::string text) {
    // Strips leading and trailing white space; the cast to unsigned char keeps isspace defined for
    // bytes above 127.
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    return text;
}

std::string shaderLog(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(size_t(std::max(length, 0)), '\0');
    if (length > 0) glGetShaderInfoLog(shader, length, nullptr, log.data());
    // Cuts the string at the first NUL, because the reported length counts the terminator, which
    // would otherwise stay in the string.
    log.resize(std::strlen(log.c_str()));
    return trim(std::move(log));
}

std::string programInfoLog(GLuint program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(size_t(std::max(length, 0)), '\0');
    if (length > 0) glGetProgramInfoLog(program, length, nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    return trim(std::move(log));
}

// Whether the first token of the source (after white space and comments) is a #version directive.
bool hasVersionDirective(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        if (std::isspace(static_cast<unsigned char>(s[i]))) {
            ++i;
        } else if (s.compare(i, 2, "//") == 0) {
            // A comment that runs to the end of the source, line or block, means there is no
            // directive; otherwise the newline is skipped as white space on the next pass.
            i = s.find('\n', i);
            if (i == std::string_view::npos) return false;
        } else if (s.compare(i, 2, "/*") == 0) {
            i = s.find("*/", i + 2);
            if (i == std::string_view::npos) return false;
            i += 2;
        } else {
            // Only the first real token counts, so a "#version" after any other code is not seen.
            return s.compare(i, 8, "#version") == 0;
        }
    }
    return false;
}

GLuint compileShader(GLenum stage, const std::string& source) {
    GLuint shader = glCreateShader(stage);
    // WebGL compiles code without a #version line as GLSL ES 1.00; a desktop GL context would take it for
    // GLSL 1.10 and reject it. Say "#version 100" there (Mesa accepts it through ARB_ES2_compatibility) and
    // restart the line count so that error messages keep the author's line numbers.
    const bool addVersion = epoxy_is_desktop_gl() && !hasVersionDirective(source);
    // The prefixed copy is built only when it is needed; otherwise text refers to source without a
    // copy.
    const std::string prefixed = addVersion ? "#version 100\n#line 1\n" + source : std::string();
    const std::string& text = addVersion ? prefixed : source;
    const char* data = text.c_str();
    const GLint length = static_cast<GLint>(text.size());
    glShaderSource(shader, 1, &data, &length);
    glCompileShader(shader);
    return shader;
}

// The lines around an error, numbered and marked, as three's handleSource shows them.
std::string sourceAround(const std::string& source, int errorLine) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (true) {
        const size_t end = source.find('\n', start);
        // Splits on '\n' into views of source without copying. A final line without a newline is
        // kept, and an empty source gives one empty line.
        lines.emplace_back(std::string_view(source).substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    const int from = std::max(errorLine - 6, 0);
    const int to = std::min(errorLine + 6, int(lines.size()));
    std::string out;
    for (int i = from; i < to; ++i) {
        const int line = i + 1;
        if (!out.empty()) out += '\n';
        out += fmt::format("{} {}: {}", line == errorLine ? '>' : ' ', line, lines[size_t(i)]);
    }
    return out;
}

// three's getShaderErrors: the log with the offending source lines when the log names one ("ERROR: 0:<line>").
std::string shaderErrors(GLuint shader, const std::string& source, const char* type, const std::string& log) {
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    // There is nothing to show for a shader that compiled without messages.
    if (status == GL_TRUE && log.empty()) return {};
    int errorLine = 0;
    const size_t at = log.find("ERROR: 0:");
    // The line number is the first one after "ERROR: 0:" anywhere in the log. The output is the
    // stage name in upper case, then the log, then the numbered lines around the error.
    if (at != std::string::npos && std::sscanf(log.c_str() + at, "ERROR: 0:%d", &errorLine) == 1) {
        std::string upper = type;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        return upper + "\n\n" + log + "\n\n" + sourceAround(source, errorLine);
    }
    // Mesa writes "0:<line>(<col>): error: ..."; show the lines around that too.
    if (std::sscanf(log.c_str(), "0:%d", &errorLine) == 1) {
        std::string upper = type;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        return upper + "\n\n" + log + "\n\n" + sourceAround(source, errorLine);
    }
    // When no line number is found, the log is returned alone.
    return log;
}

// Serials start at 1 and only increase, so 0 never names a program; GlGeometry's unused key 0
// relies on this.
uint64_t gNextSerial = 1;

// Gives the number of vertex locations an attribute of this type occupies: one per column for a
// matrix, one for everything else.
int locationSizeOf(GLenum type) {
    switch (type) {
    case GL_FLOAT_MAT2: return 2;
    case GL_FLOAT_MAT3: return 3;
    case GL_FLOAT_MAT4: return 4;
    default: return 1;
    }
}

} // namespace

// True for the 2D, 3D, cube, array and shadow sampler types in their float, signed and unsigned
// forms; create() gives these texture units.
bool isSamplerType(GLenum type) {
    switch (type) {
    case GL_SAMPLER_2D:
    case GL_SAMPLER_3D:
    case GL_SAMPLER_CUBE:
    case GL_SAMPLER_2D_SHADOW:
    case GL_SAMPLER_2D_ARRAY:
    case GL_SAMPLER_2D_ARRAY_SHADOW:
    case GL_SAMPLER_CUBE_SHADOW:
    case GL_INT_SAMPLER_2D:
    case GL_INT_SAMPLER_3D:
    case GL_INT_SAMPLER_CUBE:
    case GL_INT_SAMPLER_2D_ARRAY:
    case GL_UNSIGNED_INT_SAMPLER_2D:
    case GL_UNSIGNED_INT_SAMPLER_3D:
    case GL_UNSIGNED_INT_SAMPLER_CUBE:
    case GL_UNSIGNED_INT_SAMPLER_2D_ARRAY: return true;
    default: return false;
    }
}

std::unique_ptr<GlProgram> GlProgram::create(const AssembledProgram& source, const std::string& index0Attribute,
                                             const std::string& materialName, const std::string& materialType) {
    // The serial is taken before anything can fail, so even a program that does not link has a
    // unique one.
    std::unique_ptr<GlProgram> self(new GlProgram());
    self->mSerial = gNextSerial++;
    self->mProgram = glCreateProgram();
    const GLuint vertex = compileShader(GL_VERTEX_SHADER, source.vertexShader);
    const GLuint fragment = compileShader(GL_FRAGMENT_SHADER, source.fragmentShader);
    glAttachShader(self->mProgram, vertex);
    glAttachShader(self->mProgram, fragment);
    // Attribute bindings take effect at link time, so this call must come before glLinkProgram.
    if (!index0Attribute.empty()) glBindAttribLocation(self->mProgram, 0, index0Attribute.c_str());
    glLinkProgram(self->mProgram);

    // The logs are read while the shader objects still exist; they are deleted further down.
    self->mProgramLog = programInfoLog(self->mProgram);
    self->mVertexLog = shaderLog(vertex);
    self->mFragmentLog = shaderLog(fragment);

    GLint linked = GL_FALSE;
    glGetProgramiv(self->mProgram, GL_LINK_STATUS, &linked);
    self->mRunnable = linked == GL_TRUE;
    // A failed link logs the program log, each stage's errors with the surrounding source, the
    // pending GL error and the validate status. The object is still returned, with mRunnable false
    // and no uniform or attribute tables.
    if (!self->mRunnable) {
        const std::string vertexErrors = shaderErrors(vertex, source.vertexShader, "vertex", self->mVertexLog);
        const std::string fragmentErrors = shaderErrors(fragment, source.fragmentShader, "fragment", self->mFragmentLog);
        GLint validated = GL_FALSE;
        glGetProgramiv(self->mProgram, GL_VALIDATE_STATUS, &validated);
        logError("THREE.WebGLProgram: Shader Error {} - VALIDATE_STATUS {}\n\nMaterial Name: {}\nMaterial Type: {}\n\n"
                 "Program Info Log: {}\n{}\n{}",
                 glGetError(), validated == GL_TRUE ? "true" : "false", materialName, materialType, self->mProgramLog,
                 vertexErrors, fragmentErrors);
    } else if (!self->mProgramLog.empty()) {
        logWarn("THREE.WebGLProgram: Program Info Log: {}", self->mProgramLog);
    }

    // The program keeps its attached shaders alive, so these calls only flag them to be deleted
    // along with it.
    glDeleteShader(vertex);
    glDeleteShader(fragment);

    if (self->mRunnable) {
        GLint count = 0;
        GLint maxLength = 0;
        glGetProgramiv(self->mProgram, GL_ACTIVE_UNIFORMS, &count);
        glGetProgramiv(self->mProgram, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLength);
        // One buffer, sized to the longest name and at least one byte, is reused for every
        // uniform.
        std::string name(size_t(std::max(maxLength, 1)), '\0');
        int nextUnit = 0;
        for (GLint i = 0; i < count; ++i) {
            GLsizei length = 0;
            GlActiveUniform uniform;
            glGetActiveUniform(self->mProgram, GLuint(i), maxLength, &length, &uniform.size, &uniform.type, name.data());
            uniform.name.assign(name.data(), size_t(length));
            uniform.location = glGetUniformLocation(self->mProgram, uniform.name.c_str());
            // emplace does not overwrite, so an earlier entry under the same name wins.
            self->mLocations.emplace(uniform.name, uniform.location);
            uniform.baseName = uniform.name;
            // Arrays of plain types are reported as "name[0]"; allow the bare name too.
            if (uniform.name.size() > 3 && uniform.name.ends_with("[0]")) {
                uniform.baseName = uniform.name.substr(0, uniform.name.size() - 3);
                self->mLocations.emplace(uniform.baseName, uniform.location);
            }
            if (isSamplerType(uniform.type)) {
                // Every sampler gets units of its own for the program's life: samplers of different types
                // must never share a unit, and unset ones then read the renderer's stand-in textures.
                uniform.unit = nextUnit;
                // A sampler array takes consecutive units. After one plain sampler at unit 0, a
                // sampler array of size 4 gets units 1 to 4 and unit = 1, and the next sampler
                // starts at 5.
                std::vector<GLint> units(size_t(std::max(uniform.size, 1)));
                for (GLint& u : units) u = nextUnit++;
                // glProgramUniform1iv sets the units without making this program current.
                glProgramUniform1iv(self->mProgram, uniform.location, GLsizei(units.size()), units.data());
            }
            // mUniformIndex maps both the reported name and its alias to the uniform's position in
            // mUniforms.
            self->mUniformIndex.emplace(uniform.name, self->mUniforms.size());
            if (uniform.baseName != uniform.name) self->mUniformIndex.emplace(uniform.baseName, self->mUniforms.size());
            self->mUniforms.push_back(std::move(uniform));
        }
        GlBuiltinUniforms& b = self->mBuiltins;
        // The built-in uniforms are kept by location, -1 when the program lacks them.
        b.projectionMatrix = self->uniformLocation("projectionMatrix");
        b.viewMatrix = self->uniformLocation("viewMatrix");
        b.cameraPosition = self->uniformLocation("cameraPosition");
        b.isOrthographic = self->uniformLocation("isOrthographic");
        b.modelMatrix = self->uniformLocation("modelMatrix");
        b.modelViewMatrix = self->uniformLocation("modelViewMatrix");
        b.normalMatrix = self->uniformLocation("normalMatrix");
        b.toneMappingExposure = self->uniformLocation("toneMappingExposure");
        b.receiveShadow = self->uniformLocation("receiveShadow");
        b.logDepthBufFC = self->uniformLocation("logDepthBufFC");
        auto indexOf = [&](const char* n) {
            const auto it = self->mUniformIndex.find(n);
            return it != self->mUniformIndex.end() ? int(it->second) : -1;
        };
        // The shadow and light map uniforms are kept as positions in mUniforms (-1 when absent),
        // so their size and texture units can be read back.
        b.directionalShadowMap = indexOf("directionalShadowMap");
        b.spotShadowMap = indexOf("spotShadowMap");
        b.pointShadowMap = indexOf("pointShadowMap");
        b.spotLightMap = indexOf("spotLightMap");
        glGetProgramiv(self->mProgram, GL_ACTIVE_ATTRIBUTES, &count);
        glGetProgramiv(self->mProgram, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &maxLength);
        name.assign(size_t(std::max(maxLength, 1)), '\0');
        for (GLint i = 0; i < count; ++i) {
            GLsizei length = 0;
            GLint size = 0;
            GlActiveAttribute attribute;
            glGetActiveAttrib(self->mProgram, GLuint(i), maxLength, &length, &size, &attribute.type, name.data());
            attribute.name.assign(name.data(), size_t(length));
            attribute.location = glGetAttribLocation(self->mProgram, attribute.name.c_str());
            // A mat4 attribute gets locationSize 4, which GlGeometry::bind() spreads over four
            // consecutive locations.
            attribute.locationSize = locationSizeOf(attribute.type);
            self->mAttributes.push_back(std::move(attribute));
        }
    }
    return self;
}

GlProgram::~GlProgram() {
    // A name of 0 means glCreateProgram returned nothing, so there is nothing to delete.
    if (mProgram != 0) glDeleteProgram(mProgram);
}

GLint GlProgram::uniformLocation(std::string_view name) const {
    std::string key(name);
    // Every name asked for is cached, misses included, so a later lookup of the same name makes no
    // GL call.
    if (const auto it = mLocations.find(key); it != mLocations.end()) return it->second;
    // GL reports an array of plain types once ("lightProbe[0]", size 9); its other elements have locations too.
    GLint location = -1;
    // Only element names such as "lightProbe[3]" are asked of GL. Any other unknown name is cached
    // as -1 without a query, as is every name on a program that did not link.
    if (mRunnable && key.ends_with(']')) location = glGetUniformLocation(mProgram, key.c_str());
    mLocations.emplace(std::move(key), location);
    return location;
}

void GlProgram::use() const {
    glUseProgram(mProgram);
}

bool GlProgram::setUniform(std::string_view name, double value) const {
    const GLint location = uniformLocation(name);
    // An unknown or inactive name returns false and uploads nothing; doubles are narrowed to float
    // for GL.
    if (location < 0) return false;
    upload1f(location, float(value));
    return true;
}

bool GlProgram::setUniform(std::string_view name, int value) const {
    const GLint location = uniformLocation(name);
    if (location < 0) return false;
    upload1i(location, value);
    return true;
}

bool GlProgram::setUniform(std::string_view name, bool value) const {
    // GL takes booleans as integers: true uploads 1 and false uploads 0.
    return setUniform(name, value ? 1 : 0);
}

bool GlProgram::setUniform(std::string_view name, const glm::dvec2& value) const {
    const GLint location = uniformLocation(name);
    if (location < 0) return false;
    upload2f(location, float(value.x), float(value.y));
    return true;
}

bool GlProgram::setUniform(std::string_view name, const Vec3& value) const {
    const GLint location = uniformLocation(name);
    if (location < 0) return false;
    upload3f(location, float(value.x), float(value.y), float(value.z));
    return true;
}

bool GlProgram::setUniform(std::string_view name, const Vec4& value) const {
    const GLint location = uniformLocation(name);
    if (location < 0) return false;
    upload4f(location, float(value.x), float(value.y), float(value.z), float(value.w));
    return true;
}

bool GlProgram::setUniform(std::string_view name, const Mat3& value) const {
    const GLint location = uniformLocation(name);
    if (location < 0) return false;
    uploadMatrix3(location, value);
    return true;
}

bool GlProgram::setUniform(std::string_view name, const Mat4& value) const {
    const GLint location = uniformLocation(name);
    if (location < 0) return false;
    uploadMatrix4(location, value);
    return true;
}

namespace {

// Beyond this a location is uploaded without caching (Mesa's are indices into a remap table, far below it).
constexpr GLint kMaxCachedLocation = 1 << 16;

} // namespace

// Inlined into every upload function, where the size is a constant and the comparison becomes a few loads.
[[gnu::always_inline]] inline bool GlProgram::holds(GLint location, const void* data, size_t bytes) const {
    if (location < 0) return true; // not active: GL would ignore the upload
    const auto words = uint32_t(bytes / sizeof(uint32_t));
    // mUploaded is indexed directly by location and points into one shared word array. When the
    // stored bytes match, this returns true and the caller skips its GL call; when they differ,
    // the new bytes are copied over and the call goes ahead.
    if (size_t(location) < mUploaded.size()) {
        UploadedValue& value = mUploaded[size_t(location)];
        if (value.words == words) {
            uint32_t* cached = mUploadedWords.data() + value.offset;
            if (std::memcmp(cached, data, bytes) == 0) return true;
            std::memcpy(cached, data, bytes);
            return false;
        }
    } else if (location >= kMaxCachedLocation) {
        // Locations this large are uploaded every time and never stored.
        return false;
    } else {
        mUploaded.resize(size_t(location) + 1);
    }
    // First upload, or one of another length (an array set shorter or longer): a new span.
    UploadedValue& value = mUploaded[size_t(location)];
    // A new span is appended at the end; the old span of a location whose length changed stays
    // unused in mUploadedWords.
    value.offset = uint32_t(mUploadedWords.size());
    value.words = words;
    mUploadedWords.resize(mUploadedWords.size() + words);
    std::memcpy(mUploadedWords.data() + value.offset, data, bytes);
    return false;
}

void GlProgram::upload1f(GLint location, float value) const {
    // Uploading 0.5 twice to location 2 makes one glUniform1f call; the second call finds the same
    // four bytes and returns.
    if (!holds(location, &value, sizeof value)) glUniform1f(location, value);
}

void GlProgram::upload1i(GLint location, int value) const {
    if (!holds(location, &value, sizeof value)) glUniform1i(location, value);
}

void GlProgram::upload2f(GLint location, float x, float y) const {
    const float v[2] = {x, y};
    if (!holds(location, v, sizeof v)) glUniform2f(location, x, y);
}

void GlProgram::upload3f(GLint location, float x, float y, float z) const {
    const float v[3] = {x, y, z};
    if (!holds(location, v, sizeof v)) glUniform3f(location, x, y, z);
}

void GlProgram::upload4f(GLint location, float x, float y, float z, float w) const {
    const float v[4] = {x, y, z, w};
    if (!holds(location, v, sizeof v)) glUniform4f(location, x, y, z, w);
}

void GlProgram::uploadMatrix3(GLint location, const Mat3& value) const {
    // The matrix is narrowed to float before comparing, so the cache holds exactly the bytes GL
    // receives.
    const glm::mat3 m(value);
    if (!holds(location, &m[0][0], sizeof m)) glUniformMatrix3fv(location, 1, GL_FALSE, &m[0][0]);
}

void GlProgram::uploadMatrix4(GLint location, const Mat4& value) const {
    const glm::mat4 m(value);
    if (!holds(location, &m[0][0], sizeof m)) glUniformMatrix4fv(location, 1, GL_FALSE, &m[0][0]);
}

void GlProgram::uploadMatrix3(GLint location, const float* values) const {
    if (!holds(location, values, 9 * sizeof(float))) glUniformMatrix3fv(location, 1, GL_FALSE, values);
}

void GlProgram::uploadMatrix4(GLint location, const float* values) const {
    if (!holds(location, values, 16 * sizeof(float))) glUniformMatrix4fv(location, 1, GL_FALSE, values);
}

void GlProgram::upload1fv(GLint location, int count, const float* values) const {
    // Compares count floats, so a change in array length gives the location a new span.
    if (!holds(location, values, size_t(count) * sizeof(float))) glUniform1fv(location, count, values);
}

void GlProgram::upload3fv(GLint location, int count, const float* values) const {
    if (!holds(location, values, size_t(count) * 3 * sizeof(float))) glUniform3fv(location, count, values);
}

const GlActiveUniform* GlProgram::uniform(std::string_view name) const {
    // Looks up by reported name or alias; returns nullptr when the program has no such active
    // uniform.
    const auto it = mUniformIndex.find(std::string(name));
    return it != mUniformIndex.end() ? &mUniforms[it->second] : nullptr;
}

namespace {

// A number of any kind, as JavaScript would give it to uniform1f / uniform1i.
bool numberOf(const UniformValue& value, double& out) {
    // A bool counts as 1 or 0 and an int widens to double; any other alternative is not a number.
    if (const double* d = std::get_if<double>(&value)) out = *d;
    else if (const int* i = std::get_if<int>(&value)) out = *i;
    else if (const bool* b = std::get_if<bool>(&value)) out = *b ? 1 : 0;
    else return false;
    return true;
}

} // namespace

bool GlProgram::setValue(const GlActiveUniform& u, const UniformValue& value) const {
    const GLint at = u.location;
    // The upload is chosen by the uniform's GL type, not by the value; a value of the wrong kind
    // returns false and uploads nothing.
    if (at < 0) return false;
    // Scratch for array values: no allocation once it has grown.
    static thread_local std::vector<float> floats;
    double number = 0;
    switch (u.type) {
    case GL_FLOAT:
        if (const auto* array = std::get_if<std::vector<double>>(&value)) {
            floats.assign(array->begin(), array->end());
            // The upload always sends u.size floats: a 2-element array for a size-4 uniform goes
            // as (a, b, 0, 0), and a 6-element array is cut to its first 4.
            floats.resize(size_t(std::max(u.size, 1)), 0.0f);
            upload1fv(at, u.size, floats.data());
            return true;
        }
        if (!numberOf(value, number)) return false;
        upload1f(at, float(number));
        return true;
    case GL_INT:
    case GL_BOOL:
    case GL_UNSIGNED_INT:
        if (!numberOf(value, number)) return false;
        // Ints, bools and unsigned ints all go through glUniform1i; a double is truncated toward
        // zero, so 2.7 uploads 2.
        upload1i(at, GLint(number));
        return true;
    case GL_FLOAT_VEC2:
        if (const auto* v = std::get_if<glm::dvec2>(&value)) {
            upload2f(at, float(v->x), float(v->y));
            return true;
        }
        return false;
    case GL_FLOAT_VEC3:
        if (const auto* v = std::get_if<Vec3>(&value)) {
            upload3f(at, float(v->x), float(v->y), float(v->z));
            return true;
        }
        if (const auto* array = std::get_if<std::vector<Vec3>>(&value)) {
            floats.clear();
            for (const Vec3& v : *array) floats.insert(floats.end(), {float(v.x), float(v.y), float(v.z)});
            // Padded or cut to u.size vectors, so a uniform of size 9 takes 27 floats.
            floats.resize(size_t(std::max(u.size, 1)) * 3, 0.0f);
            upload3fv(at, u.size, floats.data());
            return true;
        }
        return false;
    case GL_FLOAT_VEC4:
        if (const auto* v = std::get_if<Vec4>(&value)) {
            upload4f(at, float(v->x), float(v->y), float(v->z), float(v->w));
            return true;
        }
        return false;
    case GL_FLOAT_MAT3:
        if (const auto* m = std::get_if<Mat3>(&value)) {
            uploadMatrix3(at, *m);
            return true;
        }
        return false;
    case GL_FLOAT_MAT4:
        if (const auto* m = std::get_if<Mat4>(&value)) {
            uploadMatrix4(at, *m);
            return true;
        }
        return false;
    // Samplers and any other types are not set here and return false.
    default: return false;
    }
}

GLint GlProgram::attributeLocation(std::string_view name) const {
    // Searches the active attributes one by one; returns -1 when the program does not read the
    // attribute or did not link.
    for (const GlActiveAttribute& attribute : mAttributes)
        if (attribute.name == name) return attribute.location;
    return -1;
}

std::string GlProgram::compileLog(GLenum stage, const std::string& source) {
    // Compiles one stage on its own, outside any program, only to read its log; the shader object
    // is deleted before returning.
    const GLuint shader = compileShader(stage, source);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    std::string log = shaderLog(shader);
    glDeleteShader(shader);
    if (status != GL_TRUE && log.empty()) log = "compilation failed";
    // Returns an empty string on success, even when the compiler left warnings; a failure with an
    // empty log reads "compilation failed".
    return status == GL_TRUE ? std::string() : log;
}

} // namespace korvanix::render
