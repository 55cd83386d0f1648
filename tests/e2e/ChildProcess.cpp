/*
 * Starts a program with posix_spawn, with input from /dev/null and output and error sent to files
 * named after the run. It then polls waitpid every 10 ms until the child ends or the timeout
 * passes; at the deadline the child is killed with SIGKILL and reaped. The result records whether
 * the child started, its exit status or ending signal, and whether it timed out. It also holds the
 * text of both output files, read back once the child has ended.
 */
#include "tests/e2e/ChildProcess.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace korvanix::e2e {

namespace {

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file, giving an empty string when it cannot be opened.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

std::string ChildResult::describe() const {
    // The checks run in order: start failure, then timeout, then signal, then exit status.
    if (!started) return "not started: " + startError;
    if (timedOut) return "timed out and was killed";
    if (signal != 0) return fmt::format("killed by signal {} ({})", signal, strsignal(signal));
    return fmt::format("exit status {}", exitCode);
}

ChildResult runChild(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const std::filesystem::path& outputDir, const std::string& name,
                     std::chrono::milliseconds timeout) {
    ChildResult result;
    const std::string stderrPath = (outputDir / (name + ".stderr")).string();
    const std::string stdoutPath = (outputDir / (name + ".stdout")).string();

    std::vector<std::string> argvStrings;
    argvStrings.push_back(program.string());
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into argvStrings, so argvStrings must stay alive and unchanged until posix_spawn
    // has returned.
    for (std::string& argument : argvStrings) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These opens happen in the child only: its input is empty, and its output files truncate
    // anything left by an earlier run with the same name.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno, so the message is built from
    // spawnError.
    int spawnError = posix_spawn(&pid, argvStrings[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0) {
        result.startError = fmt::format("{}: {}", program.string(), std::strerror(spawnError));
        return result;
    }
    result.started = true;

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        // WNOHANG makes waitpid return 0 while the child still runs, so the deadline can be
        // checked between polls.
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        // An interrupted wait is retried; any other waitpid failure is reported as not started.
        if (done < 0 && errno != EINTR) {
            result.startError = fmt::format("waitpid: {}", std::strerror(errno));
            result.started = false;
            return result;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            // Waiting after SIGKILL reaps the child so it does not linger as a zombie, retrying
            // while interrupted.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            result.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After a timeout the status belongs to the killed child, so exitCode and signal keep their
    // defaults.
    if (!result.timedOut) {
        if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    }
    // The files are read only after the child has ended, so they hold everything it wrote.
    result.stderrText = readText(stderrPath);
    result.stdoutText = readText(stdoutPath);
    return result;
}

} // namespace korvanix::e2e
