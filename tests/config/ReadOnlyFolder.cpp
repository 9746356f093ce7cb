/*
 * Makes a folder unwritable in two steps. It first clears the write bits and checks by creating a
 * probe file. If a file can still be created, it sets the immutable flag and checks again. release
 * undoes whichever step succeeded.
 */
#include "ReadOnlyFolder.h"

#include <QFile>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool canCreateIn(const QString& folder)
{
    const QByteArray probe = QFile::encodeName(folder + QStringLiteral("/.probe"));
    // O_EXCL makes the probe fail if a file of that name already exists, and a probe that was
    // created is removed at once.
    const int fd = ::open(probe.constData(), O_CREAT | O_WRONLY | O_EXCL, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.constData());
    return true;
}

bool setImmutable(const QString& folder, bool on)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

} // namespace

ReadOnlyFolder::ReadOnlyFolder(const QString& path) : path_(path)
{
    const QByteArray native = QFile::encodeName(path);
    chmodded_ = ::chmod(native.constData(), 0555) == 0;
    if (!canCreateIn(path)) {
        ok_ = true;
        return;
    }
    immutable_ = setImmutable(path, true);
    // ok is set only if the flag was set and creation now fails; otherwise release restores the
    // permission bits as well.
    ok_ = immutable_ && !canCreateIn(path);
    if (!ok_)
        release();
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    release();
}

void ReadOnlyFolder::release()
{
    if (immutable_)
        setImmutable(path_, false);
    if (chmodded_)
        ::chmod(QFile::encodeName(path_).constData(), 0755);
    // Both flags are cleared, so a release after an explicit one, as the destructor does, changes
    // nothing.
    immutable_ = chmodded_ = false;
}
