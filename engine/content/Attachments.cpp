/*
 * Builds registry ids for attachments from an item id, a name and an optional query parameter and
 * index. It also picks, from a record's attachments array, the entry with the given name (and
 * index) whose query parameter is numerically nearest the requested one.
 */
#include "engine/content/Attachments.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace korvanix {

bool attachmentIdPart(const Value& part, std::string& out) {
    switch (part.type()) {
    case Value::Type::String: out = part.asString(); return true;
    case Value::Type::Number: out = numberToString(part.asNumber()); return true;
    case Value::Type::Bool: out = part.asBool() ? "true" : "false"; return true;
    default: return false;
    }
}

std::string createAttachmentID(std::string_view itemId, std::string_view name, const Value& queryParam,
                               const Value& index) {
    std::string id;
    id.reserve(itemId.size() + name.size() + 16);
    id.append(itemId).append("_").append(name);
    std::string part;
    // Nullish parts are skipped; the others are written as text or, failing that, as JSON. Item
    // "a", name "lod", parameter 0.5 and no index give "a_lod_0.5".
    for (const Value* value : {&queryParam, &index}) {
        if (value->isNullish()) continue;
        if (!attachmentIdPart(*value, part)) part = value->toJson();
        id.append("_").append(part);
    }
    return id;
}

namespace {

// A string counts only when the whole non-empty text parses ("2.5" does, "2.5x" does not).
double parameterOf(const Value& attachment) {
    const Value& param = attachment.get("queryParam");
    if (param.isNullish()) return 0;
    if (param.isNumber()) return param.asNumber();
    if (param.isString()) {
        const std::string& text = param.asString();
        double parsed = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
        if (error == std::errc() && end == text.data() + text.size() && !text.empty()) return parsed;
    }
    return std::numeric_limits<double>::infinity();
}

} // namespace

const Value* queryAttachments(const Value& record, std::string_view name, const Value& queryParam,
                              const Value& index) {
    const Value& attachments = record.get("attachments");
    if (!attachments.isArray()) return nullptr;
    // A requested parameter that is not a number is taken as 0.
    double wanted = queryParam.isNumber() ? queryParam.asNumber() : 0;
    const Value* kept = nullptr;
    double keptDistance = 0;
    for (const Value& attachment : attachments.asArray()) {
        const Value& attachmentName = attachment.get("name");
        if (!attachmentName.isString() || attachmentName.asString() != name) continue;
        if (!index.isNullish() && !(attachment.get("index") == index)) continue;
        double distance = std::fabs(parameterOf(attachment) - wanted);
        // inf − inf is NaN; treating NaN as infinitely far keeps the comparison below consistent.
        if (std::isnan(distance)) distance = std::numeric_limits<double>::infinity();
        // Strict < keeps the earlier entry on ties, and the first name match is kept even at
        // infinite distance.
        if (!kept || distance < keptDistance) {
            kept = &attachment;
            keptDistance = distance;
        }
    }
    return kept;
}

} // namespace korvanix
