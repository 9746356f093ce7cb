// The settings file alone, with two owners standing for components and no window:
// what a save writes, what a read hands back, the lock of a second running copy, an
// import under that lock and a save asked for while a file is being applied.
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "RecordingDialogs.h"
#include "config/SettingsFile.h"
#include "config/settingslock.h"
#include "services/Language.h"
#include "services/appfolders.h"

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// A component with entries of its own: it saves `values` and takes back its keys.
class FakeOwner : public SettingsOwner {
public:
    explicit FakeOwner(std::set<int> keys) : keys_(std::move(keys)) {}
    std::map<int, QString> values;
    QList<std::pair<int, QString>> applied;
    std::function<void(int key)> onApply;

    void saveSettings(std::map<int, QString>& s) const override
    {
        for (const auto& [key, value] : values)
            s[key] = value;
    }
    bool applySetting(const ini::Entry& e) override
    {
        if (!keys_.count(e.key))
            return false;
        applied << std::make_pair(e.key, e.field[1]);
        values[e.key] = e.field[1];
        if (onApply)
            onApply(e.key);
        return true;
    }

private:
    std::set<int> keys_;
};

class SettingsFileAlone : public ::testing::Test {
protected:
    QTemporaryDir dir;
    AppFolders folders{dir.path(), dir.filePath(QStringLiteral("user")), dir.filePath(QStringLiteral("data"))};
    RecordingDialogs dialogs;
    Language language;
    QWidget window;
    QStringList printed;
    QStringList events;   // the host calls and applied keys, in order
    int reloads = 0;
    FakeOwner sending{{1056, 1068}};
    FakeOwner windowKeys{{1081, 1100}};
    std::unique_ptr<SettingsFile> file;

    void SetUp() override { file = makeFile(); }

    std::unique_ptr<SettingsFile> makeFile()
    {
        auto f = std::make_unique<SettingsFile>(&window, folders, language, SettingsFile::Host{
            [this] { return dir.path(); },
            [this](const QString& text) { printed << text; },
            [this] { events << QStringLiteral("beforeSave"); },
            [] { return decltype(ini::Content::rows){}; },
            [this](const ini::Text&) { events << QStringLiteral("beforeEntries"); },
            [this] { events << QStringLiteral("unreadable"); },
            [this] {
                // Start-up again, as the window does after an import.
                ++reloads;
                file->read();
            },
        });
        f->owners = {&sending, &windowKeys};
        return f;
    }
    QString path() const { return dir.filePath(QStringLiteral("tarvic51.ini")); }
};

} // namespace

TEST_F(SettingsFileAlone, ASaveWritesEveryOwnersEntriesAndAReadHandsThemBack)
{
    ASSERT_EQ(file->path(), path());
    sending.values = {{1056, QStringLiteral("250")}, {1068, QStringLiteral("127.0.0.1")}};
    windowKeys.values = {{1081, QStringLiteral("921600")}, {1100, QStringLiteral("English")}};
    // While a programmer run holds its own rate, the user's rate is what is saved.
    file->settingsBeforeRun = SettingsFile::SettingsBeforeRun{QStringLiteral("9600"), true};
    file->save();
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.lastMessage().toStdString();
    EXPECT_EQ(events, QStringList{QStringLiteral("beforeSave")});
    const QString text = ini::decode(fileBytes(path()));
    for (const char* line : {"\r\nN1056=,250\r\n", "\r\nN1068=,127.0.0.1\r\n", "\r\nN1081=,9600\r\n",
                             "\r\nN1100=,English\r\n"})
        EXPECT_TRUE(text.contains(QLatin1String(line))) << line << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("921600")));
    EXPECT_TRUE(text.endsWith(QStringLiteral(";end")));

    // Fresh owners get their own entries back, after the widths step; a key nobody
    // takes is passed over.
    writeFile(path(), fileBytes(path()) + "\r\nN1077=,x\r\n");
    sending = FakeOwner{{1056, 1068}};
    windowKeys = FakeOwner{{1081, 1100}};
    events.clear();
    windowKeys.onApply = [this](int key) { events << QString::number(key); };
    EXPECT_TRUE(makeFile()->read());
    EXPECT_EQ(sending.applied, (QList<std::pair<int, QString>>{{1056, QStringLiteral("250")},
                                                                {1068, QStringLiteral("127.0.0.1")}}));
    EXPECT_EQ(events, (QStringList{QStringLiteral("beforeEntries"), QStringLiteral("1081"), QStringLiteral("1100")}));
    EXPECT_EQ(windowKeys.values[1081], QStringLiteral("9600"));
    EXPECT_TRUE(printed.isEmpty());

    // No file at all: first use, nothing applied.
    QFile::remove(path());
    sending.applied.clear();
    EXPECT_FALSE(makeFile()->read());
    EXPECT_TRUE(sending.applied.isEmpty());
}

TEST_F(SettingsFileAlone, ASecondCopyNeverWritesTheFileAndSaysSoOnce)
{
    const QByteArray theirs = ini::encode(QStringLiteral(";the other copy's\r\nN1056=,7\r\n"));
    writeFile(path(), theirs);
    SettingsLock otherCopy;
    ASSERT_EQ(otherCopy.holdFor(path()), SettingsLock::State::Held);

    sending.values = {{1056, QStringLiteral("250")}};
    for (bool english : {false, true}) {
        language.setEnglish(english);
        EXPECT_FALSE(file->maySave());
        file->save();
        file->save();
    }
    EXPECT_EQ(fileBytes(path()), theirs);
    ASSERT_EQ(printed.size(), 1) << printed.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(printed[0].contains(path()));
    EXPECT_TRUE(printed[0].contains(QString::fromUtf8("另一个运行中的tarvic"))) << printed[0].toStdString();
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(SettingsFileAlone, AnImportUnderAnotherCopysLockAppliesWithoutWriting)
{
    const QByteArray theirs = ini::encode(QStringLiteral("N1056=,7\r\n"));
    writeFile(path(), theirs);
    SettingsLock otherCopy;
    ASSERT_EQ(otherCopy.holdFor(path()), SettingsLock::State::Held);
    QTemporaryDir elsewhere;
    const QString chosen = elsewhere.filePath(QStringLiteral("chosen.ini"));
    writeFile(chosen, ini::encode(QStringLiteral("N1056=,4321\r\nN1100=,English\r\n")));

    dialogs.openAnswers << chosen;
    file->import();
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(sending.values[1056], QStringLiteral("4321"));
    EXPECT_EQ(windowKeys.values[1100], QStringLiteral("English"));
    EXPECT_EQ(fileBytes(path()), theirs);
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.lastMessage().toStdString();

    // The imported text is applied once; the next read is the file on disk again.
    EXPECT_TRUE(file->read());
    EXPECT_EQ(sending.values[1056], QStringLiteral("7"));
}

TEST_F(SettingsFileAlone, AnImportReplacesTheFileAndAppliesIt)
{
    writeFile(path(), ini::encode(QStringLiteral("N1056=,7\r\n")));
    QTemporaryDir elsewhere;
    const QString chosen = elsewhere.filePath(QStringLiteral("chosen.ini"));
    const QByteArray bytes = ini::encode(QStringLiteral(";imported\r\nN1056=,4321\r\n"));
    writeFile(chosen, bytes);
    dialogs.openAnswers << chosen;
    file->import();
    EXPECT_EQ(fileBytes(path()), bytes);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(sending.values[1056], QStringLiteral("4321"));

    // A cancelled choice changes nothing and says so in the language of the moment.
    language.setEnglish(true);
    dialogs.openAnswers << QString();
    file->import();
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(dialogs.lastMessage(), QStringLiteral("File read error!"));
    EXPECT_EQ(fileBytes(path()), bytes);
}

TEST_F(SettingsFileAlone, ASaveAskedForWhileAFileIsAppliedWaitsUntilItIsComplete)
{
    sending.values = {{1056, QStringLiteral("old")}, {1068, QStringLiteral("old")}};
    windowKeys.values = {{1100, QStringLiteral("old")}};
    file->save();
    const QByteArray before = fileBytes(path());
    QByteArray seenDuringApply;
    int saves = 0;
    // The first entry's owner saves at once, as a control's change handler would.
    sending.onApply = [&](int key) {
        if (key != 1056)
            return;
        ++saves;
        file->save();
        seenDuringApply = fileBytes(path());
    };
    file->applyText(ini::encode(QStringLiteral("N1056=,new\r\nN1068=,new\r\nN1100=,new\r\n")));
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(seenDuringApply, before);
    const QString text = ini::decode(fileBytes(path()));
    for (const char* line : {"\r\nN1056=,new\r\n", "\r\nN1068=,new\r\n", "\r\nN1100=,new\r\n"})
        EXPECT_TRUE(text.contains(QLatin1String(line))) << line << "\n" << text.toStdString();
}
