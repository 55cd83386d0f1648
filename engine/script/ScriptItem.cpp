/*
 * Implements the Script item. `load` reads the item's file text through the object URL registry
 * and then runs `refresh`; `setCode` swaps in new text and runs `refresh` again. `refresh` asks
 * the script engine for the declared properties, emits an object-updated event and then registers
 * the code with the engine. `destroy` unregisters only if the last registration succeeded.
 * `registerScriptItemKind` binds the "Script" factory to one engine reference, which therefore has
 * to outlive the registry's use of it.
 */
#include "engine/script/ScriptItem.h"

#include "engine/core/EventEmitter.h"
#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"
#include "engine/platform/ObjectUrlRegistry.h"
#include "engine/script/ScriptEngine.h"

namespace korvanix::script {

ScriptItem::ScriptItem(PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode,
                       ScriptEngine& scripts)
    : Item(std::move(item), engine, lodMode), mScripts(scripts) {}

// Whitespace-only text counts as no code, so `refresh` reads no properties and the player's
// `addScript` creates no behaviour for it.
bool ScriptItem::containsCode() const { return mCode.find_first_not_of(" \t\r\n\f\v") != std::string::npos; }

Promise<void> ScriptItem::create(const Value&) {
    setState(ItemState::Created);
    return Promise<void>::resolved();
}

Promise<void> ScriptItem::refresh() {
    // Holding a shared pointer keeps the item alive while the coroutine is suspended at its
    // awaits.
    auto self = shared_from_this();
    const std::string id = getId();
    const std::string name = getName();
    // Cleared first, so text without code ends with [] instead of the previous code's properties.
    mPublicFields = Value::array();
    if (containsCode()) {
        auto reading = mScripts.getPublicProperties(mCode, name, id);
        Value props = co_await reading;
        mPublicFields = props;
        logInfo("Script '{}' compilation successful. Props found: {}", name, props.size());
    }
    // The update event goes out after the fields are set but before the engine registration has
    // finished.
    emitSync(events::ItemObjectUpdated, EventArgs{std::any(std::static_pointer_cast<Item>(self))});
    // The registration result decides whether `destroy` later calls `deleteScript`; a failed
    // `createScript` leaves nothing to delete.
    auto registering = mScripts.createScript(ScriptSource{id, name, mCode, mPublicFields});
    mRegistered = co_await registering;
}

Promise<void> ScriptItem::load(const Value&) {
    auto self = shared_from_this();
    loadingManagerProgress(LoadingState::IMPORTING);
    PreloadOptions options;
    options.returnObjectUrlAlso = true;
    options.noLoadingManagerUpdate = true;
    // When preloading fails, `mCode` keeps its previous text, which is empty on a first load, and
    // `refresh` still runs.
    if (auto file = preloadAndReturnUrl({}, options)) {
        if (auto blob = ObjectUrlRegistry::instance().resolve(file->objectUrl)) mCode = std::string(blob->text());
    }
    auto refreshing = refresh();
    co_await refreshing;
    loadingManagerProgress(LoadingState::DONE);
    // The item counts as finished only after its engine registration has been awaited.
    setState(ItemState::Finished);
}

Promise<void> ScriptItem::setCode(std::string code) {
    auto self = shared_from_this();
    mCode = std::move(code);
    auto refreshing = refresh();
    co_await refreshing;
    // Emitted only after `refresh`, so listeners see code that is already registered.
    eventBus().emitSync("script:codeUpdated", EventArgs{std::any(Value::object({{"id", getId()}, {"code", mCode}}))});
}

void ScriptItem::destroy() {
    if (mRegistered) mScripts.deleteScript(getId());
    mRegistered = false;
    setState(ItemState::Destroyed);
}

void registerScriptItemKind(ScriptEngine& scripts, ItemTypeRegistry& registry) {
    // `scripts` is captured by reference, so every item this factory makes shares that engine.
    registry.add("Script", [&scripts](PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode) {
        return std::make_shared<ScriptItem>(std::move(item), engine, lodMode, scripts);
    });
}

} // namespace korvanix::script
