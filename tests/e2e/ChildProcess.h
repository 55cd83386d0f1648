#pragma once
// Runs a program as a child process without a shell (posix_spawn), with its standard error and standard
// output written to files, and waits for it up to a deadline; a child still running then is killed, so a
// hanging player fails its test instead of outliving it.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace korvanix::e2e {

struct ChildResult {
    bool started = false;
    std::string startError;  // why the child could not be started; empty when it was
    bool timedOut = false;   // killed at the deadline
    int exitCode = -1;       // the exit status, or -1 when it ended by a signal
    int signal = 0;          // the ending signal, or 0
    std::string stderrText;  // everything it wrote to standard error
    std::string stdoutText;  // everything it wrote to standard output

    bool exitedWith(int code) const { return started && !timedOut && signal == 0 && exitCode == code; }
    // "exit status 1", "killed by signal 6", "timed out after ...", "not started: ..."
    std::string describe() const;
};

// `program` is a path (no PATH search); `arguments` exclude argv[0]. The output files are made in
// `outputDir` under the names <name>.stderr and <name>.stdout.
ChildResult runChild(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const std::filesystem::path& outputDir, const std::string& name,
                     std::chrono::milliseconds timeout);

} // namespace korvanix::e2e
