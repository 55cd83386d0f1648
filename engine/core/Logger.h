#pragma once
// The engine's console: levelled lines on stderr, plus sinks that tests use to capture what was logged.
// Callable from any thread; sinks run on the logging thread while the logger's lock is held, so a sink
// must not log itself.

#include <fmt/format.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace korvanix {

enum class LogLevel { Debug = 0, Log = 1, Warn = 2, Error = 3, Off = 4 };

// Parses "debug", "log" (or "info"), "warn" (or "warning"), "error", "off"; false for anything else.
bool parseLogLevel(std::string_view text, LogLevel& out);
std::string_view logLevelName(LogLevel level);

class Logger {
public:
    using Sink = std::function<void(LogLevel, std::string_view)>;

    static Logger& instance();

    // Lines below this level are dropped before reaching the console or any sink.
    void setLevel(LogLevel level);
    LogLevel level() const;

    // The console (stderr) can be silenced while sinks still receive every line.
    void setConsoleEnabled(bool enabled);

    int addSink(Sink sink);
    void removeSink(int id);

    void write(LogLevel level, std::string_view message);

private:
    Logger() = default;
    mutable std::mutex mMutex;
    LogLevel mLevel = LogLevel::Log;
    bool mConsole = true;
    int mNextSinkId = 1;
    std::vector<std::pair<int, Sink>> mSinks;
};

template <typename... Args>
void logDebug(fmt::format_string<Args...> format, Args&&... args) {
    Logger::instance().write(LogLevel::Debug, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void logInfo(fmt::format_string<Args...> format, Args&&... args) {
    Logger::instance().write(LogLevel::Log, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void logWarn(fmt::format_string<Args...> format, Args&&... args) {
    Logger::instance().write(LogLevel::Warn, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void logError(fmt::format_string<Args...> format, Args&&... args) {
    Logger::instance().write(LogLevel::Error, fmt::format(format, std::forward<Args>(args)...));
}

// Collects every line logged while it lives (at any level, whatever the console level is).
class LogCapture {
public:
    struct Entry {
        LogLevel level;
        std::string message;
    };

    explicit LogCapture(bool silenceConsole = true);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Entry> entries() const;
    // True when some captured line contains `text`.
    bool contains(std::string_view text) const;
    size_t count(std::string_view text) const;
    size_t countAt(LogLevel level) const;
    void clear();

private:
    mutable std::mutex mMutex;
    std::vector<Entry> mEntries;
    int mSinkId = 0;
    LogLevel mPreviousLevel;
    bool mSilenced;
};

} // namespace korvanix
