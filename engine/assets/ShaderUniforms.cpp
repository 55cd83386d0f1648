/*
 * Finds the custom uniforms that GLSL shader sources declare and gives each one a typed default
 * value. Each source has its comments replaced by spaces and is split into tokens. The token list
 * is then searched for the pattern "uniform [precision] type name [ '[' size ']' ] ;". One set of
 * seen names is shared by all sources, so the output keeps the first declaration of each name, in
 * source order. Scalars, vectors and matrices get zero or identity defaults; unknown types get
 * null; arrays get a list of copies of the single default.
 */
#include "engine/assets/ShaderUniforms.h"

#include "engine/core/Logger.h"

#include <cctype>
#include <charconv>
#include <set>

namespace korvanix::assets {

namespace {

bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Identifiers, whole numbers and single punctuation characters; whitespace separates.
std::vector<std::string_view> tokenize(std::string_view text) {
    std::vector<std::string_view> tokens;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (identChar(c)) {
            size_t j = i + 1;
            while (j < text.size() && identChar(text[j])) ++j;
            tokens.push_back(text.substr(i, j - i));
            i = j;
        } else {
            tokens.push_back(text.substr(i, 1));
            ++i;
        }
    }
    return tokens;
}

// Tokens that start with a digit are rejected here, so a number cannot be taken as a type or a
// name.
bool isIdentifier(std::string_view token) { return !token.empty() && identStart(token[0]); }

// Builds an object with the first n of x, y, z, w set to 0; n must be at most 4.
Value zeroVector(int n) {
    static const char* names[] = {"x", "y", "z", "w"};
    Value v = Value::object();
    for (int i = 0; i < n; ++i) v[names[i]] = 0;
    return v;
}

// Builds n*n numbers in column order with 1 where column equals row; for n = 3 that is 1,0,0,
// 0,1,0, 0,0,1.
Value identity(int n) {
    Value m = Value::array();
    for (int c = 0; c < n; ++c) {
        for (int r = 0; r < n; ++r) m.push(Value(c == r ? 1 : 0));
    }
    return m;
}

} // namespace

std::string stripGlslComments(std::string_view code) {
    std::string out;
    out.reserve(code.size());
    size_t i = 0;
    while (i < code.size()) {
        if (code[i] == '/' && i + 1 < code.size() && code[i + 1] == '*') {
            const size_t end = code.find("*/", i + 2);
            i = end == std::string_view::npos ? code.size() : end + 2;
            out.push_back(' ');
        } else if (code[i] == '/' && i + 1 < code.size() && code[i + 1] == '/') {
            const size_t end = code.find('\n', i + 2);
            i = end == std::string_view::npos ? code.size() : end;
            out.push_back(' ');
        } else {
            out.push_back(code[i++]);
        }
    }
    return out;
}

Value defaultUniformValue(std::string_view type) {
    if (type == "float" || type == "int" || type == "bool") return Value(0);
    if (type == "vec2") return zeroVector(2);
    if (type == "vec3") return zeroVector(3);
    if (type == "vec4") return zeroVector(4);
    if (type == "mat3") return identity(3);
    if (type == "mat4") return identity(4);
    return Value(nullptr);
}

// Example: "uniform highp vec3 color[4];" gives the tokens uniform, highp, vec3, color, [, 4, ],
// ;. The type is vec3 and the name is color, the array size is 4, and the value is a list of four
// zero vectors. "uniform float a, b;" fails at "," and "uniform Block {" fails because "{" is not
// an identifier, so both are skipped.
std::vector<ShaderUniform> parseShaderUniforms(const std::vector<std::string_view>& codes) {
    std::vector<ShaderUniform> out;
    std::set<std::string, std::less<>> seen;
    for (std::string_view code : codes) {
        const std::string text = stripGlslComments(code);
        const std::vector<std::string_view> t = tokenize(text);
        for (size_t i = 0; i < t.size(); ++i) {
            if (t[i] != "uniform") continue;
            size_t j = i + 1;
            if (j < t.size() && (t[j] == "lowp" || t[j] == "mediump" || t[j] == "highp")) ++j;
            // At least one token must follow the name, so t[j] below is in range; the array branch
            // checks j + 3 for the same reason.
            if (j + 2 >= t.size() || !isIdentifier(t[j]) || !isIdentifier(t[j + 1])) continue;
            const std::string_view type = t[j], name = t[j + 1];
            j += 2;
            std::optional<int> arraySize;
            if (t[j] == "[") {
                int size = 0;
                if (j + 3 >= t.size() || t[j + 2] != "]") continue;
                const std::string_view digits = t[j + 1];
                // The whole token must parse as an int. "0x10" stops after "0" and is rejected,
                // and a value too big for int sets ec, so the declaration is skipped. A minus sign
                // is its own token, so a negative size never gets here.
                auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
                if (ec != std::errc() || ptr != digits.data() + digits.size()) continue;
                arraySize = size;
                j += 3;
            }
            if (t[j] != ";") continue;
            if (seen.count(name)) continue;
            // The name is recorded before the size check, so a name whose array size is rejected
            // also blocks any later declaration of it.
            seen.emplace(name);
            if (arraySize && (*arraySize <= 0 || *arraySize > kMaxUniformArraySize)) {
                logWarn("Uniform {} has an array size of {}; it is not made a custom field", name, *arraySize);
                continue;
            }
            ShaderUniform uniform;
            uniform.name = std::string(name);
            uniform.type = std::string(type);
            uniform.arraySize = arraySize;
            const Value single = defaultUniformValue(type);
            if (arraySize) {
                Value list = Value::array();
                for (int k = 0; k < *arraySize; ++k) list.push(single);
                uniform.value = std::move(list);
            } else {
                uniform.value = single;
            }
            out.push_back(std::move(uniform));
            // Scanning resumes after the ";" of the accepted declaration.
            i = j;
        }
    }
    return out;
}

} // namespace korvanix::assets
