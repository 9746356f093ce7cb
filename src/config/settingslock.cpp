#include "config/settingslock.h"

#include <QLockFile>

SettingsLock::SettingsLock() = default;
SettingsLock::~SettingsLock() = default;

SettingsLock::State SettingsLock::holdFor(const QString& iniPath)
{
    if (iniPath == path_ && state_ != State::Unavailable)
        return state_;   // held stays held; held elsewhere stays so, even when the other copy ends
    lock_.reset();
    path_ = iniPath;
    auto lock = std::make_unique<QLockFile>(lockPathOf(iniPath));
    // Only a dead holder makes the lock stale: a copy left open for weeks still holds it.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        lock_ = std::move(lock);
        state_ = State::Held;
    } else if (lock->error() == QLockFile::LockFailedError) {
        state_ = State::HeldElsewhere;
    } else {
        state_ = State::Unavailable;
    }
    return state_;
}
