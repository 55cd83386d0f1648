/*
 * Builds RenderOptions records from partial Value records. Each of the six flags is read from the
 * record when it holds a boolean and otherwise takes a default, and the two public builders differ
 * only in the background default. Play uses a fixed set of its own, and toValue writes all six
 * keys back out.
 */
#include "engine/view/RenderOptions.h"

namespace korvanix {

namespace {
// A key that is missing, or that holds a number, a string or any other non-boolean, yields the
// fallback; values are never coerced.
bool flag(const Value& record, const char* key, bool fallback) {
    const Value& value = record.get(key);
    return value.isBool() ? value.asBool() : fallback;
}

RenderOptions fill(const Value& partial, bool background) {
    RenderOptions options;
    options.showWireframe = flag(partial, "showWireframe", false);
    options.showGrid = flag(partial, "showGrid", true);
    options.showAxes = flag(partial, "showAxes", true);
    // This is the only flag whose default the caller picks: set passes true and forRenderer passes
    // false.
    options.showBackground = flag(partial, "showBackground", background);
    options.showNormals = flag(partial, "showNormals", false);
    options.showHelpers = flag(partial, "showHelpers", true);
    return options;
}
} // namespace

RenderOptions RenderOptions::set(const Value& partial) { return fill(partial, true); }

RenderOptions RenderOptions::forRenderer(const Value& partial) { return fill(partial, false); }

RenderOptions RenderOptions::forPlay() {
    RenderOptions options;
    options.showWireframe = options.showGrid = options.showAxes = options.showNormals = options.showHelpers = false;
    options.showBackground = true;
    return options;
}

Value RenderOptions::toValue() const {
    Value record = Value::object();
    record["showWireframe"] = Value(showWireframe);
    record["showGrid"] = Value(showGrid);
    record["showAxes"] = Value(showAxes);
    record["showNormals"] = Value(showNormals);
    record["showHelpers"] = Value(showHelpers);
    record["showBackground"] = Value(showBackground);
    return record;
}

} // namespace korvanix
