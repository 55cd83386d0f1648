#include "engine/render/shaders/ShaderPreprocessor.h"

#include "engine/render/shaders/ShaderChunks.h"

#include <fmt/format.h>

namespace korvanix::render {

namespace {

// JavaScript's \s restricted to ASCII, which is all the shader texts use.
bool isJsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// [\w\d./]
bool isIncludeNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' || c == '.' || c == '/';
}

bool isLineTerminator(char c) {
    return c == '\n' || c == '\r';
}

// Matches /^[ \t]*#include +<([\w\d./]+)>/ at a line start `pos`; on success sets the name and the end of the match.
bool matchInclude(std::string_view s, size_t pos, std::string_view& name, size_t& end) {
    // Only spaces and tabs may indent, and only spaces may separate the directive from '<'; at
    // least one space is needed, so "#include<x>" is no match. For "  #include <common>\n" the
    // name is "common" and end points just after '>'.
    size_t i = pos;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    constexpr std::string_view kDirective = "#include";
    if (s.substr(i, kDirective.size()) != kDirective) return false;
    i += kDirective.size();
    if (i >= s.size() || s[i] != ' ') return false;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i >= s.size() || s[i] != '<') return false;
    const size_t nameStart = ++i;
    while (i < s.size() && isIncludeNameChar(s[i])) ++i;
    if (i == nameStart || i >= s.size() || s[i] != '>') return false;
    name = s.substr(nameStart, i - nameStart);
    end = i + 1;
    return true;
}

bool resolveInto(std::string_view source, std::string& out, std::string& error, int depth) {
    // Depth counts nested chunks from 0 for the caller's text, so 64 levels pass and a chunk at
    // level 65 fails; an include cycle ends here instead of recursing without bound.
    if (depth > ShaderPreprocessor::kMaxIncludeDepth) {
        error = fmt::format("#include nesting deeper than {} levels", ShaderPreprocessor::kMaxIncludeDepth);
        return false;
    }
    size_t copied = 0;
    size_t lineStart = 0;
    // The <= also tests a line start at the very end of the text, where no directive can match.
    // copied marks the first byte not yet written to out.
    while (lineStart <= source.size()) {
        std::string_view name;
        size_t end = 0;
        if (matchInclude(source, lineStart, name, end)) {
            out.append(source.substr(copied, lineStart - copied));
            const std::optional<std::string_view> chunk = ShaderChunks::get(name);
            if (!chunk) {
                error = fmt::format("Can not resolve #include <{}>", name);
                return false;
            }
            // The chunk is expanded straight into out. On failure out is left partial, and
            // resolveIncludes clears it.
            if (!resolveInto(*chunk, out, error, depth + 1)) return false;
            copied = end;
            // Scanning resumes after '>', so the rest of that line is kept and is not tested for
            // another directive.
            lineStart = end;
        }
        // Next line start: just after the next line terminator.
        size_t i = lineStart;
        while (i < source.size() && !isLineTerminator(source[i])) ++i;
        if (i >= source.size()) break;
        // With "\r\n" the '\n' starts an empty line that matches nothing, so both line endings
        // work.
        lineStart = i + 1;
    }
    out.append(source.substr(copied));
    return true;
}

size_t skipSpaces(std::string_view s, size_t i) {
    while (i < s.size() && isJsSpace(s[i])) ++i;
    return i;
}

// Consumes `literal` at i; returns the position after it or npos.
size_t expect(std::string_view s, size_t i, std::string_view literal) {
    if (s.substr(i, literal.size()) != literal) return std::string_view::npos;
    return i + literal.size();
}

// Consumes \d+ at i into `value` (saturating); returns the position after it or npos.
size_t expectNumber(std::string_view s, size_t i, long& value) {
    const size_t start = i;
    value = 0;
    while (i < s.size() && isDigit(s[i])) {
        // Digits are still consumed once the value reaches 1000000000, but they no longer change
        // it.
        if (value < 1000000000L) value = value * 10 + (s[i] - '0');
        ++i;
    }
    return i == start ? std::string_view::npos : i;
}

struct UnrollMatch {
    long start = 0;
    long end = 0;
    std::string_view body;
    size_t matchEnd = 0;
};

// Matches three's unrollLoopPattern at `pos`, which holds "#pragma unroll_loop_start":
// #pragma unroll_loop_start\s+for\s*\(\s*int\s+i\s*=\s*(\d+)\s*;\s*i\s*<\s*(\d+)\s*;\s*i\s*\+\+\s*\)\s*{([\s\S]+?)}\s+#pragma unroll_loop_end
bool matchUnroll(std::string_view s, size_t pos, UnrollMatch& m) {
    constexpr auto npos = std::string_view::npos;
    size_t i = expect(s, pos, "#pragma unroll_loop_start");
    // \s+ followed by a non-space literal: the run of spaces must be non-empty, its length is then forced.
    auto spacesThen = [&](size_t at, bool required, std::string_view literal) -> size_t {
        if (at == npos) return npos;
        const size_t after = skipSpaces(s, at);
        if (required && after == at) return npos;
        return expect(s, after, literal);
    };
    i = spacesThen(i, true, "for");
    i = spacesThen(i, false, "(");
    i = spacesThen(i, false, "int");
    i = spacesThen(i, true, "i");
    i = spacesThen(i, false, "=");
    if (i == npos) return false;
    i = expectNumber(s, skipSpaces(s, i), m.start);
    i = spacesThen(i, false, ";");
    i = spacesThen(i, false, "i");
    i = spacesThen(i, false, "<");
    if (i == npos) return false;
    i = expectNumber(s, skipSpaces(s, i), m.end);
    i = spacesThen(i, false, ";");
    i = spacesThen(i, false, "i");
    i = spacesThen(i, false, "++");
    i = spacesThen(i, false, ")");
    i = spacesThen(i, false, "{");
    if (i == npos) return false;
    // ([\s\S]+?)}\s+#pragma unroll_loop_end: the shortest non-empty body followed by the closing sequence.
    const size_t bodyStart = i;
    constexpr std::string_view kEnd = "#pragma unroll_loop_end";
    for (size_t close = s.find('}', bodyStart + 1); close != npos; close = s.find('}', close + 1)) {
        const size_t after = skipSpaces(s, close + 1);
        if (after == close + 1) continue;
        if (s.substr(after, kEnd.size()) == kEnd) {
            m.body = s.substr(bodyStart, close - bodyStart);
            m.matchEnd = after + kEnd.size();
            return true;
        }
    }
    return false;
}

// snippet.replace( /\[\s*i\s*\]/g, '[ ' + i + ' ]' ).replace( /UNROLLED_LOOP_INDEX/g, i )
void appendIteration(std::string_view body, long index, std::string& out) {
    // Runs two passes in the order of three's chained replaces: first every "[ i ]", with any
    // whitespace, becomes "[ N ]", then UNROLLED_LOOP_INDEX becomes N. For index 2, "a[i]+b[ i ]"
    // gives "a[ 2 ]+b[ 2 ]".
    const std::string indexText = std::to_string(index);
    std::string pass;
    pass.reserve(body.size());
    size_t i = 0;
    while (i < body.size()) {
        if (body[i] == '[') {
            size_t j = skipSpaces(body, i + 1);
            if (j < body.size() && body[j] == 'i') {
                j = skipSpaces(body, j + 1);
                if (j < body.size() && body[j] == ']') {
                    pass += "[ ";
                    pass += indexText;
                    pass += " ]";
                    i = j + 1;
                    continue;
                }
            }
        }
        // A '[' that does not open an index is copied alone, and scanning resumes at the next
        // character, so "[[i]" still yields "[[ 2 ]".
        pass += body[i++];
    }
    constexpr std::string_view kIndex = "UNROLLED_LOOP_INDEX";
    size_t copied = 0;
    for (size_t at = pass.find(kIndex); at != std::string::npos; at = pass.find(kIndex, at + kIndex.size())) {
        out.append(pass, copied, at - copied);
        out += indexText;
        copied = at + kIndex.size();
    }
    out.append(pass, copied, std::string::npos);
}

} // namespace

ShaderTextResult ShaderPreprocessor::resolveIncludes(std::string_view source) {
    ShaderTextResult result;
    result.text.reserve(source.size() * 4);
    if (!resolveInto(source, result.text, result.error, 0)) result.text.clear();
    return result;
}

ShaderTextResult ShaderPreprocessor::unrollLoops(std::string_view source) {
    constexpr std::string_view kStart = "#pragma unroll_loop_start";
    ShaderTextResult result;
    std::string& out = result.text;
    out.reserve(source.size() * 2);
    size_t copied = 0;
    size_t search = 0;
    while (true) {
        const size_t at = source.find(kStart, search);
        if (at == std::string_view::npos) break;
        UnrollMatch m;
        if (!matchUnroll(source, at, m)) {
            search = at + 1;
            continue;
        }
        // For A = 0 and B = 4, four copies are written with indices 0 to 3. When end is at or
        // below start, no copies are made and the whole matched block is dropped.
        if (m.end - m.start > kMaxUnrolledIterations) {
            result.text.clear();
            result.error = fmt::format("unrolled loop of {} iterations exceeds the limit of {}", m.end - m.start,
                                       kMaxUnrolledIterations);
            return result;
        }
        out.append(source.substr(copied, at - copied));
        for (long i = m.start; i < m.end; ++i) appendIteration(m.body, i, out);
        copied = m.matchEnd;
        search = m.matchEnd;
    }
    out.append(source.substr(copied));
    return result;
}

} // namespace korvanix::render
