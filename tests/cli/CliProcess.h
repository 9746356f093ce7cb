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
    CliProcess(std::vector<std::string> args, std::vector<std::string> env = {}, bool terminalOut = false);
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

// A HEX file of the image in a temporary folder that lives as long as the object.
class HexFile {
public:
    HexFile(const std::string& text, const char* name = "image.hex");
    ~HexFile();
    const std::string& path() const { return path_; }

private:
    std::string dir_, path_;
};
