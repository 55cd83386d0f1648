/*
 * Builds package records and one sample package for the content tests. itemRecord, link and
 * folderRecord produce the JSON shapes that PackageWriter takes. sampleWriter assembles them into
 * a writer that tests can still extend, as packageWithMissingLinks does, before writing it. The
 * ids here are unqualified; reading a package adds the package key to them.
 */
#pragma once
// Small packages built with PackageWriter for the content tests.

#include "engine/content/PackageWriter.h"
#include "engine/core/Value.h"

#include <string>
#include <vector>

namespace korvanix::testing {

// Copies the characters of the text as raw bytes.
inline std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Every record gets a folder object whose name is always "f"; only its _id varies.
inline Value itemRecord(std::string id, std::string name, std::string type, std::string folder,
                        Array links = {}) {
    return Value::object({{"_id", id},
                          {"name", name},
                          {"type", type},
                          {"folder", Value::object({{"_id", folder}, {"name", "f"}})},
                          {"links", Value(std::move(links))}});
}

inline Value link(std::string to, std::string usage, bool stopRecursion = false) {
    Value l = Value::object({{"to", to}, {"usage", usage}});
    // stopRecursion is set only when true, so other links carry just to and usage.
    if (stopRecursion) l["stopRecursion"] = true;
    return l;
}

inline Value folderRecord(std::string id, std::string name, std::string parent) {
    return Value::object({{"_id", id}, {"name", name}, {"parent", parent}});
}

// A project "p" in folder "f0" linking scene "s"; an image "img" (with two "lod" attachments and one
// preview left out) and a script "scr" in sub-folder "f1".
inline PackageWriter sampleWriter() {
    PackageWriter writer;
    // The root is "p", a Project in folder "f0".
    writer.setRoot("p", "Project", "f0");
    // The link to "missing" names no item of the package, so it stays dangling after a load; the
    // link to "s" stops recursion.
    writer.addItem(itemRecord("p", "Game", "Project", "f0",
                              {link("s", "Scenes[0]->Scene", true), link("missing", "Environment")}));
    writer.addItem(itemRecord("s", "Main", "Scene", "f0", {link("img", "Background")}));
    Value image = itemRecord("img", "Sky", "Image", "f1");
    image["mimeType"] = "image/png";
    writer.addItem(image, bytes("PNG-BYTES"));
    // Two lod attachments with queryParam 0 and 1, read back as root/img_lod_0_0 and
    // root/img_lod_1_0.
    writer.addAttachment("img", Value::object({{"name", "lod"}, {"queryParam", 0}, {"index", 0},
                                               {"mimeType", "image/avif"}}),
                         bytes("LOD0"));
    writer.addAttachment("img", Value::object({{"name", "lod"}, {"queryParam", 1}, {"index", 0},
                                               {"mimeType", "image/avif"}}),
                         bytes("LOD1-BYTES"));
    // The false leaves this attachment's bytes out of the package, so it gets no offset and no
    // file.
    writer.addAttachment("img", Value::object({{"name", "preview"}, {"queryParam", 360}, {"index", 0}}),
                         bytes("PREVIEW"), false);
    Value script = itemRecord("scr", "Perlin2D", "Script", "f1");
    script["mimeType"] = "text/x-lua";
    writer.addItem(script, bytes("return {}"));
    // f0's parent "outside" is not a folder of the package.
    writer.addFolder(folderRecord("f0", "Game", "outside"));
    writer.addFolder(folderRecord("f1", "scripts", "f0"));
    return writer;
}

} // namespace korvanix::testing
