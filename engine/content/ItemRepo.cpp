/*
 * Serves content items from packages held in memory; there is no network path, so anything not
 * loaded from a package fails or resolves to null. Loading a package parses its bytes, registers
 * it, records each raw item in `mLoadedItems`, and warns about dangling links. It then prepares
 * every item in `mPreparedItems` and wraps the whole in a synthetic read-only "root" package item.
 * Later lookups read those two maps and the registry's folder tree.
 */
#include "engine/content/ItemRepo.h"

#include "engine/content/ItemPreparator.h"

#include "engine/content/PackageTools.h"
#include "engine/core/Logger.h"
#include "engine/core/Exceptions.h"

#include <fmt/format.h>

namespace korvanix {

namespace {

// Reused as the reason text in every "cannot load" message.
constexpr std::string_view kNoNetwork = "the player has no connection to the content platform";

} // namespace

ItemRepo::ItemRepo(PackageRegistry& registry, ObjectUrlRegistry& urls) : mRegistry(registry), mUrls(urls) {}

Promise<std::shared_ptr<const PackageItem>> ItemRepo::loadPackage(std::string url, PackageProgressCallback progress) {
    std::optional<Blob> bytes = mUrls.resolve(url);
    // The error says whether the URL was an in-memory one that has since been revoked, or any
    // other URL, which this repo never reads.
    if (!bytes) {
        throw LoaderException(fmt::format("ItemRepo: Unable to load package {}: {}", url,
                                          ObjectUrlRegistry::isObjectUrl(url)
                                              ? std::string("the in-memory URL was revoked")
                                              : std::string("only in-memory URLs are read here, and ") + std::string(kNoNetwork)));
    }
    auto loading = loadPackage(std::move(*bytes), std::move(progress));
    co_return co_await loading;
}

Promise<std::shared_ptr<const PackageItem>> ItemRepo::loadPackage(Blob bytes, PackageProgressCallback progress) {
    auto reading = PackageTools::parsePackage(std::move(bytes), "root", std::move(progress));
    ParsedPackage parsed = co_await reading;
    std::string rootId = parsed.rootId;
    std::vector<std::string> ids;
    // Ids are collected before `parsed` is moved into the registry below.
    for (const auto& [id, record] : parsed.metadata) ids.push_back(id);
    mRegistry.addPackage("root", std::move(parsed));

    // The batch in reverse package order, as the records are linked and prepared.
    std::vector<RecordPtr> batch;
    for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
        RecordPtr record = mRegistry.getItem(*id);
        // Records must be in `mLoadedItems` before `linkRecords`, which checks targets there.
        mLoadedItems[*id] = record;
        batch.push_back(std::move(record));
    }
    // Only logs warnings; items with dangling links are still prepared.
    linkRecords(batch);
    prepareRecords(batch);

    auto item = std::make_shared<PackageItem>();
    item->packageContent = mRegistry.getItem(rootId);
    item->record = Value::object({{"_id", "root"},
                                  {"name", "Root package"},
                                  {"type", "Package"},
                                  {"packageType", item->packageContent->get("type")},
                                  {"links", Value::array()},
                                  {"attributes", Value::object()},
                                  {"readOnly", true},
                                  {"isPackaged", false}});
    item->prepared = PreparedItem::fromRecord(item->record);
    item->prepared->packageType = item->packageContent->get("type").stringOr("");
    item->prepared->readOnly = true;
    // Null when the root id did not produce a prepared item.
    item->prepared->packageContent = getPreparedItem(rootId);
    // Every item of a package belongs to it and is read-only: the package is what was published, and run-time
    // changes (scripts setting fields) are made to the prepared items in memory, never written back.
    for (const std::string& id : ids) {
        if (PreparedItemPtr packaged = getPreparedItem(id)) {
            packaged->isPackaged = true;
            packaged->readOnly = true;
            packaged->packageItem = item->prepared;
        }
    }
    // Replaces any earlier active package, though its items stay in both maps.
    mActiveItem = item;
    co_return mActiveItem;
}

// Example: if A links to B and B comes later in the batch, then without the first pass `expand(A)`
// would find no B.
void ItemRepo::prepareRecords(const std::vector<RecordPtr>& batch) {
    // Two passes: every item exists before any is expanded, so link fields find their targets.
    for (const RecordPtr& record : batch) {
        PreparedItemPtr item = PreparedItem::fromRecord(*record);
        item->isPackaged = true;
        mPreparedItems[item->id] = std::move(item);
    }
    for (const RecordPtr& record : batch) {
        PreparedItemPtr& item = mPreparedItems[record->get("_id").asString()];
        // Targets outside the repo get a null pointer here; with no target and no stop flag,
        // `readLinkValue` leaves the link field empty.
        for (ItemLink& link : item->links) link.item = getPreparedItem(link.to);
    }
    ItemPreparator preparator;
    // The fetcher looks up the whole repo by id, so links may also reach items from earlier
    // packages.
    preparator.setItemFetcher([this](const ItemLink& link) { return getPreparedItem(link.to); });
    for (const RecordPtr& record : batch) preparator.expand(mPreparedItems[record->get("_id").asString()]);
}

PreparedItemPtr ItemRepo::getPreparedItem(std::string_view id) const {
    auto it = mPreparedItems.find(std::string(id));
    return it == mPreparedItems.end() ? nullptr : it->second;
}

void ItemRepo::linkRecords(const std::vector<RecordPtr>& batch) const {
    for (const RecordPtr& record : batch) {
        for (const Value& link : record->get("links").asArray()) {
            const std::string& to = link.get("to").asString();
            // A link is accepted when its target is loaded or it is flagged `stopRecursion`;
            // anything else is logged, never thrown.
            if (mLoadedItems.count(to) || link.get("stopRecursion").boolOr(false)) continue;
            logWarn("Missing link in item '{}' ({}) to: {} with usage {}", record->get("name").stringOr(""),
                    record->get("_id").stringOr(""), to, link.get("usage").stringOr(""));
        }
    }
}

RecordPtr ItemRepo::getLoadedItem(std::string_view id) const {
    auto it = mLoadedItems.find(std::string(id));
    return it == mLoadedItems.end() ? nullptr : it->second;
}

// Only already-loaded records are returned; any other id logs and throws.
Promise<RecordPtr> ItemRepo::loadItem(std::string id) {
    if (RecordPtr loaded = getLoadedItem(id)) co_return loaded;
    std::string message = fmt::format("ItemRepo: Unable to load item {}: {}", id, kNoNetwork);
    logError("{}", message);
    throw LoaderException(message);
}

RecordPtr ItemRepo::resolveRelativePath(const Value& base, std::string_view path) const {
    RecordPtr folder = mRegistry.getFolder(base.get("folder").get("_id").stringOr(""));
    std::vector<std::string_view> parts;
    // Splits on "/" and keeps empty parts. Every part but the last is a folder step, and the last
    // is the item name.
    for (size_t start = 0;;) {
        size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    for (size_t i = 0; i + 1 < parts.size() && folder; ++i) {
        if (parts[i].empty() || parts[i] == ".") continue;
        // For example, "../img/a.png" moves to the parent folder, then into "img", then looks up
        // "a.png" there. An empty part or "." stays in the current folder.
        if (parts[i] == "..") folder = mRegistry.getFolder(folder->get("parent").stringOr(""));
        else folder = mRegistry.findFolder(parts[i], folder->get("_id").asString());
    }
    // Any folder step that finds nothing yields null.
    if (!folder) return nullptr;
    return mRegistry.findItem(parts.back(), folder->get("_id").asString());
}

Promise<RecordPtr> ItemRepo::loadItemByRelativePath(std::string baseId, std::string path) {
    RecordPtr base = mRegistry.getItem(baseId);
    if (!base) {
        // The base must be a registered record; a path that does not resolve returns null instead
        // of throwing.
        throw LoaderException(
            fmt::format("ItemRepo: Unable to load item by relative path: {}: {} is not packaged, and {}", path, baseId, kNoNetwork));
    }
    RecordPtr target = resolveRelativePath(*base, path);
    if (!target) co_return nullptr;
    // A resolved target that is missing from `mLoadedItems` still makes `loadItem` throw.
    auto loading = loadItem(target->get("_id").asString());
    co_return co_await loading;
}

std::optional<std::string> ItemRepo::createPackageItemUrl(std::string_view id) {
    std::optional<PackageFile> file = mRegistry.getFile(id);
    // Ids with no packaged file give no URL.
    if (!file) return std::nullopt;
    return mUrls.create(file->blob);
}

bool ItemRepo::revokePackageItemUrl(std::string_view url) { return mUrls.revoke(url); }

// Checks raw records only, not prepared items.
bool ItemRepo::isItemKnown(std::string_view id) const { return mLoadedItems.count(std::string(id)) > 0; }

// Drops both the record and the prepared item; the registry keeps its copy.
void ItemRepo::invalidateId(std::string_view id) {
    mLoadedItems.erase(std::string(id));
    mPreparedItems.erase(std::string(id));
}

// The registry and any created URLs are left as they are.
void ItemRepo::clear() {
    mLoadedItems.clear();
    mPreparedItems.clear();
    mActiveItem.reset();
}

} // namespace korvanix
