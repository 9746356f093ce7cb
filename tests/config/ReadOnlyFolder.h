#pragma once
// Makes a folder unwritable for this process while the object lives. Permission bits
// do not stop root, so where they do not work the folder is made immutable (needs a
// file system with that flag and the right to set it). ok() tells whether either did.
#include <QString>

class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& path);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool ok() const { return ok_; }
    // Gives the folder back its rights (also done by the destructor).
    void release();

private:
    QString path_;
    bool ok_ = false;
    bool chmodded_ = false;
    bool immutable_ = false;
};
