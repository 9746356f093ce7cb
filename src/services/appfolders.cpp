#include "services/appfolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

AppFolders::AppFolders(QString program, QString userConfig, QString userData)
    : program_(std::move(program)), userConfig_(std::move(userConfig)), userData_(std::move(userData))
{
}

QString whyCannotWriteIn(const QString& folder)
{
    // The permission bits can lie (read-only mounts, root): try it.
    QByteArray name = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".tarvic-XXXXXX")));
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    ::unlink(name.constData());
    return QString();
}

bool AppFolders::installedProgram(const QString& folder)
{
    for (const char* system : {"/usr/", "/bin", "/sbin"})
        if (folder.startsWith(QLatin1String(system)))
            return true;
    return false;
}

void AppFolders::decide()
{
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
    if (programWritable_ || QFileInfo::exists(saved))
        return saved;
    const QString defaults = QDir(program_).filePath(fileName());
    return QFileInfo::exists(defaults) ? defaults : saved;
}

bool AppFolders::readsProgramDefaults()
{
    return !programWritable_ && configFileToRead() != QDir(configFolder()).filePath(fileName());
}
