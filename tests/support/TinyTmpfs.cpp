/*
 * Gives tests a tiny tmpfs that can be filled up. The constructor goes through fixed steps: a
 * temporary folder, a new mount namespace, recursive private propagation, then a tmpfs of the
 * requested size mounted over the folder. The first step that fails stores its reason, with the
 * system error text, and leaves mounted_ false. leaveFree() grows a zero-filled filler file until
 * statvfs reports no more than the target free, and releaseFiller() deletes that file. The
 * destructor detaches the mount before the QTemporaryDir member removes the folder.
 */
#include "TinyTmpfs.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

QString systemError(const char* what)
{
    // This reads errno, so it must be called straight after the failing call, before anything else
    // can change errno.
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

const char* const kFiller = ".filler";

} // namespace

TinyTmpfs::TinyTmpfs(qint64 bytes)
{
    if (!dir_.isValid()) {
        reason_ = QStringLiteral("no temporary folder");
        return;
    }
    // A mount namespace of our own: the mount below is seen by this program only,
    // and vanishes with it even if the test dies.
    if (::unshare(CLONE_NEWNS) != 0) {
        reason_ = systemError("unshare(CLONE_NEWNS)");
        return;
    }
    // Without private propagation the tmpfs mount could spread to a shared parent namespace and be
    // seen outside this program.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        reason_ = systemError("making the mounts private");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    // The tmpfs covers the empty temporary folder, and files under path() then live on the small
    // file system.
    if (::mount("tarvic-test", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0, options.constData()) != 0) {
        reason_ = systemError("mounting a tmpfs");
        return;
    }
    // This is set only after every step has succeeded, so ok() is false after any failure.
    mounted_ = true;
}

TinyTmpfs::~TinyTmpfs()
{
    if (mounted_)
        ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
}

qint64 TinyTmpfs::freeBytes() const
{
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(dir_.path()).constData(), &st) != 0)
        return -1;
    // Both factors are widened first so the product cannot overflow. On a statvfs failure the
    // result is -1.
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

bool TinyTmpfs::leaveFree(qint64 bytes)
{
    // O_APPEND lets repeated calls grow the same filler file.
    const int fd = ::open(QFile::encodeName(filePath(QLatin1String(kFiller))).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    static const char page[4096] = {};
    bool ok = true;
    // Each write is at most one page, and never more than the excess. For example, with 12288 free
    // and a target of 4096, it writes 4096 twice and stops at 4096.
    while (ok && freeBytes() > bytes) {
        const qint64 over = freeBytes() - bytes;
        const ssize_t n = ::write(fd, page, size_t(qMin<qint64>(over, sizeof page)));
        // A zero or failed write, for example when the disk is full, ends the loop instead of
        // spinning.
        ok = n > 0;
    }
    ::close(fd);
    // The `>= 0` test matters because a failed statvfs returns -1, which would otherwise count as
    // "at most bytes free".
    return freeBytes() <= bytes && freeBytes() >= 0;
}

void TinyTmpfs::releaseFiller()
{
    // The filler is always recreated by leaveFree(), so this removal gives back all the space it
    // took.
    QFile::remove(filePath(QLatin1String(kFiller)));
}
