/*
 * Checks the built-in content schema and its condition language. defaultProblem tests a
 * definition's default value against its declared datatype. Validator walks compiled definition
 * trees recursively, including list entry fields and block child types, and collects problems
 * labelled with the path to the definition. The tests run the validator over every built-in type,
 * and over a small broken table to prove that each kind of mistake is reported. Other tests pin
 * down facts of the table and evaluate conditions row by row, checking what each row logs. The
 * last test follows hidden flags as refreshFieldDependencies runs and as values change.
 */
#include "engine/content/Block.h"
#include "engine/content/ContentSchema.h"
#include "engine/content/FieldCondition.h"
#include "engine/content/ItemPreparator.h"
#include "engine/core/EventEmitter.h"
#include "engine/core/Logger.h"
#include "tests/content/ItemModelFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace korvanix {
namespace {

// Datatypes a definition may declare; Validator reports any other name as unknown.
const std::set<std::string> kDatatypes = {"Boolean", "Integer", "Float", "String", "Text", "Formula", "Enum",
                                          "Color", "Vector2d", "Vector3d", "Vector4d", "Mat3", "Mat4", "Transform",
                                          "Tags", "Layers", "LayerMatrix", "StringList", "Animations", "Node",
                                          "Button", "ParticlePreview", "NoisePreview"};

// The size check plus the per-key number check together demand exactly these keys. For example,
// {"x":1,"y":2,"z":3} fails for {"x","y"} because its size is 3, not 2.
bool isVector(const Value& v, std::initializer_list<const char*> keys) {
    if (!v.isObject() || v.size() != keys.size()) return false;
    for (const char* k : keys) {
        if (!v.get(k).isNumber()) return false;
    }
    return true;
}

// Why a default does not fit its datatype, or empty.
std::string defaultProblem(const Value& def) {
    // A missing datatype becomes "" and falls through to the final empty result. Validator reports
    // that case separately as an unknown datatype.
    const std::string datatype = def.get("datatype").stringOr("");
    const Value& value = def.get("defaultValue");
    const Value& options = def.get("options");
    // Bounds are inclusive, and each bound applies only when it is a number. For example, Float 3
    // with maxValue 2 is reported as outside its range.
    auto inRange = [&](double d) {
        if (def.get("minValue").isNumber() && d < def.get("minValue").asNumber()) return false;
        if (def.get("maxValue").isNumber() && d > def.get("maxValue").asNumber()) return false;
        return true;
    };
    // Button defaults are checked like Boolean ones.
    if (datatype == "Boolean" || datatype == "Button") return value.isBool() ? "" : "not a boolean";
    if (datatype == "Integer") {
        // isIntegral rejects 1.5 even though it is a number.
        if (!value.isIntegral()) return "not a whole number";
        return inRange(value.asNumber()) ? "" : "outside its range";
    }
    if (datatype == "Float") {
        if (!value.isNumber()) return "not a number";
        return inRange(value.asNumber()) ? "" : "outside its range";
    }
    if (datatype == "String" || datatype == "Text" || datatype == "Formula") return value.isString() ? "" : "not a string";
    if (datatype == "Enum") {
        if (!options.isArray()) return "no options";
        // An empty options list means the options are filled at run time, and then only "" is
        // accepted as the default.
        if (options.asArray().empty()) return value == Value("") ? "" : "options filled at run time need \"\"";
        for (const auto& o : options.asArray()) {
            if (o == value) return "";
        }
        return "not among the options";
    }
    if (datatype == "Color") {
        if (!isVector(value, {"r", "g", "b", "a"})) return "not a colour";
        for (const char* k : {"r", "g", "b", "a"}) {
            // Each of r, g, b and a must lie within 0 to 255 inclusive.
            double c = value.get(k).asNumber();
            if (c < 0 || c > 255) return "colour component outside 0 to 255";
        }
        return "";
    }
    if (datatype == "Vector2d") return isVector(value, {"x", "y"}) ? "" : "not a 2-vector";
    if (datatype == "Vector3d") return isVector(value, {"x", "y", "z"}) ? "" : "not a 3-vector";
    if (datatype == "Vector4d") return isVector(value, {"x", "y", "z", "w"}) ? "" : "not a 4-vector";
    if (datatype == "Transform") {
        // Position and scale are 3-vectors and rotation is a 4-vector. All three must be present.
        return isVector(value.get("position"), {"x", "y", "z"}) && isVector(value.get("rotation"), {"x", "y", "z", "w"}) &&
                       isVector(value.get("scale"), {"x", "y", "z"})
                   ? ""
                   : "not a transform";
    }
    if (datatype == "Tags" || datatype == "StringList") {
        if (!value.isArray()) return "not a list";
        for (const auto& e : value.asArray()) {
            if (!e.isString()) return "list entry not a string";
        }
        return "";
    }
    if (datatype == "Layers") {
        if (!value.isArray()) return "not a list";
        for (const auto& e : value.asArray()) {
            // Layer entries must be whole numbers from 0 to 31.
            if (!e.isIntegral() || e.asNumber() < 0 || e.asNumber() > 31) return "not a layer index";
        }
        return "";
    }
    if (datatype == "LayerMatrix") {
        if (!value.isArray()) return "not a list";
        for (const auto& row : value.asArray()) {
            // Only the shape of rows is checked, not their contents.
            if (!row.isArray()) return "row not a list";
        }
        return "";
    }
    if (datatype == "Animations") return value.isArray() ? "" : "not a list";
    if (datatype == "Node") return value.isNull() ? "" : "a node default must be null";
    // Mat3, Mat4, the preview types and unknown datatypes pass here unchecked.
    return "";
}

// where holds the location of the definition being checked and is reassigned as the walk moves on.
// problems keeps every message in the order it was found.
struct Validator {
    std::vector<std::string> problems;
    std::string where;

    void problem(const std::string& text) { problems.push_back(where + ": " + text); }

    // at is the path of the enclosing level. allowedTwice exempts names from the duplicate check
    // at this level only, since nested calls pass an empty set.
    void definitions(const DefinitionList& defs, const std::string& at, const std::set<std::string>& allowedTwice) {
        std::set<std::string> names;
        for (const auto& def : defs) {
            where = at + "/" + def->name;
            Value members(*def->members);
            // Separators and labels may be unnamed and may repeat.
            if (def->kind != FieldKind::Separator && def->kind != FieldKind::Label) {
                if (def->name.empty()) problem("no name");
                // Names are tracked per level: insert returns false for a name already seen there.
                if (!names.insert(def->name).second && !allowedTwice.count(def->name)) problem("name used twice");
            }
            if (def->kind == FieldKind::Attribute) {
                std::string datatype = members.get("datatype").stringOr("");
                if (!kDatatypes.count(datatype)) problem("unknown datatype " + datatype);
                if (!members.has("defaultValue")) problem("no default");
                if (auto why = defaultProblem(members); !why.empty()) problem("default " + why);
            }
            if (def->kind == FieldKind::Link && !members.get("linkableTypes").isArray()) problem("no linkable types");
            // Every field a condition reads is a sibling at the same level (or marked optional with "?").
            const Value& condition = members.get("if");
            if (condition.isObject()) {
                auto optional = optionalConditionDependencies(condition);
                for (const auto& dep : conditionDependencies(condition)) {
                    // Dependencies marked optional count as found without any sibling.
                    bool found = std::find(optional.begin(), optional.end(), dep) != optional.end();
                    // Siblings are all definitions at this level, including the definition itself.
                    for (const auto& sibling : defs) found = found || sibling->name == dep;
                    if (!found) problem("condition reads unknown field " + dep);
                }
            }
            if (def->kind == FieldKind::List) {
                if (def->fields.empty()) problem("list without entry fields");
                // List entry fields are checked as their own level, with "[]" added to the path.
                definitions(def->fields, at + "/" + def->name + "[]", {});
            }
            std::set<std::string> childNames;
            for (const auto& child : def->childTypes) {
                where = at + "/" + def->name + "<" + child.typeName + ">";
                if (!childNames.insert(child.typeName).second) problem("block type listed twice");
                definitions(child.fields, at + "/" + def->name + "<" + child.typeName + ">", {});
            }
        }
    }
};

TEST(ContentSchemaTest, TheBuiltInTableIsValid) {
    const ContentSchema& schema = ContentSchema::instance();
    auto names = schema.typeNames();
    EXPECT_EQ(names.size(), 28u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "type names are unique";

    LogCapture log;
    Validator validator;
    size_t definitions = 0;
    for (const auto& name : names) {
        // With false, the type's own description is returned, without the inherited fields and
        // sets.
        auto type = schema.getDatatypeByName(name, false);
        ASSERT_TRUE(type);
        std::set<std::string> setNames;
        // Field set names must be unique within a type.
        for (const auto& set : type->get("fieldSets").asArray()) {
            EXPECT_TRUE(setNames.insert(set.get("name").asString()).second) << name << ": field set named twice";
        }
        auto compiled = schema.compiled(name);
        ASSERT_TRUE(compiled);
        // Material lists "SpecularColor" in its physical and its Phong section; both mean one attribute.
        validator.definitions(compiled->definitions, name,
                              name == "Material" ? std::set<std::string>{"SpecularColor"} : std::set<std::string>{});
        // Counts every definition, including list entry fields and the fields of child block
        // types, at any depth.
        std::function<void(const DefinitionList&)> count = [&](const DefinitionList& defs) {
            for (const auto& d : defs) {
                ++definitions;
                count(d->fields);
                for (const auto& c : d->childTypes) count(c.fields);
            }
        };
        count(compiled->definitions);
    }
    // Field sets resolve: compiling every type logged no missing set and no unknown kind.
    EXPECT_FALSE(log.contains("Fieldset not found"));
    EXPECT_FALSE(log.contains("Unknown field definition type"));
    // Each problem is reported as its own failure, so one run shows all of them.
    for (const auto& p : validator.problems) ADD_FAILURE() << p;
    // This floor shows the walk reached the nested definitions and not just the top level.
    EXPECT_GT(definitions, 900u);
}

// The same validation finds each kind of mistake in a small broken table.
TEST(ContentSchemaTest, ValidationFindsBrokenDefinitions) {
    // Each field carries exactly one mistake, and the FieldSet refers to a set that does not
    // exist.
    ContentSchema broken = ContentSchema::fromJson({R"([{"name": "Broken", "fields": [
        {"type": "Attribute", "name": "Mode", "datatype": "Enum", "options": ["A", "B"], "defaultValue": "C"},
        {"type": "Attribute", "name": "Count", "datatype": "Integer", "defaultValue": 1.5},
        {"type": "Attribute", "name": "Level", "datatype": "Float", "defaultValue": 3, "maxValue": 2},
        {"type": "Attribute", "name": "Mode", "datatype": "String", "defaultValue": ""},
        {"type": "Attribute", "name": "Tint", "datatype": "Colour", "defaultValue": 1},
        {"type": "Attribute", "name": "Shown", "datatype": "Boolean", "defaultValue": true, "if": {"Nope": 1}},
        {"type": "FieldSet", "name": "Absent"}]}])"});
    LogCapture log;
    Validator validator;
    validator.definitions(broken.compiled("Broken")->definitions, "Broken", {});
    EXPECT_TRUE(log.contains("Fieldset not found: Absent"));
    // Problems appear in definition order. Tint yields only the unknown-datatype message, because
    // defaultProblem accepts unknown datatypes. The second Mode has a valid String default and is
    // flagged only as a duplicate.
    std::vector<std::string> expected = {"Broken/Mode: default not among the options",
                                         "Broken/Count: default not a whole number",
                                         "Broken/Level: default outside its range",
                                         "Broken/Mode: name used twice",
                                         "Broken/Tint: unknown datatype Colour",
                                         "Broken/Shown: condition reads unknown field Nope"};
    EXPECT_EQ(validator.problems, expected);
}

TEST(ContentSchemaTest, TypesOfTheTable) {
    const ContentSchema& schema = ContentSchema::instance();
    // With inheritance, Scenegraph comes first and CameraMode third. The type's own list puts
    // CameraMode second.
    auto scene = schema.getDatatypeByName("Scene", true);
    ASSERT_TRUE(scene);
    const Array& fields = scene->get("fields").asArray();
    EXPECT_EQ(fields[0].get("name"), Value("Scenegraph"));
    EXPECT_EQ(fields[2].get("name"), Value("CameraMode"));
    auto own = schema.getDatatypeByName("Scene", false);
    EXPECT_EQ(own->get("fields").asArray()[1].get("name"), Value("CameraMode"));
    EXPECT_EQ(scene->get("fieldSets").size(), 5u); // Prefab's sets come along
    // An unknown type name yields an empty result.
    EXPECT_FALSE(schema.getDatatypeByName("Teapot", true));

    // Lookups hand out private copies.
    scene->asObject().set("name", "Changed");
    EXPECT_EQ(schema.getDatatypeByName("Scene", true)->get("name"), Value("Scene"));

    auto tree = schema.compiled("Scene")->definitions[0];
    // The Scene tree's block field offers 29 child types.
    ASSERT_EQ(tree->childTypes.size(), 29u);
    // Block types are registered in the order of their display names.
    for (size_t i = 1; i < tree->childTypes.size(); ++i) {
        std::string a = tree->childTypes[i - 1].displayName, b = tree->childTypes[i].displayName;
        // Names are lowercased first, so the order is case-insensitive, and EXPECT_LE lets equal
        // names pass.
        std::transform(a.begin(), a.end(), a.begin(), ::tolower);
        std::transform(b.begin(), b.end(), b.begin(), ::tolower);
        EXPECT_LE(a, b);
    }
    EXPECT_EQ(schema.compiled("Composition")->definitions[0]->childTypes.size(), 24u);

    auto mesh = schema.compiled("Mesh")->definitions;
    EXPECT_EQ(mesh[1]->name, "USDZ");
    // members holds the definition's extra settings, such as the USDZ loading options.
    EXPECT_EQ(Value(*mesh[1]->members).get("loadingManager"), Value("ignore"));
    EXPECT_EQ(Value(*mesh[1]->members).get("preload"), Value(false));
    auto particles = schema.getDatatypeByName("Particles", false);
    for (const auto& f : particles->get("fields").asArray()) {
        if (f.get("name") == Value("ScaleRandomness")) {
            EXPECT_EQ(f.get("datatype"), Value("Float"));
            EXPECT_EQ(f.get("defaultValue"), Value(0.1));
            EXPECT_EQ(f.get("maxValue"), Value(1));
        }
    }
}

// The condition language, one row per rule, evaluated against a block of two fields.
TEST(ContentSchemaTest, ConditionLanguage) {
    auto field = [](const char* name, Value value) {
        auto f = Field::make(FieldKind::Attribute, name);
        // Values are set silently so that building the fixture fires no events.
        f->setValueSilently(std::move(value));
        return f;
    };
    FieldList siblings = {
        field("PhysicsEnabled", Value(true)),
        field("BodyType", Value("Rigid body")),
        field("MeshCollectionEntry", Value("")),
        field("Count", Value(1)),
        field("Transform", testing::transformValue(0)),
    };
    ConditionContext context;
    // Conditions look up plain field names through this callback, which searches siblings.
    context.sibling = [&](std::string_view name) { return findFieldByName(siblings, name); };
    struct Row {
        const char* condition;
        bool holds;
        const char* logged; // a log line the row must produce, or null
    };
    // Each row gives a condition, its expected result, and any log line it must produce. A
    // trailing "?" makes a missing field fail quietly, and a dotted key reads into a field's
    // value. Malformed $or and $not log an error and hold. An uninterpretable operator, a computed
    // value that is not implemented, or an unknown computed value logs and fails.
    const Row rows[] = {
        {R"({"BodyType": {"$not": "Ghost object"}, "PhysicsEnabled": true})", true, nullptr},
        {R"({"BodyType": {"$not": "Rigid body"}})", false, nullptr},
        {R"({"MeshCollectionEntry": {"$isset": true}})", false, nullptr},
        {R"({"MeshCollectionEntry": {"$isset": false}})", true, nullptr},
        {R"({"Count": true})", true, nullptr}, // loose equality: 1 == true
        {R"({"Count": "1"})", true, nullptr},
        {R"({"$or": [{"Count": 2}, {"BodyType": "Rigid body"}]})", true, nullptr},
        {R"({"$or": [{"Count": 2}, {"BodyType": "Soft body"}]})", false, nullptr},
        {R"({"$not": {"Count": 2}})", true, nullptr},
        {R"({"Transform.scale.x": 1})", true, nullptr},
        {R"({"Transform.scale.w": 1})", false, "Field path scale.w not found in field Transform!"},
        {R"({"Missing?": true})", false, nullptr},
        {R"({"Missing": true})", false, "Field to resolve condition not found: Missing"},
        {R"({"$or": {"Count": 1}})", true, "Condition contains $or but its value is not an array!"},
        {R"({"$not": 3})", true, "When using the $not operator, the value needs to be an object"},
        {R"({"Count": {"$between": 1}})", false, "Condition value cannot be interpreted: "},
        {R"({"$isroot": false})", true, nullptr},
        {R"({"$optionsexist": true})", false, nullptr},
        {R"({"$parenttype": "Group"})", false, "$parenttype is not yet implemented!"},
        {R"({"$weather": 1})", false, "Computed value unknown: $weather"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.condition);
        // A fresh capture per row keeps each row's log separate. Rows that expect no log line must
        // log nothing at all.
        LogCapture log;
        EXPECT_EQ(evaluateCondition(Value::parseJson(row.condition), context), row.holds);
        if (row.logged) {
            EXPECT_TRUE(log.contains(row.logged));
        } else {
            EXPECT_EQ(log.entries().size(), 0u);
        }
    }
    // Dependencies come out in order of appearance, from inside $or and $not as well. The "?"
    // suffix and the dotted path after the field name are removed, and operators themselves are
    // not listed.
    EXPECT_EQ(conditionDependencies(Value::parseJson(
                  R"({"PhysicsEnabled?": true, "$or": [{"Transform.scale.x": 1}, {"$not": {"Count": 1}}]})")),
              (std::vector<std::string>{"PhysicsEnabled", "Transform", "Count"}));
}

TEST(ContentSchemaTest, HiddenFieldsFollowTheirDependencies) {
    ItemPreparator preparator;
    // A Project with no stored attributes, so all its fields hold their defaults.
    auto project = preparator.prepare(testing::modelRecord("x", "X", "Project", {}));
    auto custom = project->getField("CustomAspect");
    EXPECT_FALSE(custom->hidden()); // dependencies not resolved yet
    // Evaluating the conditions against the default AspectRatio hides CustomAspect.
    refreshFieldDependencies(*project);
    EXPECT_TRUE(custom->hidden());
    std::vector<std::string> changed;
    auto handle = eventBus().on("field:hiddenChanged", [&](const std::string& id) { changed.push_back(id); });
    // Changing AspectRatio re-evaluates its dependents, which fires exactly one hiddenChanged
    // event carrying CustomAspect's id.
    project->getField("AspectRatio")->setValue(Value("Custom"));
    EXPECT_EQ(changed, std::vector<std::string>{custom->id()});
    EXPECT_FALSE(custom->hidden());
    eventBus().off("field:hiddenChanged", handle);

    // Block-level conditions resolve among the block's fields; "PhysicsEnabled?" on a block without physics
    // fails silently.
    Object a;
    // Writes a Mesh block and a Sky block with the given ids under the Scenegraph paths.
    testing::putBlock(a, "Scenegraph[0]", "Mesh", "m00000000000");
    testing::putBlock(a, "Scenegraph[1]", "Sky", "s00000000000");
    auto scene = preparator.prepare(testing::modelRecord("y", "Y", "Scene", a));
    LogCapture log;
    refreshFieldDependencies(*scene);
    auto root = scene->getField("Scenegraph")->rootBlock();
    // Mass stays hidden until PhysicsEnabled is set on the same block.
    EXPECT_TRUE(root->blocks()[0]->getField("Mass")->hidden());
    root->blocks()[0]->getField("PhysicsEnabled")->setValue(Value(true));
    EXPECT_FALSE(root->blocks()[0]->getField("Mass")->hidden());
    EXPECT_FALSE(log.contains("Condition field not found"));
}

} // namespace
} // namespace korvanix
