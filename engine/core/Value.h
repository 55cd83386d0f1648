#pragma once
// One dynamic value with JavaScript semantics. It carries attribute maps, field values, events, bridge
// messages and script payloads. Objects keep insertion order, because package order is behaviour
// (the first match wins in several lookups). Values are copied like JSON documents: there is no aliasing.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace korvanix {

class Value;

struct Undefined {
    bool operator==(const Undefined&) const = default;
};
struct Null {
    bool operator==(const Null&) const = default;
};

using Array = std::vector<Value>;
using Bytes = std::vector<uint8_t>;

// An insertion-ordered string-keyed map. Small objects search linearly; larger ones keep a hash index.
class Object {
public:
    using Entry = std::pair<std::string, Value>;

    Object() = default;
    Object(std::initializer_list<Entry> entries);
    Object(const Object& other);
    Object(Object&&) noexcept = default;
    Object& operator=(const Object& other);
    Object& operator=(Object&&) noexcept = default;
    ~Object();

    // Defined after Value, which the entries need complete.
    size_t size() const;
    bool empty() const;
    bool contains(std::string_view key) const;

    // nullptr when absent.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    // Inserts undefined at the end when absent.
    Value& operator[](std::string_view key);
    // Replaces the value in place (keeping its position) or appends.
    Value& set(std::string_view key, Value value);
    bool erase(std::string_view key);
    void clear();
    void reserve(size_t count) { mEntries.reserve(count); }

    using const_iterator = std::vector<Entry>::const_iterator;
    using iterator = std::vector<Entry>::iterator;
    const_iterator begin() const;
    const_iterator end() const;
    iterator begin();
    iterator end();
    const std::vector<Entry>& entries() const { return mEntries; }

    bool operator==(const Object& other) const;

private:
    static constexpr size_t kIndexThreshold = 16;
    long indexOf(std::string_view key) const;
    void rebuildIndex() const;

    std::vector<Entry> mEntries;
    mutable std::unique_ptr<std::unordered_map<std::string_view, size_t>> mIndex;
};

class ValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Value {
public:
    enum class Type { Undefined, Null, Bool, Number, String, Array, Object, Bytes };

    Value() = default;
    Value(Undefined) {}
    Value(Null) : mData(Null{}) {}
    Value(std::nullptr_t) : mData(Null{}) {}
    Value(bool b) : mData(b) {}
    Value(double d) : mData(d) {}
    Value(float f) : mData(double(f)) {}
    Value(int i) : mData(double(i)) {}
    Value(unsigned i) : mData(double(i)) {}
    Value(long i) : mData(double(i)) {}
    Value(unsigned long i) : mData(double(i)) {}
    Value(long long i) : mData(double(i)) {}
    Value(unsigned long long i) : mData(double(i)) {}
    Value(const char* s) : mData(std::string(s)) {}
    Value(std::string s) : mData(std::move(s)) {}
    Value(std::string_view s) : mData(std::string(s)) {}
    Value(Array a) : mData(std::move(a)) {}
    Value(Object o) : mData(std::move(o)) {}
    Value(Bytes b) : mData(std::move(b)) {}

    static Value object(std::initializer_list<Object::Entry> entries = {}) { return Value(Object(entries)); }
    static Value array(std::initializer_list<Value> items = {}) { return Value(Array(items)); }

    Type type() const { return static_cast<Type>(mData.index()); }
    std::string_view typeName() const;

    bool isUndefined() const { return type() == Type::Undefined; }
    bool isNull() const { return type() == Type::Null; }
    bool isNullish() const { return isUndefined() || isNull(); }
    bool isBool() const { return type() == Type::Bool; }
    bool isNumber() const { return type() == Type::Number; }
    bool isString() const { return type() == Type::String; }
    bool isArray() const { return type() == Type::Array; }
    bool isObject() const { return type() == Type::Object; }
    bool isBytes() const { return type() == Type::Bytes; }
    // A number with no fractional part that an int64 holds exactly.
    bool isIntegral() const;

    // Strict accessors: throw ValueError on a type mismatch.
    bool asBool() const;
    double asNumber() const;
    int64_t asInt() const;
    const std::string& asString() const;
    const Array& asArray() const;
    Array& asArray();
    const Object& asObject() const;
    Object& asObject();
    const Bytes& asBytes() const;
    Bytes& asBytes();

    // Lenient readers with a fallback when the type differs.
    bool boolOr(bool fallback) const { return isBool() ? std::get<bool>(mData) : fallback; }
    double numberOr(double fallback) const { return isNumber() ? std::get<double>(mData) : fallback; }
    std::string stringOr(std::string fallback) const {
        return isString() ? std::get<std::string>(mData) : std::move(fallback);
    }

    // JavaScript truthiness: false, 0, NaN, "", null and undefined are falsy.
    bool truthy() const;

    // Member access. get() returns undefined for a missing key or a non-object.
    const Value& get(std::string_view key) const;
    bool has(std::string_view key) const;
    // Turns undefined or null into an empty object first; throws on other types.
    Value& operator[](std::string_view key);
    Value& operator[](const char* key) { return (*this)[std::string_view(key)]; }
    const Value& operator[](std::string_view key) const { return get(key); }
    // Element access: undefined when out of range or not an array.
    const Value& at(size_t index) const;
    void push(Value value);
    // Number of elements of an array, entries of an object, bytes of a byte string, else 0.
    size_t size() const;

    bool operator==(const Value& other) const;

    // JSON in and out. Integral numbers are written without a fraction; NaN and infinities as null;
    // undefined members are left out of objects and written as null in arrays, as JSON.stringify does.
    static Value parseJson(std::string_view text); // throws ValueError with the parser's reason
    std::string toJson(int indent = -1) const;

    // MessagePack in and out. Integral numbers go out as integers, other numbers as float64, bytes as bin.
    static Value parseMsgpack(std::span<const uint8_t> data); // throws ValueError
    std::vector<uint8_t> toMsgpack() const;

private:
    std::variant<Undefined, Null, bool, double, std::string, Array, Object, Bytes> mData;
};

inline size_t Object::size() const { return mEntries.size(); }
inline bool Object::empty() const { return mEntries.empty(); }
inline bool Object::contains(std::string_view key) const { return indexOf(key) >= 0; }
inline Object::const_iterator Object::begin() const { return mEntries.begin(); }
inline Object::const_iterator Object::end() const { return mEntries.end(); }
inline Object::iterator Object::begin() { return mEntries.begin(); }
inline Object::iterator Object::end() { return mEntries.end(); }

// A shared undefined for returning references to missing values.
const Value& undefinedValue();

// Writes a number as JavaScript's String(n) would for the common cases: integers without a fraction,
// otherwise the shortest text that reads back to the same double.
std::string numberToString(double value);

} // namespace korvanix
