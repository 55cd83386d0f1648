/*
 * Implements the runtime item base. The constructor checks the prepared item, picks the
 * level-of-detail mode, builds the level list and registers field and custom-field listeners with
 * the engine. The destructor removes those listeners by the keys it stored. Field and link
 * accessors read and write the prepared item's field instances and links directly, creating
 * missing ones on write. preloadAndReturnUrl maps the active level onto an item-cache entry and
 * reports progress. The loadingManager hooks forward to the engine's loading service only when
 * there is one.
 */
#include "engine/content/Item.h"

#include "engine/core/Exceptions.h"
#include "engine/content/Block.h"
#include "engine/content/ContentSchema.h"
#include "engine/content/RandomId.h"
#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace korvanix {

Item::Item(PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode)
    : mInstanceId(randomHexId()), mItem(std::move(item)), mEngine(engine), mLodMode(LodMode::OnlyHighestLod) {
    // require runs after the initializers, so it checks the moved-in pointer; without it the id
    // copy and buildLodLevels would dereference a null or id-less item.
    require(mItem && !mItem->id.empty(), "Item is null or incomplete!");
    // An explicit mode wins, then the engine's default, then OnlyHighestLod without an engine; it
    // must be set before buildLodLevels, which uses it to pick the starting level.
    mLodMode = lodMode.value_or(engine ? engine->defaultLodMode() : LodMode::OnlyHighestLod);
    buildLodLevels();
    if (mEngine) {
        const std::string id = mItem->id;
        // Stored under the local name "item"; the destructor tells this entry from the
        // "customField" one by name to call the matching remove function.
        mUpdateListeners["item"] = mEngine->addUpdateListener(
            id, [this, id](const std::string& field, const Value& value, const std::string& type, const Value& old) {
                // Exceptions from a subclass handler are logged with the item id and swallowed, so
                // they stop here instead of leaving the lambda.
                try {
                    updateEvent(field, value, type, old);
                } catch (const std::exception& e) {
                    logError("Error in Item.updateEvent(): {} {}", id, e.what());
                }
            });
        mUpdateListeners["customField"] = mEngine->addCustomFieldListener(
            id, [this, id](const std::string& field, FieldAction action, const Value& value, const std::string& type,
                           const Value& old) {
                try {
                    customFieldEvent(field, action, value, type, old);
                } catch (const std::exception& e) {
                    logError("Error in Item.customFieldEvent(): {} {}", id, e.what());
                }
            });
    }
    // The first stateChanged event is emitted only after the levels are built and the listeners
    // registered.
    setState(ItemState::None);
}

Item::~Item() {
    // The listener lambdas capture this, so every reference and engine listener is removed here;
    // one left registered would call into a destroyed item.
    stopListenReferenceUpdates();
    if (!mEngine) return;
    for (const auto& [name, key] : mUpdateListeners) {
        // Only the "customField" entry is a custom-field listener; "item" and the keys added by
        // listenUpdates are update listeners.
        if (name == "customField") {
            mEngine->removeCustomFieldListener(key);
        } else {
            mEngine->removeUpdateListener(key);
        }
    }
    for (const auto& [name, key] : mItemUpdateListeners) mEngine->removeUpdateListener(key);
}

std::string Item::getId() const { return mItem && !mItem->id.empty() ? mItem->id : std::string("<unknownId>"); }

void Item::setState(ItemState state) {
    mState = state;
    // Emitted synchronously, so handlers run before setState returns and see the new mState.
    eventBus().emitSync(events::ItemStateChanged, EventArgs{std::any(ItemStateRecord{this})});
}

Promise<void> Item::create(const Value&) {
    setState(ItemState::Created);
    return Promise<void>::resolved();
}

// The own state combined with the children's: the children count with their lowest state (an item that
// ended in error counts as settled, so one failed asset cannot hold everything back); an Alive item with
// children below Alive is only Created, a Finished item is Finished only with all children Finished.
ItemState Item::getState(std::vector<ItemStateEntry>* collector) const {
    // Starts at Finished and lower keeps the numerically smallest state, so with no children the
    // result equals the own state.
    ItemState children = ItemState::Finished;
    std::vector<ItemStateEntry> childEntries;
    auto lower = [&](ItemState s) {
        if (s == ItemState::Error) s = ItemState::Finished;
        if (static_cast<int>(s) < static_cast<int>(children)) children = s;
    };
    for (const ItemChild& child : enumerateChildren()) {
        if (const auto* runtime = std::get_if<std::shared_ptr<Item>>(&child)) {
            if (!*runtime) continue;
            std::vector<ItemStateEntry> sub;
            // Recurses into the child; its subtree is gathered in sub and nested under this item's
            // entry, not pushed to the caller's collector.
            lower((*runtime)->getState(collector ? &sub : nullptr));
            if (collector) childEntries.insert(childEntries.end(), sub.begin(), sub.end());
        } else if (const auto* record = std::get_if<Value>(&child)) {
            bool loads = record->get("load").truthy();
            // A record with a truthy load flag counts as None and is listed as an Unknown entry; a
            // record without it counts as settled and is not listed.
            lower(loads ? ItemState::None : ItemState::Finished);
            if (collector && loads) {
                ItemStateEntry entry;
                entry.type = "Unknown";
                childEntries.push_back(entry);
            }
        } else {
            // A bare id counts as settled and adds no entry.
            lower(ItemState::Finished);
        }
    }
    ItemState result = mState;
    if (mState == ItemState::Alive) {
        // Example: own Alive with a single child Created gives Created; own Finished with a single
        // child Alive gives Alive; a single child in Error counts as Finished and changes nothing.
        result = (children == ItemState::Alive || children == ItemState::Finished) ? ItemState::Alive : ItemState::Created;
    } else if (mState == ItemState::Finished) {
        result = children == ItemState::Finished ? ItemState::Finished
                 : children == ItemState::Alive  ? ItemState::Alive
                                                 : ItemState::Created;
    }
    if (collector) {
        ItemStateEntry entry;
        entry.item = this;
        entry.type = getType();
        entry.ownState = mState;
        entry.state = result;
        entry.children = std::move(childEntries);
        // Pushed after the recursion, so each call adds exactly one entry to the collector,
        // holding the whole subtree.
        collector->push_back(std::move(entry));
    }
    return result;
}

void Item::buildLodLevels() {
    mLodLevels.clear();
    // An item without a file gets no levels at all.
    if (!mItem->hasFile()) return;
    if (mItem->attachments.isArray()) {
        for (const Value& a : mItem->attachments.asArray()) {
            if (a.get("name").stringOr("") != "lod") continue;
            const Value& query = a.get("queryParam");
            // Only lod attachments with a numeric, nonzero query parameter and a string hash
            // become levels.
            if (!query.isNumber() || query.asNumber() == 0) continue;
            if (!a.get("hash").isString()) continue;
            mLodLevels.push_back({"attachment", query.asNumber(), a.get("hash").asString()});
        }
    }
    // The item's own file always joins as index -1, the lowest, so after sorting it is the last
    // level.
    mLodLevels.push_back({"item", -1, mItem->hash});
    // A larger query parameter is a smaller copy: smallest first, the full file last.
    std::stable_sort(mLodLevels.begin(), mLodLevels.end(),
                     [](const LodLevel& a, const LodLevel& b) { return a.index > b.index; });
    // Example: attachments with query 4 and 2 sort to 4, 2, -1; OnlyHighestLod starts on the full
    // file at index 2, other modes on the smallest copy at 0.
    mActiveLodLevel = mLodMode == LodMode::OnlyHighestLod ? mLodLevels.size() - 1 : 0;
}

// --- fields -------------------------------------------------------------------------------------------------

Value Item::getFieldValue(std::string_view name) const {
    auto field = getField(name);
    if (!field) return Value(nullptr);
    // A link field yields its value or link id rather than its stored value.
    if (field->kind() == FieldKind::Link) return field->valueOrLinkId();
    return field->value();
}

Value Item::getCustomFieldValue(std::string_view name) const {
    auto field = getCustomField(name);
    if (!field) return Value(nullptr);
    // A custom field linked to an item yields that item's id instead of its own value.
    if (auto target = field->linkItem()) return Value(target->id);
    return field->value();
}

Value Item::getFieldValueVec3(std::string_view name) const {
    Value v = getFieldValue(name);
    // A missing field or a missing component gives 0, so an absent field yields {x: 0, y: 0, z:
    // 0}.
    return Value::object({{"x", v.get("x").numberOr(0)}, {"y", v.get("y").numberOr(0)}, {"z", v.get("z").numberOr(0)}});
}

std::vector<std::shared_ptr<Block>> Item::getFieldList(std::string_view name) const {
    auto field = getField(name);
    if (!field) return {};
    // A tree gives its root's direct blocks, or none without a root; list and node-graph fields
    // give their blocks; other kinds give none.
    if (field->kind() == FieldKind::Tree) {
        auto root = field->rootBlock();
        return root ? root->blocks().items() : std::vector<std::shared_ptr<Block>>{};
    }
    if (field->kind() == FieldKind::List || field->kind() == FieldKind::NodeGraph) return field->blocks().items();
    return {};
}

void Item::setFieldValue(const std::string& name, Value value) {
    if (auto field = getField(name)) {
        // An existing field goes through setValue; only created fields use setValueSilently below.
        field->setValue(std::move(value));
        return;
    }
    // A field the stored item lacks: made from the type's definition when there is one.
    std::shared_ptr<Field> field;
    if (auto compiled = ContentSchema::instance().compiled(mItem->type)) {
        for (const auto& def : compiled->definitions) {
            // Only an Attribute definition of the same name is used, with its members; a
            // definition of another kind falls through to a bare Attribute.
            if (def->name == name && def->kind == FieldKind::Attribute) {
                field = Field::make(def->kind, def->name, def->members);
                break;
            }
        }
    }
    if (!field) field = Field::make(FieldKind::Attribute, name);
    // The value is set silently before the field is attached to the prepared item and appended to
    // its list.
    field->setValueSilently(std::move(value));
    field->attach(mItem, nullptr);
    mItem->fieldInstances.push_back(field);
}

void Item::setFieldValueDefault(const std::string& name, Value value) {
    // An existing field keeps its value even when it differs from the default.
    if (getField(name)) return;
    setFieldValue(name, std::move(value));
}

void Item::setFieldAndLinkValues(const std::vector<std::pair<std::string, FieldOrLinkValue>>& values) {
    for (const auto& [key, value] : values) {
        if (auto field = getField(key)) {
            // For a field key an item payload sets the link target, anything else sets the value.
            if (const auto* target = std::get_if<PreparedItemPtr>(&value)) {
                field->setLinkItem(*target);
            } else {
                field->setValue(std::get<Value>(value));
            }
            continue;
        }
        if (mItem->findLink(key)) {
            const auto* target = std::get_if<PreparedItemPtr>(&value);
            // For a link usage a Value payload passes null, clearing the link's target and id.
            setLinkItem(key, target ? *target : nullptr);
            continue;
        }
        // Unknown keys are only warned about; the remaining keys are still applied.
        logWarn("Link or field not found: {}", key);
    }
}

Value Item::getPropValue(std::string_view key) const {
    const Value& v = mItem->properties.get(key);
    // An undefined property is returned as null, the same empty value getFieldValue uses.
    return v.isUndefined() ? Value(nullptr) : v;
}

namespace {
// Inverse sRGB transfer on 0 to 1 input: linear below 0.04045, power 2.4 above. Example: 128 / 255
// = 0.502 gives about 0.216.
double srgbToLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
} // namespace

std::optional<LinearColor> Item::toColorObjRgb(const Value& colour) {
    // A non-object gives nothing; missing components give 0 and alpha keeps LinearColor's default
    // 1.
    if (!colour.isObject()) return std::nullopt;
    LinearColor out;
    out.r = srgbToLinear(colour.get("r").numberOr(0) / 255.0);
    out.g = srgbToLinear(colour.get("g").numberOr(0) / 255.0);
    out.b = srgbToLinear(colour.get("b").numberOr(0) / 255.0);
    return out;
}

std::optional<LinearColor> Item::toColorObjRgba(const Value& colour, std::optional<LinearColor> fallback) {
    auto out = toColorObjRgb(colour);
    if (!out) return fallback;
    // Alpha is scaled but not linearised; a missing a counts as 255, giving 1.
    out->a = colour.get("a").numberOr(255) / 255.0;
    return out;
}

// --- links --------------------------------------------------------------------------------------------------

PreparedItemPtr Item::getLinkItem(std::string_view usage) const {
    const ItemLink* link = getLink(usage);
    // The target is held weakly; an expired target gives null even though the link exists.
    return link ? link->item.lock() : nullptr;
}

std::string Item::getLinkItemId(std::string_view usage) const {
    const ItemLink* link = getLink(usage);
    return link ? link->to : std::string();
}

ItemLink& Item::getOrCreateLink(const std::string& usage, const PreparedItemPtr& target) {
    // An existing link is returned unchanged and target is ignored; only a new link takes it.
    if (ItemLink* link = mItem->findLink(usage)) return *link;
    ItemLink link;
    link.usage = usage;
    link.to = target ? target->id : std::string();
    link.item = target;
    mItem->links.push_back(std::move(link));
    return mItem->links.back();
}

void Item::setLinkItem(const std::string& usage, const PreparedItemPtr& target) {
    ItemLink& link = getOrCreateLink(usage, target);
    // Reassigned because getOrCreateLink leaves an existing link's target untouched.
    link.item = target;
    link.to = target ? target->id : std::string();
}

void Item::setLinkItemDefault(const std::string& usage, const PreparedItemPtr& target) {
    // Only a missing link is created; an existing one keeps its target.
    if (!mItem->findLink(usage)) getOrCreateLink(usage, target);
}

// --- change listening ---------------------------------------------------------------------------------------

std::string Item::listenUpdates(const std::string& field, ValueCallback callback) {
    // Without an engine nothing is registered and the empty key is returned.
    if (!mEngine) return {};
    std::string key = mEngine->addUpdateListener(
        mItem->id, [field, callback = std::move(callback)](const std::string& name, const Value& value,
                                                           const std::string&, const Value&) {
            if (name != field) return;
            try {
                callback(value);
            } catch (const std::exception& e) {
                logError("Error in Item.listenUpdates(): {}", e.what());
            }
        });
    // Stored with the engine key as its own local name, so the destructor removes it as an update
    // listener.
    mUpdateListeners[key] = key;
    return key;
}

void Item::listenItemUpdates(const std::string& itemId, const std::string& field, ValueCallback callback,
                             const std::string& key) {
    if (!mEngine) return;
    // Reusing a key first removes the listener already under it, so listeners are replaced rather
    // than stacked.
    removeItemUpdateListener(key);
    mItemUpdateListeners[key] = mEngine->addUpdateListener(
        itemId, [field, callback = std::move(callback)](const std::string& name, const Value& value,
                                                        const std::string&, const Value&) {
            if (name != field) return;
            try {
                callback(value);
            } catch (const std::exception& e) {
                logError("Error in Item.listenItemUpdates(): {}", e.what());
            }
        });
}

void Item::removeItemUpdateListener(const std::string& key) {
    auto it = mItemUpdateListeners.find(key);
    if (it == mItemUpdateListeners.end()) return;
    if (mEngine) mEngine->removeUpdateListener(it->second);
    mItemUpdateListeners.erase(it);
}

void Item::listenReferenceUpdates(const std::string& itemId, std::function<void()> callback) {
    // An empty id follows this item's own id.
    std::string id = itemId.empty() ? mItem->id : itemId;
    mReferenceListeners.push_back(eventBus().on(
        events::ItemReferencesUpdated, [id, callback = std::move(callback)](const std::string& updated) {
            if (updated == id) callback();
        }));
}

void Item::stopListenReferenceUpdates() {
    for (const auto& handle : mReferenceListeners) eventBus().off(events::ItemReferencesUpdated, handle);
    mReferenceListeners.clear();
}

// Emitted synchronously with this item's id, which listenReferenceUpdates callbacks compare
// against.
void Item::updateReferences() { eventBus().emitSync(events::ItemReferencesUpdated, EventArgs{std::any(mItem->id)}); }

// --- files --------------------------------------------------------------------------------------------------

std::optional<PreloadResult> Item::preloadAndReturnUrl(const std::string& itemId, const PreloadOptions& options) {
    const std::string id = itemId.empty() ? mItem->id : itemId;
    // Progress can be reported under another loading-manager id than the item fetched.
    const std::string progressId = options.loadingManagerItemId.empty() ? id : options.loadingManagerItemId;
    size_t level = mActiveLodLevel;
    // An explicit level index of 0 is ignored and the active level is used instead.
    if (options.lodLevelIndex && *options.lodLevelIndex != 0) level = size_t(*options.lodLevelIndex);
    // For another item's id no level applies and no hash is passed, so the cache rebuilds any
    // existing entry for it.
    const bool own = id == mItem->id;
    if (own && !mItem->hasFile()) return std::nullopt;
    if (!mEngine) return std::nullopt;
    std::optional<double> lodQuery;
    std::string hash = own ? mItem->hash : std::string();
    // Only an own attachment level sends its query and hash. Example: with levels 4, 2, -1, level
    // 1 requests query 2; the item level or an out-of-range index fetches the main file.
    if (own && level < mLodLevels.size() && mLodLevels[level].type == "attachment") {
        lodQuery = mLodLevels[level].index;
        hash = mLodLevels[level].hash;
    }
    auto entry = mEngine->addItemToCache(id, lodQuery, hash);
    if (!entry) return std::nullopt;
    // LOADED at 100 percent is reported only after the cache has the file.
    if (!options.noLoadingManagerUpdate) loadingManagerProgress(LoadingState::LOADED, 100, progressId);
    PreloadResult result;
    result.url = entry->url;
    if (options.returnObjectUrlAlso) result.objectUrl = entry->objectUrl;
    return result;
}

// --- loading-manager hooks ----------------------------------------------------------------------------------

void Item::loadingManagerProgress(LoadingState state, std::optional<double> percent, const std::string& id) {
    // An empty id reports progress for this item's own id.
    if (auto* lm = mEngine ? mEngine->loadingService() : nullptr) lm->setProgress(id.empty() ? mItem->id : id, state, percent);
}

void Item::loadingManagerImport(const std::string& url) {
    if (auto* lm = mEngine ? mEngine->loadingService() : nullptr) {
        lm->setObjectUrl(mItem->id, url);
        lm->setProgress(mItem->id, LoadingState::IMPORTING);
    }
}

void Item::loadingManagerUpdateInfo(const std::string& id) {
    if (auto* lm = mEngine ? mEngine->loadingService() : nullptr) lm->updateInfo(id.empty() ? mItem->id : id);
}

void Item::loadingManagerReady(const std::string& id) {
    if (auto* lm = mEngine ? mEngine->loadingService() : nullptr) lm->setObjectReady(id.empty() ? mItem->id : id);
}

void Item::loadingManagerDiscard() {
    if (auto* lm = mEngine ? mEngine->loadingService() : nullptr) lm->discard(mItem->id);
}

} // namespace korvanix
