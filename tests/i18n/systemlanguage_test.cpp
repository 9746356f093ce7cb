// The system-language check of start-up, run in child processes whose locale
// environment stands for the system's language.
#include <QCoreApplication>
#include <QProcess>

#include "FormFixture.h"
#include "display/RxMemo.h"
#include "i18n/systemlanguage.h"

namespace {

// Carries each case's expected id from the parent test into the child process, where the child
// tests read it back.
const char* const kExpectVar = "TARVIC_TEST_EXPECT_LANGUAGE_ID";

int expectedId()
{
    // QString::number in the parent writes the id in decimal, and base 0 reads it back. An unset
    // variable gives an empty string and so 0, the id the cases with no expected language use.
    return qEnvironmentVariable(kExpectVar).toInt(nullptr, 0);
}

} // namespace

TEST(SystemLanguage, LocalesMapToTheLanguageIds)
{
    struct Case {
        const char* locale;
        int id;
    } cases[] = {
        {"en_US.UTF-8", 0x0409}, {"en_GB.UTF-8", 0x0809}, {"zh_TW.UTF-8", 0x0404},
        {"zh_CN.UTF-8", 0x0804}, {"de_DE.UTF-8", 0},      {"C", 0},
    };
    // The locale comes from the process environment, so each case starts the whole test binary
    // again with its own environment instead of changing the locale in this process.
    for (const Case& c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Takes out locale variables the calling shell may have set, so only LC_ALL and LANG, both
        // set to the case's locale, stand for the system's language.
        for (const char* var : {"LANGUAGE", "LC_MESSAGES", "LC_NUMERIC", "LC_CTYPE"})
            env.remove(QLatin1String(var));
        env.insert(QStringLiteral("LC_ALL"), QLatin1String(c.locale));
        env.insert(QStringLiteral("LANG"), QLatin1String(c.locale));
        env.insert(QLatin1String(kExpectVar), QString::number(c.id));
        // The child builds the main window, and the offscreen platform lets it do that without a
        // display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The child tests are named DISABLED_, so a normal run skips them. The filter together
        // with the also-run-disabled flag runs only them, and only in these child processes.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SystemLanguageChild*"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        // A child that hangs fails this case, named by its locale, after 120 s and does not block
        // the rest of the run.
        ASSERT_TRUE(child.waitForFinished(120000)) << c.locale;
        // The channels are merged, so a failing child's whole output, including gtest's own
        // report, appears here next to the locale.
        EXPECT_EQ(child.exitCode(), 0) << c.locale << "\n" << child.readAll().toStdString();
    }
}

// ---- Run only in the child processes above ----

TEST(SystemLanguageChild, DISABLED_IdOfTheLocale)
{
    EXPECT_EQ(systemLanguageId(), expectedId());
}

class SystemLanguageChildForm : public FormFixture {};

TEST_F(SystemLanguageChildForm, DISABLED_StartWithoutConfigurationIsChineseWithFirstUseText)
{
    createForm();
    EXPECT_FALSE(form->language->english());
    EXPECT_EQ(form->sendPanel->sendButton->text(), QString::fromUtf8("发  送"));
    EXPECT_TRUE(form->receive->receiveBox->toPlainText().startsWith(QString::fromUtf8("检测到您第一次使用本软件")));
}

TEST_F(SystemLanguageChildForm, DISABLED_StartWithConfigurationKeepsTheNoticeForTheLanguage)
{
    QFile ini(folder.filePath(QStringLiteral("tarvic51.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Writes a one-entry configuration file into the form's folder before the form is created, so
    // the start reads a configuration rather than taking the first-use path.
    ini.write("N1056=,1000\r\n");
    ini.close();
    createForm();
    const QString text = form->receive->receiveBox->toPlainText();
    // The expected notice depends on the id the parent chose. Every other id, including the 0 of
    // the de_DE and C cases, expects an empty receive window.
    switch (expectedId()) {
    case 0x0409:
    case 0x0809:
        EXPECT_TRUE(text.startsWith(QStringLiteral("Your Windows system is English."))) << text.toStdString();
        break;
    case 0x0404:
        EXPECT_TRUE(text.startsWith(QString::fromUtf8("您的系统是繁体"))) << text.toStdString();
        break;
    default:
        EXPECT_TRUE(text.isEmpty()) << text.toStdString();
    }
    // The language step takes the interface language from the box, not from the system.
    EXPECT_FALSE(form->language->english());
    // Even when the notice is in English, the send button keeps its Chinese text.
    EXPECT_EQ(form->sendPanel->sendButton->text(), QString::fromUtf8("发  送"));
}
