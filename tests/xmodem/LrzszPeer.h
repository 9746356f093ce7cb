#pragma once
// One lrzsz program (rb, rx, sb, sx) with stdin and stdout on a pty pair's peer, run in
// folder `dir`, its standard error in dir/lrzsz.log. Killed when it goes out of scope.
#include <QFile>
#include <QString>

#include <chrono>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PtyPair.h"

class LrzszPeer {
public:
    LrzszPeer(const PtyPair& pty, const QString& dir, const std::vector<std::string>& args)
    {
        start(QFile::encodeName(pty.peerPath()).toStdString(), -1, dir, args);
    }
    // With stdin and stdout on fd (a socket pair's end, say: a line that keeps what the
    // program wrote as it quits, where a terminal's queue is emptied).
    LrzszPeer(int fd, const QString& dir, const std::vector<std::string>& args) { start({}, fd, dir, args); }
    LrzszPeer(const LrzszPeer&) = delete;
    LrzszPeer& operator=(const LrzszPeer&) = delete;
    ~LrzszPeer()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Sends the program a signal.
    void signal(int number)
    {
        if (pid_ > 0)
            ::kill(pid_, number);
    }
    // The exit status, or -1 when it is still running after ms; events run meanwhile.
    int wait(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
            PtyPair::pump(10);
        }
        return -1;
    }

private:
    void start(const std::string& peer, int peerFd, const QString& dir, const std::vector<std::string>& args)
    {
        const std::string cwd = QFile::encodeName(dir).toStdString();
        const std::string log = cwd + "/lrzsz.log";
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(cwd.c_str()) != 0)
                ::_exit(126);
            const int fd = peerFd >= 0 ? peerFd : ::open(peer.c_str(), O_RDWR | O_NOCTTY);
            const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || err < 0)
                ::_exit(126);
            ::dup2(fd, 0);
            ::dup2(fd, 1);
            ::dup2(err, 2);
            std::vector<char*> argv;
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
    }

    pid_t pid_ = -1;
};
