#include "config/wholefile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

WriteResult replace(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // Never fall back to writing the old file in place.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return WriteResult::CannotCreate;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        file.commit();   // removes the temporary file
        return WriteResult::WriteFailed;
    }
    if (!file.commit())
        return WriteResult::WriteFailed;
    return WriteResult::Ok;
}

} // namespace wholefile
