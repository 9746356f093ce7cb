/*
 * Runs the tarvic-isp binary as a forked child with a filtered environment, its standard output
 * and error sent to files in a temporary folder of its own, or its standard output to a
 * pseudo-terminal. The constructor forks and execs; wait polls until the child ends or the limit
 * passes, then kills and reaps it and gathers the files plus whatever the pty still holds. The
 * destructor kills and reaps a child that wait never collected, closes the pty master and removes
 * the folder. TempDir and HexFile use the same folder helpers for test files.
 */
#include "CliProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string makeTempDir()
{
    // mkdtemp overwrites the six X characters in place, so the template must be a writable array.
    char templ[] = "/tmp/tarvic-cli-XXXXXX";
    if (!::mkdtemp(templ))
        throw std::runtime_error("mkdtemp failed");
    return templ;
}

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Deletes the entries directly inside dir, then dir itself, ignoring every error.
void removeDir(const std::string& dir)
{
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                ::unlink((dir + "/" + e->d_name).c_str());
        ::closedir(d);
    }
    ::rmdir(dir.c_str());
}

} // namespace

CliProcess::CliProcess(std::vector<std::string> args, std::vector<std::string> env, bool terminalOut,
                       const std::string& stdinPath)
    : dir_(makeTempDir())
{
    std::vector<std::string> environment;
    // An inherited entry is dropped when env sets the same name, so env wins: with env {"PATH=/x"}
    // the inherited PATH goes and "PATH=/x" is appended.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The name is the text before the first '=', or the whole entry when there is none.
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& x : env)
            replaced = replaced || x.substr(0, x.find('=')) == name;
        // The locale of the test machine must not choose the language.
        if (!replaced && name != "LANG" && name != "LC_ALL" && name != "LC_MESSAGES" && name != "LANGUAGE")
            environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());

    args.insert(args.begin(), TARVIC_ISP_BINARY);
    // argv and envp point into the strings of args and environment, which must not change or be
    // destroyed before execve.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string out = dir_ + "/out", err = dir_ + "/err";
    // Stays -1 without terminalOut, which makes the child use the out file as standard output.
    int slave = -1;
    if (terminalOut && ::openpty(&terminal_, &slave, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int n = ::open(stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), O_RDONLY);
        ::dup2(n, 0);
        ::dup2(slave >= 0 ? slave : o, 1);
        ::dup2(e, 2);
        // The test program ignores SIGPIPE; the child starts with the defaults.
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // Only the child needs the slave side; the parent keeps the master in terminal_.
    if (slave >= 0)
        ::close(slave);
}

CliProcess::~CliProcess()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (terminal_ >= 0)
        ::close(terminal_);
    removeDir(dir_);
}

CliResult CliProcess::wait(int timeoutMs)
{
    CliResult r;
    // With the default 60000 ms and a 5 ms sleep, the loop polls at most about 12000 times.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int st = 0;
    for (;;) {
        const pid_t p = ::waitpid(pid_, &st, WNOHANG);
        if (p == pid_)
            break;
        if (std::chrono::steady_clock::now() >= until) {
            r.timedOut = true;
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &st, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Marks the child as reaped, so the destructor neither kills nor waits again.
    pid_ = -1;
    r.exited = WIFEXITED(st);
    r.status = r.exited ? WEXITSTATUS(st) : -1;
    r.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
    r.out = slurp(dir_ + "/out");
    if (terminal_ >= 0) {
        // What the program wrote to its terminal is still in the pty after its end.
        ::fcntl(terminal_, F_SETFL, O_NONBLOCK);
        char buf[4096];
        ssize_t n;
        while ((n = ::read(terminal_, buf, sizeof buf)) > 0)
            r.out.append(buf, std::size_t(n));
    }
    r.err = slurp(dir_ + "/err");
    return r;
}

CliResult runCli(std::vector<std::string> args, std::vector<std::string> env, int timeoutMs)
{
    CliProcess p(std::move(args), std::move(env));
    return p.wait(timeoutMs);
}

TempDir::TempDir() : dir_(makeTempDir()) {}

TempDir::~TempDir()
{
    removeDir(dir_);
}

std::string TempDir::read(const std::string& name) const
{
    return slurp(path(name));
}

// dir_ is declared before path_, so the folder exists when path_ is built from it.
HexFile::HexFile(const std::string& text, const char* name) : path_(dir_.path(name))
{
    std::ofstream out(path_, std::ios::binary);
    out << text;
}
