#pragma once
// Persistent key-value storage that survives restarts of the program: one SQLite database file per database
// name, in WAL mode, holding string keys and MessagePack-encoded values grouped in collections.
//
// Every operation goes into one ordered queue worked off by the store's own thread, so a read queued after a
// write sees that write. Consecutive writes share a transaction; a write is acknowledged once its transaction
// has committed to the write-ahead log, which the kernel keeps even when the process is killed right after
// (synchronous=NORMAL: a power cut may lose the newest commits, never corrupt the file).
//
// Failures never stop the game: a database that cannot be opened (locked by another process past the busy
// timeout, corrupt, not a database, unwritable folder) is logged and left untouched on disk; reads then fail
// with the reason and writes are logged as failed. Opening is tried again on the next operation, so a lock that
// goes away heals by itself.
//
// Threads: the callback API may be used from any thread and calls back on the store's thread. The promise API
// must be called on a thread with an EventLoop (the main thread) and settles there; the store must be destroyed
// before that loop. Destruction finishes every queued operation first.

#include "engine/core/Promise.h"
#include "engine/core/Value.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct sqlite3;

namespace korvanix {

class EventLoop;

// Why a storage operation failed.
class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PersistentStoreLocation {
    // The folder that holds the database file; created (with its parents) when missing.
    std::filesystem::path directory;
    // The file is "<database>.sqlite3" in `directory`; the name must be a safe file name (see isSafeName).
    std::string database;
    std::string collection;
    // How long an operation waits for another process's lock before failing.
    int busyTimeoutMs = 2000;
};

// The answer of one operation. `error` is empty on success.
struct StoreReply {
    std::string error;
    std::optional<Value> value;    // get: the stored value, nothing when the key is absent
    std::vector<std::string> keys; // keys: the collection's keys in ascending order
    bool ok() const { return error.empty(); }
};

class PersistentStore {
public:
    using ReplyCallback = std::function<void(StoreReply)>;

    // "$XDG_DATA_HOME/korvanix-player" when XDG_DATA_HOME is an absolute path, else
    // "$HOME/.local/share/korvanix-player"; the current folder's "korvanix-player" when neither is known.
    static std::filesystem::path defaultRoot();
    // True for 1 to 128 characters of [A-Za-z0-9_.-] that are not "." or "..": usable as a folder or file name.
    static bool isSafeName(std::string_view name);
    // `name` itself when safe, else "x" followed by 24 hex digits of its SHA-256: distinct names stay distinct
    // and nothing taken from content can leave the storage folder.
    static std::string safeName(std::string_view name);

    // Where a game keeps its scripts' storage: the database "item_" + the active item's id (the collection
    // "tolvar-engine") in a folder of `root` named after the game's project item id, so that two games on one
    // machine never share keys although every package's active item is "root". Unsafe ids are hashed (safeName).
    static PersistentStoreLocation gameLocation(const std::filesystem::path& root, std::string_view projectItemId,
                                                std::string_view activeItemId);

    // Throws std::invalid_argument when the database name is not safe. Nothing is opened until the first
    // operation runs.
    explicit PersistentStore(PersistentStoreLocation location);
    ~PersistentStore();
    PersistentStore(const PersistentStore&) = delete;
    PersistentStore& operator=(const PersistentStore&) = delete;

    const PersistentStoreLocation& location() const { return mLocation; }
    std::filesystem::path file() const;

    // --- callback API (any thread; callbacks run on the store's thread) ---------------------------------------
    void get(std::string key, ReplyCallback done);
    void set(std::string key, Value value, ReplyCallback done = {});
    void remove(std::string key, ReplyCallback done = {});
    void clear(ReplyCallback done = {});
    void keys(ReplyCallback done);
    // Blocks until every operation queued before the call has finished.
    void flush();

    // --- promise API (the calling thread's EventLoop) ---------------------------------------------------------
    // Rejects with StorageError when the value cannot be read.
    Promise<std::optional<Value>> getAsync(std::string key);
    // Fulfil with true once committed, false when the write failed (already logged).
    Promise<bool> setAsync(std::string key, Value value);
    Promise<bool> removeAsync(std::string key);
    Promise<bool> clearAsync();
    Promise<std::vector<std::string>> keysAsync();

private:
    enum class OpKind : uint8_t { Get, Set, Remove, Clear, Keys, Barrier };
    struct Op {
        OpKind kind;
        std::string key;
        std::vector<uint8_t> bytes; // Set: the encoded value
        ReplyCallback done;
    };

    void enqueue(Op op);
    void run();
    void process(std::vector<Op>& ops);
    // Runs writes [first, last) in one transaction, or one by one when the transaction fails.
    void processWrites(std::vector<Op>& ops, size_t first, size_t last);
    std::string applyWrite(const Op& op);
    StoreReply applyRead(const Op& op);
    // Opens the database when it is not open; the reason when it cannot be.
    std::string ensureOpen();
    void closeDb();
    std::string exec(const char* sql);
    void reportOpenFailure(const std::string& reason);
    static void reply(const ReplyCallback& done, StoreReply answer);
    // Binds a callback that posts the answer to `loop` and runs `fn` there.
    static ReplyCallback postTo(EventLoop& loop, std::function<void(StoreReply)> fn);

    PersistentStoreLocation mLocation;

    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<Op> mQueue;
    bool mStopping = false;

    // Worker thread only.
    sqlite3* mDb = nullptr;
    std::string mLastOpenFailure;

    std::thread mThread;
};

} // namespace korvanix
