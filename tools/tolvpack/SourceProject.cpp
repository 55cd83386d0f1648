/*
 * Builds a PackageWriter from a source folder that holds a project.json manifest, optional
 * *.item.json descriptions and plain asset files. `SourceReader::read` runs fixed phases: it reads
 * the manifest and its ignore patterns, then scans the folder, describes items, assigns ids and
 * lays out the records and files. Each phase depends on state the earlier ones filled in: the
 * sorted file list, the claims of files by item files, and the map from paths to ids. Any mistake
 * throws SourceError naming the relative file.
 */
#include "tools/tolvpack/SourceProject.h"

#include "engine/core/Sha256.h"
#include "tools/tolvpack/AttributeFlattener.h"
#include "tools/tolvpack/MimeTypes.h"
#include "tools/tolvpack/SourceError.h"

#include <fmt/format.h>
#include <fnmatch.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace korvanix::tolvpack {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kManifest = "project.json";
constexpr std::string_view kItemSuffix = ".item.json";

// The content types the player knows.
constexpr std::string_view kContentTypes[] = {
    "Gaussian Splats", "Project",         "Variable Set",    "Audio",           "Binary",
    "Package",         "HDR Image",       "Image",           "Material",        "Mesh",
    "Scene",           "Prefab",          "Script",          "Composition",     "Behavior",
    "Background Shader", "Video",         "Collection",      "Audio Collection", "Mesh Collection",
    "Material Collection", "GridMap",     "Dataset",         "Pixel Shader",    "Vertex Shader",
    "Archive",         "Font",            "Particles"};

// The first 24 hex digits of the SHA-256 of `seed`, the same shape `isPlatformId` accepts. The id
// stays stable for as long as the seed, usually a relative path, stays the same.
std::string derivedId(std::string_view seed) {
    return Sha256::hex(std::span(reinterpret_cast<const uint8_t*>(seed.data()), seed.size())).substr(0, 24);
}

// Exactly 24 characters, each a digit or a lowercase a–f; uppercase hex is rejected.
bool isPlatformId(std::string_view id) {
    return id.size() == 24 &&
           std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// "a/b/c.png" gives "a/b"; a top-level "c.png" gives "", the source folder itself.
std::string parentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// "a/b/c.png" gives "c.png"; a name without a slash is returned whole.
std::string leafOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string join(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; }

// Every JSON number becomes a double. Object keys keep their document order because the parser is
// `ordered_json`. Binary or discarded values fall to the default and become undefined.
Value fromJson(const nlohmann::ordered_json& json) {
    switch (json.type()) {
    case nlohmann::ordered_json::value_t::null: return Value(nullptr);
    case nlohmann::ordered_json::value_t::boolean: return Value(json.get<bool>());
    case nlohmann::ordered_json::value_t::number_integer: return Value(double(json.get<int64_t>()));
    case nlohmann::ordered_json::value_t::number_unsigned: return Value(double(json.get<uint64_t>()));
    case nlohmann::ordered_json::value_t::number_float: return Value(json.get<double>());
    case nlohmann::ordered_json::value_t::string: return Value(json.get<std::string>());
    case nlohmann::ordered_json::value_t::array: {
        Array array;
        for (const auto& element : json) array.push_back(fromJson(element));
        return Value(std::move(array));
    }
    case nlohmann::ordered_json::value_t::object: {
        Object object;
        for (const auto& [key, member] : json.items()) object.set(key, fromJson(member));
        return Value(std::move(object));
    }
    default: return Value();
    }
}

// `record` is the attachment metadata written to the package: name, optional queryParam, index and
// mimeType.
struct SourceAttachment {
    Value record;
    std::string file; // relative path
};

struct SourceItem {
    std::string source; // the file that defines the item (relative path)
    std::string folder; // its folder (relative path, "" for the source folder itself)
    Value description;  // the parsed JSON of a described item; undefined for a plain asset
    std::string id, name, type, mimeType;
    std::string mainFile; // relative path, or empty
    std::vector<SourceAttachment> attachments;
};

// Single use: the members only accumulate, so `read` is meant to be called once per reader.
class SourceReader {
public:
    // The path is made absolute and normalised. A trailing slash leaves an empty filename, so it
    // steps to the parent, keeping `mRoot.filename()` usable as the default project name.
    explicit SourceReader(const fs::path& root) : mRoot(fs::absolute(root).lexically_normal()) {
        if (mRoot.filename().empty()) mRoot = mRoot.parent_path();
    }

    // The phase order is required. Ignore patterns must exist before `scan`. `requireFile`
    // binary-searches the files `scan` sorted. Ids must be assigned before `layOut` resolves links
    // through `mIdByPath`.
    PackageWriter read(SourceSummary* summary) {
        if (!fs::is_directory(mRoot)) throw SourceError(fmt::format("{}: not a folder", mRoot.string()));
        if (!fs::is_regular_file(mRoot / kManifest))
            throw SourceError(fmt::format("{}: no {}; a source folder starts with its project manifest",
                                          mRoot.string(), kManifest));
        Value manifest = readJson(std::string(kManifest));
        readIgnorePatterns(manifest);
        scan();
        describeItems(manifest);
        assignIds();
        PackageWriter writer = layOut(manifest);
        if (summary) {
            summary->items = mItems.size();
            summary->folders = mFolders.size();
            summary->files = 0;
            // Each item counts its main file, if any, plus all of its attachments.
            for (const SourceItem& item : mItems) summary->files += (item.mainFile.empty() ? 0 : 1) + item.attachments.size();
        }
        return writer;
    }

private:
    [[noreturn]] void fail(const std::string& file, const std::string& what) const {
        throw SourceError(fmt::format("{}: {}", file, what));
    }

    std::vector<uint8_t> readBytes(const std::string& relative) const {
        std::ifstream in(mRoot / relative, std::ios::binary);
        if (!in) fail(relative, "cannot be read");
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    // Parse errors become SourceError naming the file; the library's "[json…] " prefix is cut off
    // first.
    Value readJson(const std::string& relative) const {
        std::vector<uint8_t> bytes = readBytes(relative);
        try {
            return fromJson(nlohmann::ordered_json::parse(bytes.begin(), bytes.end()));
        } catch (const nlohmann::json::exception& error) {
            std::string what = error.what();
            // "[json.exception.parse_error.101] parse error at line 3, column 5: ..." reads better without the tag.
            if (size_t tag = what.find("] "); what.starts_with("[json.") && tag != std::string::npos)
                what = what.substr(tag + 2);
            fail(relative, "invalid JSON: " + what);
        }
    }

    // An absent "ignore" means no patterns. Anything other than an array of strings fails.
    void readIgnorePatterns(const Value& manifest) {
        const Value& ignore = manifest.get("ignore");
        if (ignore.isUndefined()) return;
        if (!ignore.isArray()) fail(std::string(kManifest), "\"ignore\" must be an array of file name patterns");
        for (const Value& pattern : ignore.asArray()) {
            if (!pattern.isString()) fail(std::string(kManifest), "\"ignore\" must be an array of file name patterns");
            mIgnore.push_back(pattern.asString());
        }
    }

    // A pattern is tried on the whole relative path with FNM_PATHNAME, where "*" does not cross
    // "/", and on the leaf name alone. So "*.psd" skips "art/x.psd" through the leaf match.
    bool ignored(const std::string& relative) const {
        for (const std::string& pattern : mIgnore)
            if (fnmatch(pattern.c_str(), relative.c_str(), FNM_PATHNAME) == 0 ||
                fnmatch(pattern.c_str(), leafOf(relative).c_str(), 0) == 0)
                return true;
        return false;
    }

    // Names starting with "." and ignored entries are skipped. For folders, recursion is disabled
    // so nothing inside them is visited. Files are sorted for later binary searches.
    void scan() {
        mFolders.insert("");
        for (auto it = fs::recursive_directory_iterator(mRoot); it != fs::recursive_directory_iterator(); ++it) {
            std::string relative = fs::relative(it->path(), mRoot).generic_string();
            bool hidden = leafOf(relative).starts_with(".");
            if (hidden || ignored(relative)) {
                if (it->is_directory()) it.disable_recursion_pending();
                continue;
            }
            if (it->is_directory()) mFolders.insert(relative);
            else if (it->is_regular_file()) mFiles.push_back(relative);
        }
        std::sort(mFiles.begin(), mFiles.end());
    }

    // A path written in `file`: relative to that file's folder, or to the source folder when it starts with "/".
    std::string resolvePath(const std::string& file, std::string_view path) const {
        // Splits on "/", dropping empty and "." parts and popping on "..". For the file
        // "a/b.item.json" and path "../c/d.png", "a/../c/d.png" becomes "c/d.png". The path
        // "/x.png" becomes "x.png". Climbing above the source folder fails.
        std::vector<std::string> parts;
        std::string base = path.starts_with("/") ? std::string() : parentOf(file);
        std::string full = base.empty() ? std::string(path) : base + "/" + std::string(path);
        size_t start = 0;
        // `<=` lets the last segment be handled even when the path ends with "/".
        while (start <= full.size()) {
            size_t end = full.find('/', start);
            if (end == std::string::npos) end = full.size();
            std::string part = full.substr(start, end - start);
            if (part == "..") {
                if (parts.empty()) fail(file, fmt::format("\"{}\" leads out of the source folder", path));
                parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            start = end + 1;
        }
        std::string resolved;
        for (const std::string& part : parts) resolved = join(resolved, part);
        return resolved;
    }

    // The target must be a scanned file, so hidden or ignored files cannot be named.
    std::string requireFile(const std::string& from, const Value& path, const std::string& what) const {
        if (!path.isString() || path.asString().empty()) fail(from, fmt::format("{} must be a file path", what));
        std::string resolved = resolvePath(from, path.asString());
        if (!std::binary_search(mFiles.begin(), mFiles.end(), resolved))
            fail(from, fmt::format("{} \"{}\" names no file of the source folder", what, path.asString()));
        return resolved;
    }

    // Only the manifest may also carry "ignore" and "folderName".
    void checkKeys(const std::string& file, const Value& description, bool manifest) const {
        static constexpr std::string_view keys[] = {"type",       "name",         "id",        "file",
                                                    "mimeType",   "attributes",   "userAttributes",
                                                    "properties", "tags",         "description",
                                                    "shortDescription", "license", "attachments", "version"};
        if (!description.isObject()) fail(file, "must hold one JSON object");
        for (const auto& [key, value] : description.asObject()) {
            bool known = std::find(std::begin(keys), std::end(keys), key) != std::end(keys) ||
                         (manifest && (key == "ignore" || key == "folderName"));
            if (!known) fail(file, fmt::format("unknown key \"{}\"", key));
        }
    }

    // An absent key gives `fallback`. A present key must be a non-empty string; an empty string is
    // an error rather than a fallback.
    std::string stringMember(const std::string& file, const Value& description, const char* key,
                             std::string fallback) const {
        const Value& value = description.get(key);
        if (value.isUndefined()) return fallback;
        if (!value.isString() || value.asString().empty()) fail(file, fmt::format("\"{}\" must be a non-empty string", key));
        return value.asString();
    }

    // The default name is the source folder's name for the manifest, or the file name without
    // ".item.json" ("hero.item.json" gives "hero"). "type" defaults to "Project" for the manifest,
    // else to the type the main file's extension implies. The mime type defaults to "" without a
    // main file, else to the file's mime type or application/octet-stream.
    SourceItem describedItem(const std::string& file, Value description, bool manifest) {
        checkKeys(file, description, manifest);
        SourceItem item;
        item.source = file;
        item.folder = parentOf(file);
        std::string defaultName = manifest ? mRoot.filename().string()
                                           : leafOf(file).substr(0, leafOf(file).size() - kItemSuffix.size());
        item.name = stringMember(file, description, "name", defaultName);
        std::string fileType, fileMime;
        const Value& mainFile = description.get("file");
        if (!mainFile.isUndefined()) {
            item.mainFile = requireFile(file, mainFile, "\"file\"");
            assetTypeForFile(item.mainFile, fileType, fileMime);
            // Claiming keeps the file from also becoming a separate plain asset item later.
            claim(file, item.mainFile);
        }
        item.type = stringMember(file, description, "type", manifest ? "Project" : fileType);
        if (item.type.empty()) fail(file, "\"type\" is missing (the content type name, e.g. \"Scene\")");
        if (std::find(std::begin(kContentTypes), std::end(kContentTypes), item.type) == std::end(kContentTypes))
            fail(file, fmt::format("\"{}\" is no content type of the player", item.type));
        item.mimeType = stringMember(file, description, "mimeType", item.mainFile.empty() ? "" : (fileMime.empty() ? "application/octet-stream" : fileMime));
        const Value& attachments = description.get("attachments");
        if (!attachments.isUndefined() && !attachments.isArray()) fail(file, "\"attachments\" must be an array");
        for (size_t i = 0; i < attachments.size(); ++i) item.attachments.push_back(attachment(file, attachments.at(i), i));
        item.description = std::move(description);
        return item;
    }

    // Only the keys name, queryParam, index, file and mimeType are allowed, and name must be a
    // non-empty string. A missing index becomes 0. The mime type comes from the entry, else from
    // `assetTypeForFile`, with application/octet-stream as the starting value.
    SourceAttachment attachment(const std::string& file, const Value& entry, size_t index) {
        std::string where = fmt::format("attachments[{}]", index);
        if (!entry.isObject()) fail(file, where + " must be an object");
        for (const auto& [key, value] : entry.asObject())
            if (key != "name" && key != "queryParam" && key != "index" && key != "file" && key != "mimeType")
                fail(file, fmt::format("{}: unknown key \"{}\"", where, key));
        const Value& name = entry.get("name");
        if (!name.isString() || name.asString().empty()) fail(file, where + " needs a \"name\" (e.g. \"lod\", \"preview\")");
        SourceAttachment result;
        result.file = requireFile(file, entry.get("file"), where + ".file");
        claim(file, result.file);
        std::string type, mime = "application/octet-stream";
        assetTypeForFile(result.file, type, mime);
        result.record = Value::object({{"name", name}});
        const Value& queryParam = entry.get("queryParam");
        if (!queryParam.isUndefined() && !queryParam.isNumber()) fail(file, where + ".queryParam must be a number");
        if (queryParam.isNumber()) result.record["queryParam"] = queryParam;
        const Value& attachmentIndex = entry.get("index");
        if (!attachmentIndex.isUndefined() && !attachmentIndex.isIntegral()) fail(file, where + ".index must be a whole number");
        result.record["index"] = attachmentIndex.isUndefined() ? Value(0) : attachmentIndex;
        result.record["mimeType"] = stringMember(file, entry, "mimeType", mime);
        return result;
    }

    // One item file may claim the same file twice, for example as main file and attachment, but a
    // second item file fails. The manifest and item files can never be claimed as assets.
    void claim(const std::string& by, const std::string& file) {
        auto [it, added] = mClaimed.emplace(file, by);
        if (!added && it->second != by)
            fail(by, fmt::format("\"{}\" already belongs to {}", file, it->second));
        if (file == kManifest || file.ends_with(kItemSuffix)) fail(by, fmt::format("\"{}\" is an item file, not an asset", file));
    }

    // The manifest goes first, because `layOut` takes `mItems.front()` as the root. Item files
    // follow in sorted path order. Every remaining unclaimed file becomes a plain asset named by
    // its leaf without the last extension ("textures/wood.png" gives "wood"). An unknown extension
    // fails.
    void describeItems(const Value& manifest) {
        mItems.push_back(describedItem(std::string(kManifest), manifest, true));
        for (const std::string& file : mFiles)
            if (file.ends_with(kItemSuffix)) mItems.push_back(describedItem(file, readJson(file), false));
        for (const std::string& file : mFiles) {
            if (file == kManifest || file.ends_with(kItemSuffix) || mClaimed.count(file)) continue;
            SourceItem item;
            item.source = file;
            item.folder = parentOf(file);
            item.mainFile = file;
            if (!assetTypeForFile(file, item.type, item.mimeType))
                fail(file, "no content type for this extension; describe the file in an .item.json file or list it "
                           "under \"ignore\" in project.json");
            std::string leaf = leafOf(file);
            item.name = leaf.substr(0, leaf.rfind('.'));
            mItems.push_back(std::move(item));
        }
    }

    // An explicit id must have the platform form. Without one, the id is derived from "item:" plus
    // the source path, so moving or renaming the file changes it. Ids must be unique across the
    // project and names unique within a folder.
    void assignIds() {
        std::map<std::pair<std::string, std::string>, std::string> names; // (folder, name) -> source
        std::map<std::string, std::string> ids;                              // id -> source
        for (SourceItem& item : mItems) {
            item.id = item.description.isObject() ? stringMember(item.source, item.description, "id", "") : "";
            if (item.id.empty()) item.id = derivedId("item:" + item.source);
            else if (!isPlatformId(item.id)) fail(item.source, "\"id\" must be 24 lowercase hexadecimal digits");
            if (auto [it, added] = ids.emplace(item.id, item.source); !added)
                fail(item.source, fmt::format("the id {} is already used by {}", item.id, it->second));
            if (auto [it, added] = names.emplace(std::pair(item.folder, item.name), item.source); !added)
                fail(item.source, fmt::format("the name \"{}\" is already used in this folder by {}", item.name, it->second));
            // Both the defining file and the main file map to the id, so a link may name either
            // the .item.json or the asset itself.
            mIdByPath[item.source] = item.id;
            if (!item.mainFile.empty()) mIdByPath[item.mainFile] = item.id;
        }
    }

    std::string linkTarget(const std::string& from, std::string_view path) const {
        std::string resolved = resolvePath(from, path);
        auto it = mIdByPath.find(resolved);
        if (it == mIdByPath.end()) fail(from, fmt::format("the link \"{}\" names no item of the project", path));
        return it->second;
    }

    // Derived from the relative folder path, with "" for the source folder, so the same folder
    // always gets the same id.
    static std::string folderId(const std::string& folder) { return derivedId("folder:" + folder); }

    // Plain assets get only the base keys plus filename and mimeType. Described items flatten
    // attributes and userAttributes and collect their links. "attributes" is kept even when empty
    // if the key was written, while "userAttributes" appears only when non-empty.
    Value record(const SourceItem& item) const {
        Value record = Value::object({{"_id", item.id},
                                      {"name", item.name},
                                      {"type", item.type},
                                      {"folder", Value::object({{"_id", folderId(item.folder)}, {"name", folderName(item.folder)}})},
                                      {"links", Value::array()}});
        if (!item.description.isObject()) {
            record["filename"] = leafOf(item.mainFile);
            record["mimeType"] = item.mimeType;
            return record;
        }
        const Value& d = item.description;
        AttributeFlattener flattener(item.id, item.source,
                                     [&](std::string_view path) { return linkTarget(item.source, path); });
        Object attributes, userAttributes;
        Array links;
        flattener.flattenFields(d.get("attributes"), "attributes", attributes, links);
        flattener.flattenFields(d.get("userAttributes"), "userAttributes", userAttributes, links);
        record["links"] = Value(std::move(links));
        if (!attributes.empty() || d.has("attributes")) record["attributes"] = Value(std::move(attributes));
        if (!userAttributes.empty()) record["userAttributes"] = Value(std::move(userAttributes));
        if (!item.mainFile.empty()) {
            record["filename"] = leafOf(item.mainFile);
            record["mimeType"] = item.mimeType;
        }
        const Value& properties = d.get("properties");
        if (!properties.isUndefined()) {
            if (!properties.isObject()) fail(item.source, "\"properties\" must be an object of strings");
            for (const auto& [key, value] : properties.asObject())
                if (!value.isString()) fail(item.source, fmt::format("property \"{}\" must be a string", key));
            record["properties"] = properties;
        }
        const Value& tags = d.get("tags");
        if (!tags.isUndefined()) {
            bool strings = tags.isArray() && std::all_of(tags.asArray().begin(), tags.asArray().end(),
                                                         [](const Value& t) { return t.isString(); });
            if (!strings) fail(item.source, "\"tags\" must be an array of strings");
            record["tags"] = tags;
        }
        for (const char* key : {"description", "shortDescription", "license"})
            if (d.has(key)) record[key] = stringMember(item.source, d, key, "");
        const Value& version = d.get("version");
        if (!version.isUndefined()) {
            // Keys missing from "version" keep the defaults 0, 0 and 1.
            Value v = Value::object({{"major", 0}, {"minor", 0}, {"revision", 1}});
            if (!version.isObject()) fail(item.source, "\"version\" must be an object with major, minor, revision");
            for (const auto& [key, value] : version.asObject()) {
                if ((key != "major" && key != "minor" && key != "revision") || !value.isIntegral())
                    fail(item.source, "\"version\" must be an object with whole numbers major, minor, revision");
                v[key] = value;
            }
            record["version"] = v;
        }
        return record;
    }

    // Relies on `mRootFolderName`, which `layOut` sets before it builds any record.
    std::string folderName(const std::string& folder) const { return folder.empty() ? mRootFolderName : leafOf(folder); }

    // The root folder's name comes from "folderName", else from the project name. The root item
    // stays first, and the remaining items are sorted by source path so the output order is
    // reproducible.
    PackageWriter layOut(const Value& manifest) {
        const SourceItem& root = mItems.front();
        mRootFolderName = stringMember(std::string(kManifest), manifest, "folderName", root.name);
        PackageWriter writer;
        writer.setRoot(root.id, root.type, folderId(""));
        std::vector<const SourceItem*> order;
        for (const SourceItem& item : mItems) order.push_back(&item);
        std::sort(order.begin() + 1, order.end(), [](auto* a, auto* b) { return a->source < b->source; });
        for (const SourceItem* item : order) {
            writer.addItem(record(*item), item->mainFile.empty() ? std::vector<uint8_t>() : readBytes(item->mainFile));
            for (const SourceAttachment& attachment : item->attachments)
                writer.addAttachment(item->id, attachment.record, readBytes(attachment.file));
        }
        for (const std::string& folder : mFolders) {
            // The source folder's parent is a fixed derived id that matches no folder in the
            // package.
            std::string parent = folder.empty() ? derivedId("folder-outside:") : folderId(parentOf(folder));
            writer.addFolder(Value::object({{"_id", folderId(folder)}, {"name", folderName(folder)}, {"parent", parent}}));
        }
        return writer;
    }

    fs::path mRoot;
    std::vector<std::string> mIgnore;
    std::vector<std::string> mFiles;    // sorted relative paths
    std::set<std::string> mFolders;     // relative paths, "" for the source folder
    std::map<std::string, std::string> mClaimed; // file -> item file that uses it
    std::vector<SourceItem> mItems;     // the manifest first
    // Relative path of a defining file or main file mapped to its item's id; links resolve through
    // it.
    std::map<std::string, std::string> mIdByPath;
    std::string mRootFolderName;
};

} // namespace

// Each call builds a fresh reader, so state never carries over between projects.
PackageWriter readSourceProject(const fs::path& sourceDir, SourceSummary* summary) {
    return SourceReader(sourceDir).read(summary);
}

} // namespace korvanix::tolvpack
