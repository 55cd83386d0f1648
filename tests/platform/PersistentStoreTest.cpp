// Persistent storage: values round-trip as stored, the queue keeps its order, collections and folders keep
// games apart, an acknowledged write survives SIGKILL, and corrupt or locked databases are logged while the
// game goes on and nothing stored is lost.

#include "engine/platform/PersistentStore.h"

#include "engine/core/EventLoop.h"
#include "engine/core/Logger.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

namespace korvanix {
namespace {

namespace fs = std::filesystem;

// Makes a new folder under the system temp path and removes it, with everything in it, when the
// object goes out of scope. The error_code overload means a failed removal throws nothing.
struct TempDir {
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "korvanix-store-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// The database name item_root gives the file item_root.sqlite3. busyMs is passed through as the
// fourth field; the locked-database test lowers it to 50.
PersistentStoreLocation at(const fs::path& dir, std::string collection = "tolvar-engine", int busyMs = 2000) {
    return PersistentStoreLocation{dir, "item_root", std::move(collection), busyMs};
}

// Blocking helpers over the callback API.
// The callback owns the promise, which the store's thread may still be using when the answer is read.
StoreReply call(const std::function<void(PersistentStore::ReplyCallback)>& op) {
    auto answer = std::make_shared<std::promise<StoreReply>>();
    auto future = answer->get_future();
    op([answer](StoreReply reply) { answer->set_value(std::move(reply)); });
    // future.get blocks the test thread until the store calls back, so each helper turns one
    // queued operation into a synchronous result.
    return future.get();
}
StoreReply getNow(PersistentStore& store, const std::string& key) {
    return call([&](auto done) { store.get(key, std::move(done)); });
}
StoreReply setNow(PersistentStore& store, const std::string& key, Value value) {
    return call([&](auto done) { store.set(key, std::move(value), std::move(done)); });
}

std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes. A file that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PersistentStore, ValuesRoundTripAcrossReopening) {
    TempDir dir;
    Object ordered;
    // Keys set out of alphabetical order check that an Object keeps its insertion order through
    // storage.
    ordered.set("zeta", 1);
    ordered.set("alpha", Value::array({1.5, "two", true, nullptr}));
    // The cases cover 2^53-1 (the largest integer a double holds exactly), non-ASCII and quoted
    // text, the empty string, null, nested arrays, raw bytes and a nested object.
    const std::vector<std::pair<std::string, Value>> cases = {
        {"int", Value(42)},
        {"negative", Value(-7)},
        {"big", Value(9007199254740991.0)},
        {"fraction", Value(0.1)},
        {"text", Value("naïve ✓ \"quoted\"")},
        {"empty", Value("")},
        {"yes", Value(true)},
        {"nothing", Value(nullptr)},
        {"list", Value::array({1, 2, Value::array({3})})},
        {"ordered", Value(ordered)},
        {"bytes", Value(Bytes{0, 255, 7})},
        {"levels_1", Value(Value::object({{"stars", 3}}))},
    };
    {
        // This store closes at the end of the block, so the reads below come from a reopened file.
        PersistentStore store(at(dir.path));
        for (const auto& [key, value] : cases) ASSERT_TRUE(setNow(store, key, value).ok()) << key;
    }
    PersistentStore store(at(dir.path));
    for (const auto& [key, value] : cases) {
        StoreReply reply = getNow(store, key);
        ASSERT_TRUE(reply.ok()) << reply.error;
        ASSERT_TRUE(reply.value.has_value()) << key;
        EXPECT_EQ(*reply.value, value) << key << ": " << reply.value->toJson();
        if (key == "ordered") {
            // The first member is still zeta, which shows insertion order was kept rather than
            // sorted order.
            EXPECT_EQ(reply.value->asObject().begin()->first, "zeta");
        }
    }
    // A missing key is a successful reply with no value, not an error.
    StoreReply missing = getNow(store, "absent");
    EXPECT_TRUE(missing.ok());
    EXPECT_FALSE(missing.value.has_value());
    EXPECT_EQ(fs::path(store.file()).filename(), "item_root.sqlite3");
}

TEST(PersistentStore, EveryReadSeesTheWritesQueuedBeforeIt) {
    TempDir dir;
    PersistentStore store(at(dir.path));
    // Queued without waiting: writes and reads interleave in one queue.
    std::vector<std::optional<Value>> seen(200);
    std::vector<std::vector<std::string>> keyLists(200);
    for (int i = 0; i < 200; ++i) {
        // Every third iteration removes k, so the get queued right after sees no value; every
        // other get sees the value just set.
        if (i % 3 == 2) store.remove("k");
        else store.set("k", Value(i));
        store.set("other" + std::to_string(i % 4), Value(i));
        // Each callback writes its own slot in a vector sized up front, so replies never cause a
        // reallocation.
        store.get("k", [&seen, i](StoreReply reply) { seen[size_t(i)] = reply.value; });
        if (i % 50 == 0) store.keys([&keyLists, i](StoreReply reply) { keyLists[size_t(i)] = reply.keys; });
    }
    // The checks below rely on flush returning only after every queued callback has run.
    store.flush();
    for (int i = 0; i < 200; ++i) {
        if (i % 3 == 2) EXPECT_FALSE(seen[size_t(i)].has_value()) << i;
        else EXPECT_EQ(seen[size_t(i)], std::optional<Value>(Value(i))) << i;
    }
    // At i=0 only k and other0 exist. By i=100 all four other keys exist and k was just set (100 %
    // 3 is 1). Keys come back in sorted order.
    EXPECT_EQ(keyLists[0], (std::vector<std::string>{"k", "other0"}));
    EXPECT_EQ(keyLists[100], (std::vector<std::string>{"k", "other0", "other1", "other2", "other3"}));
}

TEST(PersistentStore, CollectionsAndProjectFoldersNeverShareKeys) {
    TempDir dir;
    // Two project-id folders, plus a second collection in the first folder, give three stores
    // whose "save" keys must stay apart.
    const fs::path gameA = dir.path / "0123456789abcdef01234567";
    const fs::path gameB = dir.path / "fedcba9876543210fedcba98";
    PersistentStore a(at(gameA));
    PersistentStore b(at(gameB));
    PersistentStore aOther(at(gameA, "another-collection"));
    ASSERT_TRUE(setNow(a, "save", Value("A")).ok());
    ASSERT_TRUE(setNow(b, "save", Value("B")).ok());
    ASSERT_TRUE(setNow(aOther, "save", Value("other")).ok());
    EXPECT_EQ(getNow(a, "save").value, std::optional<Value>(Value("A")));
    EXPECT_EQ(getNow(b, "save").value, std::optional<Value>(Value("B")));

    // clear empties its own collection only.
    ASSERT_TRUE(call([&](auto done) { a.clear(std::move(done)); }).ok());
    EXPECT_TRUE(call([&](auto done) { a.keys(std::move(done)); }).keys.empty());
    EXPECT_EQ(getNow(aOther, "save").value, std::optional<Value>(Value("other")));
    EXPECT_EQ(getNow(b, "save").value, std::optional<Value>(Value("B")));
}

TEST(PersistentStore, PromiseApiSettlesOnTheLoop) {
    TempDir dir;
    VirtualClock clock;
    EventLoop loop(clock);
    PersistentStore store(at(dir.path));
    // runUntilSettled drives the loop on a virtual clock until the promise settles. Writes and
    // removes settle true; a get settles with the value or nullopt.
    EXPECT_TRUE(runUntilSettled(loop, store.setAsync("score", Value(12))));
    EXPECT_TRUE(runUntilSettled(loop, store.setAsync("name", Value("Ada"))));
    EXPECT_EQ(runUntilSettled(loop, store.getAsync("score")), std::optional<Value>(Value(12)));
    EXPECT_EQ(runUntilSettled(loop, store.getAsync("missing")), std::nullopt);
    EXPECT_EQ(runUntilSettled(loop, store.keysAsync()), (std::vector<std::string>{"name", "score"}));
    EXPECT_TRUE(runUntilSettled(loop, store.removeAsync("name")));
    EXPECT_EQ(runUntilSettled(loop, store.keysAsync()), (std::vector<std::string>{"score"}));
    EXPECT_TRUE(runUntilSettled(loop, store.clearAsync()));
    EXPECT_EQ(runUntilSettled(loop, store.getAsync("score")), std::nullopt);
}

TEST(PersistentStore, AnAcknowledgedWriteSurvivesSigkill) {
    TempDir dir;
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // The child writes and waits for the acknowledgement. The parent then kills it with SIGKILL,
    // which runs no destructors and no close, and reopens the file.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        {
            PersistentStore store(at(dir.path));
            auto acknowledged = std::make_shared<std::promise<bool>>();
            auto future = acknowledged->get_future();
            store.set("checkpoint", Value::object({{"level", 7}, {"name", "cave"}}),
                      [acknowledged](StoreReply reply) { acknowledged->set_value(reply.ok()); });
            // The child sends one byte through the pipe only after the store's callback has
            // reported the write.
            const char ok = future.get() ? '1' : '0';
            if (write(pipeFds[1], &ok, 1) != 1) _exit(3);
            // Stays alive with the database open until the parent kills it.
            for (;;) pause();
        }
    }
    close(pipeFds[1]);
    char ack = 0;
    // The parent blocks on the pipe until the child holds its acknowledgement, so the kill cannot
    // come before the write was confirmed.
    ASSERT_EQ(read(pipeFds[0], &ack, 1), 1);
    close(pipeFds[0]);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WIFSIGNALED confirms the child died from the signal rather than exiting on its own.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(ack, '1');

    PersistentStore reopened(at(dir.path));
    StoreReply reply = getNow(reopened, "checkpoint");
    ASSERT_TRUE(reply.ok()) << reply.error;
    EXPECT_EQ(reply.value, std::optional<Value>(Value::object({{"level", 7}, {"name", "cave"}})));
}

TEST(PersistentStore, ACorruptDatabaseIsLoggedAndLeftAsItWas) {
    TempDir dir;
    LogCapture log;
    const fs::path file = dir.path / "item_root.sqlite3";
    {
        std::ofstream out(file, std::ios::binary);
        // Overwrites the database path with 4096 bytes that the store cannot open as a database.
        for (int i = 0; i < 4096; ++i) out.put(char(i * 37));
    }
    // The original bytes are kept so the test can check the store neither rewrote nor repaired the
    // file.
    const auto before = readFile(file);
    {
        PersistentStore store(at(dir.path));
        StoreReply read = getNow(store, "save");
        EXPECT_FALSE(read.ok());
        // The error message names the database file.
        EXPECT_NE(read.error.find("item_root.sqlite3"), std::string::npos) << read.error;
        EXPECT_FALSE(setNow(store, "save", Value(1)).ok());
        EXPECT_FALSE(call([&](auto done) { store.keys(std::move(done)); }).ok());
    }
    EXPECT_TRUE(log.contains("Storage: failed to write \"save\""));
    // The open failure is logged once, not once per operation.
    EXPECT_EQ(log.count("the game goes on without saving"), 1u);
    EXPECT_EQ(readFile(file), before);
}

TEST(PersistentStore, ALockedDatabaseFailsWritesUntilReleasedAndKeepsWhatWasStored) {
    TempDir dir;
    LogCapture log;
    // A busyMs of 50 keeps the refused write short.
    PersistentStore store(at(dir.path, "tolvar-engine", 50));
    ASSERT_TRUE(setNow(store, "kept", Value("old")).ok());

    // Another process (here another connection) holds the write lock.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(store.file().c_str(), &other), SQLITE_OK);
    // A second connection takes the write lock with BEGIN EXCLUSIVE, so the store's write below
    // fails.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(setNow(store, "kept", Value("new")).ok());
    EXPECT_TRUE(log.contains("Storage: failed to write \"kept\""));
    // While the lock is held, a read still returns the value stored before it.
    EXPECT_EQ(getNow(store, "kept").value, std::optional<Value>(Value("old")));
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    // Once COMMIT has released the lock, the same store writes again without being reopened.
    EXPECT_TRUE(setNow(store, "kept", Value("new")).ok());
    EXPECT_EQ(getNow(store, "kept").value, std::optional<Value>(Value("new")));
}

TEST(PersistentStore, NamesFromContentCannotLeaveTheStorageFolder) {
    for (const char* safe : {"root", "item_root", "0123456789abcdef01234567", "a.b-c"}) {
        // Names made of letters, digits, dots, dashes and underscores pass through unchanged.
        EXPECT_EQ(PersistentStore::safeName(safe), safe);
    }
    std::set<std::string> mapped;
    // Each unsafe name, including the empty one, dot, dot-dot and path separators, maps to a safe
    // name of 25 characters. Collecting all eight in a set shows that no two collide.
    for (const char* unsafe : {"", ".", "..", "../etc", "a/b", "a\\b", "with space", "x\n"}) {
        const std::string name = PersistentStore::safeName(unsafe);
        EXPECT_TRUE(PersistentStore::isSafeName(name)) << unsafe;
        EXPECT_EQ(name.size(), 25u) << unsafe;
        mapped.insert(name);
    }
    EXPECT_EQ(mapped.size(), 8u);
    // The constructor refuses an unsafe database name instead of mapping it.
    EXPECT_THROW(PersistentStore(PersistentStoreLocation{"/tmp", "../escape", "c", 10}), std::invalid_argument);

    // Each game's storage sits in a folder of its own project id; the database keeps its documented name.
    const auto game = PersistentStore::gameLocation("/data", "0123456789abcdef01234567", "root");
    EXPECT_EQ(game.directory, fs::path("/data/0123456789abcdef01234567"));
    EXPECT_EQ(game.database, "item_root");
    EXPECT_EQ(game.collection, "tolvar-engine");
    // A hostile project id and database name still land directly under /data, with safe names.
    const auto hostile = PersistentStore::gameLocation("/data", "../../home", "../root");
    EXPECT_EQ(hostile.directory.parent_path(), fs::path("/data"));
    EXPECT_TRUE(PersistentStore::isSafeName(hostile.directory.filename().string()));
    EXPECT_TRUE(PersistentStore::isSafeName(hostile.database));
}

TEST(PersistentStore, DefaultRootFollowsXdgDataHome) {
    // The caller's XDG_DATA_HOME is saved and restored at the end, so later tests see the
    // environment as it was.
    const char* savedXdg = std::getenv("XDG_DATA_HOME");
    const std::string xdg = savedXdg ? savedXdg : "";
    setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(PersistentStore::defaultRoot(), fs::path("/data/home/korvanix-player"));
    // A relative XDG_DATA_HOME is ignored, and the default falls back to HOME/.local/share.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    const char* home = std::getenv("HOME");
    if (home) {
        EXPECT_EQ(PersistentStore::defaultRoot(), fs::path(home) / ".local/share/korvanix-player");
    }
    if (savedXdg) setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
}

} // namespace
} // namespace korvanix
