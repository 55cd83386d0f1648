/*
 * Reads Lua source line by line for import calls, and rewrites the error locations of concatenated
 * scripts. findImports hands each line to importLine, which accepts a bare import("path") or one
 * assigned to an optional local name. Cursor helpers advance only on a match. correctScriptLocs
 * finds each "::" marker and the longest known script name that ends right before it. It turns
 * "::<hex id>:<line>" into ":<line minus that script's offset>".
 */
#include "engine/script/ScriptText.h"

#include <cctype>

namespace korvanix::script {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

struct Cursor {
    std::string_view s;
    size_t i = 0;
    void skipBlanks() {
        while (i < s.size() && isBlank(s[i])) ++i;
    }
    bool word(std::string_view w) {
        if (s.substr(i, w.size()) != w) return false;
        size_t end = i + w.size();
        // A keyword must not run on into name characters, so "important" does not match "import".
        if (end < s.size() && isNameChar(s[end])) return false;
        i = end;
        return true;
    }
    bool name() {
        if (i >= s.size() || !isNameStart(s[i])) return false;
        while (i < s.size() && isNameChar(s[i])) ++i;
        return true;
    }
    bool ch(char c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
};

// `import("path")` at the cursor (after blanks).
bool importCall(Cursor c, std::string& path) {
    // The cursor is a copy, so a failed match leaves the caller's position as it was. importLine
    // relies on this to try the assignment form from the same spot.
    c.skipBlanks();
    if (!c.word("import")) return false;
    c.skipBlanks();
    if (!c.ch('(')) return false;
    c.skipBlanks();
    if (c.i >= c.s.size() || (c.s[c.i] != '"' && c.s[c.i] != '\'')) return false;
    const char quote = c.s[c.i++];
    const size_t start = c.i;
    while (c.i < c.s.size() && c.s[c.i] != quote) ++c.i;
    // An unclosed string rejects the line. Text after the closing parenthesis is never checked.
    if (c.i >= c.s.size()) return false;
    path.assign(c.s.substr(start, c.i - start));
    ++c.i;
    c.skipBlanks();
    return c.ch(')');
}

bool importLine(std::string_view line, std::string& path) {
    Cursor c{line};
    c.skipBlanks();
    // A line that starts with "--" after its blanks is a comment and yields no import.
    if (line.substr(c.i, 2) == "--") return false;
    if (importCall(c, path)) return true;
    // [local] name = import("path")
    if (c.word("local")) c.skipBlanks();
    if (!c.name()) return false;
    c.skipBlanks();
    if (!c.ch('=')) return false;
    return importCall(c, path);
}

} // namespace

std::vector<std::string> findImports(std::string_view code) {
    std::vector<std::string> paths;
    size_t start = 0;
    // The <= lets a last line without a newline be examined, and empty code as one empty line.
    while (start <= code.size()) {
        size_t end = code.find('\n', start);
        if (end == std::string_view::npos) end = code.size();
        std::string path;
        if (importLine(code.substr(start, end - start), path)) paths.push_back(std::move(path));
        start = end + 1;
    }
    return paths;
}

std::string correctScriptLocs(std::string_view text, const std::map<std::string, int, std::less<>>& lineOffsets) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t marker = text.find("::", i);
        if (marker == std::string_view::npos) break;
        // The longest script name that ends right before the marker.
        const std::pair<const std::string, int>* match = nullptr;
        for (const auto& entry : lineOffsets) {
            const std::string& name = entry.first;
            // The name must lie after i, so text already written out is never matched again.
            if (name.empty() || name.size() > marker - i) continue;
            if (text.substr(marker - name.size(), name.size()) != name) continue;
            if (!match || name.size() > match->first.size()) match = &entry;
        }
        size_t p = marker + 2;
        // Item ids are qualified by the key of their package ("root/0a1b2c3d4e5f"): skip the keys.
        for (size_t q = p; q < text.size(); ++q) {
            const char c = text[q];
            if (c == '/') {
                if (q > p) p = q + 1;
                break;
            }
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') break;
        }
        size_t idStart = p;
        while (p < text.size() && std::isxdigit(static_cast<unsigned char>(text[p]))) ++p;
        size_t idEnd = p;
        // Unless a name matched, a hex id is present and a colon follows, the text through "::" is
        // copied unchanged and scanning resumes after the marker.
        if (!match || idEnd == idStart || p >= text.size() || text[p] != ':') {
            out.append(text.substr(i, marker + 2 - i));
            i = marker + 2;
            continue;
        }
        ++p;
        size_t digitsStart = p;
        long long line = 0;
        // At most 12 digits are read, so the number fits a long long. Any further digits are
        // copied after the corrected number.
        while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])) && p - digitsStart < 12) {
            line = line * 10 + (text[p] - '0');
            ++p;
        }
        if (p == digitsStart) {
            out.append(text.substr(i, marker + 2 - i));
            i = marker + 2;
            continue;
        }
        out.append(text.substr(i, marker - i)); // up to and including the name
        long long corrected = line - match->second;
        out += ':';
        out += std::to_string(corrected);
        if (corrected <= 0) out += "(injected code)";
        i = p;
    }
    if (i < text.size()) out.append(text.substr(i));
    return out;
}

} // namespace korvanix::script
