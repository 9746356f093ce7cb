#include "config/wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wholefile {

ReadResult read(const QString& path, QByteArray& bytes)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return ReadResult::CannotOpen;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ReadResult::CannotOpen;
    const qint64 size = file.size();
    if (size > MaxBytes)
        return ReadResult::ReadFailed;
    bytes = file.read(size);
    if (bytes.size() != size || file.error() != QFileDevice::NoError) {
        bytes.clear();
        return ReadResult::ReadFailed;
    }
    return ReadResult::Ok;
}

namespace {

// Writes every byte, or tells why not. A full disk often takes the first bytes and
// refuses the rest, so a short write is a failure like any other.
int writeEvery(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC;
        data += n;
        size -= n;
    }
    return 0;
}

} // namespace

WriteResult replace(const QString& path, const QByteArray& bytes, QString* reason)
{
    auto fail = [reason](WriteResult result, int err) {
        if (reason)
            *reason = QString::fromLocal8Bit(std::strerror(err));
        return result;
    };
    // Through a symbolic link the file it points to is replaced, as an editor would.
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink() && info.exists())
        target = info.canonicalFilePath();
    const QByteArray name = QFile::encodeName(target);

    struct stat old {};
    const bool haveOld = ::stat(name.constData(), &old) == 0;
    if (haveOld && ::access(name.constData(), W_OK) != 0)
        return fail(WriteResult::CannotCreate, errno);

    // The new text goes to a temporary file beside the old one, which is replaced
    // only when every byte of the new one is on the disk.
    QByteArray temp = QFile::encodeName(QFileInfo(target).absolutePath()) + "/."
                      + QFile::encodeName(QFileInfo(target).fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(WriteResult::CannotCreate, errno);
    auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(temp.constData());
        return fail(WriteResult::WriteFailed, err);
    };
    if (const int err = writeEvery(fd, bytes.constData(), bytes.size()))
        return abandon(err);
    // Errors the file system only reports when the data reaches the disk come here.
    if (::fsync(fd) != 0)
        return abandon(errno);
    // The new file keeps the old one's access rights (a new one gets the usual ones).
    mode_t mode = 0666;
    if (haveOld) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    ::fchmod(fd, mode);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        return fail(WriteResult::WriteFailed, err);
    }
    if (::rename(temp.constData(), name.constData()) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        return fail(WriteResult::WriteFailed, err);
    }
    return WriteResult::Ok;
}

} // namespace wholefile
