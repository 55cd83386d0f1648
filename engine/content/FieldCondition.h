#pragma once
// The condition language of field definitions (`if`): an object whose keys must all hold. A key is a sibling
// field's name (optionally with a member path "Transform.scale.x", optionally ending in "?" for an optional
// field), "$or" (array of conditions), "$not" (a condition), or a computed key ("$isroot", "$optionsexist",
// "$featureenabled", "$parenttype"). Expected values are compared loosely (1 equals true); {"$isset": b}
// tests the value's truth, {"$not": v} strict inequality.
//
// Conditions only steer what the editing tools show and which hidden links are saved; the runtime reads
// every field regardless.

#include "engine/core/Value.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvanix {

class Field;
class PreparedItem;

struct ConditionContext {
    // The sibling field of that name (same item level or same block), or null.
    std::function<std::shared_ptr<Field>(std::string_view)> sibling;
    // The field the condition belongs to ($optionsexist), may be null.
    const Field* field = nullptr;
    // Whether the owning item is the repository's root item ($isroot).
    bool isRootItem = false;
    // Features the content platform reports enabled ($featureenabled); none in the player.
    std::function<bool(std::string_view)> featureEnabled;
};

bool evaluateCondition(const Value& condition, const ConditionContext& context);

// Field names a condition reads, at any depth, without member path and "?" (in first-seen order).
std::vector<std::string> conditionDependencies(const Value& condition);
// The dependency names that are marked optional ("?") somewhere in the condition.
std::vector<std::string> optionalConditionDependencies(const Value& condition);

// Loose equality of JavaScript's == for JSON values (1 == true, "1" == 1, null == undefined).
bool looseEquals(const Value& a, const Value& b);
// Truth as the $isset test sees it: an empty link, 0, "" and false are false.
bool fieldValueTruth(const Field& field);

// Resolves the dependencies of every field of the item (item level and inside blocks) among its
// siblings, logging "Condition field not found: <name>" for a missing one not marked "?", and marks the
// fields ready, so that Field::hidden() evaluates their conditions.
void refreshFieldDependencies(PreparedItem& item, bool isRootItem = false);

} // namespace korvanix
