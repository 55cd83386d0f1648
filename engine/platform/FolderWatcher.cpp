/*
 * Keeps track of changed paths below a root between calls to takeChanges(). On Linux, the
 * constructor opens a non-blocking inotify descriptor and watches the whole tree. Each
 * takeChanges() drains the queued events, maps each one through the watch-descriptor table to a
 * relative path, watches new folders, and hands over the pending set. Elsewhere, the constructor
 * records each file's modification time and size, and each takeChanges() takes a new snapshot and
 * reports the paths that appeared, changed or vanished.
 */
#include "engine/platform/FolderWatcher.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>
#endif

namespace korvanix {

namespace fs = std::filesystem;

namespace {

// An empty folder stands for the root, so a child gets no leading slash: ("", "a") gives "a" and
// ("a", "b") gives "a/b".
std::string joinRelative(const std::string& folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    return folder + "/" + std::string(name);
}

// Hidden folders (".git", editors' state) are left alone: nothing in them belongs to the watched content, and
// version control would flood the watch.
bool hiddenName(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name[0] == '.';
}

} // namespace

#ifdef __linux__

struct FolderWatcher::Backend {
    int fd = -1;
    std::unordered_map<int, std::string> folders; // watch descriptor -> folder relative to the root
    // These are the paths noted since the last takeChanges(). A set keeps each path once and in
    // sorted order.
    std::set<std::string> pending;

    ~Backend() {
        if (fd >= 0) ::close(fd);
    }

    // IN_ONLYDIR makes adding a watch fail on anything that is not a folder.
    static constexpr uint32_t kMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                      IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

    // Watches `relative` and every folder below it. A folder that vanishes meanwhile is skipped: its removal is a
    // change the caller sees anyway.
    void watchTree(const fs::path& root, const std::string& relative, bool required) {
        const fs::path folder = relative.empty() ? root : root / relative;
        const int wd = inotify_add_watch(fd, folder.c_str(), kMask);
        if (wd < 0) {
            // Only the constructor's call on the root passes `required`, so only a failure there
            // throws.
            if (required)
                throw std::runtime_error("Cannot watch " + folder.string() + ": " + std::strerror(errno));
            return;
        }
        folders[wd] = relative;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            std::error_code kindError;
            // Symbolic links to folders are not followed, which also keeps a link loop from
            // recursing without end.
            if (!it->is_directory(kindError) || it->is_symlink(kindError) || hiddenName(it->path())) continue;
            watchTree(root, joinRelative(relative, it->path().filename().string()), false);
        }
    }

    void read(const fs::path& root) {
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            const ssize_t length = ::read(fd, buffer, sizeof buffer);
            if (length <= 0) break; // EAGAIN: nothing more queued
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                // Each record is a fixed header followed by `len` bytes of padded name, so the
                // next record starts after both.
                offset += ssize_t(sizeof(inotify_event) + event->len);
                handle(root, *event);
            }
        }
    }

    void handle(const fs::path& root, const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            // The kernel dropped events, so the root path "" tells the caller that anything may
            // have changed.
            pending.insert("");
            return;
        }
        auto folder = folders.find(event.wd);
        if (folder == folders.end()) return;
        // IN_IGNORED means this watch has ended, so its descriptor leaves the table.
        if (event.mask & IN_IGNORED) {
            folders.erase(folder);
            return;
        }
        const std::string base = folder->second;
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            pending.insert(base);
            return;
        }
        const std::string name = event.len ? std::string(event.name) : std::string();
        // Hidden subfolders are skipped here as they are in watchTree. Hidden files are still
        // reported.
        if (!name.empty() && (event.mask & IN_ISDIR) && name[0] == '.') return;
        const std::string path = name.empty() ? base : joinRelative(base, name);
        pending.insert(path);
        // A folder that is created or moved in gets its watches at once. Files already inside it
        // are not listed one by one; only the folder's own path is reported.
        if ((event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO))) watchTree(root, path, false);
    }
};

FolderWatcher::FolderWatcher(fs::path root) : mRoot(std::move(root)), mBackend(std::make_unique<Backend>()) {
    std::error_code error;
    if (!fs::is_directory(mRoot, error)) throw std::runtime_error("Cannot watch " + mRoot.string() + ": not a folder");
    // The descriptor is non-blocking, so read() returns at once when nothing is queued instead of
    // waiting for an event.
    mBackend->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (mBackend->fd < 0) throw std::runtime_error("Cannot watch " + mRoot.string() + ": " + std::strerror(errno));
    mBackend->watchTree(mRoot, "", true);
}

std::vector<std::string> FolderWatcher::takeChanges() {
    mBackend->read(mRoot);
    std::vector<std::string> changes(mBackend->pending.begin(), mBackend->pending.end());
    mBackend->pending.clear();
    return changes;
}

#else

// Without inotify: each call compares the files' modification times and sizes with the previous call.
struct FolderWatcher::Backend {
    // Maps each relative path with '/' separators to its modification time and size as of the
    // previous call.
    std::map<std::string, std::pair<fs::file_time_type, uintmax_t>> files;

    static std::map<std::string, std::pair<fs::file_time_type, uintmax_t>> snapshot(const fs::path& root) {
        std::map<std::string, std::pair<fs::file_time_type, uintmax_t>> result;
        std::error_code error;
        for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
            std::error_code kindError;
            if (it->is_directory(kindError)) {
                // Hidden folders are neither entered nor listed. Folders themselves are never
                // entries, so only files are compared.
                if (hiddenName(it->path())) it.disable_recursion_pending();
                continue;
            }
            std::error_code statError;
            auto time = it->last_write_time(statError);
            auto size = it->file_size(statError);
            result[fs::relative(it->path(), root, statError).generic_string()] = {time, size};
        }
        return result;
    }
};

FolderWatcher::FolderWatcher(fs::path root) : mRoot(std::move(root)), mBackend(std::make_unique<Backend>()) {
    std::error_code error;
    if (!fs::is_directory(mRoot, error)) throw std::runtime_error("Cannot watch " + mRoot.string() + ": not a folder");
    mBackend->files = Backend::snapshot(mRoot);
}

std::vector<std::string> FolderWatcher::takeChanges() {
    auto now = Backend::snapshot(mRoot);
    std::vector<std::string> changes;
    for (const auto& [path, stamp] : now) {
        auto before = mBackend->files.find(path);
        // A path is reported when it is new, or when its time or size differs from before.
        if (before == mBackend->files.end() || before->second != stamp) changes.push_back(path);
    }
    for (const auto& [path, stamp] : mBackend->files)
        if (!now.count(path)) changes.push_back(path);
    // Sorted to match the Linux set's order. No path is added twice, because the second loop adds
    // only paths that are absent from `now`.
    std::sort(changes.begin(), changes.end());
    mBackend->files = std::move(now);
    return changes;
}

#endif

FolderWatcher::~FolderWatcher() = default;

} // namespace korvanix
