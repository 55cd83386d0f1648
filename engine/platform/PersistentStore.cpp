/*
 * Stores msgpack-encoded values by key in an SQLite file, with every collection in one table and
 * all database work on a single worker thread. Public calls only queue an Op and return. run takes
 * the whole queue each round, and process groups consecutive writes into one transaction and
 * answers each Op through its callback on the worker. ensureOpen opens the connection lazily on
 * the first operation and tries again on later ones after a failure. The Async methods wrap these
 * callbacks so replies settle promises on the caller's EventLoop.
 */
#include "engine/platform/PersistentStore.h"

#include "engine/core/Exceptions.h"
#include "engine/core/EventLoop.h"
#include "engine/core/Logger.h"
#include "engine/core/Sha256.h"

#include <sqlite3.h>

#include <cstdlib>
#include <future>
#include <system_error>

namespace korvanix {

namespace {

// A prepared statement that finalises itself.
class Statement {
public:
    // A failed prepare leaves mStmt null; ok() reports that case, and sqlite3_finalize on null
    // does nothing.
    Statement(sqlite3* db, const char* sql) : mDb(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &mStmt, nullptr) != SQLITE_OK) mStmt = nullptr;
    }
    ~Statement() { sqlite3_finalize(mStmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return mStmt != nullptr; }
    sqlite3_stmt* get() const { return mStmt; }
    void bindText(int index, const std::string& text) {
        // The explicit length keeps embedded NUL characters, and SQLITE_TRANSIENT makes SQLite
        // copy the text, so the string may go away before step.
        sqlite3_bind_text(mStmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    }
    void bindBlob(int index, const std::vector<uint8_t>& bytes) {
        // A zero-length blob must still be a blob, not NULL: pass a valid pointer.
        static const uint8_t empty = 0;
        sqlite3_bind_blob(mStmt, index, bytes.empty() ? &empty : bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    int step() { return sqlite3_step(mStmt); }
    std::string error() const { return sqlite3_errmsg(mDb); }

private:
    sqlite3* mDb;
    sqlite3_stmt* mStmt = nullptr;
};

} // namespace

// --- names and places ---------------------------------------------------------------------------------------------

std::filesystem::path PersistentStore::defaultRoot() {
    // A relative XDG_DATA_HOME is ignored. With HOME=/home/u the root is
    // /home/u/.local/share/korvanix-player, and with neither variable set the root is relative to
    // the working directory.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
        return std::filesystem::path(xdg) / "korvanix-player";
    }
    const char* home = std::getenv("HOME");
    if (home && *home) return std::filesystem::path(home) / ".local" / "share" / "korvanix-player";
    return std::filesystem::path("korvanix-player");
}

bool PersistentStore::isSafeName(std::string_view name) {
    // Accepts 1 to 128 characters of letters, digits, '_', '-' and '.', excluding "." and "..", so
    // a name can never contain a path separator or step out of its folder.
    if (name.empty() || name.size() > 128 || name == "." || name == "..") return false;
    for (char c : name) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && c != '_' && c != '-' && c != '.') return false;
    }
    return true;
}

std::string PersistentStore::safeName(std::string_view name) {
    if (isSafeName(name)) return std::string(name);
    // Any other name becomes "x" plus 24 hex digits of its SHA-256, 25 characters in all, and the
    // result itself passes isSafeName.
    return "x" + Sha256::toHex(Sha256::hash(std::span(reinterpret_cast<const uint8_t*>(name.data()), name.size())))
                     .substr(0, 24);
}

PersistentStoreLocation PersistentStore::gameLocation(const std::filesystem::path& root, std::string_view projectItemId,
                                                      std::string_view activeItemId) {
    PersistentStoreLocation location;
    location.directory = root / safeName(projectItemId);
    // Example: active item "42" gives the database name "item_42", while an id containing '/' is
    // hashed instead.
    location.database = safeName("item_" + std::string(activeItemId));
    location.collection = "tolvar-engine";
    return location;
}

PersistentStore::PersistentStore(PersistentStoreLocation location) : mLocation(std::move(location)) {
    // Checked before the thread starts, because a constructor that throws with a joinable
    // std::thread member ends in std::terminate.
    if (!isSafeName(mLocation.database)) {
        throw InvalidArgumentException("PersistentStore: unsafe database name \"" + mLocation.database + "\"");
    }
    // Started last so the worker sees fully built members; the database is not opened here but on
    // the first operation.
    mThread = std::thread([this] { run(); });
}

PersistentStore::~PersistentStore() {
    {
        std::lock_guard lock(mMutex);
        // Set under the lock so the worker's wait predicate cannot miss it.
        mStopping = true;
    }
    mWake.notify_one();
    // run returns only once the queue is empty, so every operation queued before destruction is
    // still carried out and answered.
    if (mThread.joinable()) mThread.join();
    // Closed on this thread only after the join, when the worker can no longer use the connection.
    closeDb();
}

std::filesystem::path PersistentStore::file() const { return mLocation.directory / (mLocation.database + ".sqlite3"); }

// --- queue ----------------------------------------------------------------------------------------------------------

void PersistentStore::enqueue(Op op) {
    {
        std::lock_guard lock(mMutex);
        mQueue.push_back(std::move(op));
    }
    // Notified after the lock is released, so the woken worker does not block on the mutex
    // straight away.
    mWake.notify_one();
}

void PersistentStore::get(std::string key, ReplyCallback done) {
    enqueue({OpKind::Get, std::move(key), {}, std::move(done)});
}

void PersistentStore::set(std::string key, Value value, ReplyCallback done) {
    std::vector<uint8_t> bytes;
    try {
        // Encoded on the caller's thread. A value that cannot be encoded is answered right here,
        // synchronously, and is never queued.
        bytes = value.toMsgpack();
    } catch (const std::exception& e) {
        const std::string reason = std::string("the value cannot be stored: ") + e.what();
        logError("Storage: failed to write \"{}\": {}", key, reason);
        reply(done, StoreReply{reason, {}, {}});
        return;
    }
    enqueue({OpKind::Set, std::move(key), std::move(bytes), std::move(done)});
}

void PersistentStore::remove(std::string key, ReplyCallback done) {
    enqueue({OpKind::Remove, std::move(key), {}, std::move(done)});
}

void PersistentStore::clear(ReplyCallback done) { enqueue({OpKind::Clear, {}, {}, std::move(done)}); }

void PersistentStore::keys(ReplyCallback done) { enqueue({OpKind::Keys, {}, {}, std::move(done)}); }

void PersistentStore::flush() {
    // The callback owns the promise: the worker may still be inside set_value when this thread wakes up.
    auto finished = std::make_shared<std::promise<void>>();
    auto future = finished->get_future();
    enqueue({OpKind::Barrier, {}, {}, [finished](StoreReply) { finished->set_value(); }});
    // The worker handles operations in order, so this returns once every operation queued before
    // it has been answered.
    future.wait();
}

void PersistentStore::reply(const ReplyCallback& done, StoreReply answer) {
    if (!done) return;
    try {
        // Handler exceptions are caught so they cannot escape the worker thread, where an escaping
        // exception would end the process.
        done(std::move(answer));
    } catch (const std::exception& e) {
        logError("Storage: a reply handler failed: {}", e.what());
    }
}

void PersistentStore::run() {
    for (;;) {
        std::vector<Op> ops;
        {
            std::unique_lock lock(mMutex);
            // Wakes for new work or for stopping; when stopping with work still queued, that work
            // is taken first.
            mWake.wait(lock, [this] { return mStopping || !mQueue.empty(); });
            if (mQueue.empty()) return; // stopping with nothing left
            // Takes the whole queue at once; operations queued in the meantime wait for the next
            // round.
            ops.assign(std::make_move_iterator(mQueue.begin()), std::make_move_iterator(mQueue.end()));
            mQueue.clear();
        }
        process(ops);
    }
}

void PersistentStore::process(std::vector<Op>& ops) {
    auto isWrite = [](OpKind kind) { return kind == OpKind::Set || kind == OpKind::Remove || kind == OpKind::Clear; };
    size_t i = 0;
    while (i < ops.size()) {
        if (isWrite(ops[i].kind)) {
            // Example: [Set a, Set b, Get a, Remove c] runs Set a and Set b in one transaction,
            // then Get a, which sees both, then Remove c on its own.
            size_t end = i + 1;
            while (end < ops.size() && isWrite(ops[end].kind)) ++end;
            processWrites(ops, i, end);
            i = end;
        } else if (ops[i].kind == OpKind::Barrier) {
            // A barrier needs no database; its empty reply only signals that everything queued
            // before it is done.
            reply(ops[i].done, {});
            ++i;
        } else {
            reply(ops[i].done, applyRead(ops[i]));
            ++i;
        }
    }
}

void PersistentStore::processWrites(std::vector<Op>& ops, size_t first, size_t last) {
    // Every write in the run gets the same open error as its reply.
    std::string openFailure = ensureOpen();
    if (!openFailure.empty()) {
        for (size_t i = first; i < last; ++i) {
            logError("Storage: failed to write \"{}\" to {}: {}", ops[i].key, file().string(), openFailure);
            reply(ops[i].done, StoreReply{openFailure, {}, {}});
        }
        return;
    }
    // One transaction for the run of writes; acknowledged only after the commit.
    std::string failure = exec("BEGIN IMMEDIATE");
    // The loop stops at the first failing write; BEGIN IMMEDIATE above took the write lock before
    // any of the writes ran.
    for (size_t i = first; failure.empty() && i < last; ++i) failure = applyWrite(ops[i]);
    if (failure.empty()) failure = exec("COMMIT");
    if (failure.empty()) {
        for (size_t i = first; i < last; ++i) reply(ops[i].done, {});
        return;
    }
    // Rolls back only if a transaction is still open, since a failed COMMIT or the error itself
    // may already have ended it.
    if (!sqlite3_get_autocommit(mDb)) exec("ROLLBACK");
    // Find out which writes fail by running each on its own (autocommit: one transaction each).
    for (size_t i = first; i < last; ++i) {
        // Writes that failed only because of others now succeed on their own, so each reply
        // reflects that write alone.
        std::string reason = applyWrite(ops[i]);
        if (!reason.empty()) {
            // Clear carries no key, so its log line shows an empty name.
            const char* what = ops[i].kind == OpKind::Clear ? "clear" : "write";
            logError("Storage: failed to {} \"{}\" in {}: {}", what, ops[i].key, file().string(), reason);
        }
        reply(ops[i].done, StoreReply{reason, {}, {}});
    }
}

std::string PersistentStore::applyWrite(const Op& op) {
    if (op.kind == OpKind::Set) {
        // Upsert: a key that is already present has its value replaced.
        Statement st(mDb, "INSERT INTO entries (collection, key, value) VALUES (?1, ?2, ?3) "
                          "ON CONFLICT (collection, key) DO UPDATE SET value = excluded.value");
        if (!st.ok()) return st.error();
        st.bindText(1, mLocation.collection);
        st.bindText(2, op.key);
        st.bindBlob(3, op.bytes);
        return st.step() == SQLITE_DONE ? std::string() : st.error();
    }
    if (op.kind == OpKind::Remove) {
        Statement st(mDb, "DELETE FROM entries WHERE collection = ?1 AND key = ?2");
        if (!st.ok()) return st.error();
        st.bindText(1, mLocation.collection);
        st.bindText(2, op.key);
        // Removing a missing key still finishes with SQLITE_DONE, so it counts as success.
        return st.step() == SQLITE_DONE ? std::string() : st.error();
    }
    // Only Set, Remove and Clear reach applyWrite, so anything else here is Clear, which deletes
    // every key of this collection only.
    Statement st(mDb, "DELETE FROM entries WHERE collection = ?1");
    if (!st.ok()) return st.error();
    st.bindText(1, mLocation.collection);
    return st.step() == SQLITE_DONE ? std::string() : st.error();
}

StoreReply PersistentStore::applyRead(const Op& op) {
    StoreReply answer;
    answer.error = ensureOpen();
    if (!answer.ok()) return answer;
    if (op.kind == OpKind::Get) {
        Statement st(mDb, "SELECT value FROM entries WHERE collection = ?1 AND key = ?2");
        if (!st.ok()) return StoreReply{st.error(), {}, {}};
        st.bindText(1, mLocation.collection);
        st.bindText(2, op.key);
        const int rc = st.step();
        // A missing key gives a successful reply with no value.
        if (rc == SQLITE_DONE) return answer;
        if (rc != SQLITE_ROW) return StoreReply{st.error(), {}, {}};
        const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(st.get(), 0));
        const int size = sqlite3_column_bytes(st.get(), 0);
        try {
            // A zero-length blob gives a null pointer, which is read here as an empty span.
            answer.value = Value::parseMsgpack(std::span<const uint8_t>(data, data ? size_t(size) : 0));
        } catch (const std::exception& e) {
            answer.error = std::string("the stored value of \"") + op.key + "\" is damaged: " + e.what();
        }
        return answer;
    }
    // Reaching this point means Keys, since a Barrier never gets to applyRead; the keys come back
    // sorted.
    Statement st(mDb, "SELECT key FROM entries WHERE collection = ?1 ORDER BY key");
    if (!st.ok()) return StoreReply{st.error(), {}, {}};
    st.bindText(1, mLocation.collection);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
        answer.keys.emplace_back(text ? text : "", size_t(sqlite3_column_bytes(st.get(), 0)));
    }
    if (rc != SQLITE_DONE) return StoreReply{st.error(), {}, {}};
    return answer;
}

// --- the database -------------------------------------------------------------------------------------------------

std::string PersistentStore::exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(mDb, sql, nullptr, nullptr, &message) == SQLITE_OK) return {};
    // Prefers the message that sqlite3_exec wrote, which is freed after copying; sqlite3_free on
    // null does nothing.
    std::string reason = message ? message : sqlite3_errmsg(mDb);
    sqlite3_free(message);
    return reason;
}

std::string PersistentStore::ensureOpen() {
    // An open connection is reused; while mDb stays null, every operation tries to open it again.
    if (mDb) return {};
    std::error_code ec;
    std::filesystem::create_directories(mLocation.directory, ec);
    if (ec) {
        std::string reason = "cannot create the folder " + mLocation.directory.string() + ": " + ec.message();
        reportOpenFailure(reason);
        return reason;
    }
    const std::string path = file().string();
    // No URI names, no shared cache: the path is ours and the connection is used by this thread only.
    const int rc = sqlite3_open_v2(path.c_str(), &mDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    std::string reason;
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 can return a handle even on failure; its message is then more specific,
        // and closeDb below frees the handle.
        reason = mDb ? sqlite3_errmsg(mDb) : sqlite3_errstr(rc);
    } else {
        // Waits up to busyTimeoutMs for another connection's lock before a statement fails as
        // busy.
        sqlite3_busy_timeout(mDb, mLocation.busyTimeoutMs);
        // The first statements read the file: a corrupt file or a foreign lock shows here. Nothing is ever
        // deleted or rewritten on failure, so what the file holds stays for a later run to read.
        for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
                                "CREATE TABLE IF NOT EXISTS entries (collection TEXT NOT NULL, key TEXT NOT NULL, "
                                "value BLOB NOT NULL, PRIMARY KEY (collection, key)) WITHOUT ROWID"}) {
            // Stops at the first failing statement; the table is keyed on (collection, key) and
            // has no rowid.
            reason = exec(sql);
            if (!reason.empty()) break;
        }
        if (reason.empty()) {
            // journal_mode answers the mode in force; a database another process holds in rollback mode stays so.
            Statement st(mDb, "PRAGMA journal_mode");
            if (st.ok() && st.step() == SQLITE_ROW) {
                const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
                if (!mode || std::string_view(mode) != "wal") {
                    logWarn("Storage: {} is not in WAL mode ({})", path, mode ? mode : "unknown");
                }
            }
        }
    }
    // Any failure closes the handle, so mDb is null and the next operation retries the open.
    if (!reason.empty()) {
        closeDb();
        reason = "cannot open " + path + ": " + reason;
        reportOpenFailure(reason);
        return reason;
    }
    // Logs the recovery once, and only after an earlier open failure.
    if (!mLastOpenFailure.empty()) logInfo("Storage: {} is available again", path);
    mLastOpenFailure.clear();
    return {};
}

void PersistentStore::reportOpenFailure(const std::string& reason) {
    // Logged once per distinct reason, not for every operation that meets it.
    if (reason == mLastOpenFailure) return;
    mLastOpenFailure = reason;
    logError("Storage: {}; the game goes on without saving", reason);
}

void PersistentStore::closeDb() {
    if (!mDb) return;
    // sqlite3_close_v2 defers the close until all statements are finalised; mDb is cleared so the
    // next operation reopens.
    sqlite3_close_v2(mDb);
    mDb = nullptr;
}

// --- promise API ----------------------------------------------------------------------------------------------------

PersistentStore::ReplyCallback PersistentStore::postTo(EventLoop& loop, std::function<void(StoreReply)> fn) {
    // The handler (and the Deferred inside it) belongs to the loop's thread. The worker moves its only reference
    // into the posted task, so the handler is released on the loop's thread, never on the worker.
    auto handler = std::make_shared<std::function<void(StoreReply)>>(std::move(fn));
    // The loop is held by pointer, so it must outlive every reply still pending on the worker.
    return [loop = &loop, handler](StoreReply answer) mutable {
        auto owned = std::move(handler);
        loop->post([owned = std::move(owned), answer = std::move(answer)]() mutable { (*owned)(std::move(answer)); });
    };
}

namespace {
EventLoop& requireLoop() {
    EventLoop* loop = EventLoop::current();
    // Called while the callback is being built, before anything is queued, so a thread without a
    // loop throws and nothing reaches the store.
    require<InvalidStateException>(loop != nullptr, "PersistentStore: the promise API needs the calling thread's EventLoop");
    return *loop;
}
} // namespace

Promise<std::optional<Value>> PersistentStore::getAsync(std::string key) {
    Deferred<std::optional<Value>> deferred;
    auto promise = deferred.promise();
    get(std::move(key), postTo(requireLoop(), [deferred](StoreReply answer) mutable {
            // A missing key resolves with an empty optional, and storage errors reject with
            // StorageError.
            if (answer.ok()) deferred.resolve(std::move(answer.value));
            else deferred.reject(std::make_exception_ptr(StorageError(answer.error)));
        }));
    return promise;
}

Promise<bool> PersistentStore::setAsync(std::string key, Value value) {
    // Resolves false on failure instead of rejecting; the write path has already logged the
    // reason.
    Deferred<bool> deferred;
    auto promise = deferred.promise();
    set(std::move(key), std::move(value),
        postTo(requireLoop(), [deferred](StoreReply answer) mutable { deferred.resolve(answer.ok()); }));
    return promise;
}

Promise<bool> PersistentStore::removeAsync(std::string key) {
    Deferred<bool> deferred;
    auto promise = deferred.promise();
    remove(std::move(key), postTo(requireLoop(), [deferred](StoreReply answer) mutable { deferred.resolve(answer.ok()); }));
    return promise;
}

Promise<bool> PersistentStore::clearAsync() {
    Deferred<bool> deferred;
    auto promise = deferred.promise();
    clear(postTo(requireLoop(), [deferred](StoreReply answer) mutable { deferred.resolve(answer.ok()); }));
    return promise;
}

Promise<std::vector<std::string>> PersistentStore::keysAsync() {
    Deferred<std::vector<std::string>> deferred;
    auto promise = deferred.promise();
    keys(postTo(requireLoop(), [deferred](StoreReply answer) mutable {
        // Unlike the write methods, a failure here rejects with StorageError.
        if (answer.ok()) deferred.resolve(std::move(answer.keys));
        else deferred.reject(std::make_exception_ptr(StorageError(answer.error)));
    }));
    return promise;
}

} // namespace korvanix
