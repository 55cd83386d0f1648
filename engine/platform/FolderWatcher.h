#pragma once
// Watches a folder and everything below it for changes to its files: written, created, deleted, renamed, their
// attributes touched. Folders created later are watched as they appear. Nothing waits: takeChanges() reads what
// the operating system queued since the last call, so the caller decides when to look (once per frame) and how
// long a burst of saves must be quiet before it acts.
//
// On Linux the changes come from inotify; elsewhere takeChanges() compares the folder's files (modification time
// and size) with the previous call. One thread at a time.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace korvanix {

class FolderWatcher {
public:
    // Starts watching `root`; throws std::runtime_error naming the folder and the reason when it cannot.
    explicit FolderWatcher(std::filesystem::path root);
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // The paths changed since the last call, relative to the root with '/' separators, each once, sorted. A path
    // may name a folder ("" is the root itself: the system lost track, anything may have changed). Empty: nothing.
    std::vector<std::string> takeChanges();

    const std::filesystem::path& root() const { return mRoot; }

private:
    struct Backend;
    std::filesystem::path mRoot;
    std::unique_ptr<Backend> mBackend;
};

} // namespace korvanix
