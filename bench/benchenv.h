#pragma once
// What every window benchmark needs: a fresh temporary program folder and dialogs that
// answer at once (a benchmark must never wait for a click). Undone on destruction.
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "services/Dialogs.h"
#include "app/TForm1.h"
#include "services/appfolders.h"
#include "display/ReceiveView.h"

#include <unistd.h>

// Resident memory of this process now, in MiB.
inline double residentMB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    if (fields.size() < 2)
        return 0;
    return fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Boxes are answered without showing anything (Yes where there is a choice, else OK);
// their texts are kept so that a benchmark can report an unexpected one.
class SilentDialogs : public Dialogs {
public:
    QStringList shown;
    int messageBox(QWidget*, const QString& text, const QString&, Buttons b, Icon) override
    {
        shown << text;
        return b == YesNo || b == YesNoCancel ? Yes : Ok;
    }
    bool inputQuery(QWidget*, const QString&, const QString& prompt, QString&) override
    {
        shown << prompt;
        return false;
    }
    QString openFileName(QWidget*, const QString& caption, const QString&, const QString&) override
    {
        shown << caption;
        return {};
    }
    bool chooseFont(QWidget*, QFont&, QColor&) override { return false; }
    bool chooseColor(QWidget*, QColor&) override { return false; }
};

class BenchEnvironment {
public:
    BenchEnvironment()
    {
        setAppConfigFolder(folder.path());
        setAppDataFolder(folder.path());
        Dialogs::setInstance(&dialogs);
    }
    ~BenchEnvironment()
    {
        Dialogs::setInstance(nullptr);
        setAppConfigFolder(QString());
        setAppDataFolder(QString());
    }
    QTemporaryDir folder;
    SilentDialogs dialogs;
};
