#pragma once
// The settings file tarvic51.ini as a whole: where it lives, which running copy may
// write it, reading and applying it at start-up, saving it, importing another file over
// it. The entries themselves belong to the components (SettingsOwner); this class hands
// each owner its part and collects what they save. The format is config/inifile.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "config/inifile.h"
#include "config/settingslock.h"
#include "config/settingsowner.h"

class AppFolders;
class Language;
class QWidget;

class SettingsFile : public QObject {
public:
    // What the file needs of the window it serves.
    struct Host {
        std::function<QString()> folder;                    // the folder saves go to
        std::function<void(const QString&)> print;          // a line into the receive window
        std::function<void()> beforeSave;                   // brings state kept aside up to date before a save
        std::function<decltype(ini::Content::rows)()> rows; // the multi-string rows as the file keeps them
        std::function<void(const ini::Text&)> beforeEntries;// widths and rows, before the entries are applied
        std::function<void()> unreadable;                   // the file exists but cannot be read whole
        std::function<void()> reload;                       // start-up again with an imported file
    };

    // window: the window the message boxes belong to (also the owner of this object).
    SettingsFile(QWidget* window, AppFolders& folders, const Language& language, Host host);

    // Components that keep entries of their own in the file (their keys live with them).
    std::vector<SettingsOwner*> owners;

    // Full path of the file (where saves go).
    QString path() const;
    // The file start-up reads: path(), or the administrator's defaults next to a
    // read-only program while the user has no file of their own yet.
    QString readPath() const;

    // Reads the file and applies it: widths and rows first (Host::beforeEntries), then
    // every entry line by line. False only when there is no file to read (first use); a
    // file that cannot be read whole still gets the rows, with default widths.
    bool read();
    // Applies a text that is already in memory (the part of read() after the file has
    // been read).
    void applyText(const QByteArray& bytes);

    // The save action of "保存参数": rebuilds the whole file from the owners' state and
    // replaces the old file in one piece.
    void save();
    // The state as the file stores it.
    ini::Content content();

    // "导入ini": copies a chosen file over the settings file and applies it.
    void import();

    // A programmer run sets the port's speed and unticks the time stamps for its own use;
    // while it runs, saves write the user's values from before the run instead.
    struct SettingsBeforeRun {
        QString baudRate;      // the baud-rate value as the file stores it
        bool timeStamps = false;
    };
    std::optional<SettingsBeforeRun> settingsBeforeRun;

    // True when this copy of the program may write the file; false, said once in the
    // receive window, when another running copy holds it.
    bool maySave();
    // Set when a termination signal closes the window: nobody is there to answer a box,
    // so a failed save goes to standard error instead.
    bool closingOnSignal = false;
    // Set while start-up runs again for an imported file (import() sets it).
    bool reloading = false;
    // True when start-up found no file to read (the first-use path ran).
    bool firstUse = false;

private:
    void applyEntry(const ini::Entry& entry);

    QWidget* window_;
    AppFolders& folders_;
    const Language& language_;
    Host host_;
    // Saves asked for while a text is being applied wait until it is complete, so the
    // file never holds a half-applied state.
    bool applying_ = false;
    bool savePending_ = false;
    SettingsLock lock_;
    bool lockNoted_ = false;
    // An imported text applied without being written (another copy holds the file).
    std::optional<QByteArray> importedText_;
};
