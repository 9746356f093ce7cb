#pragma once
// The settings file belongs to one running copy of the program at a time: a lock file
// next to it names the copy that holds it. A second copy reads the settings but never
// writes them, so the copy closed last cannot wipe out what the other one saved. The lock
// of a copy that died (killed, crashed) is taken over by the next one.
#include <QString>

#include <memory>

class QLockFile;

class SettingsLock {
public:
    enum class State {
        Held,           // this copy holds the file: saves go ahead
        HeldElsewhere,  // another running copy holds it: this one must not write
        Unavailable,    // no lock file can be made there (read-only folder, full disk):
                        // a save goes ahead and reports its own failure
    };

    SettingsLock();
    ~SettingsLock();
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;

    // Takes (or keeps) the lock of the settings file at iniPath. A lock held for
    // another path is given up first; once another copy was found holding a path, this
    // copy stays off that path for good.
    State holdFor(const QString& iniPath);

    static QString lockPathOf(const QString& iniPath) { return iniPath + QStringLiteral(".lock"); }

private:
    QString path_;
    std::unique_ptr<QLockFile> lock_;
    State state_ = State::Unavailable;
};
