#pragma once
// A small real file system that can be filled up: a tmpfs of a few pages, mounted in a
// private mount namespace of the calling thread (so nothing outside this test program
// sees it). Needs root (or CAP_SYS_ADMIN); ok() is false with the reason otherwise.
//
//   TinyTmpfs fs(64 * 1024);
//   if (!fs.ok()) GTEST_SKIP() << fs.reason();
//   fs.leaveFree(4096);   // fills it up to the last page
#include <QString>
#include <QTemporaryDir>

class TinyTmpfs {
public:
    explicit TinyTmpfs(qint64 bytes);
    ~TinyTmpfs();
    TinyTmpfs(const TinyTmpfs&) = delete;
    TinyTmpfs& operator=(const TinyTmpfs&) = delete;

    bool ok() const { return mounted_; }
    QString reason() const { return reason_; }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

    // Bytes the file system still takes.
    qint64 freeBytes() const;
    // Fills the file system with a filler file until only `bytes` are free (rounded
    // down to whole pages). False when it could not.
    bool leaveFree(qint64 bytes);
    // Removes the filler: the space is free again.
    void releaseFiller();

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    QString reason_;
};
