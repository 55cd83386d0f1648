#pragma once
// The Script item: a Lua text (the item's file) that scene objects attach as behaviours. On load it reads its
// text, asks the script engine for the properties the script declares (publicFields, logged as "Script '<name>'
// compilation successful. Props found: <n>"), registers itself with the engine and only then counts as finished;
// destroyed, it leaves the engine. Main thread only.

#include "engine/content/Item.h"
#include "engine/loading/ItemTypeRegistry.h"

#include <string>

namespace korvanix::script {

class ScriptEngine;

class ScriptItem final : public Item {
public:
    ScriptItem(PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode, ScriptEngine& scripts);

    std::string getType() const override { return "Script"; }
    Promise<void> create(const Value& options) override;
    Promise<void> load(const Value& options) override;
    void destroy() override;

    const std::string& code() const { return mCode; }
    bool containsCode() const;
    std::string getLanguage() const { return "lua"; }
    // [{name, defaultValue, type, order, info}], "node" first.
    const Value& publicFields() const { return mPublicFields; }
    // New code: fields refreshed, the engine's copy replaced; emits "script:codeUpdated" {id, code}.
    Promise<void> setCode(std::string code);

private:
    Promise<void> refresh();

    ScriptEngine& mScripts;
    std::string mCode;
    Value mPublicFields = Value::array();
    bool mRegistered = false;
};

// Adds the "Script" kind, whose items register with `scripts`.
void registerScriptItemKind(ScriptEngine& scripts, ItemTypeRegistry& registry = ItemTypeRegistry::instance());

} // namespace korvanix::script
