/*
 * Parses attribute keys into a leading name followed by index, field, property, script and
 * connection steps. It reads one token at a time and checks each step against the kind of the step
 * before it. toString() writes the steps back with the same spelling, and role() classifies a path
 * by its last two steps. The paths builders produce the same spellings when keys are generated. A
 * leading underscore is kept as a flag, not as a step.
 */
#include "engine/content/AttributePath.h"

#include <array>

namespace korvanix {

namespace {

// Names accepted after "#"; parse() further limits which step each one may follow.
constexpr std::array<std::string_view, 6> kProperties = {"usage", "type", "id", "posx", "posy", "item"};

bool isPropertyName(std::string_view name) {
    for (auto p : kProperties) {
        if (p == name) return true;
    }
    return false;
}

// Length of the name starting at `pos`: up to "[", "]", "#" or "->".
size_t nameLength(std::string_view text, size_t pos) {
    size_t end = pos;
    while (end < text.size()) {
        char c = text[end];
        if (c == '[' || c == ']' || c == '#') break;
        // A lone '-' belongs to the name and only "->" ends it, so "A-B->C" reads the name "A-B".
        if (c == '-' && end + 1 < text.size() && text[end + 1] == '>') break;
        ++end;
    }
    return end - pos;
}

// Reads "[digits]" at `pos`; false when malformed.
bool readIndex(std::string_view text, size_t& pos, uint32_t& out) {
    if (pos >= text.size() || text[pos] != '[') return false;
    size_t digitsStart = ++pos;
    uint64_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + uint64_t(text[pos] - '0');
        // Stops once the value passes 32 bits, so it fits uint32_t and the 64-bit accumulator
        // cannot overflow.
        if (value > 0xffffffffu) return false;
        ++pos;
    }
    size_t digits = pos - digitsStart;
    // Rejects "[]" and leading zeros such as "[07]" but accepts "[0]", so each index has exactly
    // one spelling that toString() reproduces.
    if (digits == 0 || (digits > 1 && text[digitsStart] == '0')) return false;
    if (pos >= text.size() || text[pos] != ']') return false;
    ++pos;
    out = static_cast<uint32_t>(value);
    return true;
}

} // namespace

std::optional<AttributePath> AttributePath::parse(std::string_view text) {
    AttributePath path;
    size_t pos = 0;
    if (!text.empty() && text[0] == '_') {
        path.mCustom = true;
        pos = 1;
    }
    size_t length = nameLength(text, pos);
    // Keys such as "[0]", "#id" or "_" have no leading name.
    if (length == 0) return std::nullopt;
    path.mSteps.push_back({PathStep::Kind::Name, std::string(text.substr(pos, length)), 0});
    pos += length;

    using Kind = PathStep::Kind;
    while (pos < text.size()) {
        const Kind previous = path.mSteps.back().kind;
        // Nothing follows a property or a connection.
        if (previous == Kind::Property || previous == Kind::Connection) return std::nullopt;
        char c = text[pos];
        if (c == '[') {
            // Indexes follow names, fields (lists inside blocks) and other indexes (child blocks).
            if (previous == Kind::Script) return std::nullopt;
            uint32_t index = 0;
            if (!readIndex(text, pos, index)) return std::nullopt;
            path.mSteps.push_back({Kind::Index, {}, index});
        } else if (c == '-') {
            // After a name, nameLength stopped at "->"; after an index the dash may stand alone ("B[2]-x"),
            // which is no path: taking it for an arrow would write the key back differently.
            if (pos + 1 >= text.size() || text[pos + 1] != '>') return std::nullopt;
            pos += 2;
            // "F->G" at item level is rejected: a field needs a block, entry or script before it.
            if (previous == Kind::Name) return std::nullopt; // a field needs a block, entry or script before it
            if (previous == Kind::Script) {
                // A script field is named by the whole rest of the key.
                if (pos >= text.size()) return std::nullopt;
                // The script field takes the rest verbatim: "B[0]#scripts[1]->a[b]#c" has the
                // field "a[b]#c", which is why nothing can follow it.
                path.mSteps.push_back({Kind::Field, std::string(text.substr(pos)), 0});
                pos = text.size();
                continue;
            }
            if (previous == Kind::Field) return std::nullopt; // F->G: a field has no fields
            size_t n = nameLength(text, pos);
            if (n == 0) return std::nullopt;
            path.mSteps.push_back({Kind::Field, std::string(text.substr(pos, n)), 0});
            pos += n;
        } else if (c == '#') {
            ++pos;
            // An empty name, as in "B[0]#", matches no branch below and is rejected.
            size_t n = nameLength(text, pos);
            std::string_view name = text.substr(pos, n);
            pos += n;
            if (name == "scripts") {
                // Scripts hang only on indexed blocks, for example "T[0]#scripts[1]".
                if (previous != Kind::Index) return std::nullopt;
                uint32_t index = 0;
                if (!readIndex(text, pos, index)) return std::nullopt;
                path.mSteps.push_back({Kind::Script, {}, index});
            } else if (name == "connection") {
                // Connections follow a graph's name or field, for example "G#connection[0]" or
                // "B[1]->G#connection[2]".
                if (previous != Kind::Name && previous != Kind::Field) return std::nullopt;
                uint32_t index = 0;
                if (!readIndex(text, pos, index)) return std::nullopt;
                path.mSteps.push_back({Kind::Connection, {}, index});
            } else if (isPropertyName(name)) {
                // A script takes usage, id and item. Any other step takes properties only after an
                // index and never takes item, so "B[0]#posx" is accepted but "F#posx" is not.
                if (previous == Kind::Script) {
                    if (name != "usage" && name != "id" && name != "item") return std::nullopt;
                } else if (previous != Kind::Index || name == "item") {
                    return std::nullopt;
                }
                path.mSteps.push_back({Kind::Property, std::string(name), 0});
            } else {
                return std::nullopt;
            }
        } else {
            return std::nullopt; // a stray "]"
        }
    }
    if (path.mCustom && path.mSteps.size() == 1 && path.mSteps[0].name.empty()) return std::nullopt;
    return path;
}

AttributePath::Role AttributePath::role() const {
    const PathStep& last = mSteps.back();
    // A single-step path counts as preceded by a Name.
    const PathStep::Kind before = mSteps.size() > 1 ? mSteps[mSteps.size() - 2].kind : PathStep::Kind::Name;
    switch (last.kind) {
    case PathStep::Kind::Name:
        return mCustom ? Role::CustomField : Role::ItemField;
    case PathStep::Kind::Index:
    case PathStep::Kind::Script:
        return Role::Namespace;
    case PathStep::Kind::Connection:
        return Role::Connection;
    case PathStep::Kind::Field:
        return before == PathStep::Kind::Script ? Role::ScriptField : Role::BlockOrEntryField;
    case PathStep::Kind::Property:
        // parse() allows #item only after a script.
        if (last.name == "item") return Role::ScriptItem;
        if (before == PathStep::Kind::Script) return last.name == "usage" ? Role::ScriptMarker : Role::ScriptId;
        if (last.name == "usage") return Role::BlockMarker;
        if (last.name == "type") return Role::BlockType;
        if (last.name == "id") return Role::BlockId;
        // After an index, the only properties left are posx and posy.
        return Role::BlockPosition;
    }
    return Role::Namespace;
}

std::string AttributePath::toString() const {
    // The custom flag becomes the leading underscore again.
    std::string out = mCustom ? "_" : "";
    for (const PathStep& step : mSteps) {
        switch (step.kind) {
        case PathStep::Kind::Name: out += step.name; break;
        // to_string writes decimal without leading zeros, matching what readIndex accepts.
        case PathStep::Kind::Index: out += '[' + std::to_string(step.index) + ']'; break;
        case PathStep::Kind::Field: out += "->" + step.name; break;
        case PathStep::Kind::Property: out += '#' + step.name; break;
        case PathStep::Kind::Script: out += "#scripts[" + std::to_string(step.index) + ']'; break;
        case PathStep::Kind::Connection: out += "#connection[" + std::to_string(step.index) + ']'; break;
        }
    }
    return out;
}

std::string_view pathRoleName(AttributePath::Role role) {
    switch (role) {
    case AttributePath::Role::ItemField: return "ItemField";
    case AttributePath::Role::CustomField: return "CustomField";
    case AttributePath::Role::Namespace: return "Namespace";
    case AttributePath::Role::BlockMarker: return "BlockMarker";
    case AttributePath::Role::BlockType: return "BlockType";
    case AttributePath::Role::BlockId: return "BlockId";
    case AttributePath::Role::BlockPosition: return "BlockPosition";
    case AttributePath::Role::BlockOrEntryField: return "BlockOrEntryField";
    case AttributePath::Role::ScriptMarker: return "ScriptMarker";
    case AttributePath::Role::ScriptId: return "ScriptId";
    case AttributePath::Role::ScriptItem: return "ScriptItem";
    case AttributePath::Role::ScriptField: return "ScriptField";
    case AttributePath::Role::Connection: return "Connection";
    }
    return "?";
}

namespace paths {
std::string indexed(std::string_view base, size_t index) {
    std::string out(base);
    out += '[';
    out += std::to_string(index);
    out += ']';
    return out;
}
std::string field(std::string_view base, std::string_view name) {
    // An empty base gives a bare item-level field name.
    if (base.empty()) return std::string(name);
    std::string out(base);
    out += "->";
    out += name;
    return out;
}
std::string property(std::string_view base, std::string_view name) {
    std::string out(base);
    out += '#';
    out += name;
    return out;
}
std::string script(std::string_view block, size_t index) {
    // "#scripts" is appended before indexing, giving "B[0]#scripts[k]".
    return indexed(std::string(block) + "#scripts", index);
}
std::string connection(std::string_view graph, size_t index) {
    return indexed(std::string(graph) + "#connection", index);
}
} // namespace paths

} // namespace korvanix
