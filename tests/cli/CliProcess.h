#pragma once
// The real tarvic-isp binary as a child process: arguments, extra environment, its
// standard output and error captured in files of a temporary folder (no pipe can fill
// up and stall it), and a time limit after which it is killed rather than hanging the
// test.
#include <sys/types.h>

#include <string>
#include <vector>

struct CliResult {
    bool exited = false;     // ended by exit(); else by a signal (or killed at the limit)
    int status = -1;         // exit status, when exited
    int signal = 0;          // the ending signal, when not exited
    bool timedOut = false;
    std::string out, err;
};

class CliProcess {
public:
    // env: "NAME=value" entries that replace or add to the test's environment.
    // terminalOut: standard output is a pseudo-terminal (as in an interactive shell).
    // stdinPath: the file standard input reads (else /dev/null).
    CliProcess(std::vector<std::string> args, std::vector<std::string> env = {}, bool terminalOut = false,
               const std::string& stdinPath = {});
    ~CliProcess();

    pid_t pid() const { return pid_; }
    // Waits for the end (killed after timeoutMs).
    CliResult wait(int timeoutMs = 60000);

private:
    std::string dir_;
    pid_t pid_ = -1;
    int terminal_ = -1;  // the master side of standard output, with terminalOut
};

// Runs the binary to its end.
CliResult runCli(std::vector<std::string> args, std::vector<std::string> env = {}, int timeoutMs = 60000);

// A temporary folder and everything in it, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // The file's bytes ("" when it is missing).
    std::string read(const std::string& name) const;

private:
    std::string dir_;
};

// A file of the given bytes (HEX text, or a binary image) in a temporary folder that
// lives as long as the object.
class HexFile {
public:
    HexFile(const std::string& text, const char* name = "image.hex");
    const std::string& path() const { return path_; }

private:
    TempDir dir_;
    std::string path_;
};
