#pragma once
// A socat pty pair for the benchmarks that feed the real window through a port.
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

// socat pty pair: the window opens `device`, the benchmark writes into `peer`.
struct SocatPair {
    QTemporaryDir dir;
    pid_t pid = -1;
    QString device() const { return dir.filePath(QStringLiteral("dev")); }
    QString peer() const { return dir.filePath(QStringLiteral("peer")); }
    bool start()
    {
        const QByteArray a = "pty,raw,echo=0,link=" + peer().toLocal8Bit();
        const QByteArray b = "pty,raw,echo=0,link=" + device().toLocal8Bit();
        pid = fork();
        if (pid == 0) {
            execlp("socat", "socat", "-b", "65536", a.constData(), b.constData(), (char*)nullptr);
            _exit(127);
        }
        for (int i = 0; i < 500; ++i) {
            if (QFile::exists(device()) && QFile::exists(peer()))
                return true;
            QThread::msleep(10);
        }
        return false;
    }
    ~SocatPair()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};
