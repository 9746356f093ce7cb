/*
 * Decides whether settings and data go to the program folder or to the user's folders. It tests a
 * real file creation in the program folder, unless the program lies under a system prefix.
 * configFolder, dataFolder and configFileToRead each call decide first, which caches the choice
 * until reconsider clears it. The free functions wrap one process-wide instance and let tests
 * override either folder with a non-empty path.
 */
#include "services/appfolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

AppFolders::AppFolders(QString program, QString userConfig, QString userData)
    : program_(std::move(program)), userConfig_(std::move(userConfig)), userData_(std::move(userData))
{
}

QString whyCannotWriteIn(const QString& folder, qint64 probeBytes)
{
    // The permission bits can lie (read-only mounts, root): try it.
    QByteArray name = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".tarvic-XXXXXX")));
    // mkstemp replaces the six X's with a unique suffix and creates the file, so the probe never
    // overwrites an existing file; if creation fails, the system's reason is returned at once.
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    int error = 0;
    // The trial write is capped at 1 MiB: a probeBytes of 4096 writes 4096 zeros, one of 5000000
    // writes 1048576.
    const QByteArray zeros(int(std::min<qint64>(probeBytes, 1 << 20)), '\0');
    qint64 done = 0;
    while (done < zeros.size() && error == 0) {
        const ssize_t n = ::write(fd, zeros.constData() + done, size_t(zeros.size() - done));
        if (n > 0)
            done += n;
        else if (!(n < 0 && errno == EINTR))
            error = n < 0 ? errno : ENOSPC;
    }
    // fsync makes a late allocation failure show up now; EINVAL, from a file system that cannot
    // sync, is not treated as a failure. The trial file is removed in every case.
    if (error == 0 && probeBytes > 0 && ::fsync(fd) != 0 && errno != EINVAL)
        error = errno;
    ::close(fd);
    ::unlink(name.constData());
    return error ? QString::fromLocal8Bit(std::strerror(error)) : QString();
}

bool AppFolders::installedProgram(const QString& folder)
{
    // Example: "/usr/local/bin" counts as installed, "/home/u/app" does not.
    for (const char* system : {"/usr/", "/bin", "/sbin"})
        if (folder.startsWith(QLatin1String(system)))
            return true;
    return false;
}

void AppFolders::decide()
{
    // The choice is cached until reconsider(); only the probe branch raises probes_.
    if (decided_)
        return;
    // An installed program keeps settings and data in the user's folders, even when run
    // by root, who could write next to it.
    if (!installedProgram(program_)) {
        ++probes_;
        programWritable_ = QFileInfo(program_).isDir() && whyCannotWriteIn(program_).isEmpty();
    } else {
        programWritable_ = false;
    }
    // The user folders are created only when they will actually be used.
    if (!programWritable_) {
        QDir().mkpath(userConfig_);
        QDir().mkpath(userData_);
    }
    decided_ = true;
}

QString AppFolders::configFolder()
{
    decide();
    return programWritable_ ? program_ : userConfig_;
}

QString AppFolders::dataFolder()
{
    decide();
    return programWritable_ ? program_ : userData_;
}

QString AppFolders::configFileToRead()
{
    const QString saved = QDir(configFolder()).filePath(fileName());
    // When the program folder is writable, saved already is the program folder's file.
    if (programWritable_ || QFileInfo::exists(saved))
        return saved;
    const QString defaults = QDir(program_).filePath(fileName());
    // Falls back to saved, which may not exist yet, when neither file exists.
    return QFileInfo::exists(defaults) ? defaults : saved;
}

bool AppFolders::readsProgramDefaults()
{
    return !programWritable_ && configFileToRead() != QDir(configFolder()).filePath(fileName());
}

namespace {
QString g_configFolder, g_dataFolder;
}

AppFolders& appFolders()
{
    static AppFolders instance(QCoreApplication::applicationDirPath(),
                               QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation),
                               QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                   + QStringLiteral("/tarvic"));
    return instance;
}

QString appConfigFolder()
{
    // A non-empty path set by setAppConfigFolder wins, and the decision is never made; setting an
    // empty string returns to the decided folder.
    return g_configFolder.isEmpty() ? appFolders().configFolder() : g_configFolder;
}

void setAppConfigFolder(const QString& folder) { g_configFolder = folder; }

QString appDataFolder()
{
    return g_dataFolder.isEmpty() ? appFolders().dataFolder() : g_dataFolder;
}

void setAppDataFolder(const QString& folder) { g_dataFolder = folder; }
