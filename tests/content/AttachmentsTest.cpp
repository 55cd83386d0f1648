/*
 * Tests createAttachmentID, which joins a base path, a name and the query parameter and index that
 * are present with underscores. Also tests queryAttachments, which picks from a record's
 * attachments array the entry with the given name whose queryParam lies nearest the requested
 * value. Records are built with attachment(), which leaves queryParam out when it is undefined, so
 * absent and unusable parameters can be tested apart.
 */
#include "engine/content/Attachments.h"

#include <gtest/gtest.h>

namespace korvanix {
namespace {

TEST(Attachments, CreateAttachmentId) {
    struct Case {
        Value queryParam, index;
        const char* expected;
    };
    // Undefined and null both drop their part, so an index alone gives "root/a_lod_0"; numbers
    // print as written, for example "0.5".
    const Case cases[] = {
        {0, 0, "root/a_lod_0_0"},
        {Value(), Value(), "root/a_lod"},
        {Value(nullptr), Value(nullptr), "root/a_lod"},
        {Value(), 0, "root/a_lod_0"},
        {720, Value(), "root/a_lod_720"},
        {0.5, 2, "root/a_lod_0.5_2"},
        {"hi", Value(nullptr), "root/a_lod_hi"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(createAttachmentID("root/a", "lod", c.queryParam, c.index), c.expected);
}

Value attachment(const char* name, Value queryParam, Value index = 0) {
    Value a = Value::object({{"name", name}, {"index", index}});
    // An undefined parameter leaves the key out; index is always set.
    if (!queryParam.isUndefined()) a["queryParam"] = queryParam;
    return a;
}

TEST(Attachments, QueryChoosesTheNearestParameterEarliestFirst) {
    Value image = Value::object({{"attachments", Value::array({attachment("lod", 0), attachment("lod", 1)})}});
    Value previews = Value::object({{"attachments", Value::array({attachment("preview", 360), attachment("preview", 720),
                                                                  attachment("preview", 1080)})}});
    Value reversed = Value::object({{"attachments", Value::array({attachment("preview", 720), attachment("preview", 360)})}});
    Value mixed = Value::object({{"attachments", Value::array({attachment("lod", "x"), attachment("lod", Value()),
                                                               attachment("lod", 4, 1)})}});
    struct Case {
        const char* what;
        const Value& record;
        const char* name;
        Value queryParam, index;
        bool matches;
        Value expectedParam;
    };
    // Ties go to the earlier entry: 540 is 180 from both 360 and 720. In mixed, a request for 0
    // picks the entry without a parameter (read as 0), so its queryParam is undefined; filtering
    // by index 1 leaves only the entry at 4.
    const Case cases[] = {
        {"lod 1", image, "lod", 1, Value(), true, 1},
        {"absent parameter means 0", image, "lod", Value(), Value(), true, 0},
        {"nearest to 7 is the highest", image, "lod", 7, Value(), true, 1},
        {"no previews", image, "preview", Value(), Value(), false, Value()},
        {"index filters", image, "lod", 1, 1, false, Value()},
        {"540: tie goes to the earlier 360", previews, "preview", 540, Value(), true, 360},
        {"540: tie goes to the earlier 720", reversed, "preview", 540, Value(), true, 720},
        {"950 is nearer to 1080", previews, "preview", 950, Value(), true, 1080},
        {"a missing parameter counts as 0, an unusable one as far away", mixed, "lod", 0, Value(), true, Value()},
        {"index 1 only", mixed, "lod", 0, 1, true, 4},
        {"no attachments at all", Value::object(), "lod", Value(), Value(), false, Value()},
    };
    for (const Case& c : cases) {
        const Value* chosen = queryAttachments(c.record, c.name, c.queryParam, c.index);
        ASSERT_EQ(chosen != nullptr, c.matches) << c.what;
        // get returns undefined when the chosen entry has no queryParam, and that is what the
        // mixed case expects.
        if (chosen) EXPECT_EQ(chosen->get("queryParam"), c.expectedParam) << c.what;
    }
}

} // namespace
} // namespace korvanix
