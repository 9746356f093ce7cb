#pragma once
// Reading and replacing a settings file in one piece.
#include <QByteArray>
#include <QString>

namespace wholefile {

// Larger files are not settings files; reading one whole would only eat memory.
inline constexpr qint64 MaxBytes = 64 * 1024 * 1024;

enum class ReadResult { Ok, CannotOpen, ReadFailed };
// Reads a whole regular file. CannotOpen: missing, not a regular file (folder, device,
// pipe) or not readable. ReadFailed: opened but could not be read whole, or too large.
ReadResult read(const QString& path, QByteArray& bytes);

enum class WriteResult { Ok, CannotCreate, WriteFailed };
// Replaces the file by `bytes`: writes a temporary file in the same folder, checks
// every write and that the data reached the disk, and only then renames it over the
// old one, so a crash or a full disk never leaves a half-written file.
// CannotCreate: the temporary file could not be created (folder not writable, or the
// old file is read-only). WriteFailed: writing, syncing or renaming failed. In both
// cases the old file stays whole; `reason`, when given, gets the system's reason.
WriteResult replace(const QString& path, const QByteArray& bytes, QString* reason = nullptr);

} // namespace wholefile
