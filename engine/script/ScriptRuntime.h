#pragma once
// The engine side of every call a script makes: named bridge libraries ("sceneobject", "events", ...) whose
// functions take the call's payload, buffers and calling script, and the handles that stand for engine objects in
// Lua. Main thread only.
//
// A call "<library>.<function>" reaches the registered function; an unknown library logs "Unknown lib: <library>",
// an unknown function "Unknown func <function> in lib <library>", and both answer nothing.
//
// Handles are weak: the runtime never keeps an object alive, and a handle whose object is gone resolves to nothing
// (a destroyed object is unknown to scripts). Handle ids count from 1 and are not reused until resetHandles().

#include "engine/core/Promise.h"
#include "engine/core/Value.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvanix::script {

// A buffer a script handed over with a call: exactly the elements it wrote.
struct BufferView {
    enum class Kind { Bytes = 0, Floats = 1 };
    Kind kind = Kind::Bytes;
    std::span<const uint8_t> bytes;  // Bytes
    std::span<const float> floats;   // Floats
};

// What a bridge function answers: a value now, or an asynchronous task whose value arrives later (the script gets
// a promise for it).
struct BridgeResult {
    BridgeResult() = default;
    BridgeResult(Value v) : value(std::move(v)) {}
    BridgeResult(Promise<Value> p) : async(std::move(p)) {}
    Value value;
    std::optional<Promise<Value>> async;
};

struct BridgeCall {
    const Value& payload;
    std::span<const BufferView> buffers;
    int scriptId; // the calling instance, 0 for hooks
};

using BridgeFunction = std::function<BridgeResult(const BridgeCall&)>;

class ScriptRuntime {
public:
    ScriptRuntime();
    ~ScriptRuntime();
    ScriptRuntime(const ScriptRuntime&) = delete;
    ScriptRuntime& operator=(const ScriptRuntime&) = delete;

    // Adds (or replaces) one function of a library.
    void addFunction(std::string_view library, std::string_view function, BridgeFunction fn);
    bool hasLibrary(std::string_view library) const;
    // Called by dispose() (at every state reset), for libraries that hold resources of their own.
    void addDisposer(std::function<void()> fn);

    // Routes "<library>.<function>". Exceptions of the function propagate.
    BridgeResult sendMessage(std::string_view target, const Value& payload, std::span<const BufferView> buffers,
                             int scriptId);

    // --- handles --------------------------------------------------------------------------------------------------
    // The handle record {_isHandle, id, type, basetype[, nodeId]} of an object, made once per object; nothing (null)
    // for no object. `type` is e.g. "sgbox" or "material", `basetype` "sceneobject" or "item".
    Value makeObjectHandle(const std::shared_ptr<void>& object, std::string type, std::string basetype,
                           std::string nodeId = {});
    // The object of a handle id while it lives; null when the id is unknown or the object is gone.
    std::shared_ptr<void> getObject(int64_t handleId) const;
    // The object if its handle's basetype matches.
    std::shared_ptr<void> getObject(int64_t handleId, std::string_view basetype) const;
    template <class T>
    std::shared_ptr<T> getObjectAs(int64_t handleId, std::string_view basetype) const {
        return std::static_pointer_cast<T>(getObject(handleId, basetype));
    }
    // The handle id of an object id (a scene object's or item's id), 0 when none was made.
    int64_t findHandleById(const std::string& objectId) const;
    void resetHandles();
    size_t handleCount() const { return mHandles.size(); }

    // resetHandles and every disposer (errors logged).
    void dispose();

private:
    struct HandleEntry {
        std::weak_ptr<void> object;
        const void* key = nullptr;
        Value record;
        std::string objectId;
    };
    struct StringHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using Library = std::unordered_map<std::string, BridgeFunction, StringHash, std::equal_to<>>;
    std::unordered_map<std::string, Library, StringHash, std::equal_to<>> mLibraries;
    std::vector<std::function<void()>> mDisposers;

    std::unordered_map<int64_t, HandleEntry> mHandles;
    std::unordered_map<const void*, int64_t> mHandleByObject;
    std::unordered_map<std::string, int64_t> mHandleByObjectId;
    int64_t mNextHandle = 1;
};

} // namespace korvanix::script
