#pragma once
// Attachments are further files of an item (reduced-size copies "lod", preview images "preview", ...),
// told apart by name, query parameter and index. These helpers name their files and choose among them.

#include "engine/core/Value.h"

#include <string>
#include <string_view>

namespace korvanix {

// The registry key of an attachment file: qualified item id + "_" + name, then "_" + queryParam when the
// parameter is present, then "_" + index when the index is present. Absent means undefined or null; 0 is
// present. Numbers are written as JavaScript's String() writes them (360, 0.5).
std::string createAttachmentID(std::string_view itemId, std::string_view name, const Value& queryParam = {},
                               const Value& index = {});

// Text of a query parameter or index inside an attachment id; false for values that have no such text
// (objects, arrays, bytes).
bool attachmentIdPart(const Value& part, std::string& out);

// The attachment record of `record` named `name` whose query parameter is nearest to `queryParam` (0 when
// absent); when `index` is present only attachments with that index count. On equal distance the earlier
// attachment wins. An attachment without a numeric query parameter counts as parameter 0 when it has
// none at all and as infinitely far when it has an unusable one. nullptr when nothing matches.
const Value* queryAttachments(const Value& record, std::string_view name, const Value& queryParam = {},
                              const Value& index = {});

} // namespace korvanix
