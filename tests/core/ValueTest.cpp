/*
 * Tests Value, a dynamic value with JavaScript-like access and truthiness, in its JSON and
 * MessagePack forms, along with the ordered Object that holds its members. The JSON cases cover
 * round trips that keep insertion order, number text, escaping, rejection of bad text and
 * indentation. The MessagePack cases cover integer encodings of doubles, round trips of every
 * type, and refusal of malformed, oversized or overly deep input.
 */
#include "engine/core/Value.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvanix;

TEST(ValueJson, KeepsKeyOrderThroughARoundTrip) {
    // The keys are not in sorted order, so identical output shows that parsing and writing keep
    // insertion order rather than sorting.
    const std::string text = R"({"zeta":1,"alpha":[true,null,"x"],"mid":{"b":2,"a":1.5}})";
    Value v = Value::parseJson(text);
    EXPECT_EQ(v.toJson(), text);
    std::vector<std::string> keys;
    for (const auto& [key, member] : v.asObject()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha", "mid"}));
}

TEST(ValueJson, WritesNumbersAsJavaScriptDoes) {
    struct Case { double number; const char* text; };
    // Integral values print without a fraction and -0 prints as 0. 1e20 stays in plain digits
    // while 1e21 switches to exponent form with an explicit sign. Tiny magnitudes such as 1.5e-7
    // also use exponent form, and NaN and infinity become null.
    const Case cases[] = {
        {0, "0"}, {-0.0, "0"}, {42, "42"}, {-7, "-7"}, {0.1, "0.1"}, {1.5e-7, "1.5e-7"},
        {0.000015, "0.000015"}, {123456789012345, "123456789012345"}, {1e21, "1e+21"}, {-2.5e-300, "-2.5e-300"},
        {1e20, "100000000000000000000"}, {0.1 + 0.2, "0.30000000000000004"}, {NAN, "null"}, {INFINITY, "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(Value(c.number).toJson(), c.text) << c.number;
}

TEST(ValueJson, LeavesUndefinedMembersOutAndEscapesStrings) {
    // The undefined member a is dropped from object output, and the control byte 0x01 is written
    // as a u0001 escape.
    Value v = Value::object({{"a", Value()}, {"b", "line\n\"q\"\x01"}});
    EXPECT_EQ(v.toJson(), R"({"b":"line\n\"q\"\u0001"})");
    // An undefined array element cannot be dropped without shifting the indices, so it is written
    // as null.
    EXPECT_EQ(Value::array({Value(), 1}).toJson(), "[null,1]");
}

TEST(ValueJson, RejectsInvalidTextWithAReason) {
    // These texts are cut short, lack a value, have a trailing comma, hold an incomplete literal
    // or are empty, and each must throw ValueError.
    for (const char* bad : {"{", "{\"a\":}", "[1,]", "nul", ""}) {
        EXPECT_THROW(Value::parseJson(bad), ValueError) << bad;
    }
}

TEST(ValueJson, IndentsWhenAsked) {
    Value v = Value::object({{"a", Value::array({1, 2})}});
    // With an indent of 2, each nesting level adds two spaces, and each key is followed by a colon
    // and one space.
    EXPECT_EQ(v.toJson(2), "{\n  \"a\": [\n    1,\n    2\n  ]\n}");
}

TEST(ValueObject, LargeObjectsStayOrderedAndFindable) {
    Object o;
    // Keys are inserted from k999 down to k0, so k(999-i) holds i and sits at index i.
    for (int i = 0; i < 1000; ++i) o.set("k" + std::to_string(999 - i), i);
    ASSERT_EQ(o.size(), 1000u);
    EXPECT_EQ(o.entries().front().first, "k999");
    for (int i = 0; i < 1000; i += 97) ASSERT_EQ(o.find("k" + std::to_string(999 - i))->asNumber(), i);
    // Setting an existing key replaces its value in place: k500 was inserted at i = 499 and stays
    // at index 499.
    o.set("k500", "replaced");
    EXPECT_EQ(o.size(), 1000u);
    EXPECT_EQ(o.entries()[499].second.asString(), "replaced"); // kept its position
    EXPECT_TRUE(o.erase("k999"));
    EXPECT_EQ(o.find("k999"), nullptr);
    // k0 was inserted last with value 999, and lookups still find it after an earlier entry was
    // erased.
    EXPECT_EQ(o.find("k0")->asNumber(), 999);
    // Changing the copy leaves the original untouched, and the copy still finds keys set before it
    // was made.
    Object copy = o;
    copy.set("new", 1);
    EXPECT_EQ(copy.find("k1")->asNumber(), 998);
    EXPECT_FALSE(o.contains("new"));
}

TEST(ValueAccess, FollowsJavaScriptRules) {
    Value v;
    // operator[] on an undefined value turns it into an object and creates missing members. get
    // only reads, and yields undefined for anything absent, even along a chain.
    v["a"]["b"] = 3;
    EXPECT_EQ(v.get("a").get("b").asNumber(), 3);
    EXPECT_TRUE(v.get("missing").isUndefined());
    EXPECT_TRUE(v.get("a").get("b").get("c").isUndefined());
    EXPECT_TRUE(Value::array({1}).at(5).isUndefined());
    EXPECT_THROW(Value("text").asNumber(), ValueError);
    Value number = 5;
    // operator[] on a number throws instead of creating a member.
    EXPECT_THROW(number["x"], ValueError);

    struct Case { Value value; bool truthy; };
    // As in JavaScript, undefined, null, false, 0, NaN and the empty string are falsy. The string
    // "0", an empty object and an empty array are truthy.
    const Case cases[] = {{Value(), false}, {nullptr, false}, {false, false}, {0, false}, {NAN, false},
                          {"", false},      {"0", true},      {1, true},      {Value::object(), true},
                          {Value::array(), true}};
    for (const auto& c : cases) EXPECT_EQ(c.value.truthy(), c.truthy) << c.value.toJson();
}

TEST(ValueMsgpack, WritesIntegralDoublesAsIntegers) {
    struct Case { double number; std::vector<uint8_t> bytes; };
    // Integral doubles take the shortest integer form for their size, so 127 takes one byte, 128
    // two and 65536 five. 1.5 keeps the nine-byte double form, and parsing each encoding gives the
    // number back.
    const Case cases[] = {
        {0, {0x00}},
        {127, {0x7f}},
        {128, {0xcc, 0x80}},
        {-1, {0xff}},
        {-33, {0xd0, 0xdf}},
        {65536, {0xce, 0x00, 0x01, 0x00, 0x00}},
        {1.5, {0xcb, 0x3f, 0xf8, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Value(c.number).toMsgpack(), c.bytes) << c.number;
        EXPECT_EQ(Value::parseMsgpack(c.bytes).asNumber(), c.number);
    }
}

TEST(ValueMsgpack, RoundTripsEveryType) {
    Value v = Value::object({
        {"s", std::string(300, 'x')},
        {"list", Value::array({true, false, nullptr, -123456789012.0, 0.25})},
        {"bytes", Bytes{1, 2, 3}},
        {"nested", Value::object({{"k", "v"}})},
    });
    // The round trip covers a 300-character string, a negative integral double beyond the 32-bit
    // range, raw Bytes and a nested object. Both value equality and identical JSON must hold.
    Value back = Value::parseMsgpack(v.toMsgpack());
    EXPECT_EQ(back, v);
    EXPECT_EQ(back.toJson(), v.toJson());
}

TEST(ValueMsgpack, RejectsMalformedInputWithoutReadingPastTheEnd) {
    const std::vector<std::vector<uint8_t>> bad = {
        {},                             // nothing
        {0xd9, 0x05, 'a'},              // string shorter than its length
        {0xdd, 0xff, 0xff, 0xff, 0xff}, // array claiming 4 billion elements
        {0xdf, 0x7f, 0xff, 0xff, 0xff}, // map claiming 2 billion entries
        {0xc1},                         // never-used type byte
        {0x01, 0x02},                   // trailing data
    };
    // Each bad input must end in ValueError, not in an allocation sized by a claimed count or a
    // read past the given bytes.
    for (const auto& bytes : bad) EXPECT_THROW(Value::parseMsgpack(bytes), ValueError);
    std::vector<uint8_t> deep(2000, 0x91); // arrays nested 2000 deep
    deep.push_back(0x00);
    // The parser must refuse this depth with ValueError rather than descend through all 2000
    // levels.
    EXPECT_THROW(Value::parseMsgpack(deep), ValueError);
}
