// Saving the configuration on a real full file system: the old file stays whole and
// the save-failure message appears, for every way a save happens.
#include <QDir>
#include <QFile>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <functional>

#include "FormFixture.h"
#include "TinyTmpfs.h"
#include "multistring/MultiStringPage.h"
#include "services/appfolders.h"

namespace {

// Returns "<missing>" instead of an empty array, so a deleted file never compares equal to the
// saved bytes.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Expected when the file itself cannot be written. The import uses the second text instead.
const char* const kWriteFailedZh = "配置文件无法建立.请检查tarvic.ini文件或者所在文件夹是否只读!";
const char* const kCannotWriteZh = "无法保存ini文件!请拷贝exe文件到且它目录试试.";

} // namespace

// Points the window's configuration folder at a small file system that each case fills.
class FullDisk : public FormFixture {
protected:
    std::unique_ptr<TinyTmpfs> disk;

    void SetUp() override
    {
        FormFixture::SetUp();
        // A 64 KiB file system small enough to fill.
        disk = std::make_unique<TinyTmpfs>(64 * 1024);
        if (!disk->ok())
            GTEST_SKIP() << "no tiny file system to fill here: " << disk->reason().toStdString();
        setAppConfigFolder(disk->path());
    }
    void TearDown() override
    {
        // The window goes first, so anything it saves on the way out still finds the folder. The
        // file system is removed last.
        form.reset();
        FormFixture::TearDown();
        disk.reset();
    }
    QString iniPath() const { return disk->filePath(QStringLiteral("tarvic51.ini")); }
    // Files in the folder besides the filler: a failed save leaves no temporary file.
    QStringList files() const
    {
        // Hidden files are listed too, so the filler, the lock file and any leftover temporary
        // file all show up.
        return QDir(disk->path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

TEST_F(FullDisk, EverySaveKeepsTheOldFileWholeAndSaysItFailed)
{
    // The file the importer copies lies elsewhere.
    const QString importSource = folder.filePath(QStringLiteral("other.ini"));
    {
        QFile f(importSource);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Repeated 200 times, the 33-byte text gives 6600 bytes, more than the 4096 bytes left
        // free.
        f.write(QByteArray(";imported\r\nN5=A,from the import\r\n").repeated(200));
    }

    struct Action {
        const char* name;
        const char* message;
        std::function<void()> run;
    };
    // Each way a save happens: the button, an edit in a row, import and closing the window.
    const Action actions[] = {
        {"save button", kWriteFailedZh, [this] { form->buttons.saveButton->click(); }},
        {"row edit", kWriteFailedZh, [this] { QTest::keyClicks(form->multi->rowData(6), "k"); }},
        {"import", kCannotWriteZh,
         [&, this] {
             dialogs.openAnswers << importSource;
             form->multi->importButton->click();
         }},
        {"window close", kWriteFailedZh, [this] { form->close(); }},
    };
    // Each action runs once with 4096 bytes free, less than the file needs, and once with none.
    for (const qint64 freeBytes : {qint64(4096), qint64(0)}) {
        for (const Action& action : actions) {
            SCOPED_TRACE(std::string(action.name) + ", free bytes " + std::to_string(freeBytes));
            // Frees room so the preparatory save below succeeds.
            disk->releaseFiller();
            form.reset();
            createForm();
            for (int row = 0; row < MultiStringPage::RowCount; ++row)
                form->multi->rowData(row)->setText(QStringLiteral("prepared string %1").arg(row));
            dialogs.clear();
            form->settings->save();
            ASSERT_TRUE(dialogs.shown.isEmpty());
            const QByteArray good = readBytes(iniPath());
            ASSERT_GT(good.size(), 4096);   // more than fits

            form->multi->rowData(4)->setText(QStringLiteral("changed, not saved"));
            // Fills the file system until exactly freeBytes remain.
            ASSERT_TRUE(disk->leaveFree(freeBytes));
            action.run();

            EXPECT_EQ(readBytes(iniPath()), good);
            // Exactly one message: a failure reported twice would also fail this check.
            ASSERT_EQ(dialogs.messages().size(), 1) << dialogs.messages().join(" | ").toStdString();
            EXPECT_TRUE(dialogs.lastMessage().startsWith(QString::fromUtf8(action.message)))
                << dialogs.lastMessage().toStdString();
            EXPECT_TRUE(dialogs.lastMessage().contains(iniPath()));
            // A failed write names what the system said, not only the fixed text.
            if (action.message == kWriteFailedZh)
                EXPECT_TRUE(dialogs.lastMessage().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
                    << dialogs.lastMessage().toStdString();
            // Only the filler, the old file and its lock remain. A failed save leaves no partial
            // file behind.
            EXPECT_EQ(files(), QStringList({QStringLiteral(".filler"), QStringLiteral("tarvic51.ini"),
                                            QStringLiteral("tarvic51.ini.lock")}));
            // The import applied nothing: the window keeps what it had.
            EXPECT_EQ(form->multi->rowData(4)->text(), QStringLiteral("changed, not saved"));
        }
    }

    // With room again the same save goes through.
    disk->releaseFiller();
    // A new window, with room freed, proves that the same save path writes normally.
    form.reset();
    createForm();
    form->multi->rowData(4)->setText(QStringLiteral("saved now"));
    dialogs.clear();
    form->buttons.saveButton->click();
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_TRUE(readBytes(iniPath()).contains("N5=A,saved now"));
}
