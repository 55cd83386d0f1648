/*
 * Implements a dynamic value type with JavaScript-like semantics, its insertion-ordered Object
 * map, and conversion to and from JSON and MessagePack. Value holds one variant alternative. The
 * strict as* accessors throw ValueError on a mismatch, while get and at fall back to the shared
 * undefinedValue. Object keeps its entries in a vector. From kIndexThreshold entries up it also
 * keeps a lazily built hash index of string views into those keys, dropped whenever a mutation
 * could move or remove them. JSON parsing goes through simdjson's DOM and fromSimdjson; JSON
 * writing and both MessagePack directions recurse over the same Value tree, with MsgpackReader
 * checking every length against the remaining input.
 */
#include "engine/core/Value.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace korvanix {

// ---------------------------------------------------------------------------------------------------------------
// Object

Object::Object(std::initializer_list<Entry> entries) {
    // Goes through set, so a repeated key keeps its first position and takes the last value given,
    // e.g. {{"a",1},{"b",2},{"a",3}} yields a=3 followed by b=2.
    for (const auto& entry : entries) set(entry.first, entry.second);
}

// Only the entries are copied; the index is left empty because its string views would point into
// the other object's keys, and indexOf rebuilds it on demand.
Object::Object(const Object& other) : mEntries(other.mEntries) {}

Object& Object::operator=(const Object& other) {
    if (this != &other) {
        mEntries = other.mEntries;
        // The old index viewed the keys that were just replaced, so it is discarded and rebuilt
        // lazily by the next large lookup.
        mIndex.reset();
    }
    return *this;
}

Object::~Object() = default;

void Object::rebuildIndex() const {
    // Each view points into a key string held in mEntries, so the index stays valid only until
    // those strings move or are erased.
    mIndex = std::make_unique<std::unordered_map<std::string_view, size_t>>();
    mIndex->reserve(mEntries.size() * 2);
    for (size_t i = 0; i < mEntries.size(); ++i) mIndex->emplace(mEntries[i].first, i);
}

long Object::indexOf(std::string_view key) const {
    // Below 16 entries a linear scan is used and the index is neither built nor consulted.
    if (mEntries.size() < kIndexThreshold) {
        for (size_t i = 0; i < mEntries.size(); ++i)
            if (mEntries[i].first == key) return long(i);
        return -1;
    }
    // Built on first use, and rebuilt whenever it is missing or its size no longer matches the
    // entry count.
    if (!mIndex || mIndex->size() != mEntries.size()) rebuildIndex();
    auto it = mIndex->find(key);
    return it == mIndex->end() ? -1 : long(it->second);
}

const Value* Object::find(std::string_view key) const {
    long i = indexOf(key);
    // The pointer refers into mEntries, so a later insertion that reallocates, or any erase,
    // invalidates it.
    return i < 0 ? nullptr : &mEntries[size_t(i)].second;
}

Value* Object::find(std::string_view key) {
    long i = indexOf(key);
    return i < 0 ? nullptr : &mEntries[size_t(i)].second;
}

Value& Object::operator[](std::string_view key) {
    if (Value* existing = find(key)) return *existing;
    // Absent keys are appended holding undefined, so even reading through this operator grows the
    // object.
    return set(key, Value());
}

Value& Object::set(std::string_view key, Value value) {
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return *existing;
    }
    // Appending may move the key strings, which would leave the index's views dangling: drop it.
    bool reallocates = mEntries.size() == mEntries.capacity();
    mEntries.emplace_back(std::string(key), std::move(value));
    if (mIndex) {
        // When the append reallocated, the index is simply dropped and rebuilt on the next lookup
        // rather than patched.
        if (reallocates) mIndex.reset();
        else mIndex->emplace(mEntries.back().first, mEntries.size() - 1);
    }
    return mEntries.back().second;
}

bool Object::erase(std::string_view key) {
    long i = indexOf(key);
    if (i < 0) return false;
    // Erasing shifts every later entry down by one, so their stored positions become wrong; the
    // index is reset rather than adjusted.
    mEntries.erase(mEntries.begin() + i);
    mIndex.reset();
    return true;
}

void Object::clear() {
    mEntries.clear();
    mIndex.reset();
}

bool Object::operator==(const Object& other) const {
    // Like a deep JSON comparison: same keys with equal values, in the same order.
    return mEntries == other.mEntries;
}

// ---------------------------------------------------------------------------------------------------------------
// Value basics

const Value& undefinedValue() {
    // Function-local static, so every missing-member lookup can return a reference that lives for
    // the whole program.
    static const Value undefined;
    return undefined;
}

std::string_view Value::typeName() const {
    static constexpr std::string_view names[] = {"undefined", "null",  "boolean", "number",
                                                 "string",    "array", "object",  "bytes"};
    // The names follow the variant's alternative order, so index() selects the matching entry
    // directly, e.g. index 3 gives number.
    return names[mData.index()];
}

bool Value::isIntegral() const {
    if (!isNumber()) return false;
    double d = std::get<double>(mData);
    // The upper bound is exclusive because 2^63 does not fit in int64_t while -2^63 does; e.g. 3.0
    // passes, while 3.5 and infinity fail, which keeps asInt's conversion exact.
    return std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0;
}

namespace {
[[noreturn]] void typeMismatch(const Value& v, std::string_view wanted) {
    throw ValueError(fmt::format("expected {} but found {}", wanted, v.typeName()));
}
} // namespace

bool Value::asBool() const {
    if (!isBool()) typeMismatch(*this, "boolean");
    return std::get<bool>(mData);
}
double Value::asNumber() const {
    if (!isNumber()) typeMismatch(*this, "number");
    return std::get<double>(mData);
}
int64_t Value::asInt() const {
    if (!isIntegral()) typeMismatch(*this, "integer");
    // Truncation is exact here because isIntegral has already rejected fractions and out-of-range
    // values.
    return int64_t(std::get<double>(mData));
}
const std::string& Value::asString() const {
    if (!isString()) typeMismatch(*this, "string");
    return std::get<std::string>(mData);
}
const Array& Value::asArray() const {
    if (!isArray()) typeMismatch(*this, "array");
    return std::get<Array>(mData);
}
Array& Value::asArray() {
    if (!isArray()) typeMismatch(*this, "array");
    return std::get<Array>(mData);
}
const Object& Value::asObject() const {
    if (!isObject()) typeMismatch(*this, "object");
    return std::get<Object>(mData);
}
Object& Value::asObject() {
    if (!isObject()) typeMismatch(*this, "object");
    return std::get<Object>(mData);
}
const Bytes& Value::asBytes() const {
    if (!isBytes()) typeMismatch(*this, "bytes");
    return std::get<Bytes>(mData);
}
Bytes& Value::asBytes() {
    if (!isBytes()) typeMismatch(*this, "bytes");
    return std::get<Bytes>(mData);
}

bool Value::truthy() const {
    switch (type()) {
    case Type::Undefined:
    case Type::Null: return false;
    case Type::Bool: return std::get<bool>(mData);
    case Type::Number: {
        double d = std::get<double>(mData);
        // NaN compares unequal to zero, so it needs the explicit check to be falsy; -0 equals 0
        // and is falsy as well.
        return d != 0 && !std::isnan(d);
    }
    case Type::String: return !std::get<std::string>(mData).empty();
    // Arrays, objects and bytes are truthy even when empty, as [] and {} are in JavaScript.
    default: return true;
    }
}

const Value& Value::get(std::string_view key) const {
    if (!isObject()) return undefinedValue();
    const Value* v = std::get<Object>(mData).find(key);
    // The returned reference points into this object, so a later insertion that reallocates, or an
    // erase, invalidates it.
    return v ? *v : undefinedValue();
}

bool Value::has(std::string_view key) const { return isObject() && std::get<Object>(mData).contains(key); }

Value& Value::operator[](std::string_view key) {
    // Chained writes such as v["a"]["b"] = 1 on an undefined v therefore create both nested
    // objects, since each step returns a fresh undefined member.
    if (isNullish()) mData = Object();
    if (!isObject()) typeMismatch(*this, "object");
    return std::get<Object>(mData)[key];
}

const Value& Value::at(size_t index) const {
    if (!isArray()) return undefinedValue();
    const auto& a = std::get<Array>(mData);
    return index < a.size() ? a[index] : undefinedValue();
}

void Value::push(Value value) {
    if (isNullish()) mData = Array();
    // Only undefined and null are converted; any other non-array makes asArray throw ValueError
    // before anything is pushed.
    asArray().push_back(std::move(value));
}

size_t Value::size() const {
    switch (type()) {
    case Type::Array: return std::get<Array>(mData).size();
    case Type::Object: return std::get<Object>(mData).size();
    case Type::Bytes: return std::get<Bytes>(mData).size();
    default: return 0;
    }
}

// Equal only when both hold the same alternative with equal contents, so 1 never equals "1", NaN
// never equals itself, and objects compare in order.
bool Value::operator==(const Value& other) const { return mData == other.mData; }

// ---------------------------------------------------------------------------------------------------------------
// JSON

std::string numberToString(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    if (value == 0) return "0"; // also -0, as JavaScript prints it

    // Shortest round-trip digits, then JavaScript's Number::toString layout: plain notation for exponents
    // from -7 to 20, otherwise d.ddde+x.
    char buffer[64];
    // Scientific format without a precision yields the shortest digits that read back to the same
    // double, e.g. 123.456 gives "1.23456e+02"; the sign is stripped here and re-added below.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    std::string_view sci(buffer, size_t(result.ptr - buffer));
    size_t ePos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, ePos))
        if (c != '.') digits.push_back(c);
    // stoi accepts the leading sign, so "+02" gives 2 and "-07" gives -7.
    int exponent = std::stoi(std::string(sci.substr(ePos + 1)));
    int k = int(digits.size());
    int n = exponent + 1; // position of the decimal point relative to the digits

    std::string out = value < 0 ? "-" : "";
    // Worked cases: 1e20 has k=1, n=21 and prints as 1 followed by twenty zeros; 123.456 has k=6,
    // n=3 and takes the next branch as "123.456"; 0.000001 has n=-5 and prints "0.000001"; 1e-7
    // (n=-6) and 1e21 (n=22) fall through to the exponent form as "1e-7" and "1e+21".
    if (k <= n && n <= 21) {
        out += digits;
        out.append(size_t(n - k), '0');
    } else if (0 < n && n <= 21) {
        out += digits.substr(0, size_t(n));
        out += '.';
        out += digits.substr(size_t(n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(size_t(-n), '0');
        out += digits;
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += n - 1 >= 0 ? "+" : "-";
        out += std::to_string(std::abs(n - 1));
    }
    return out;
}

namespace {

// Recursion follows the document's nesting; each value_unsafe call reads the kind that type() has
// just reported.
Value fromSimdjson(simdjson::dom::element element) {
    using simdjson::dom::element_type;
    switch (element.type()) {
    case element_type::ARRAY: {
        Array array;
        simdjson::dom::array source = element.get_array().value_unsafe();
        array.reserve(source.size());
        for (auto child : source) array.push_back(fromSimdjson(child));
        return Value(std::move(array));
    }
    case element_type::OBJECT: {
        Object object;
        // The simdjson result must be bound to a name: value_unsafe() hands out a reference into it.
        simdjson::dom::object source = element.get_object().value_unsafe();
        // set keeps a duplicated JSON key at its first position with its last value, e.g.
        // {"a":1,"a":2} yields a single member a=2.
        for (auto field : source) object.set(field.key, fromSimdjson(field.value));
        return Value(std::move(object));
    }
    // All numeric kinds become doubles, so integers beyond 2^53 are rounded to the nearest
    // representable double.
    case element_type::INT64: return Value(double(element.get_int64().value_unsafe()));
    case element_type::UINT64: return Value(double(element.get_uint64().value_unsafe()));
    case element_type::DOUBLE: return Value(element.get_double().value_unsafe());
    case element_type::STRING: return Value(std::string_view(element.get_string().value_unsafe()));
    case element_type::BOOL: return Value(element.get_bool().value_unsafe());
    case element_type::NULL_VALUE: return Value(nullptr);
    }
    return Value();
}

void appendJsonString(std::string& out, std::string_view text) {
    out.push_back('"');
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) out += fmt::format("\\u{:04x}", c);
            else out.push_back(char(c));
        }
    }
    out.push_back('"');
}

void newline(std::string& out, int indent, int depth) {
    // A negative indent means compact output with no line breaks at all.
    if (indent < 0) return;
    out.push_back('\n');
    out.append(size_t(indent * depth), ' ');
}

void appendJson(std::string& out, const Value& value, int indent, int depth) {
    switch (value.type()) {
    case Value::Type::Undefined:
    // Undefined reaches here only as an array element or as the root, because objects skip
    // undefined members before recursing.
    case Value::Type::Null: out += "null"; break;
    case Value::Type::Bool: out += value.asBool() ? "true" : "false"; break;
    case Value::Type::Number: {
        double d = value.asNumber();
        out += std::isfinite(d) ? numberToString(d) : "null";
        break;
    }
    case Value::Type::String: appendJsonString(out, value.asString()); break;
    case Value::Type::Bytes: {
        // Bytes have no JSON form; they go out as an array of numbers, like a typed array through JSON.
        out.push_back('[');
        bool first = true;
        for (uint8_t b : value.asBytes()) {
            if (!first) out.push_back(',');
            first = false;
            // to_string takes the byte as an integer, so 255 is written as the digits 255 rather
            // than as a character.
            out += std::to_string(b);
        }
        out.push_back(']');
        break;
    }
    case Value::Type::Array: {
        const auto& array = value.asArray();
        out.push_back('[');
        for (size_t i = 0; i < array.size(); ++i) {
            if (i) out.push_back(',');
            newline(out, indent, depth + 1);
            appendJson(out, array[i], indent, depth + 1);
        }
        // Empty arrays print as [] with no inner line break; otherwise the closing bracket goes on
        // its own line at the parent's depth, e.g. indent 2 gives "[\n  1\n]".
        if (!array.empty()) newline(out, indent, depth);
        out.push_back(']');
        break;
    }
    case Value::Type::Object: {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : value.asObject()) {
            if (member.isUndefined()) continue;
            if (!first) out.push_back(',');
            first = false;
            newline(out, indent, depth + 1);
            appendJsonString(out, key);
            out += indent < 0 ? ":" : ": ";
            appendJson(out, member, indent, depth + 1);
        }
        // first is still true when the object was empty or every member was undefined, so such
        // objects print as {}.
        if (!first) newline(out, indent, depth);
        out.push_back('}');
        break;
    }
    }
}

} // namespace

Value Value::parseJson(std::string_view text) {
    simdjson::dom::parser parser;
    // simdjson needs padding after the input, so the text is copied into a padded buffer before
    // parsing.
    simdjson::padded_string padded(text);
    simdjson::dom::element root;
    auto error = parser.parse(padded).get(root);
    if (error) throw ValueError(fmt::format("invalid JSON: {}", simdjson::error_message(error)));
    return fromSimdjson(root);
}

std::string Value::toJson(int indent) const {
    std::string out;
    appendJson(out, *this, indent, 0);
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// MessagePack

namespace {

void putBigEndian(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    // Writes the low `bytes` bytes with the most significant first, e.g. 0x1234 with 2 gives 0x12
    // 0x34; higher bits are dropped, which lets negative values go out in two's complement.
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

void packLength(std::vector<uint8_t>& out, size_t n, uint8_t fixBase, size_t fixMax, uint8_t op8, uint8_t op16,
                uint8_t op32) {
    // A zero fixBase turns off the single-byte form and a zero op8 turns off the 8-bit form, since
    // bin has no fix form and arrays and maps have no 8-bit length. Example: a 40-byte string
    // gives 0xd9 0x28, a 20-element array gives 0xdc 0x00 0x14.
    if (fixBase && n <= fixMax) {
        out.push_back(uint8_t(fixBase | n));
    } else if (op8 && n <= 0xff) {
        out.push_back(op8);
        putBigEndian(out, n, 1);
    } else if (n <= 0xffff) {
        out.push_back(op16);
        putBigEndian(out, n, 2);
    } else {
        // Lengths above 32 bits have no encoding in these formats.
        if (n > 0xffffffffu) throw ValueError("MessagePack: value too large");
        out.push_back(op32);
        putBigEndian(out, n, 4);
    }
}

void packValue(std::vector<uint8_t>& out, const Value& value) {
    switch (value.type()) {
    case Value::Type::Undefined:
    case Value::Type::Null: out.push_back(0xc0); break;
    case Value::Type::Bool: out.push_back(value.asBool() ? 0xc3 : 0xc2); break;
    case Value::Type::Number: {
        double d = value.asNumber();
        // Negative zero counts as integral but would lose its sign as an integer, so it falls
        // through to the float64 branch.
        if (value.isIntegral() && !(d == 0 && std::signbit(d))) {
            int64_t i = int64_t(d);
            if (i >= 0) {
                uint64_t u = uint64_t(i);
                // The unsigned width is chosen by magnitude, e.g. 200 gives 0xcc 0xc8 and 70000
                // gives 0xce followed by four bytes.
                if (u < 128) out.push_back(uint8_t(u));
                else if (u <= 0xff) { out.push_back(0xcc); putBigEndian(out, u, 1); }
                else if (u <= 0xffff) { out.push_back(0xcd); putBigEndian(out, u, 2); }
                else if (u <= 0xffffffffu) { out.push_back(0xce); putBigEndian(out, u, 4); }
                else { out.push_back(0xcf); putBigEndian(out, u, 8); }
            } else if (i >= -32) {
                // Values from -32 to -1 use the negative fixint form, which is their own two's
                // complement byte, e.g. -1 gives 0xff.
                out.push_back(uint8_t(int8_t(i)));
            } else if (i >= -128) { out.push_back(0xd0); putBigEndian(out, uint64_t(i), 1); }
            else if (i >= -32768) { out.push_back(0xd1); putBigEndian(out, uint64_t(i), 2); }
            else if (i >= -2147483648LL) { out.push_back(0xd2); putBigEndian(out, uint64_t(i), 4); }
            else { out.push_back(0xd3); putBigEndian(out, uint64_t(i), 8); }
        } else {
            uint64_t bits;
            // The double's bit pattern is copied and written big-endian, as float64 requires
            // whatever the host byte order.
            std::memcpy(&bits, &d, sizeof bits);
            out.push_back(0xcb);
            putBigEndian(out, bits, 8);
        }
        break;
    }
    case Value::Type::String: {
        const auto& s = value.asString();
        packLength(out, s.size(), 0xa0, 31, 0xd9, 0xda, 0xdb);
        out.insert(out.end(), s.begin(), s.end());
        break;
    }
    case Value::Type::Bytes: {
        const auto& b = value.asBytes();
        packLength(out, b.size(), 0, 0, 0xc4, 0xc5, 0xc6);
        out.insert(out.end(), b.begin(), b.end());
        break;
    }
    case Value::Type::Array: {
        const auto& a = value.asArray();
        packLength(out, a.size(), 0x90, 15, 0, 0xdc, 0xdd);
        for (const auto& item : a) packValue(out, item);
        break;
    }
    case Value::Type::Object: {
        const auto& o = value.asObject();
        size_t n = 0;
        // The map header comes before the entries, so undefined members are counted out first to
        // keep the header in step with what is written.
        for (const auto& entry : o) n += !entry.second.isUndefined();
        packLength(out, n, 0x80, 15, 0, 0xde, 0xdf);
        for (const auto& [key, member] : o) {
            if (member.isUndefined()) continue;
            packLength(out, key.size(), 0xa0, 31, 0xd9, 0xda, 0xdb);
            out.insert(out.end(), key.begin(), key.end());
            packValue(out, member);
        }
        break;
    }
    }
}

// Bounds-checked reader: every length comes from outside input.
class MsgpackReader {
public:
    explicit MsgpackReader(std::span<const uint8_t> data) : mData(data) {}

    // depth rises by one for each nested array or map, which bounds the recursion on deeply nested
    // input.
    Value read(int depth = 0) {
        if (depth > kMaxDepth) fail("nesting too deep");
        uint8_t op = take(1)[0];
        // The fix forms are tested before the switch: 0x00-0x7f and 0xe0-0xff are integers held in
        // the type byte itself, while 0xa0-0xbf, 0x90-0x9f and 0x80-0x8f carry their length in the
        // low bits, e.g. 0x93 is a three-element array.
        if (op <= 0x7f) return Value(int(op));
        if (op >= 0xe0) return Value(int(int8_t(op)));
        if ((op & 0xe0) == 0xa0) return readString(op & 0x1f);
        if ((op & 0xf0) == 0x90) return readArray(op & 0x0f, depth);
        if ((op & 0xf0) == 0x80) return readMap(op & 0x0f, depth);
        switch (op) {
        case 0xc0: return Value(nullptr);
        case 0xc2: return Value(false);
        case 0xc3: return Value(true);
        case 0xc4: return readBytes(size_t(uint(1)));
        case 0xc5: return readBytes(size_t(uint(2)));
        case 0xc6: return readBytes(size_t(uint(4)));
        case 0xc7: return readExt(size_t(uint(1)));
        case 0xc8: return readExt(size_t(uint(2)));
        case 0xc9: return readExt(size_t(uint(4)));
        case 0xca: {
            uint32_t bits = uint32_t(uint(4));
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return Value(double(f));
        }
        case 0xcb: {
            uint64_t bits = uint(8);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return Value(d);
        }
        case 0xcc: return Value(double(uint(1)));
        case 0xcd: return Value(double(uint(2)));
        case 0xce: return Value(double(uint(4)));
        case 0xcf: return Value(double(uint(8)));
        case 0xd0: return Value(double(int8_t(uint(1))));
        case 0xd1: return Value(double(int16_t(uint(2))));
        case 0xd2: return Value(double(int32_t(uint(4))));
        case 0xd3: return Value(double(int64_t(uint(8))));
        case 0xd4: return readExt(1);
        case 0xd5: return readExt(2);
        case 0xd6: return readExt(4);
        case 0xd7: return readExt(8);
        case 0xd8: return readExt(16);
        case 0xd9: return readString(size_t(uint(1)));
        case 0xda: return readString(size_t(uint(2)));
        case 0xdb: return readString(size_t(uint(4)));
        case 0xdc: return readArray(size_t(uint(2)), depth);
        case 0xdd: return readArray(size_t(uint(4)), depth);
        case 0xde: return readMap(size_t(uint(2)), depth);
        case 0xdf: return readMap(size_t(uint(4)), depth);
        // 0xc1 is unused by the format and lands here with every other unmatched byte.
        default: fail(fmt::format("invalid type byte 0x{:02x}", op));
        }
    }

    bool atEnd() const { return mPos == mData.size(); }

private:
    static constexpr int kMaxDepth = 512;

    [[noreturn]] void fail(const std::string& why) const {
        throw ValueError(fmt::format("invalid MessagePack at byte {}: {}", mPos, why));
    }

    std::span<const uint8_t> take(size_t n) {
        // Compared against the remaining length so that mPos + n can never overflow; mPos never
        // goes past the data size.
        if (n > mData.size() - mPos) fail("truncated");
        auto part = mData.subspan(mPos, n);
        mPos += n;
        return part;
    }

    uint64_t uint(int bytes) {
        uint64_t v = 0;
        // Assembles the bytes big-endian, e.g. 0x01 0x00 gives 256.
        for (uint8_t b : take(size_t(bytes))) v = (v << 8) | b;
        return v;
    }

    Value readString(size_t n) {
        auto part = take(n);
        return Value(std::string(reinterpret_cast<const char*>(part.data()), part.size()));
    }

    Value readBytes(size_t n) {
        auto part = take(n);
        return Value(Bytes(part.begin(), part.end()));
    }

    // Extension types have no meaning here; their payload is kept as bytes.
    Value readExt(size_t n) {
        // The one-byte extension type code is consumed and discarded.
        take(1);
        return readBytes(n);
    }

    Value readArray(size_t n, int depth) {
        // Every element takes at least one byte, so a count beyond the rest is a lie; refuse before reserving.
        if (n > mData.size() - mPos) fail("array count exceeds the data");
        Array array;
        array.reserve(n);
        for (size_t i = 0; i < n; ++i) array.push_back(read(depth + 1));
        return Value(std::move(array));
    }

    Value readMap(size_t n, int depth) {
        // Each entry needs at least one key byte and one value byte, so the limit is half the
        // remaining data.
        if (n > (mData.size() - mPos) / 2) fail("map count exceeds the data");
        Object object;
        for (size_t i = 0; i < n; ++i) {
            Value key = read(depth + 1);
            // Keys become strings the way JavaScript keys an object: the number 1 becomes "1", and
            // other types use their compact JSON, e.g. true becomes "true".
            std::string name = key.isString() ? key.asString() : key.isNumber() ? numberToString(key.asNumber())
                                                                                 : key.toJson();
            // A repeated key keeps its first position and takes the later value.
            object.set(name, read(depth + 1));
        }
        return Value(std::move(object));
    }

    std::span<const uint8_t> mData;
    size_t mPos = 0;
};

} // namespace

Value Value::parseMsgpack(std::span<const uint8_t> data) {
    MsgpackReader reader(data);
    Value value = reader.read();
    // Empty input has already failed in take as truncated; here any bytes left after the first
    // complete value are refused.
    if (!reader.atEnd()) throw ValueError("invalid MessagePack: trailing bytes after the value");
    return value;
}

std::vector<uint8_t> Value::toMsgpack() const {
    std::vector<uint8_t> out;
    packValue(out, *this);
    return out;
}

} // namespace korvanix
