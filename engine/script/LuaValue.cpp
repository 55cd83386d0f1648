/*
 * Converts engine Values onto the Lua stack and back, and quotes text as Lua string literals. Both
 * directions recurse through nested arrays and objects with a depth count capped at kMaxDepth.
 * Stack room is checked at each level, so deep or cyclic data ends as nil or as an error and does
 * not overflow. Reading a table walks it twice: once to decide between array and map, then once to
 * convert it.
 */
#include "engine/script/LuaValue.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <limits>

namespace korvanix::script {

namespace {

constexpr int kMaxDepth = 64;

// Whole numbers inside the signed 64-bit range become Lua integers: 3.0 is pushed as 3, while 3.5,
// infinities and NaN stay floats. The upper bound is exclusive because 2^63 itself does not fit.
void pushNumber(lua_State* L, double d) {
    if (std::isfinite(d) && d == std::floor(d) && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18) {
        lua_pushinteger(L, static_cast<lua_Integer>(d));
    } else {
        lua_pushnumber(L, d);
    }
}

void pushValueAt(lua_State* L, const Value& value, int depth) {
    // Four slots leave room for the table, key and value that one level pushes.
    if (!lua_checkstack(L, 4) || depth > kMaxDepth) {
        // Cannot grow the stack (or absurd nesting from the engine side): nothing better than nil.
        if (lua_checkstack(L, 1)) lua_pushnil(L);
        return;
    }
    switch (value.type()) {
    case Value::Type::Undefined:
    case Value::Type::Null:
        lua_pushnil(L);
        break;
    case Value::Type::Bool:
        lua_pushboolean(L, value.asBool());
        break;
    case Value::Type::Number:
        pushNumber(L, value.asNumber());
        break;
    case Value::Type::String: {
        const std::string& s = value.asString();
        lua_pushlstring(L, s.data(), s.size());
        break;
    }
    case Value::Type::Bytes: {
        const Bytes& b = value.asBytes();
        lua_pushlstring(L, reinterpret_cast<const char*>(b.data()), b.size());
        break;
    }
    case Value::Type::Array: {
        const Array& a = value.asArray();
        // Size hints are capped at 2^24 so the cast to int cannot overflow; a larger container
        // still fills, only without full preallocation.
        lua_createtable(L, static_cast<int>(std::min<size_t>(a.size(), 1u << 24)), 0);
        lua_Integer i = 1;
        for (const Value& item : a) {
            pushValueAt(L, item, depth + 1);
            lua_rawseti(L, -2, i++);
        }
        break;
    }
    case Value::Type::Object: {
        const Object& o = value.asObject();
        lua_createtable(L, 0, static_cast<int>(std::min<size_t>(o.size(), 1u << 24)));
        for (const auto& entry : o.entries()) {
            // Null and undefined entries are skipped, because a nil value cannot be stored in a
            // Lua table.
            if (entry.second.isNullish()) continue;
            lua_pushlstring(L, entry.first.data(), entry.first.size());
            pushValueAt(L, entry.second, depth + 1);
            lua_rawset(L, -3);
        }
        break;
    }
    }
}

// Integer keys print as digits (2 becomes "2"), other numbers with 14 significant digits, and
// booleans as "true" or "false". Any other key type returns false, and its entry is dropped.
bool keyToString(lua_State* L, int index, std::string& key) {
    switch (lua_type(L, index)) {
    case LUA_TSTRING: {
        size_t len = 0;
        const char* s = lua_tolstring(L, index, &len);
        key.assign(s, len);
        return true;
    }
    case LUA_TNUMBER: {
        char buffer[64];
        int isInt = 0;
        lua_Integer i = lua_tointegerx(L, index, &isInt);
        if (isInt) {
            std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(i));
        } else {
            std::snprintf(buffer, sizeof buffer, "%.14g", lua_tonumber(L, index));
        }
        key = buffer;
        return true;
    }
    case LUA_TBOOLEAN:
        key = lua_toboolean(L, index) ? "true" : "false";
        return true;
    default:
        return false;
    }
}

bool toValueAt(lua_State* L, int index, Value& out, std::string& error, int depth) {
    switch (lua_type(L, index)) {
    case LUA_TNIL:
    case LUA_TNONE:
        out = Value(nullptr);
        return true;
    case LUA_TBOOLEAN:
        out = Value(lua_toboolean(L, index) != 0);
        return true;
    case LUA_TNUMBER:
        // Integers come back as doubles, so values beyond 2^53 lose precision.
        out = Value(lua_isinteger(L, index) ? static_cast<double>(lua_tointeger(L, index)) : lua_tonumber(L, index));
        return true;
    case LUA_TSTRING: {
        size_t len = 0;
        const char* s = lua_tolstring(L, index, &len);
        out = Value(std::string(s, len));
        return true;
    }
    case LUA_TTABLE:
        break;
    // Functions, threads and userdata at the top level become null rather than failing.
    default:
        out = Value(nullptr);
        return true;
    }
    // A cycle of tables is not detected directly; it stops only once the depth reaches the cap.
    if (depth >= kMaxDepth) {
        error = "value nested too deeply (or it contains a loop)";
        return false;
    }
    if (!lua_checkstack(L, 4)) {
        error = "value nested too deeply for the Lua stack";
        return false;
    }
    // The index is made absolute because lua_next pushes keys and values, which would shift a
    // negative index.
    index = lua_absindex(L, index);
    // First pass: is it an array (keys exactly 1..n)?
    lua_Integer count = 0;
    lua_Integer maxKey = 0;
    bool allPositiveIntegers = true;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        ++count;
        if (allPositiveIntegers) {
            int isInt = 0;
            lua_Integer k = lua_type(L, -2) == LUA_TNUMBER ? lua_tointegerx(L, -2, &isInt) : 0;
            if (!isInt || k < 1) {
                allPositiveIntegers = false;
            } else if (k > maxKey) {
                maxKey = k;
            }
        }
        lua_pop(L, 1);
    }
    // Keys 1, 2, 3 give count 3 and maxKey 3, which makes an array. Keys 1, 2, 4 give count 3 and
    // maxKey 4, which makes a map keyed "1", "2", "4". An empty table has both at 0 and becomes an
    // empty array.
    if (allPositiveIntegers && maxKey == count) {
        Array array;
        array.reserve(static_cast<size_t>(count));
        for (lua_Integer i = 1; i <= count; ++i) {
            lua_rawgeti(L, index, i);
            Value item;
            bool ok = toValueAt(L, -1, item, error, depth + 1);
            lua_pop(L, 1);
            if (!ok) return false;
            array.push_back(std::move(item));
        }
        out = Value(std::move(array));
        return true;
    }
    Object object;
    object.reserve(static_cast<size_t>(count));
    std::string key;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        int valueType = lua_type(L, -1);
        if (valueType != LUA_TFUNCTION && valueType != LUA_TTHREAD && valueType != LUA_TUSERDATA &&
            valueType != LUA_TLIGHTUSERDATA && keyToString(L, -2, key)) {
            Value item;
            if (!toValueAt(L, -1, item, error, depth + 1)) {
                // Both value and key are popped, so the stack is back to where it was before the
                // walk.
                lua_pop(L, 2);
                return false;
            }
            object.set(key, std::move(item));
        }
        lua_pop(L, 1);
    }
    out = Value(std::move(object));
    return true;
}

} // namespace

void pushValue(lua_State* L, const Value& value) { pushValueAt(L, value, 0); }

bool toValue(lua_State* L, int index, Value& out, std::string& error) {
    return toValueAt(L, index, out, error, 0);
}

// Quote and backslash get a backslash in front. Control bytes become decimal escapes that always
// have three digits, for example newline as \010, so a digit that follows in the text is not read
// into the escape. Bytes from 128 up pass through unchanged.
std::string quoteLua(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 32 || c == 127) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\%03u", static_cast<unsigned>(c));
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

} // namespace korvanix::script
