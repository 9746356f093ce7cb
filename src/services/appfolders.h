#pragma once
// Where the settings file and saved data files live. The program folder when it can be
// written and is not an installed program's (portable use); otherwise the user's config
// folder for the settings and a data folder in the user's documents. Trying a folder costs a file creation, and a
// save runs on every key typed into a row, so the choice is made once, on first use,
// and again only after a save has failed.
#include <QString>

class AppFolders {
public:
    AppFolders() = default;
    AppFolders(QString program, QString userConfig, QString userData);

    // Folder the settings file is saved in.
    QString configFolder();
    // Folder saved data files go to.
    QString dataFolder();
    // The settings file to read: the one saves go to; but while the program folder
    // cannot be written and the user has no file of their own yet, the one next to the
    // program (defaults an administrator put there), when there is one.
    QString configFileToRead();
    // True when configFileToRead() is the program folder's file while saves go elsewhere.
    bool readsProgramDefaults();
    // A save failed: the next use tries the folders again.
    void reconsider() { decided_ = false; }
    // How often the program folder has been tried (each try creates a file).
    int probes() const { return probes_; }

    static QString fileName() { return QStringLiteral("tarvic51.ini"); }
    // A program under /usr, /bin or /sbin is installed, not portable.
    static bool installedProgram(const QString& folder);

private:
    void decide();

    QString program_, userConfig_, userData_;
    bool decided_ = false;
    bool programWritable_ = false;
    int probes_ = 0;
};

// Why no file can be created in `folder`, in the system's words ("Read-only file
// system", "No such file or directory"); empty when one can. With probeBytes, the trial
// file must also take that many bytes ("No space left on device" on a full disk).
QString whyCannotWriteIn(const QString& folder, qint64 probeBytes = 0);

// The running program's folders: decided once (AppFolders), unless pointed elsewhere.
// Tests point them at a temporary folder before anything is read or written.
AppFolders& appFolders();
// The folder the settings file is saved in; after a failed save it is chosen afresh
// (appFolders().reconsider()).
QString appConfigFolder();
void setAppConfigFolder(const QString& folder);
// The folder saved data files go to: the program folder, else ~/Documents/tarvic.
QString appDataFolder();
void setAppDataFolder(const QString& folder);
