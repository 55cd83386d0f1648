/*
 * Converts one JSON section into a Value tree. The text is first checked as UTF-8 and, when
 * needed, copied with padding. simdjson's on-demand parser then walks it once, and each value is
 * converted the moment it is reached. Parse errors are turned into a PackageError.
 */
#include "engine/content/JsonSection.h"

#include "engine/content/PackageError.h"
#include "engine/content/Utf8.h"

#include <fmt/format.h>
#include <simdjson.h>

namespace korvanix {

namespace {

using simdjson::ondemand::json_type;

Value convert(simdjson::ondemand::value value);

Value convertObject(simdjson::ondemand::object object) {
    Object result;
    // The on-demand iterator only moves forward, so each field's value is converted before the
    // loop asks for the next field.
    for (auto field : object) {
        std::string_view key = field.unescaped_key();
        // Duplicate keys keep the first position and the last value, as JSON.parse does.
        result.set(key, convert(field.value()));
    }
    return Value(std::move(result));
}

Value convertArray(simdjson::ondemand::array array) {
    Array result;
    for (auto element : array) result.push_back(convert(element.value()));
    return Value(std::move(result));
}

Value convert(simdjson::ondemand::value value) {
    switch (value.type()) {
    case json_type::object: return convertObject(value.get_object());
    case json_type::array: return convertArray(value.get_array());
    case json_type::string: return Value(std::string_view(value.get_string()));
    // Every number becomes a double, integers included, so 3 reads as 3.0.
    case json_type::number: return Value(double(value.get_double()));
    case json_type::boolean: return Value(bool(value.get_bool()));
    case json_type::null: {
        bool isNull = value.is_null();
        if (!isNull) throw simdjson::simdjson_error(simdjson::N_ATOM_ERROR);
        return Value(nullptr);
    }
    }
    // Reached only for a type the switch does not list; it is thrown as a simdjson error so that
    // the caller's catch turns it into a PackageError.
    throw simdjson::simdjson_error(simdjson::TAPE_ERROR);
}

} // namespace

Value readJsonSection(std::string_view text, size_t readableAfter, std::string_view what) {
    std::string repaired;
    std::string_view decoded = decodeUtf8(text, repaired);
    // A copy is needed when decodeUtf8 repaired the text (the view no longer points at `text`) or
    // when fewer than SIMDJSON_PADDING bytes follow it.
    if (decoded.data() != text.data() || readableAfter < simdjson::SIMDJSON_PADDING) {
        // A repaired text (or one without readable bytes behind it) is parsed from a padded copy.
        if (repaired.empty() || decoded.data() != repaired.data()) repaired.assign(decoded);
        size_t size = repaired.size();
        // For a 1000-byte section, the string grows to 1000 plus the padding and the view stays
        // 1000 bytes long. readableAfter becomes the padding, so the capacity given to iterate
        // covers the whole buffer.
        repaired.resize(size + simdjson::SIMDJSON_PADDING);
        decoded = std::string_view(repaired.data(), size);
        readableAfter = simdjson::SIMDJSON_PADDING;
    }
    // A parser per section: its buffers are freed as soon as the section is read.
    simdjson::ondemand::parser parser;
    try {
        simdjson::ondemand::document document =
            parser.iterate(decoded.data(), decoded.size(), decoded.size() + readableAfter);
        Value result;
        switch (document.type()) {
        case json_type::object: result = convertObject(document.get_object()); break;
        case json_type::array: result = convertArray(document.get_array()); break;
        case json_type::string: result = Value(std::string_view(document.get_string())); break;
        case json_type::number: result = Value(double(document.get_double())); break;
        case json_type::boolean: result = Value(bool(document.get_bool())); break;
        case json_type::null: {
            bool isNull = document.is_null();
            if (!isNull) throw simdjson::simdjson_error(simdjson::N_ATOM_ERROR);
            result = Value(nullptr);
            break;
        }
        }
        // Anything but whitespace after the value: the iterator is not yet out of bounds.
        if (!document.current_location().error()) throw simdjson::simdjson_error(simdjson::TRAILING_CONTENT);
        return result;
    } catch (const simdjson::simdjson_error& error) {
        // Every simdjson failure, including the trailing-content check, ends here with simdjson's
        // own message inside the parentheses.
        throw PackageError(fmt::format("the {} is not valid JSON ({})", what, error.what()));
    }
}

} // namespace korvanix
