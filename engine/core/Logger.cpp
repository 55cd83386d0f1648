/*
 * Implements the level names, the single process-wide Logger whose methods all take one mutex, and
 * LogCapture. For its lifetime, LogCapture lowers the level to Debug, adds a collecting sink and
 * optionally mutes stderr, and its destructor undoes all three.
 */
#include "engine/core/Logger.h"

#include <cstdio>

namespace korvanix {

// Matching is exact and case-sensitive, so "Warn" fails. On failure `out` is left unchanged, so a
// caller can preset a default.
bool parseLogLevel(std::string_view text, LogLevel& out) {
    struct Name { std::string_view text; LogLevel level; };
    static constexpr Name names[] = {
        {"debug", LogLevel::Debug}, {"log", LogLevel::Log},     {"info", LogLevel::Log},
        {"warn", LogLevel::Warn},   {"warning", LogLevel::Warn}, {"error", LogLevel::Error},
        {"off", LogLevel::Off},
    };
    for (const auto& name : names) {
        if (name.text == text) {
            out = name.level;
            return true;
        }
    }
    return false;
}

// Warn is named "warning" rather than "warn", and both parse back to Warn. The final return covers
// values outside the enumerators.
std::string_view logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Log: return "log";
    case LogLevel::Warn: return "warning";
    case LogLevel::Error: return "error";
    case LogLevel::Off: return "off";
    }
    return "log";
}

// A function-local static is constructed on first use, and its initialisation is thread-safe.
Logger& Logger::instance() {
    static Logger logger;
    return logger;
}

void Logger::setLevel(LogLevel level) {
    std::lock_guard lock(mMutex);
    mLevel = level;
}

LogLevel Logger::level() const {
    std::lock_guard lock(mMutex);
    return mLevel;
}

void Logger::setConsoleEnabled(bool enabled) {
    std::lock_guard lock(mMutex);
    mConsole = enabled;
}

int Logger::addSink(Sink sink) {
    std::lock_guard lock(mMutex);
    int id = mNextSinkId++;
    mSinks.emplace_back(id, std::move(sink));
    return id;
}

void Logger::removeSink(int id) {
    std::lock_guard lock(mMutex);
    std::erase_if(mSinks, [id](const auto& entry) { return entry.first == id; });
}

void Logger::write(LogLevel level, std::string_view message) {
    std::lock_guard lock(mMutex);
    // Levels compare by their enum values: with the level at Warn (2), a Log (1) line is dropped.
    // Off is never written, even when the threshold is Debug.
    if (level < mLevel || level == LogLevel::Off) return;
    if (mConsole) {
        // Warnings and errors carry their level so that a log can be searched for them.
        if (level == LogLevel::Warn) std::fputs("warning: ", stderr);
        else if (level == LogLevel::Error) std::fputs("error: ", stderr);
        std::fwrite(message.data(), 1, message.size(), stderr);
        std::fputc('\n', stderr);
    }
    // Sinks run while mMutex is held, and std::mutex is not recursive, so a sink that calls back
    // into the logger blocks forever.
    for (auto& [id, sink] : mSinks) sink(level, message);
}

LogCapture::LogCapture(bool silenceConsole) : mSilenced(silenceConsole) {
    auto& logger = Logger::instance();
    mPreviousLevel = logger.level();
    logger.setLevel(LogLevel::Debug);
    if (mSilenced) logger.setConsoleEnabled(false);
    mSinkId = logger.addSink([this](LogLevel level, std::string_view message) {
        std::lock_guard lock(mMutex);
        mEntries.push_back({level, std::string(message)});
    });
}

// Overlapping captures must end in reverse order of creation for the level saved at construction
// to be restored correctly.
LogCapture::~LogCapture() {
    auto& logger = Logger::instance();
    logger.removeSink(mSinkId);
    logger.setLevel(mPreviousLevel);
    if (mSilenced) logger.setConsoleEnabled(true);
}

std::vector<LogCapture::Entry> LogCapture::entries() const {
    std::lock_guard lock(mMutex);
    return mEntries;
}

bool LogCapture::contains(std::string_view text) const { return count(text) > 0; }

size_t LogCapture::count(std::string_view text) const {
    std::lock_guard lock(mMutex);
    size_t n = 0;
    for (const auto& entry : mEntries)
        if (entry.message.find(text) != std::string::npos) ++n;
    return n;
}

size_t LogCapture::countAt(LogLevel level) const {
    std::lock_guard lock(mMutex);
    size_t n = 0;
    for (const auto& entry : mEntries)
        if (entry.level == level) ++n;
    return n;
}

void LogCapture::clear() {
    std::lock_guard lock(mMutex);
    mEntries.clear();
}

} // namespace korvanix
