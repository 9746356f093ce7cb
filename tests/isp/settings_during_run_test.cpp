// A programmer run sets the port to its own speed and turns the time stamps off; a save
// while it runs (the window closed, a row edited, the save button) keeps the user's own.
#include <QFile>
#include <QTest>

#include <functional>

#include "SavedSetting.h"
#include "Stm32WindowFixture.h"
#include "multistring/MultiStringPage.h"


class SettingsDuringRun : public Stm32WindowFixture {};

TEST_F(SettingsDuringRun, SavesDuringARunKeepTheUsersRateAndTimeStamps)
{
    struct Case {
        const char* name;
        QByteArray rate;   // the user's rate: a list entry or a custom one
        std::function<void(TForm1*)> save;
    };
    const Case cases[] = {
        {"save button, list rate", "9600", [](TForm1* f) { f->buttons.saveButton->click(); }},
        {"row edit, custom rate", "250000", [](TForm1* f) { QTest::keyClicks(f->multi->rowData(3), "x"); }},
        {"window closed, list rate", "921600", [](TForm1* f) { f->close(); }},
    };
    const QString ini = folder.filePath(QStringLiteral("tarvic51.ini"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form.reset();
        QFile::remove(ini);
        {
            QFile f(ini);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("N1064=,Y\r\nN1081=," + c.rate + "\r\n");
        }
        createForm();
        ASSERT_TRUE(form->receive->timeStampsBox->isChecked());
        ASSERT_EQ(form->port->baudRateSetting().toLatin1(), c.rate);
        form->port->portList->setEditText(QString::fromStdString(sim->devicePath()));
        ispsim::Stm32Sim::Config silent;
        silent.silent = true;   // the run waits in its synchronisation
        sim->configure(silent);
        form->programmer->stm32Options.syncTickLimit = 1000000;
        useImage(std::vector<std::uint8_t>(300, 0x5A));

        QByteArray rateDuring, stampsDuring;
        bool sawRunSpeed = false;
        QTimer::singleShot(300, form.get(), [&] {
            sawRunSpeed = form->port->baudRateSetting() != QString::fromLatin1(c.rate) && !form->receive->timeStampsBox->isChecked();
            c.save(form.get());
            rateDuring = savedSetting(ini, "1081");
            stampsDuring = savedSetting(ini, "1064");
        });
        stopAfter(900);
        form->programmer->stm32StartButton->click();

        EXPECT_TRUE(sawRunSpeed) << "the run did not set its own speed: the test shows nothing";
        EXPECT_EQ(rateDuring, c.rate);
        EXPECT_EQ(stampsDuring, QByteArray("Y"));
        // After the run the user's state is the window's own again.
        form->settings->save();
        EXPECT_EQ(savedSetting(ini, "1081"), c.rate);
        EXPECT_EQ(savedSetting(ini, "1064"), QByteArray("Y"));
    }
}
