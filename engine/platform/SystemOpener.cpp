/*
 * Starts the platform's URL handler. On Windows the UTF-8 URL is converted to UTF-16 and passed to
 * ShellExecuteW. Elsewhere xdg-open is started directly with posix_spawnp, with the URL as its
 * single argument, and a detached thread waits for it to exit.
 */
#include "engine/platform/SystemOpener.h"

#include "engine/core/Logger.h"

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#else
#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
extern char** environ;
#endif

namespace korvanix {

#if defined(_WIN32)

bool openWithSystemHandler(const std::string& url) {
    // This first call only measures the UTF-16 length. MB_ERR_INVALID_CHARS makes malformed UTF-8
    // fail here instead of being replaced, and both that case and an empty URL give 0, which
    // returns false.
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, url.data(), static_cast<int>(url.size()), nullptr, 0);
    if (length <= 0) return false;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, url.data(), static_cast<int>(url.size()), wide.data(), length);
    // ShellExecute reports success with a value above 32.
    auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

#else

bool openWithSystemHandler(const std::string& url) {
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return false;
    // The child starts with no blocked signals and default handlers, whatever this process changed.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string program = "xdg-open";
    std::string argument = url;
    // argv needs writable char pointers, so the name and the URL are copied into locals that
    // outlive the spawn call.
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    int error = posix_spawnp(&pid, "xdg-open", nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        logWarn("Failed to open '{}': cannot start xdg-open: {}", url, std::strerror(error));
        return false;
    }
    // xdg-open may wait for the browser; reap it without holding up the caller.
    std::thread([pid] {
        int status = 0;
        // Waiting collects the child's exit status so it does not linger as a zombie. A wait
        // interrupted by a signal (EINTR) is retried.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
    return true;
}

#endif

} // namespace korvanix
