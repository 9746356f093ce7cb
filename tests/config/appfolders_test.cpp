// Where settings and data go, decided once; the administrator's defaults next to a
// read-only program.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "FormFixture.h"
#include "ReadOnlyFolder.h"
#include "services/appfolders.h"
#include "display/RxMemo.h"

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Lays out program, config and documents paths under a temporary root, and only the program folder
// is created; make builds AppFolders over the three.
struct Folders {
    QTemporaryDir root;
    QString program = root.filePath(QStringLiteral("program"));
    QString config = root.filePath(QStringLiteral("config"));
    QString data = root.filePath(QStringLiteral("documents"));
    Folders() { QDir().mkpath(program); }
    AppFolders make() const { return AppFolders(program, config, data); }
};

} // namespace

TEST(AppFoldersTest, TheFolderIsTriedOnceAndAgainOnlyAfterAFailedSave)
{
    Folders f;
    AppFolders folders = f.make();
    // A hundred calls to both getters count a single probe, and the probe leaves no file, not even
    // a hidden one; after reconsider, two calls add exactly one probe.
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(folders.configFolder(), f.program);
        EXPECT_EQ(folders.dataFolder(), f.program);
    }
    EXPECT_EQ(folders.probes(), 1);
    EXPECT_TRUE(QDir(f.program).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    folders.reconsider();
    folders.configFolder();
    folders.configFolder();
    EXPECT_EQ(folders.probes(), 2);
}

TEST(AppFoldersTest, AnInstalledProgramKeepsToTheUsersFolders)
{
    Folders f;
    // For these system program folders the user's folders are used without any probe.
    for (const char* installed : {"/usr/bin", "/usr/local/bin", "/bin", "/sbin"}) {
        AppFolders folders(QLatin1String(installed), f.config, f.data);
        EXPECT_EQ(folders.configFolder(), f.config) << installed;
        EXPECT_EQ(folders.dataFolder(), f.data) << installed;
        EXPECT_EQ(folders.probes(), 0) << installed;
    }
    EXPECT_FALSE(AppFolders::installedProgram(f.program));
}

TEST(AppFoldersTest, AReadOnlyProgramFolderIsReadFromAndSavedElsewhere)
{
    Folders f;
    const QString defaults = QDir(f.program).filePath(QStringLiteral("tarvic51.ini"));
    writeAll(defaults, "N1056=,4321\r\n");
    // The defaults file is written before the folder is locked, since nothing can be created in it
    // afterwards; the test is skipped when neither permission bits nor the immutable flag work.
    ReadOnlyFolder readOnly(f.program);
    if (!readOnly.ok())
        GTEST_SKIP() << "no way to make a folder unwritable for this user on this file system";
    AppFolders folders = f.make();
    // With the program folder locked, settings and data move to the user's folders, the config
    // folder is created, and the program's defaults are read while the user has no file of their
    // own.
    EXPECT_EQ(folders.configFolder(), f.config);
    EXPECT_EQ(folders.dataFolder(), f.data);
    EXPECT_TRUE(QFileInfo(f.config).isDir());
    EXPECT_EQ(folders.configFileToRead(), defaults);
    EXPECT_TRUE(folders.readsProgramDefaults());

    const QString own = QDir(f.config).filePath(QStringLiteral("tarvic51.ini"));
    // Once the user's own file exists it is read instead, and the program's defaults are no longer
    // used.
    writeAll(own, "N1056=,99\r\n");
    EXPECT_EQ(folders.configFileToRead(), own);
    EXPECT_FALSE(folders.readsProgramDefaults());
    EXPECT_FALSE(whyCannotWriteIn(f.program).isEmpty());
    EXPECT_TRUE(whyCannotWriteIn(f.config).isEmpty());
}

class AdminDefaultsTest : public FormFixture {};

TEST_F(AdminDefaultsTest, TheWindowReadsTheDefaultsSavesToTheUserAndSaysSoOnce)
{
    Folders f;
    const QString defaults = QDir(f.program).filePath(QStringLiteral("tarvic51.ini"));
    writeAll(defaults, "N1056=,4321\r\n");
    ReadOnlyFolder readOnly(f.program);
    if (!readOnly.ok())
        GTEST_SKIP() << "no way to make a folder unwritable for this user on this file system";
    // The folder overrides are cleared and the global appFolders is replaced, so the form uses the
    // temporary layout; the saved value is restored at the end.
    setAppConfigFolder(QString());
    setAppDataFolder(QString());
    const AppFolders before = appFolders();
    appFolders() = f.make();

    createForm();
    EXPECT_FALSE(form->settings->firstUse);
    // The interval 4321 comes from the program's defaults, and the notice names both the defaults
    // file and the user's file.
    EXPECT_EQ(form->sendPanel->intervalEdit->text(), QStringLiteral("4321"));
    const QString notice = form->receive->receiveBox->toPlainText();
    EXPECT_TRUE(notice.contains(defaults)) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QDir(f.config).filePath(QStringLiteral("tarvic51.ini")))) << notice.toStdString();
    form->sendPanel->intervalEdit->setText(QStringLiteral("777"));
    // The save goes to the user's file: it shows no message, and the locked defaults keep their
    // bytes.
    form->settings->save();
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_EQ(readAll(defaults), QByteArray("N1056=,4321\r\n"));
    form.reset();

    // A second form reads 777 from the user's file and does not show the notice again.
    createForm();
    EXPECT_EQ(form->sendPanel->intervalEdit->text(), QStringLiteral("777"));
    EXPECT_FALSE(form->receive->receiveBox->toPlainText().contains(defaults));
    form.reset();
    appFolders() = before;
}
